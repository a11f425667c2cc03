#pragma once
// Every message box and file dialog of the window goes through this interface, so tests can
// answer them without a person in front of the screen.

#include <QString>
#include <QStringList>

class QWidget;

namespace zorvik {

class DialogService {
public:
    virtual ~DialogService() = default;

    // The texts are shown as plain text: they may carry file names and column names.
    virtual void information(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void warning(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void error(QWidget* parent, const QString& title, const QString& text) = 0;
    // True for yes.
    virtual bool ask_yes_no(QWidget* parent, const QString& title, const QString& text) = 0;

    // `filters` in Qt's form, e.g. "CSV (*.csv)", first one preselected. Empty list = cancelled.
    virtual QStringList open_file_names(QWidget* parent, const QString& title, const QStringList& filters,
                                        const QString& directory = {}) = 0;
    // `initial_name` may hold a folder and a file name; `default_suffix` (without dot) is appended
    // when the user types a name without one. Empty = cancelled.
    virtual QString save_file_name(QWidget* parent, const QString& title, const QStringList& filters,
                                   const QString& initial_name = {}, const QString& default_suffix = {}) = 0;
    // Empty = cancelled.
    virtual QString existing_directory(QWidget* parent, const QString& title, const QString& directory = {}) = 0;
};

// Qt's own message boxes and file dialogs.
class QtDialogService : public DialogService {
public:
    void information(QWidget* parent, const QString& title, const QString& text) override;
    void warning(QWidget* parent, const QString& title, const QString& text) override;
    void error(QWidget* parent, const QString& title, const QString& text) override;
    bool ask_yes_no(QWidget* parent, const QString& title, const QString& text) override;
    QStringList open_file_names(QWidget* parent, const QString& title, const QStringList& filters,
                                const QString& directory = {}) override;
    QString save_file_name(QWidget* parent, const QString& title, const QStringList& filters,
                           const QString& initial_name = {}, const QString& default_suffix = {}) override;
    QString existing_directory(QWidget* parent, const QString& title, const QString& directory = {}) override;
};

}  // namespace zorvik
