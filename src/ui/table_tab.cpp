// The table tab: the rows inside the chart's visible range, thinned out to the chosen points and
// step, in normal or transposed form, sortable by a heading and exportable as CSV or XLSX.

#include "ui/table_tab.hpp"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <numeric>
#include <optional>

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSizePolicy>
#include <QTableView>
#include <QVBoxLayout>

#include "core/pynum.hpp"
#include "core/view/localized_choices.hpp"
#include "exports/table_export.hpp"
#include "ui/dialog_service.hpp"
#include "ui/eliding_label.hpp"
#include "ui/flow_layout.hpp"
#include "ui/qt_text.hpp"
#include "ui/shown_table_model.hpp"
#include "ui/window_session.hpp"
#include "ui/window_state.hpp"
#include "ui/window_style.hpp"

namespace zorvik {

namespace {

// Fills a localised choice and shows the entry of the remembered text (any language).
void fill_choices(QComboBox* combo, const std::vector<LocalizedChoice>& choices, std::string_view shown) {
    if (!combo) return;
    // Clearing and refilling move the current index; with the signals blocked, listeners on index
    // changes do not take that for a new choice.
    const QSignalBlocker block(combo);
    combo->clear();
    for (const LocalizedChoice& choice : choices) combo->addItem(qs(choice.text), qs(choice.value));
    // The remembered text may come from another language, so it is first turned into its
    // language-neutral value and then looked up in the item data. An unknown text, or a value this
    // combo does not offer, selects the first entry.
    const std::optional<std::string> value = table_choice_value(shown);
    int index = value ? combo->findData(qs(*value)) : -1;
    combo->setCurrentIndex(index >= 0 ? index : 0);
}

std::string combo_text(const QPointer<QComboBox>& combo, std::string fallback) {
    // The fallback also covers a combo that exists but has no current entry, as before its first
    // fill.
    return combo && combo->currentIndex() >= 0 ? combo->currentText().toStdString() : fallback;
}

// The whole number of a choice; the default when it is empty or unreadable, never below 1.
std::int64_t choice_number(const QPointer<QComboBox>& combo, std::int64_t fallback) {
    std::int64_t value = fallback;
    if (combo) {
        bool ok = false;
        // The number is read from the visible text because these combos carry no item data. With a
        // fallback of 20, "50" gives 50, "abc" or an empty text gives 20, and "0" or "-5" is
        // raised to 1.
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

TableTab::TableTab(const WindowSession& session, TabHost& host, QWidget* parent)
    : QWidget(parent), session_(session), host_(host) {
    setObjectName(QStringLiteral("table_tab"));
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(8, 8, 8, 8);
    grid->setSpacing(0);
    grid->setColumnStretch(0, 1);
    // The table's row takes all spare height, so the bar above it stays as tall as its content
    // needs.
    grid->setRowStretch(1, 1);

    // The top bar: two rows of choices that wrap where the tab is narrow, then the note and the
    // help, each over the whole width, so no text is cut.
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("table_top_bar"));
    auto* rows = new QVBoxLayout(bar);
    rows->setContentsMargins(0, 0, 0, 8);
    rows->setSpacing(6);
    grid->addWidget(bar, 0, 0);

    auto* first = new FlowLayout(nullptr, 6, 6);
    view_label_ = plain_label(bar, "view_label");
    first->add(view_label_);
    mode_combo_ = read_only_combo(bar, "mode_combo", 16);
    first->add(mode_combo_, 6, FlowLayout::glue);
    normal_view_label_ = plain_label(bar, "normal_view_label");
    first->add(normal_view_label_, 16);
    normal_scope_combo_ = read_only_combo(bar, "normal_scope_combo", 18);
    first->add(normal_scope_combo_, 6, FlowLayout::glue);
    transposed_label_ = plain_label(bar, "transposed_label");
    first->add(transposed_label_, 16);
    transpose_scope_combo_ = read_only_combo(bar, "transpose_scope_combo", 24);
    first->add(transpose_scope_combo_, 6, FlowLayout::glue);
    rows->addLayout(first);

    auto* second = new FlowLayout(nullptr, 6, 6);
    timepoints_label_ = plain_label(bar, "timepoints_label");
    second->add(timepoints_label_);
    points_combo_ = read_only_combo(bar, "points_combo", 10);
    for (const int points : TRANSPOSE_POINT_OPTIONS) points_combo_->addItem(QString::number(points));
    // On a combo that cannot be edited this only selects an existing entry, so the default has to
    // be one of the options; otherwise the first option stays selected. The step combo below
    // follows the same rule.
    points_combo_->setCurrentText(QString::number(DEFAULT_TRANSPOSE_POINTS));
    second->add(points_combo_, 6, FlowLayout::glue);
    step_size_label_ = plain_label(bar, "step_size_label");
    second->add(step_size_label_, 16);
    step_combo_ = read_only_combo(bar, "step_combo", 10);
    for (const int seconds : TRANSPOSE_SECONDS_OPTIONS) step_combo_->addItem(QString::number(seconds));
    step_combo_->setCurrentText(QString::number(DEFAULT_TRANSPOSE_STEP_SECONDS));
    second->add(step_combo_, 6, FlowLayout::glue);
    seconds_label_ = plain_label(bar, "seconds_label");
    second->add(seconds_label_, 6, FlowLayout::glue);
    export_table_button_ = styled_button(bar, "export_table_button", "Secondary");
    second->add(export_table_button_, 16, FlowLayout::push_right);
    autofit_button_ = styled_button(bar, "autofit_button", "Secondary");
    second->add(autofit_button_, 8, FlowLayout::glue);
    rows->addLayout(second);

    // The note is long and changes with every refresh: one line, cut with the whole text as tip.
    table_note_label_ = new ElidingLabel(bar, 1);
    table_note_label_->setObjectName(QStringLiteral("table_note_label"));
    set_named_style(table_note_label_, "SectionHint");
    rows->addWidget(table_note_label_);
    table_help_label_ = plain_label(bar, "table_help_label", "SectionHint");
    table_help_label_->setWordWrap(true);
    rows->addWidget(table_help_label_);

    tree_ = new QTableView(this);
    tree_->setObjectName(QStringLiteral("tree"));
    // The model is a child of the table view and is deleted with it, so the tab never frees it
    // itself.
    model_ = new ShownTableModel(tree_);
    tree_->setModel(model_);
    tree_->verticalHeader()->hide();
    tree_->setWordWrap(false);
    tree_->setSelectionBehavior(QAbstractItemView::SelectRows);
    tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    tree_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The header settings allow widths to be dragged by hand and set from code. The last section
    // is not stretched, since that would override the width computed for the last column.
    QHeaderView* headings = tree_->horizontalHeader();
    headings->setStretchLastSection(false);
    headings->setSectionResizeMode(QHeaderView::Interactive);
    // Without clickable sections the header sends no sectionClicked, and sorting by a heading
    // would stop working.
    headings->setSectionsClickable(true);
    headings->setHighlightSections(false);
    grid->addWidget(tree_, 1, 0);

    // At start the choices are picked by constants rather than by remembered texts; show_choices()
    // later puts remembered ones in their place.
    fill_choices(mode_combo_, table_mode_choices(session_.language_code()), TABLE_MODE_NORMAL);
    fill_choices(normal_scope_combo_, normal_scope_choices(session_.language_code()), SCOPE_ALL_COLUMNS);
    fill_choices(transpose_scope_combo_, transposed_scope_choices(session_.language_code()), SCOPE_PLOT_COLUMNS);
    retranslate();

    // User choices only: the language pass refills the choices under a signal blocker.
    const auto guarded = [this](std::function<void()> work) {
        // The work is moved into the returned callable, which outlives this constructor. Running
        // it through the host gives the handlers connected this way one common guard.
        return [this, work = std::move(work)] { host_.run_guarded(work); };
    };
    connect(mode_combo_, &QComboBox::activated, this, guarded([this] { on_mode_changed(); }));
    connect(normal_scope_combo_, &QComboBox::activated, this, guarded([this] { refresh(); }));
    connect(transpose_scope_combo_, &QComboBox::activated, this, guarded([this] { refresh(); }));
    connect(points_combo_, &QComboBox::activated, this, guarded([this] { refresh(); }));
    connect(step_combo_, &QComboBox::activated, this, guarded([this] { refresh(); }));
    connect(export_table_button_, &QPushButton::clicked, this, guarded([this] { export_shown_table(); }));
    connect(autofit_button_, &QPushButton::clicked, this, guarded([this] { auto_fit_columns(); }));
    // This connection has its own lambda because the signal delivers the section number, which the
    // helper above cannot pass on.
    connect(headings, &QHeaderView::sectionClicked, this, [this](int section) {
        host_.run_guarded([this, section] { sort_by(static_cast<std::size_t>(section)); });
    });
    // Comes last because it reads the mode combo and switches the scope combos, so these must
    // exist and be filled.
    update_control_states();
}

QString TableTab::tr(std::string_view key, const TrValues& values) const { return session_.text(key, values); }

QTableView* TableTab::view() const { return tree_; }

void TableTab::retranslate() {
    // Only fixed labels and buttons are set here. The combo entries also depend on the language,
    // but refilling them needs the remembered texts and is left to show_choices().
    set_text_if(view_label_, tr("view"));
    set_text_if(normal_view_label_, tr("normal_view"));
    set_text_if(transposed_label_, tr("transposed"));
    set_text_if(timepoints_label_, tr("timepoints"));
    set_text_if(step_size_label_, tr("step_size"));
    set_text_if(seconds_label_, tr("seconds"));
    set_text_if(table_help_label_, tr("table_help"));
    set_text_if(export_table_button_, tr("export_table"));
    set_text_if(autofit_button_, tr("autofit_columns"));
}

TableChoiceTexts TableTab::choice_texts() const {
    // The struct starts with its own default texts, and each combo replaces its default only when
    // it has a current entry.
    TableChoiceTexts texts;
    texts.mode = combo_text(mode_combo_, texts.mode);
    texts.normal_scope = combo_text(normal_scope_combo_, texts.normal_scope);
    texts.transposed_scope = combo_text(transpose_scope_combo_, texts.transposed_scope);
    return texts;
}

void TableTab::show_choices(const TableChoiceTexts& remembered) {
    // Refills the entries in the session's current language and selects the ones matching the
    // remembered texts, whatever language those are in. The table itself is not rebuilt, so the
    // caller has to call refresh() when its contents should follow.
    const std::string& lang = session_.language_code();
    fill_choices(mode_combo_, table_mode_choices(lang), remembered.mode);
    fill_choices(normal_scope_combo_, normal_scope_choices(lang), remembered.normal_scope);
    fill_choices(transpose_scope_combo_, transposed_scope_choices(lang), remembered.transposed_scope);
    update_control_states();
}

// The mode is not stored separately: it is derived from the combo's text on each call, so the
// combo stays the one source for it.
bool TableTab::transposed() const { return is_transposed_mode_text(choice_texts().mode, session_.language_code()); }

void TableTab::on_mode_changed() {
    update_control_states();
    refresh();
}

void TableTab::update_control_states() {
    const bool transposed = this->transposed();
    // Only the scope of the active form can be changed; the other combo keeps its selection for a
    // later switch back. Points and step apply to both forms and stay enabled.
    if (normal_scope_combo_) normal_scope_combo_->setEnabled(!transposed);
    if (transpose_scope_combo_) transpose_scope_combo_->setEnabled(transposed);
    if (points_combo_) points_combo_->setEnabled(true);
    if (step_combo_) step_combo_->setEnabled(true);
    set_text_if(table_help_label_, tr("table_help"));
}

void TableTab::on_dataset_changed() {
    // Forgets the old table and its sorting without touching the model. Until the next fill, the
    // empty current table makes sorting, heading updates and column fitting return early, and an
    // export only shows a notice.
    sort_state_.clear();
    current_table_.reset();
    sorted_column_.reset();
    sorted_reverse_ = false;
}

void TableTab::refresh() {
    // Without a dataset nothing is rebuilt, and the widget keeps what it shows.
    if (!session_.dataset().df) return;
    if (transposed()) populate_transposed();
    else populate_normal();
}

std::vector<std::string> TableTab::normal_view_columns(const Table& view_df, const std::string& x_label) const {
    if (!session_.dataset().df) return {};
    const std::string plot_text = tr("scope_plot_columns").toStdString();
    // The scope combo holds a translated text, so it is compared with the translation of the plot
    // scope in the current language.
    const bool plot_scope = normal_scope_is_plot(choice_texts().normal_scope, plot_text);
    // The joined date-and-time entry is recognised by its value, whatever its label says.
    const std::string canonical = session_.canonical_x(x_label).value_or(std::string());
    // The token is passed on only for the joined date-and-time axis. For any other axis, or one
    // without a canonical name, the view's own label is used.
    return zorvik::_get_normal_view_columns(view_df, plot_scope, session_.selected_y_columns(),
                                            canonical == AUTO_DATETIME_TOKEN ? canonical : x_label);
}

std::vector<std::string> TableTab::transposed_base_columns() const {
    const std::optional<Table>& df = session_.dataset().df;
    if (!df) return {};
    // Both translated scope texts are handed over so the combo's text can be mapped to a
    // language-neutral scope. The columns come from the whole dataset; sample_visible_rows() later
    // drops those the visible view lacks.
    const TransposeScope scope = transpose_scope_from_text(
        choice_texts().transposed_scope, tr("scope_plot_columns").toStdString(), tr("scope_all_numeric").toStdString());
    return zorvik::_get_transposed_base_columns(*df, scope, session_.selected_y_columns());
}

namespace {

std::vector<std::string> kept_columns(const std::vector<std::string>& names, const Table& view) {
    std::vector<std::string> kept;
    // Keeps the requested order rather than the table's. With names B, X, A and a view holding
    // only A and B, the result is B, A.
    for (const std::string& name : names)
        if (view.has_column(name)) kept.push_back(name);
    return kept;
}

}  // namespace

// The notes of one table form for the four ways it can show nothing.
struct TableTab::EmptyNotes {
    // Shown when the host cannot give a visible range and throws ActiveRangeError.
    std::string_view invalid;
    // Shown when none of the requested columns exists in the visible view.
    std::string_view no_columns;
    // Shown when the visible range holds no rows; the text receives the range as a parameter.
    std::string_view no_data_range;
    // Shown when there are rows but the sampling picked no position.
    std::string_view no_points;
};

struct TableTab::SampledView {
    // Kept whole because the sampled positions refer to the rows of this view and not to those of
    // the full dataset.
    ActiveView view;
    std::vector<std::string> columns;
    QString range;
    // These two hold the numbers actually used for sampling, so the note reports the same values
    // even where a choice was unreadable.
    std::int64_t points = DEFAULT_TRANSPOSE_POINTS;
    std::int64_t step = DEFAULT_TRANSPOSE_STEP_SECONDS;
    SampleIndices sample;
};

// The visible rows, the columns kept from `columns_of` and the sampled positions; none (the table
// emptied, the note saying why) when there is nothing to show.
std::optional<TableTab::SampledView> TableTab::sample_visible_rows(
    const std::function<std::vector<std::string>(const ActiveView&)>& columns_of, const EmptyNotes& notes) {
    // Each early exit goes through here: the old table is removed before the note is set, so a
    // note about missing data never stands above rows from an earlier fill.
    const auto nothing = [this](const QString& text) {
        clear_shown();
        show_note(table_note_label_, text);
        return std::nullopt;
    };
    SampledView out;
    try {
        out.view = host_.visible_view();
    } catch (const ActiveRangeError&) {
        return nothing(tr(notes.invalid));
    }
    // The columns are asked for only once the view is known, because the normal form chooses them
    // from the view's table and axis label.
    out.columns = kept_columns(columns_of(out.view), out.view.df);
    if (out.columns.empty()) return nothing(tr(notes.no_columns));
    // The range text is made before the row check because the note for an empty range already
    // contains it.
    out.range = session_.range_text(out.view.range_text);
    if (out.view.df.num_rows() == 0) return nothing(tr(notes.no_data_range, {{"range", out.range.toStdString()}}));
    out.points = choice_number(points_combo_, DEFAULT_TRANSPOSE_POINTS);
    out.step = choice_number(step_combo_, DEFAULT_TRANSPOSE_STEP_SECONDS);
    out.sample = _build_sample_indices(out.view.timeline, out.view.df.num_rows(), out.points, out.step, out.view.mode,
                                       out.view.x_label);
    if (out.sample.positions.empty()) return nothing(tr(notes.no_points));
    return out;
}

// A fresh table in the widget with these alignments and widths (each at least `min_width` of its
// position); no column counts as sorted.
void TableTab::show_built_table(ShownTable shown, const std::vector<Qt::Alignment>& alignments,
                                const std::vector<int>& widths, const std::function<int(std::size_t)>& min_width) {
    // Clearing has to come first: it also resets the current table and the sort marks, so after
    // the assignment below it would wipe the new table.
    clear_shown();
    if (model_) model_->set_table(shown, alignments);
    if (tree_)
        for (std::size_t c = 0; c < widths.size(); ++c)
            tree_->setColumnWidth(static_cast<int>(c), std::max(widths[c], min_width(c)));
    // The table is moved only after the model has taken its texts from it. The headings follow,
    // since refresh_headings() reads them from the stored table.
    current_table_ = std::move(shown);
    refresh_headings();
}

void TableTab::populate_normal() {
    if (!session_.dataset().df) return;
    const std::optional<SampledView> sampled =
        sample_visible_rows([this](const ActiveView& view) { return normal_view_columns(view.df, view.x_label); },
                            {tr_key("table_note_normal_invalid"), tr_key("table_note_normal_no_columns"),
                             tr_key("table_note_normal_no_data_range"), tr_key("table_note_normal_no_points")});
    if (!sampled) return;
    const ActiveView& view = sampled->view;
    ShownTable shown = build_normal_table(view.df, view.row_numbers, sampled->columns, sampled->sample.positions);
    const std::vector<int> widths = _estimate_column_widths(shown, 65, 260);
    std::vector<Qt::Alignment> alignments(shown.num_columns(), kLeft);
    // The first column is right-aligned and the rest left-aligned; the transposed form does the
    // opposite.
    alignments[0] = kRight;
    // The selected scope may leave out the axis column, and the note then names "#" in its place.
    const bool x_shown =
        std::find(sampled->columns.begin(), sampled->columns.end(), view.x_label) != sampled->columns.end();
    // Read now because the table is moved away in the next call.
    const auto shown_rows = static_cast<std::int64_t>(shown.num_rows());
    // A column without an estimate gets 100 px.
    show_built_table(std::move(shown), alignments, widths,
                     [&widths](std::size_t c) { return widths[c] > 0 ? 0 : 100; });

    show_note(table_note_label_,
              tr("table_note_normal_fmt",
                 {{"scope", session_.translated_mode(choice_texts().normal_scope)},
                  {"x", x_shown ? view.x_label : std::string("#")},
                  {"shown", shown_rows},
                  {"point_count", sampled->points},
                  {"step", sampled->step},
                  {"mode",
                   tr(sampled->sample.mode == "datetime" ? "sample_mode_seconds" : "sample_mode_points").toStdString()},
                  {"range", sampled->range.toStdString()},
                  {"total", format_thousands(static_cast<std::int64_t>(view.df.num_rows()))}}));
}

void TableTab::populate_transposed() {
    if (!session_.dataset().df) return;
    // The callback ignores the view because this form takes its columns from the dataset and the
    // scope.
    const std::optional<SampledView> sampled =
        sample_visible_rows([this](const ActiveView&) { return transposed_base_columns(); },
                            {tr_key("table_note_trans_invalid"), tr_key("table_note_trans_no_columns"),
                             tr_key("table_note_trans_no_data_range"), tr_key("table_note_trans_no_points")});
    if (!sampled) return;
    const ActiveView& view = sampled->view;
    ShownTable shown = build_transposed_table(view.df, view.timeline, sampled->columns, sampled->sample.positions,
                                              tr("table_metric_label").toStdString());
    const std::vector<int> widths = _estimate_column_widths(shown, 220, 140);
    std::vector<Qt::Alignment> alignments(shown.num_columns(), kRight);
    alignments[0] = kLeft;
    // The first column holds the metric names and does not count as a time point: 21 columns give
    // 20 in the note. It is read before the table is moved.
    const auto time_columns = static_cast<std::int64_t>(shown.num_columns() - 1);
    show_built_table(std::move(shown), alignments, widths, [](std::size_t c) { return c == 0 ? 220 : 110; });

    show_note(table_note_label_,
              tr("table_note_trans_fmt",
                 {{"scope", session_.translated_mode(choice_texts().transposed_scope)},
                  {"metrics", static_cast<std::int64_t>(sampled->columns.size())},
                  {"shown", time_columns},
                  {"point_count", sampled->points},
                  {"step", sampled->step},
                  {"mode",
                   tr(sampled->sample.mode == "datetime" ? "sample_mode_seconds" : "sample_mode_points").toStdString()},
                  {"range", sampled->range.toStdString()}}));
}

void TableTab::clear_shown() {
    // The model, the stored table and the sort marks are emptied together, because marks left from
    // an old table would point at columns of the next one.
    if (model_) model_->clear();
    sort_state_.clear();
    sorted_column_.reset();
    sorted_reverse_ = false;
    current_table_.reset();
}

void TableTab::refresh_headings() {
    if (!model_ || !current_table_) return;
    const std::vector<std::string>& headings = current_table_->headings;
    // Each heading is made from the stored table's unmarked text, so an earlier sort mark
    // disappears when another column is sorted and marks do not pile up.
    for (std::size_t c = 0; c < headings.size(); ++c)
        model_->set_heading(c, qs(sort_heading(headings[c], sorted_column_ == c, sorted_reverse_)));
}

void TableTab::sort_by(std::size_t column) {
    // A heading click can arrive while no table is stored or for a section beyond its columns;
    // both are ignored.
    if (!model_ || !current_table_ || column >= current_table_->num_columns()) return;
    // Each column remembers the direction of its next click. After a fresh fill the first click
    // sorts with reverse off, the second with reverse on, the third with it off again, and sorting
    // another column in between does not change that.
    const bool reverse = sort_state_[column];
    // The texts are taken in display order, and the resulting order refers to those display
    // positions, which is what reorder() expects. Texts in built order would mix up the rows from
    // the second sort on.
    model_->reorder(sort_order(model_->column_texts(column), reverse));
    sorted_column_ = column;
    sorted_reverse_ = reverse;
    sort_state_[column] = !reverse;
    refresh_headings();
}

void TableTab::export_shown_table() {
    if (!current_table_ || current_table_->empty()) {
        session_.dialogs().information(window(), tr("notice"), tr("msg_no_table_export"));
        return;
    }
    // The proposed name joins the data file's name without its extension and the mode text:
    // flight.csv with mode text Normal gives flight_Normal. Without a current file the stem is
    // "tabelle".
    const std::string stem = session_.dataset().current_file
                                 ? std::filesystem::path(*session_.dataset().current_file).stem().string()
                                 : std::string("tabelle");
    const QString proposed = qs(stem) + QLatin1Char('_') + qs(choice_texts().mode);
    const QStringList filters{tr("ft_csv") + QStringLiteral(" (*.csv)"), tr("ft_excel") + QStringLiteral(" (*.xlsx)")};
    const QString path =
        session_.dialogs().save_file_name(window(), tr("save_table_title"), filters, proposed, QStringLiteral("csv"));
    // An empty path means the dialog was cancelled, so the export ends without a message.
    if (path.isEmpty()) return;
    // A copy: the export must not see a refill that a box's event loop might bring.
    const ShownTable copy = *current_table_;
    try {
        zorvik::export_table(copy, std::filesystem::path(path.toStdString()));
    } catch (const std::exception& error) {
        session_.dialogs().error(window(), tr("error"),
                                 tr("msg_export_failed", {{"error", std::string(error.what())}}));
        // Returning here keeps the success status from being set after a failed export.
        return;
    }
    host_.set_status_key("status_table_exported", {{"path", path.toStdString()}});
}

void TableTab::auto_fit_columns() {
    if (!current_table_ || current_table_->empty() || !tree_ || !model_ || model_->columnCount() == 0) return;
    const bool transposed = this->transposed();
    // Here the mode text is compared with the current translation; it only selects the last figure
    // for the estimate. Both figures, 320 and 180, are larger than the 260 and 140 used when the
    // table is filled.
    const bool normal_text = choice_texts().mode == tr("table_mode_normal").toStdString();
    const std::vector<int> widths =
        _estimate_column_widths(*current_table_, transposed ? 220 : 65, normal_text ? 320 : 180);
    const auto columns = static_cast<std::size_t>(model_->columnCount());
    for (std::size_t c = 0; c < columns; ++c) {
        // A column without a positive estimate gets 100 pixels, as does one the estimate does not
        // cover.
        int width = c < widths.size() && widths[c] > 0 ? widths[c] : 100;
        if (c == 0) {
            // The first column has a lower limit of its own: with an estimate of 50 it becomes 65
            // in the normal form and 220 in the transposed one.
            width = std::max(width, transposed ? 220 : 65);
            model_->set_alignment(0, transposed ? kLeft : kRight);
        }
        tree_->setColumnWidth(static_cast<int>(c), width);
    }
    host_.set_status_key("status_columns_fitted");
}

}  // namespace zorvik
