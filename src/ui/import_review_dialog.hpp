#pragma once
// The import review: the first rows of the current file as a grid of text cells, the header row
// chosen by clicking a row, the import options and ready-made profiles. Every change refreshes
// the preview 180 ms after the last one; applying hands back the header row and the options of
// the last preview that succeeded.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include <QDialog>

#include "core/data_model.hpp"
#include "core/table.hpp"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTimer;
class QTreeWidget;

namespace zorvik {

class DialogService;

// Reads at most `max_rows` rows of the current file as text cells with these options.
using ReviewPreviewReader = std::function<std::pair<Table, ImportMeta>(std::int64_t max_rows, const ImportOptions&)>;

struct ImportReviewSetup {
    std::string language;
    std::string main_system;  // the edition's; names the sixth profile
    std::int64_t current_header_row = 1;
    std::optional<ImportOptions> current_import_options;
};

class ImportReviewDialog : public QDialog {
public:
    // `dialogs` (not owned) shows the dialog's error boxes; `read_preview` serves every refresh.
    ImportReviewDialog(QWidget* parent, DialogService& dialogs, const ImportReviewSetup& setup,
                       const Table& preview, const ImportMeta& preview_meta, ReviewPreviewReader read_preview);

    // The options from the controls; none when a number field holds no whole number.
    std::optional<ImportOptions> ui_options() const;
    void fill_tree(const Table& preview);
    void apply_profile();
    void refresh_preview();
    void schedule_refresh();
    void on_tree_select();
    void reset_defaults();
    void apply_selected_row();

    // What an apply chose; none until then (and after cancelling).
    const std::optional<std::int64_t>& chosen_header_row() const { return chosen_header_row_; }
    const std::optional<ImportOptions>& chosen_options() const { return chosen_options_; }
    // The state of the last preview that succeeded.
    std::int64_t last_previewed_header_row() const { return last_header_row_; }
    const ImportOptions& last_previewed_options() const { return last_options_; }
    bool refresh_pending() const;

    QComboBox* profile_combo() const { return profile_combo_; }
    QSpinBox* header_row_spin() const { return header_row_spin_; }
    QSpinBox* data_start_spin() const { return data_start_spin_; }
    QComboBox* separator_combo() const { return separator_combo_; }
    QComboBox* decimal_combo() const { return decimal_combo_; }
    QCheckBox* ignore_first_check() const { return ignore_first_check_; }
    QCheckBox* ignore_last_check() const { return ignore_last_check_; }
    QLineEdit* keep_prefix_entry() const { return keep_prefix_entry_; }
    QLineEdit* skip_prefix_entry() const { return skip_prefix_entry_; }
    QTreeWidget* tree() const { return tree_; }
    QLabel* info_label() const { return info_label_; }
    QPushButton* reset_button() const { return reset_button_; }
    QPushButton* use_button() const { return use_button_; }
    QPushButton* cancel_button() const { return cancel_button_; }

    void done(int result) override;

private:
    QString text(std::string_view key) const;
    std::optional<std::int64_t> header_row_value() const;
    // The tree's selected row number, if one is selected.
    std::optional<std::int64_t> selected_row_number() const;
    void select_grid_row(std::int64_t row_number);
    // A choice showing `value`; a value the list lacks is added, so it is not lost.
    static void choose_value(QComboBox* combo, const QString& value);
    void show_failure(const QString& message);

    DialogService& dialogs_;
    ImportReviewSetup setup_;
    ReviewPreviewReader read_preview_;

    std::int64_t last_header_row_ = 1;
    ImportOptions last_options_;
    std::optional<std::int64_t> chosen_header_row_;
    std::optional<ImportOptions> chosen_options_;

    QTimer* refresh_timer_ = nullptr;
    QLabel* info_label_ = nullptr;
    QLabel* note_label_ = nullptr;
    QComboBox* profile_combo_ = nullptr;
    QSpinBox* header_row_spin_ = nullptr;
    QSpinBox* data_start_spin_ = nullptr;
    QComboBox* separator_combo_ = nullptr;
    QComboBox* decimal_combo_ = nullptr;
    QCheckBox* ignore_first_check_ = nullptr;
    QCheckBox* ignore_last_check_ = nullptr;
    QLineEdit* keep_prefix_entry_ = nullptr;
    QLineEdit* skip_prefix_entry_ = nullptr;
    QTreeWidget* tree_ = nullptr;
    QPushButton* reset_button_ = nullptr;
    QPushButton* use_button_ = nullptr;
    QPushButton* cancel_button_ = nullptr;
};

}  // namespace zorvik
