// The table tab: the rows inside the chart's visible range, thinned out to the chosen points and
// step, in normal or transposed form, sortable by a heading and exportable as CSV or XLSX.

#include <algorithm>
#include <functional>
#include <optional>
#include <filesystem>
#include <numeric>

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSizePolicy>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

#include "core/pynum.hpp"
#include "core/view/localized_choices.hpp"
#include "exports/table_export.hpp"
#include "ui/flow_layout.hpp"
#include "ui/main_window.hpp"
#include "ui/qt_text.hpp"
#include "ui/shown_table_model.hpp"
#include "ui/window_style.hpp"

namespace zorvik {

namespace {

// Fills a localised choice and shows the entry of the remembered text (any language).
void fill_choices(QComboBox* combo, const std::vector<LocalizedChoice>& choices, std::string_view shown) {
    if (!combo) return;
    const QSignalBlocker block(combo);
    combo->clear();
    for (const LocalizedChoice& choice : choices) combo->addItem(qs(choice.text), qs(choice.value));
    const std::optional<std::string> value = table_choice_value(shown);
    int index = value ? combo->findData(qs(*value)) : -1;
    combo->setCurrentIndex(index >= 0 ? index : 0);
}

std::string combo_text(const QPointer<QComboBox>& combo, std::string fallback) {
    return combo && combo->currentIndex() >= 0 ? combo->currentText().toStdString() : fallback;
}

// The whole number of a choice; the default when it is empty or unreadable, never below 1.
std::int64_t choice_number(const QPointer<QComboBox>& combo, std::int64_t fallback) {
    std::int64_t value = fallback;
    if (combo) {
        bool ok = false;
        const qlonglong read = combo->currentText().trimmed().toLongLong(&ok);
        if (ok) value = read;
    }
    return std::max<std::int64_t>(value, 1);
}

// The note may be cut at the right; its tooltip holds all of it.
// The label shows the whole note as its tooltip when the note is cut.
void show_note(ElidingLabel* label, const QString& text) {
    if (label) label->setText(text);
}

constexpr Qt::Alignment kLeft = Qt::AlignLeft;
constexpr Qt::Alignment kRight = Qt::AlignRight;

}  // namespace

void CSVZorvikApp::_build_table_tab() {
    table_ui.tab = _add_tab_page("table_tab", tr_key("tab_table"));
    auto* grid = new QGridLayout(table_ui.tab);
    grid->setContentsMargins(8, 8, 8, 8);
    grid->setSpacing(0);
    grid->setColumnStretch(0, 1);
    grid->setRowStretch(1, 1);

    // The top bar: two rows of choices that wrap where the tab is narrow, then the note and the
    // help, each over the whole width, so no text is cut.
    auto* bar = new QWidget(table_ui.tab);
    bar->setObjectName(QStringLiteral("table_top_bar"));
    auto* rows = new QVBoxLayout(bar);
    rows->setContentsMargins(0, 0, 0, 8);
    rows->setSpacing(6);
    grid->addWidget(bar, 0, 0);

    auto* first = new FlowLayout(nullptr, 6, 6);
    table_ui.view_label = plain_label(bar, "view_label");
    first->add(table_ui.view_label);
    table_ui.mode_combo = read_only_combo(bar, "mode_combo", 16);
    first->add(table_ui.mode_combo, 6, FlowLayout::glue);
    table_ui.normal_view_label = plain_label(bar, "normal_view_label");
    first->add(table_ui.normal_view_label, 16);
    table_ui.normal_scope_combo = read_only_combo(bar, "normal_scope_combo", 18);
    first->add(table_ui.normal_scope_combo, 6, FlowLayout::glue);
    table_ui.transposed_label = plain_label(bar, "transposed_label");
    first->add(table_ui.transposed_label, 16);
    table_ui.transpose_scope_combo = read_only_combo(bar, "transpose_scope_combo", 24);
    first->add(table_ui.transpose_scope_combo, 6, FlowLayout::glue);
    rows->addLayout(first);

    auto* second = new FlowLayout(nullptr, 6, 6);
    table_ui.timepoints_label = plain_label(bar, "timepoints_label");
    second->add(table_ui.timepoints_label);
    table_ui.points_combo = read_only_combo(bar, "points_combo", 10);
    for (const int points : TRANSPOSE_POINT_OPTIONS) table_ui.points_combo->addItem(QString::number(points));
    table_ui.points_combo->setCurrentText(QString::number(DEFAULT_TRANSPOSE_POINTS));
    second->add(table_ui.points_combo, 6, FlowLayout::glue);
    table_ui.step_size_label = plain_label(bar, "step_size_label");
    second->add(table_ui.step_size_label, 16);
    table_ui.step_combo = read_only_combo(bar, "step_combo", 10);
    for (const int seconds : TRANSPOSE_SECONDS_OPTIONS) table_ui.step_combo->addItem(QString::number(seconds));
    table_ui.step_combo->setCurrentText(QString::number(DEFAULT_TRANSPOSE_STEP_SECONDS));
    second->add(table_ui.step_combo, 6, FlowLayout::glue);
    table_ui.seconds_label = plain_label(bar, "seconds_label");
    second->add(table_ui.seconds_label, 6, FlowLayout::glue);
    table_ui.export_table_button = styled_button(bar, "export_table_button", "Secondary");
    second->add(table_ui.export_table_button, 16, FlowLayout::push_right);
    table_ui.autofit_button = styled_button(bar, "autofit_button", "Secondary");
    second->add(table_ui.autofit_button, 8, FlowLayout::glue);
    rows->addLayout(second);

    // The note is long and changes with every refresh: one line, cut with the whole text as tip.
    table_ui.table_note_label = new ElidingLabel(bar, 1);
    table_ui.table_note_label->setObjectName(QStringLiteral("table_note_label"));
    set_named_style(table_ui.table_note_label, "SectionHint");
    rows->addWidget(table_ui.table_note_label);
    table_ui.table_help_label = plain_label(bar, "table_help_label", "SectionHint");
    table_ui.table_help_label->setWordWrap(true);
    rows->addWidget(table_ui.table_help_label);

    table_ui.tree = new QTableView(table_ui.tab);
    table_ui.tree->setObjectName(QStringLiteral("tree"));
    table_ui.model = new ShownTableModel(table_ui.tree);
    table_ui.tree->setModel(table_ui.model);
    table_ui.tree->verticalHeader()->hide();
    table_ui.tree->setWordWrap(false);
    table_ui.tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_ui.tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_ui.tree->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    table_ui.tree->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    QHeaderView* headings = table_ui.tree->horizontalHeader();
    headings->setStretchLastSection(false);
    headings->setSectionResizeMode(QHeaderView::Interactive);
    headings->setSectionsClickable(true);
    headings->setHighlightSections(false);
    grid->addWidget(table_ui.tree, 1, 0);

    fill_choices(table_ui.mode_combo, table_mode_choices(language.language_code), TABLE_MODE_NORMAL);
    fill_choices(table_ui.normal_scope_combo, normal_scope_choices(language.language_code), SCOPE_ALL_COLUMNS);
    fill_choices(table_ui.transpose_scope_combo, transposed_scope_choices(language.language_code), SCOPE_PLOT_COLUMNS);
    _apply_table_tab_texts();

    // User choices only: the language pass refills the choices under a signal blocker.
    connect(table_ui.mode_combo, &QComboBox::activated, this, guarded([this] { _on_table_mode_changed(); }));
    connect(table_ui.normal_scope_combo, &QComboBox::activated, this, guarded([this] { _refresh_active_table(); }));
    connect(table_ui.transpose_scope_combo, &QComboBox::activated, this, guarded([this] { _refresh_active_table(); }));
    connect(table_ui.points_combo, &QComboBox::activated, this, guarded([this] { _on_transpose_sampling_changed(); }));
    connect(table_ui.step_combo, &QComboBox::activated, this, guarded([this] { _on_transpose_sampling_changed(); }));
    connect(table_ui.export_table_button, &QPushButton::clicked, this, guarded([this] { export_current_table(); }));
    connect(table_ui.autofit_button, &QPushButton::clicked, this,
            guarded([this] { auto_fit_current_table_columns(); }));
    connect(headings, &QHeaderView::sectionClicked, this, [this](int section) {
        run_guarded([this, section] { _sort_current_treeview(static_cast<std::size_t>(section)); });
    });
    _update_table_control_states();
}

void CSVZorvikApp::_apply_table_tab_texts() {
    if (table_ui.tab && tabs.notebook) {
        const int index = tabs.notebook->indexOf(table_ui.tab);
        if (index >= 0) tabs.notebook->setTabText(index, tr("tab_table"));
    }
    set_text_if(table_ui.view_label, tr("view"));
    set_text_if(table_ui.normal_view_label, tr("normal_view"));
    set_text_if(table_ui.transposed_label, tr("transposed"));
    set_text_if(table_ui.timepoints_label, tr("timepoints"));
    set_text_if(table_ui.step_size_label, tr("step_size"));
    set_text_if(table_ui.seconds_label, tr("seconds"));
    set_text_if(table_ui.table_help_label, tr("table_help"));
    set_text_if(table_ui.export_table_button, tr("export_table"));
    set_text_if(table_ui.autofit_button, tr("autofit_columns"));
}

void CSVZorvikApp::_apply_table_tab_language() { _apply_table_tab_texts(); }

CSVZorvikApp::TableChoiceTexts CSVZorvikApp::_table_choice_texts() const {
    TableChoiceTexts texts;
    texts.mode = combo_text(table_ui.mode_combo, texts.mode);
    texts.normal_scope = combo_text(table_ui.normal_scope_combo, texts.normal_scope);
    texts.transposed_scope = combo_text(table_ui.transpose_scope_combo, texts.transposed_scope);
    return texts;
}

void CSVZorvikApp::_show_table_choices(const TableChoiceTexts& remembered) {
    const std::string& lang = language.language_code;
    fill_choices(table_ui.mode_combo, table_mode_choices(lang), remembered.mode);
    fill_choices(table_ui.normal_scope_combo, normal_scope_choices(lang), remembered.normal_scope);
    fill_choices(table_ui.transpose_scope_combo, transposed_scope_choices(lang), remembered.transposed_scope);
    _update_table_control_states();
}

void CSVZorvikApp::_on_table_mode_changed() {
    _update_table_control_states();
    _refresh_active_table();
}

void CSVZorvikApp::_on_transpose_sampling_changed() { _refresh_active_table(); }

void CSVZorvikApp::_update_table_control_states() {
    const bool transposed = _is_transposed_mode();
    if (table_ui.normal_scope_combo) table_ui.normal_scope_combo->setEnabled(!transposed);
    if (table_ui.transpose_scope_combo) table_ui.transpose_scope_combo->setEnabled(transposed);
    if (table_ui.points_combo) table_ui.points_combo->setEnabled(true);
    if (table_ui.step_combo) table_ui.step_combo->setEnabled(true);
    set_text_if(table_ui.table_help_label, tr("table_help"));
}

void CSVZorvikApp::_refresh_active_table() {
    if (!dataset.df) return;
    if (_is_transposed_mode())
        _populate_transposed_table();
    else
        _populate_normal_table();
}

std::vector<std::string> CSVZorvikApp::_get_normal_view_columns(const Table* view_df,
                                                                const std::optional<std::string>& x_label) const {
    if (!dataset.df) return {};
    const Table& source = view_df ? *view_df : *dataset.df;
    const std::string plot_text = tr("scope_plot_columns").toStdString();
    const bool plot_scope = normal_scope_is_plot(_table_choice_texts().normal_scope, plot_text);
    std::string label;
    if (x_label)
        label = *x_label;
    else if (controls.x_combo)
        label = controls.x_combo->currentText().toStdString();
    // The joined date-and-time entry is recognised by its value, whatever its label says.
    const std::string canonical = _canonical_x_selection(label).value_or(std::string());
    return zorvik::_get_normal_view_columns(source, plot_scope, _get_selected_y_cols(),
                                            canonical == AUTO_DATETIME_TOKEN ? canonical : label);
}

std::vector<std::string> CSVZorvikApp::_get_transposed_base_columns() const {
    if (!dataset.df) return {};
    const TransposeScope scope =
        transpose_scope_from_text(_table_choice_texts().transposed_scope, tr("scope_plot_columns").toStdString(),
                                  tr("scope_all_numeric").toStdString());
    return zorvik::_get_transposed_base_columns(*dataset.df, scope, _get_selected_y_cols());
}

namespace {

std::vector<std::string> kept_columns(const std::vector<std::string>& names, const Table& view) {
    std::vector<std::string> kept;
    for (const std::string& name : names)
        if (view.has_column(name)) kept.push_back(name);
    return kept;
}

// The notes of one table form for the four ways it can show nothing.
struct EmptyNotes {
    std::string_view invalid;
    std::string_view no_columns;
    std::string_view no_data_range;
    std::string_view no_points;
};

// The visible rows, the columns kept from `columns_of` and the sampled positions; none (the table
// emptied, the note saying why) when there is nothing to show.
struct SampledView {
    ActiveView view;
    std::vector<std::string> columns;
    QString range;
    std::int64_t points = DEFAULT_TRANSPOSE_POINTS;
    std::int64_t step = DEFAULT_TRANSPOSE_STEP_SECONDS;
    SampleIndices sample;
};

std::optional<SampledView> sample_visible_rows(CSVZorvikApp& w,
                                               const std::function<std::vector<std::string>(const ActiveView&)>& columns_of,
                                               const EmptyNotes& notes) {
    const auto nothing = [&w](const QString& text) {
        w._clear_tree();
        show_note(w.table_ui.table_note_label, text);
        return std::nullopt;
    };
    SampledView out;
    try {
        out.view = w._get_active_view(true);
    } catch (const ActiveRangeError&) {
        return nothing(w.tr(notes.invalid));
    }
    out.columns = kept_columns(columns_of(out.view), out.view.df);
    if (out.columns.empty()) return nothing(w.tr(notes.no_columns));
    out.range = w.range_text(out.view.range_text);
    if (out.view.df.num_rows() == 0) return nothing(w.tr(notes.no_data_range, {{"range", out.range.toStdString()}}));
    out.points = choice_number(w.table_ui.points_combo, DEFAULT_TRANSPOSE_POINTS);
    out.step = choice_number(w.table_ui.step_combo, DEFAULT_TRANSPOSE_STEP_SECONDS);
    out.sample =
        _build_sample_indices(out.view.timeline, out.view.df.num_rows(), out.points, out.step, out.view.mode,
                              out.view.x_label);
    if (out.sample.positions.empty()) return nothing(w.tr(notes.no_points));
    return out;
}

}  // namespace

// A fresh table in the widget with these alignments and widths (each at least `min_width` of its
// position); no column counts as sorted.
void CSVZorvikApp::_show_built_table(ShownTable shown, const std::vector<Qt::Alignment>& alignments,
                                     const std::vector<int>& widths, const std::function<int(std::size_t)>& min_width) {
    _clear_tree();
    if (table_ui.model) table_ui.model->set_table(shown, alignments);
    if (table_ui.tree)
        for (std::size_t c = 0; c < widths.size(); ++c)
            table_ui.tree->setColumnWidth(static_cast<int>(c), std::max(widths[c], min_width(c)));
    table._current_table_df = std::move(shown);
    _refresh_tree_headings();
}

void CSVZorvikApp::_populate_normal_table() {
    if (!dataset.df) return;
    const std::optional<SampledView> sampled = sample_visible_rows(
        *this, [this](const ActiveView& view) { return _get_normal_view_columns(&view.df, view.x_label); },
        {tr_key("table_note_normal_invalid"), tr_key("table_note_normal_no_columns"),
         tr_key("table_note_normal_no_data_range"), tr_key("table_note_normal_no_points")});
    if (!sampled) return;
    const ActiveView& view = sampled->view;
    ShownTable shown = build_normal_table(view.df, view.row_numbers, sampled->columns, sampled->sample.positions);
    const std::vector<int> widths = _estimate_column_widths(shown, 65, 260);
    std::vector<Qt::Alignment> alignments(shown.num_columns(), kLeft);
    alignments[0] = kRight;
    const bool x_shown =
        std::find(sampled->columns.begin(), sampled->columns.end(), view.x_label) != sampled->columns.end();
    const auto shown_rows = static_cast<std::int64_t>(shown.num_rows());
    // A column without an estimate gets 100 px.
    _show_built_table(std::move(shown), alignments, widths, [&widths](std::size_t c) { return widths[c] > 0 ? 0 : 100; });

    show_note(table_ui.table_note_label,
              tr("table_note_normal_fmt",
                 {{"scope", translated_mode(_table_choice_texts().normal_scope)},
                  {"x", x_shown ? view.x_label : std::string("#")},
                  {"shown", shown_rows},
                  {"point_count", sampled->points},
                  {"step", sampled->step},
                  {"mode", tr(sampled->sample.mode == "datetime" ? "sample_mode_seconds" : "sample_mode_points").toStdString()},
                  {"range", sampled->range.toStdString()},
                  {"total", format_thousands(static_cast<std::int64_t>(view.df.num_rows()))}}));
}

void CSVZorvikApp::_populate_transposed_table() {
    if (!dataset.df) return;
    const std::optional<SampledView> sampled = sample_visible_rows(
        *this, [this](const ActiveView&) { return _get_transposed_base_columns(); },
        {tr_key("table_note_trans_invalid"), tr_key("table_note_trans_no_columns"),
         tr_key("table_note_trans_no_data_range"), tr_key("table_note_trans_no_points")});
    if (!sampled) return;
    const ActiveView& view = sampled->view;
    ShownTable shown = build_transposed_table(view.df, view.timeline, sampled->columns, sampled->sample.positions,
                                              tr("table_metric_label").toStdString());
    const std::vector<int> widths = _estimate_column_widths(shown, 220, 140);
    std::vector<Qt::Alignment> alignments(shown.num_columns(), kRight);
    alignments[0] = kLeft;
    const auto time_columns = static_cast<std::int64_t>(shown.num_columns() - 1);
    _show_built_table(std::move(shown), alignments, widths, [](std::size_t c) { return c == 0 ? 220 : 110; });

    show_note(table_ui.table_note_label,
              tr("table_note_trans_fmt",
                 {{"scope", translated_mode(_table_choice_texts().transposed_scope)},
                  {"metrics", static_cast<std::int64_t>(sampled->columns.size())},
                  {"shown", time_columns},
                  {"point_count", sampled->points},
                  {"step", sampled->step},
                  {"mode", tr(sampled->sample.mode == "datetime" ? "sample_mode_seconds" : "sample_mode_points").toStdString()},
                  {"range", sampled->range.toStdString()}}));
}

void CSVZorvikApp::_clear_tree() {
    if (table_ui.model) table_ui.model->clear();
    table._sort_state.clear();
    table._sorted_column.reset();
    table._sorted_reverse = false;
    table._current_table_df.reset();
}

void CSVZorvikApp::_refresh_tree_headings() {
    if (!table_ui.model || !table._current_table_df) return;
    const std::vector<std::string>& headings = table._current_table_df->headings;
    for (std::size_t c = 0; c < headings.size(); ++c)
        table_ui.model->set_heading(c, qs(sort_heading(headings[c], table._sorted_column == c, table._sorted_reverse)));
}

void CSVZorvikApp::_sort_current_treeview(std::size_t column) {
    if (!table_ui.model || !table._current_table_df || column >= table._current_table_df->num_columns()) return;
    const bool reverse = table._sort_state[column];
    table_ui.model->reorder(sort_order(table_ui.model->column_texts(column), reverse));
    table._sorted_column = column;
    table._sorted_reverse = reverse;
    table._sort_state[column] = !reverse;
    _refresh_tree_headings();
}

void CSVZorvikApp::export_current_table() {
    if (!table._current_table_df || table._current_table_df->empty()) {
        dialogs().information(this, tr("notice"), tr("msg_no_table_export"));
        return;
    }
    const std::string stem =
        dataset.current_file ? std::filesystem::path(*dataset.current_file).stem().string() : std::string("tabelle");
    const QString proposed = qs(stem) + QLatin1Char('_') + qs(_table_choice_texts().mode);
    const QStringList filters{tr("ft_csv") + QStringLiteral(" (*.csv)"), tr("ft_excel") + QStringLiteral(" (*.xlsx)")};
    const QString path = dialogs().save_file_name(this, tr("save_table_title"), filters, proposed, QStringLiteral("csv"));
    if (path.isEmpty()) return;
    // A copy: the export must not see a refill that a box's event loop might bring.
    const ShownTable copy = *table._current_table_df;
    try {
        export_table(copy, std::filesystem::path(path.toStdString()));
    } catch (const std::exception& error) {
        dialogs().error(this, tr("error"), tr("msg_export_failed", {{"error", std::string(error.what())}}));
        return;
    }
    set_status_key("status_table_exported", {{"path", path.toStdString()}});
}

void CSVZorvikApp::auto_fit_current_table_columns() {
    if (!table._current_table_df || table._current_table_df->empty() || !table_ui.tree || !table_ui.model ||
        table_ui.model->columnCount() == 0)
        return;
    const bool transposed = _is_transposed_mode();
    const bool normal_text = _table_choice_texts().mode == tr("table_mode_normal").toStdString();
    const std::vector<int> widths =
        _estimate_column_widths(*table._current_table_df, transposed ? 220 : 65, normal_text ? 320 : 180);
    const auto columns = static_cast<std::size_t>(table_ui.model->columnCount());
    for (std::size_t c = 0; c < columns; ++c) {
        int width = c < widths.size() && widths[c] > 0 ? widths[c] : 100;
        if (c == 0) {
            width = std::max(width, transposed ? 220 : 65);
            table_ui.model->set_alignment(0, transposed ? kLeft : kRight);
        }
        table_ui.tree->setColumnWidth(static_cast<int>(c), width);
    }
    set_status_key("status_columns_fitted");
}

}  // namespace zorvik
