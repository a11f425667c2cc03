#pragma once
// The table tab: the rows inside the chart's visible range, thinned out to the chosen points and
// step, in normal or transposed form, sortable by a heading and exportable as CSV or XLSX.

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "core/i18n.hpp"
#include "core/view/dataset_view.hpp"
#include "core/view/table_view.hpp"

class QComboBox;
class QLabel;
class QPushButton;
class QTableView;

namespace zorvik {

class ElidingLabel;
class ShownTableModel;
class TabHost;
class WindowSession;

// The texts the mode and scope choices show, in any language.
struct TableChoiceTexts {
    std::string mode = "normal";
    std::string normal_scope = "alle Spalten";
    std::string transposed_scope = "nur Diagrammwerte";
};

class TableTab : public QWidget {
public:
    TableTab(const WindowSession& session, TabHost& host, QWidget* parent = nullptr);

    // A new dataset: the shown table and its sort are forgotten until the next refresh.
    void on_dataset_changed();
    // The current dataset's visible rows shown afresh; nothing without a dataset.
    void refresh();
    // The tab's own labels and buttons in the current language (the notebook's title is the window's).
    void retranslate();
    TableChoiceTexts choice_texts() const;
    // Refills the choices in the current language and shows the remembered texts again.
    void show_choices(const TableChoiceTexts& remembered);
    bool transposed() const;

    // Orders the rows by the texts of the column at that position; again: the other way round.
    void sort_by(std::size_t column);
    std::optional<std::size_t> sorted_column() const { return sorted_column_; }
    // The shown table to a CSV or XLSX file the user names.
    void export_shown_table();
    void auto_fit_columns();

    QTableView* view() const;

private:
    struct EmptyNotes;
    struct SampledView;

    QString tr(std::string_view key, const TrValues& values = {}) const;
    void update_control_states();
    void on_mode_changed();
    void populate_normal();
    void populate_transposed();
    std::optional<SampledView> sample_visible_rows(
        const std::function<std::vector<std::string>(const ActiveView&)>& columns_of, const EmptyNotes& notes);
    // The view's columns around the X label.
    std::vector<std::string> normal_view_columns(const Table& view_df, const std::string& x_label) const;
    std::vector<std::string> transposed_base_columns() const;
    void show_built_table(ShownTable shown, const std::vector<Qt::Alignment>& alignments,
                          const std::vector<int>& widths, const std::function<int(std::size_t)>& min_width);
    void refresh_headings();
    void clear_shown();

    const WindowSession& session_;
    TabHost& host_;

    QPointer<QLabel> view_label_;
    QPointer<QComboBox> mode_combo_;  // item data: TABLE_MODE_* values
    QPointer<QLabel> normal_view_label_;
    QPointer<QComboBox> normal_scope_combo_;  // item data: SCOPE_* values
    QPointer<QLabel> transposed_label_;
    QPointer<QComboBox> transpose_scope_combo_;
    QPointer<ElidingLabel> table_note_label_;
    QPointer<QLabel> timepoints_label_;
    QPointer<QComboBox> points_combo_;
    QPointer<QLabel> step_size_label_;
    QPointer<QComboBox> step_combo_;
    QPointer<QLabel> seconds_label_;
    QPointer<QLabel> table_help_label_;
    QPointer<QPushButton> export_table_button_;
    QPointer<QPushButton> autofit_button_;
    QPointer<QTableView> tree_;
    QPointer<ShownTableModel> model_;

    // The shown table and its sort are keyed by column position: transposed headings can repeat.
    std::optional<ShownTable> current_table_;
    std::map<std::size_t, bool> sort_state_;  // the direction of the next sort: false = ascending
    std::optional<std::size_t> sorted_column_;
    bool sorted_reverse_ = false;
};

}  // namespace zorvik
