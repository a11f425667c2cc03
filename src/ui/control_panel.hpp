#pragma once
// The control panel on the left: the X control, the Y search and numeric-only switch, the Y list
// with its buttons and context menu, the selection preview, the hint and the chart exports.
// It reads the dataset and the X candidates through the session; what the chart makes of a choice
// is the window's, told through the commands.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QWidget>

#include "core/view/dataset_view.hpp"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QPoint;
class QPushButton;

namespace zorvik {

class TabHost;
class WindowSession;

class ControlPanel : public QWidget {
public:
    struct Commands {
        // Before the Y list follows a newly chosen X.
        std::function<void()> x_changing;
        // The X or the Y selection changed by the user: one redraw. Not called while populating.
        std::function<void()> selection_changed;
        // The selection cleared by its button or menu entry.
        std::function<void()> selection_cleared;
        std::function<void()> export_visible;
        std::function<void()> export_png;
    };

    ControlPanel(const WindowSession& session, TabHost& host, Commands commands, QWidget* parent = nullptr);

    // A new dataset: search text, switch and both lists emptied silently.
    void on_dataset_changed();
    // Fills the X list from the session's candidates on the preferred entry and the Y list with
    // `selected_y` selected again; silent.
    void populate(const std::optional<std::string>& preferred_x, const std::optional<std::vector<std::string>>& selected_y);
    void retranslate();

    std::vector<std::string> selected_y_columns() const;
    // The X list's candidate, or null when it shows nothing.
    const TimelineCandidate* current_x_candidate() const;
    // The X list's text, or none when it shows nothing.
    std::optional<std::string> x_label() const;
    // The chosen X as its canonical value (column name or token), or none.
    std::optional<std::string> x_value() const;
    // Selects exactly these Y columns, then one redraw.
    void select_y_columns(const std::vector<std::string>& names);
    // Whether a change of the lists is being made by the panel itself (no redraw then).
    bool populating() const { return suspend_auto_plot_; }

    // The Y list refilled from the search text and the switch; one redraw unless populating.
    void refilter();
    void select_all_y();
    void invert_y_selection();
    void clear_selection();
    void activate_only_y(int row);

    QGroupBox* frame() const { return frame_; }
    QLabel* x_axis_label() const { return x_axis_label_; }
    QComboBox* x_combo() const { return x_combo_; }
    QLineEdit* y_search_entry() const { return y_search_entry_; }
    QCheckBox* numeric_only_check() const { return numeric_only_check_; }
    QListWidget* y_list() const { return y_list_; }
    // Entries: only this column, add, remove, a separator, select all visible, clear selection.
    QMenu* y_context_menu() const { return y_context_menu_; }
    QPushButton* select_all_button() const { return select_all_button_; }
    QPushButton* invert_selection_button() const { return invert_selection_button_; }
    QPushButton* clear_selection_button() const { return clear_selection_button_; }
    QPlainTextEdit* selected_preview() const { return selected_preview_; }

private:
    QString tr(std::string_view key) const;
    void guarded(const std::function<void()>& work);
    void on_x_activated();
    // Called on every change of the Y list's selection; program changes block the list's signals.
    void on_selection_edited();
    void refill_y_list();
    void update_selected_preview();
    void show_y_context_menu(const QPoint& position);
    std::optional<int> context_y_index() const;
    void set_context_y_selected(bool selected);

    const WindowSession& session_;
    TabHost& host_;
    Commands commands_;
    QGroupBox* frame_ = nullptr;
    QLabel* x_axis_label_ = nullptr;
    QComboBox* x_combo_ = nullptr;
    QLabel* y_search_label_ = nullptr;
    QLineEdit* y_search_entry_ = nullptr;
    QCheckBox* numeric_only_check_ = nullptr;
    QLabel* y_values_label_ = nullptr;
    QListWidget* y_list_ = nullptr;
    QMenu* y_context_menu_ = nullptr;
    QPushButton* select_all_button_ = nullptr;
    QPushButton* invert_selection_button_ = nullptr;
    QPushButton* clear_selection_button_ = nullptr;
    QLabel* selected_label_ = nullptr;
    QPlainTextEdit* selected_preview_ = nullptr;
    QLabel* main_hint_label_ = nullptr;
    QPushButton* export_visible_button_ = nullptr;
    QPushButton* export_png_button_ = nullptr;
    // The widgets are the panel's children and live as long as it.
    std::vector<std::string> filtered_y_columns_;
    bool suspend_auto_plot_ = false;
    std::optional<int> y_context_menu_index_;
};

}  // namespace zorvik
