#pragma once
// The import history tab: the newest stored imports, reloaded as the current dataset or deleted.

#include <QPointer>
#include <QWidget>

class QGroupBox;
class QLabel;
class QMenu;
class QPoint;
class QPushButton;
class QTreeWidget;

namespace zorvik {

class TabHost;
class WindowSession;

class ImportsTab : public QWidget {
public:
    ImportsTab(const WindowSession& session, TabHost& host, QWidget* parent = nullptr);

    // The list read anew from the history, newest first; nothing selected.
    void refresh_history();
    // Every text of the tab in the current language (the notebook's title is the window's).
    void retranslate();

    // Loads the first selected import as the current dataset (the window then shows the chart).
    void load_selected();
    // Deletes the selected imports after the question.
    void delete_selected();
    // The pop-up menu for the row under the pointer (list coordinates); none below the last row.
    void show_context_menu(const QPoint& position);

    QTreeWidget* list() const;
    QMenu* context_menu() const;

private:
    const WindowSession& session_;
    TabHost& host_;
    QPointer<QPushButton> load_import_button_;
    QPointer<QPushButton> delete_import_button_;
    QPointer<QLabel> import_hint_label_;
    QPointer<QGroupBox> imports_frame_;
    QPointer<QTreeWidget> import_tree_;  // item data: the import's id as text
    QPointer<QMenu> import_context_menu_;
};

}  // namespace zorvik
