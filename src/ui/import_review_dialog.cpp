/*
 * Shows a table preview in a modal dialog where the user sets the import options and picks the
 * header row. Field changes restart a short timer; when it runs out, refresh_preview reads the
 * table again with the new options, refills the grid and records those options in last_options_.
 * The selected row and the header row field follow each other. Accepting takes the selected row,
 * or the field when none is selected, together with last_options_, so the result goes with the
 * preview on screen and not with edits still waiting for a refresh.
 */
#include "ui/import_review_dialog.hpp"

#include <algorithm>
#include <exception>

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/i18n.hpp"
#include "core/text.hpp"
#include "importers/generic_csv_importer.hpp"
#include "importers/import_profiles.hpp"
#include "ui/dialog_service.hpp"
#include "ui/double_click_button.hpp"
#include "ui/flow_layout.hpp"
#include "ui/qt_text.hpp"
#include "ui/window_style.hpp"

namespace zorvik {

namespace {

// Upper end of both row fields. Larger row numbers are cut to it before the cast to int, so they
// cannot overflow there.
constexpr int MAX_ROW_FIELD = 9999;

// About `chars` digits wide, with room for the frame and the arrows.
int char_width(const QWidget* widget, int chars, int extra) {
    // Measured in the widget's own font: 8 digits of 7 pixels and an extra of 34 give 90.
    return widget->fontMetrics().horizontalAdvance(QLatin1Char('0')) * chars + extra;
}

QLabel* field_label(QWidget* parent, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QSpinBox* row_field(QWidget* parent, const char* name) {
    auto* spin = new QSpinBox(parent);
    spin->setObjectName(QLatin1String(name));
    spin->setRange(1, MAX_ROW_FIELD);
    spin->setFixedWidth(char_width(spin, 8, 34));
    return spin;
}

}  // namespace

// The order of the steps matters. The fields and the grid are filled before any signal is
// connected, so the starting values cause no refresh. The timer exists before the connections that
// start it, and a guessed profile is applied last, when its changes can already schedule a
// preview.
ImportReviewDialog::ImportReviewDialog(QWidget* parent, DialogService& dialogs, const ImportReviewSetup& setup,
                                       const Table& preview, const ImportMeta& preview_meta,
                                       ReviewPreviewReader read_preview)
    : QDialog(parent), dialogs_(dialogs), setup_(setup), read_preview_(std::move(read_preview)) {
    // 1. Holds the whole application's input until it closes.
    setObjectName(QStringLiteral("import_review_dialog"));
    setWindowTitle(text("header_preview_title"));
    setWindowModality(Qt::ApplicationModal);
    setModal(true);
    resize(1180, 720);
    setMinimumSize(920, 520);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(14, 14, 14, 14);
    outer->setSpacing(6);

    // 2.
    info_label_ = plain_label(this, "header_preview_info");
    info_label_->setText(qs(review_info_text(preview_meta, setup_.language)));
    info_label_->setWordWrap(true);
    info_label_->setMaximumWidth(1080);
    outer->addWidget(info_label_);
    note_label_ = plain_label(this, "import_preview_note", "SectionHint");
    note_label_->setText(text("import_preview_note"));
    note_label_->setWordWrap(true);
    note_label_->setMaximumWidth(1080);
    outer->addWidget(note_label_);

    // 3.-5.
    const ImportOptions initial = CSVLoader::_resolved_import_options(setup_.current_import_options);
    const std::string guessed = _guess_import_profile(preview);
    const std::int64_t initial_header_row = std::max<std::int64_t>(setup_.current_header_row, 1);

    // 6. The options frame, three rows.
    auto* frame = new QGroupBox(text("import_options_title"), this);
    frame->setObjectName(QStringLiteral("import_options_frame"));
    auto* frame_layout = new QVBoxLayout(frame);
    frame_layout->setContentsMargins(10, 10, 10, 10);
    frame_layout->setSpacing(8);

    // Each label stays with its field; the pairs wrap where the dialog is too narrow for all five.
    auto* row1 = new FlowLayout(nullptr, 18, 8);
    profile_combo_ = read_only_combo(frame, "import_profile", 22);
    for (const auto& [key, label] : _import_profile_choices(setup_.main_system, setup_.language))
        profile_combo_->addItem(qs(label), qs(key));
    // findData returns -1 for a guess that is not among the choices; the first entry is taken
    // then.
    profile_combo_->setCurrentIndex(std::max(profile_combo_->findData(qs(guessed)), 0));
    header_row_spin_ = row_field(frame, "header_row");
    header_row_spin_->setValue(static_cast<int>(std::min<std::int64_t>(initial_header_row, MAX_ROW_FIELD)));
    data_start_spin_ = row_field(frame, "import_data_start_row");
    data_start_spin_->setValue(
        static_cast<int>(std::clamp<std::int64_t>(initial.data_start_row, 1, MAX_ROW_FIELD)));
    separator_combo_ = read_only_combo(frame, "import_separator", 12);
    for (std::string_view choice : IMPORT_SEPARATOR_CHOICES) separator_combo_->addItem(qs(choice), qs(choice));
    // choose_value adds a value that the list lacks, so an unusual setting is kept instead of
    // being replaced by a listed one.
    choose_value(separator_combo_, qs(separator_choice_of(initial.separator)));
    decimal_combo_ = read_only_combo(frame, "import_decimal", 12);
    for (std::string_view choice : IMPORT_DECIMAL_CHOICES) decimal_combo_->addItem(qs(choice), qs(choice));
    choose_value(decimal_combo_, qs(initial.decimal));
    const std::pair<const char*, QWidget*> row1_fields[] = {
        {"import_profile", profile_combo_},   {"header_row", header_row_spin_}, {"import_data_start_row", data_start_spin_},
        {"import_separator", separator_combo_}, {"import_decimal", decimal_combo_}};
    for (const auto& [key, field] : row1_fields) {
        QLabel* label = field_label(frame, text(key));
        // A shortcut letter in the label's text moves the focus to its field.
        label->setBuddy(field);
        row1->add(label);
        // A gap of 6 ties the label to its field, against 18 between the pairs.
        row1->add(field, 6, FlowLayout::glue);
    }
    frame_layout->addLayout(row1);

    auto* row2 = new FlowLayout(nullptr, 16, 8);
    ignore_first_check_ = new QCheckBox(text("import_ignore_first_col"), frame);
    ignore_first_check_->setObjectName(QStringLiteral("import_ignore_first_col"));
    ignore_first_check_->setChecked(initial.ignore_first_col);
    ignore_last_check_ = new QCheckBox(text("import_ignore_last_col"), frame);
    ignore_last_check_->setObjectName(QStringLiteral("import_ignore_last_col"));
    ignore_last_check_->setChecked(initial.ignore_last_col);
    row2->add(ignore_first_check_);
    row2->add(ignore_last_check_);
    frame_layout->addLayout(row2);

    auto* row3 = new FlowLayout(nullptr, 18, 8);
    keep_prefix_entry_ = new QLineEdit(qs(initial.keep_prefix), frame);
    keep_prefix_entry_->setObjectName(QStringLiteral("import_keep_prefix"));
    keep_prefix_entry_->setFixedWidth(char_width(keep_prefix_entry_, 16, 12));
    skip_prefix_entry_ = new QLineEdit(qs(initial.skip_prefix), frame);
    skip_prefix_entry_->setObjectName(QStringLiteral("import_skip_prefix"));
    skip_prefix_entry_->setFixedWidth(char_width(skip_prefix_entry_, 16, 12));
    QLabel* keep_label = field_label(frame, text("import_keep_prefix"));
    keep_label->setBuddy(keep_prefix_entry_);
    QLabel* skip_label = field_label(frame, text("import_skip_prefix"));
    skip_label->setBuddy(skip_prefix_entry_);
    row3->add(keep_label);
    row3->add(keep_prefix_entry_, 6, FlowLayout::glue);
    row3->add(skip_label);
    row3->add(skip_prefix_entry_, 6, FlowLayout::glue);
    frame_layout->addLayout(row3);
    outer->addWidget(frame);

    // 7. Headings only, scroll bars both ways, the rest of the dialog.
    tree_ = new QTreeWidget(this);
    tree_->setObjectName(QStringLiteral("header_preview_tree"));
    tree_->setRootIsDecorated(false);
    // The tree serves as a flat table, with no branches to open.
    tree_->setItemsExpandable(false);
    // Lets the view take the height of one row for all of them instead of measuring each.
    tree_->setUniformRowHeights(true);
    tree_->setSelectionMode(QAbstractItemView::SingleSelection);
    tree_->setSelectionBehavior(QAbstractItemView::SelectRows);
    tree_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    tree_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The columns keep their widths, and the horizontal scroll bar takes over when they need more
    // room than there is.
    tree_->header()->setStretchLastSection(false);
    tree_->header()->setSectionResizeMode(QHeaderView::Interactive);
    tree_->header()->setMinimumSectionSize(60);
    outer->addWidget(tree_, 1);

    // 8.
    last_header_row_ = header_row_spin_->value();
    last_options_ = initial;
    fill_tree(preview);

    // 10. The buttons, 12 pixels below.
    auto* buttons = new QHBoxLayout();
    buttons->setContentsMargins(0, 12, 0, 0);
    buttons->setSpacing(12);
    reset_button_ = styled_button(this, "import_options_reset", "Secondary");
    reset_button_->setText(text("import_options_reset"));
    // None of the three buttons becomes the default one, so Enter in a text field does not close
    // the dialog or reset the options.
    reset_button_->setAutoDefault(false);
    use_button_ = styled_button(this, "header_preview_use", "Primary");
    use_button_->setText(text("header_preview_use"));
    use_button_->setAutoDefault(false);
    cancel_button_ = styled_button(this, "header_preview_cancel", "Secondary");
    cancel_button_->setText(text("header_preview_cancel"));
    cancel_button_->setAutoDefault(false);
    buttons->addWidget(reset_button_);
    buttons->addWidget(use_button_);
    buttons->addStretch(1);
    buttons->addWidget(cancel_button_);
    outer->addLayout(buttons);

    // 9. Program changes count as changes too: a profile writes its values and the refresh moves
    // the first data row, and each of them must schedule the next preview.
    refresh_timer_ = new QTimer(this);
    // One run for each start, so several quick changes end in a single preview.
    refresh_timer_->setSingleShot(true);
    refresh_timer_->setInterval(REVIEW_REFRESH_DELAY_MS);
    connect(refresh_timer_, &QTimer::timeout, this, [this] { refresh_preview(); });
    connect(profile_combo_, &QComboBox::currentIndexChanged, this, [this] { apply_profile(); });
    connect(header_row_spin_, &QSpinBox::valueChanged, this, [this] { schedule_refresh(); });
    connect(data_start_spin_, &QSpinBox::valueChanged, this, [this] { schedule_refresh(); });
    connect(separator_combo_, &QComboBox::currentIndexChanged, this, [this] { schedule_refresh(); });
    connect(decimal_combo_, &QComboBox::currentIndexChanged, this, [this] { schedule_refresh(); });
    connect(ignore_first_check_, &QCheckBox::toggled, this, [this] { schedule_refresh(); });
    connect(ignore_last_check_, &QCheckBox::toggled, this, [this] { schedule_refresh(); });
    connect(keep_prefix_entry_, &QLineEdit::textChanged, this, [this] { schedule_refresh(); });
    connect(skip_prefix_entry_, &QLineEdit::textChanged, this, [this] { schedule_refresh(); });
    connect(tree_, &QTreeWidget::itemSelectionChanged, this, [this] { on_tree_select(); });
    // The filter is installed on the viewport after the tree's own, so it runs first and knows the
    // button by the time the tree reports the double click. It is a child of the tree and lives as
    // long as the signal that uses it.
    auto* double_click = new DoubleClickButton(tree_);
    connect(tree_, &QTreeWidget::itemDoubleClicked, this, [this, double_click] {
        if (double_click->left()) apply_selected_row();
    });
    connect(reset_button_, &QPushButton::clicked, this, [this] { reset_defaults(); });
    connect(use_button_, &QPushButton::clicked, this, [this] { apply_selected_row(); });
    connect(cancel_button_, &QPushButton::clicked, this, [this] { reject(); });

    // 11.-12.
    if (guessed != "auto") {
        apply_profile();
        schedule_refresh();
    }
    // The selection signal is connected by now, but the row comes from the field itself, so
    // on_tree_select finds nothing to change.
    select_grid_row(header_row_spin_->value());
    tree_->setFocus(Qt::OtherFocusReason);
}

QString ImportReviewDialog::text(std::string_view key) const { return qs(tr_text(key, setup_.language)); }

// Empty while the text in the field is no complete number, for instance after it was cleared.
// value() alone would still give the last valid number and hide that.
std::optional<std::int64_t> ImportReviewDialog::header_row_value() const {
    if (!header_row_spin_->hasAcceptableInput()) return std::nullopt;
    return std::max(header_row_spin_->value(), 1);
}

// Only the first data row can make this fail; the other fields have a usable value in any state.
// Blanks around the prefixes are dropped, so a prefix of blanks counts as empty.
std::optional<ImportOptions> ImportReviewDialog::ui_options() const {
    if (!data_start_spin_->hasAcceptableInput()) return std::nullopt;
    ImportOptions options;
    // The list holds names of choices, so the chosen one is turned back into a separator here;
    // separator_choice_of goes the other way when the list is set.
    options.separator = separator_from_choice(separator_combo_->currentData().toString().toStdString());
    options.decimal = decimal_combo_->currentData().toString().toStdString();
    options.data_start_row = std::max(data_start_spin_->value(), 1);
    options.ignore_first_col = ignore_first_check_->isChecked();
    options.ignore_last_col = ignore_last_check_->isChecked();
    options.keep_prefix = trim(keep_prefix_entry_->text().toStdString());
    options.skip_prefix = trim(skip_prefix_entry_->text().toStdString());
    return options;
}

// Replaces all columns and rows. The selection is lost with the old items, so refresh_preview and
// the constructor select the header row again afterwards.
void ImportReviewDialog::fill_tree(const Table& preview) {
    const ReviewGrid grid = build_review_grid(preview);
    const QSignalBlocker block(tree_);  // emptying the grid is no selection of the user's
    tree_->clear();
    // Column 0 holds the row number, so cell c of the table stands in column c + 1: a table of 5
    // columns needs 6 here.
    tree_->setColumnCount(static_cast<int>(grid.columns) + 1);
    QStringList headings{text("header_preview_row")};
    for (std::size_t c = 0; c < grid.columns; ++c) headings << QString::number(c + 1);
    tree_->setHeaderLabels(headings);
    tree_->headerItem()->setTextAlignment(0, Qt::AlignCenter);
    tree_->setColumnWidth(0, 70);
    for (int c = 1; c <= static_cast<int>(grid.columns); ++c) {
        tree_->headerItem()->setTextAlignment(c, Qt::AlignLeft | Qt::AlignVCenter);
        tree_->setColumnWidth(c, 150);
    }
    QList<QTreeWidgetItem*> items;
    items.reserve(static_cast<qsizetype>(grid.rows.size()));
    for (std::size_t r = 0; r < grid.rows.size(); ++r) {
        auto* item = new QTreeWidgetItem();
        item->setText(0, QString::number(r + 1));
        // The number is kept as data too; selected_row_number reads this one and does not depend
        // on the shown text.
        item->setData(0, Qt::UserRole, static_cast<qlonglong>(r + 1));
        item->setTextAlignment(0, Qt::AlignCenter);
        for (std::size_t c = 0; c < grid.columns; ++c) item->setText(static_cast<int>(c) + 1, qs(grid.rows[r][c]));
        items.push_back(item);
    }
    // One insertion for all rows instead of an update for each; the tree owns the items from here
    // on.
    tree_->addTopLevelItems(items);
}

// Writes the values of the chosen profile into the fields and reads no preview itself: each value
// that differs from the present one restarts the timer, which leads to one refresh for the whole
// set. The header row field stays as it is.
void ImportReviewDialog::apply_profile() {
    const std::string key = profile_combo_->currentData().toString().toStdString();
    // "auto" stands for no preset and leaves the fields as the user set them.
    if (key.empty() || key == "auto") return;
    const ImportOptions preset = _import_profile_defaults(key, setup_.current_header_row);
    choose_value(separator_combo_, qs(separator_choice_of(preset.separator)));
    choose_value(decimal_combo_, qs(preset.decimal));
    data_start_spin_->setValue(static_cast<int>(std::clamp<std::int64_t>(preset.data_start_row, 1, MAX_ROW_FIELD)));
    ignore_first_check_->setChecked(preset.ignore_first_col);
    ignore_last_check_->setChecked(preset.ignore_last_col);
    keep_prefix_entry_->setText(qs(preset.keep_prefix));
    skip_prefix_entry_->setText(qs(preset.skip_prefix));
}

// Starting a running timer begins its wait anew, so the preview is read only when the changes have
// paused for REVIEW_REFRESH_DELAY_MS.
void ImportReviewDialog::schedule_refresh() { refresh_timer_->start(); }

bool ImportReviewDialog::refresh_pending() const { return refresh_timer_->isActive(); }

// Checks the fields first, then reads. Each way out before the read, and a read that throws,
// leaves the old grid and the recorded options in place, so the two still belong together.
void ImportReviewDialog::refresh_preview() {
    refresh_timer_->stop();
    const std::optional<std::int64_t> header_row = header_row_value();
    if (!header_row) {
        show_failure(qs(tr_text("import_whole_number_required", setup_.language,
                                {{"field", tr_text("header_row", setup_.language)}})));
        return;
    }
    // Taken after the header row, so with both fields unreadable only the header row is reported.
    const std::optional<ImportOptions> options = ui_options();
    if (!options) {
        show_failure(qs(tr_text("import_whole_number_required", setup_.language,
                                {{"field", tr_text("import_data_start_row", setup_.language)}})));
        return;
    }
    if (const auto fix = data_start_row_fix(*header_row, options->data_start_row)) {
        // The field's change schedules the next refresh.
        data_start_spin_->setValue(static_cast<int>(std::min<std::int64_t>(*fix, MAX_ROW_FIELD)));
        // Reading now would show a preview with a first data row that has just been replaced.
        return;
    }
    // A reader that fails, for instance on a file it cannot open, ends in a message; an exception
    // must not pass through Qt's event loop.
    try {
        const auto [preview, meta] = read_preview_(REVIEW_REFRESH_PREVIEW_ROWS, *options);
        fill_tree(preview);
        last_header_row_ = *header_row;
        last_options_ = *options;
        // Needed after fill_tree, which dropped the selection. The row equals the field, so the
        // selection signal changes nothing and no endless chain of refreshes starts. A header row
        // beyond the rows of the preview leaves the grid without a selection.
        select_grid_row(*header_row);
    } catch (const std::exception& error) {
        show_failure(QString::fromUtf8(error.what()));
    }
}

void ImportReviewDialog::on_tree_select() {
    const std::optional<std::int64_t> row = selected_row_number();
    if (!row) return;
    // An unreadable field differs from any row, so a click also repairs it. A click on row 5 with
    // the field at 1 writes 5, and that change schedules a new preview.
    if (header_row_value() != row) header_row_spin_->setValue(static_cast<int>(std::min<std::int64_t>(*row, MAX_ROW_FIELD)));
}

void ImportReviewDialog::reset_defaults() {
    // The profile goes first: its change calls apply_profile, which returns at once for "auto".
    // Should another entry be chosen, the values it writes are overwritten by the lines below.
    profile_combo_->setCurrentIndex(std::max(profile_combo_->findData(QStringLiteral("auto")), 0));
    // Fixed starting values, not the ones the dialog was opened with: headings in row 1, data from
    // row 2.
    header_row_spin_->setValue(1);
    data_start_spin_->setValue(2);
    choose_value(separator_combo_, QStringLiteral("auto"));
    choose_value(decimal_combo_, QStringLiteral("auto"));
    ignore_first_check_->setChecked(false);
    ignore_last_check_->setChecked(false);
    keep_prefix_entry_->clear();
    skip_prefix_entry_->clear();
}

void ImportReviewDialog::apply_selected_row() {
    std::optional<std::int64_t> row = selected_row_number();
    // The selected row comes first, and the field counts only without a selection.
    if (!row) row = header_row_value();
    if (!row) {
        show_failure(qs(tr_text("import_whole_number_required", setup_.language,
                                {{"field", tr_text("header_row", setup_.language)}})));
        // Stays open, so the user can correct the field or pick a row.
        return;
    }
    {
        const QSignalBlocker block(header_row_spin_);  // the dialog closes: nothing to refresh
        header_row_spin_->setValue(static_cast<int>(std::min<std::int64_t>(*row, MAX_ROW_FIELD)));
    }
    // What the grid shows, not field changes that no preview has shown yet.
    chosen_header_row_ = *row;
    chosen_options_ = options_for_apply(last_options_, *row);
    refresh_timer_->stop();
    accept();
}

void ImportReviewDialog::done(int result) {
    // accept and reject both end here, and closing the window does too, so the timer cannot open a
    // message or read a preview for a closed dialog.
    refresh_timer_->stop();  // no refresh after closing
    QDialog::done(result);
}

std::optional<std::int64_t> ImportReviewDialog::selected_row_number() const {
    const QList<QTreeWidgetItem*> selected = tree_->selectedItems();
    if (selected.isEmpty()) return std::nullopt;
    bool ok = false;
    // Row numbers count from 1. Data that is missing or no number clears ok and is treated like no
    // selection.
    const qlonglong number = selected.front()->data(0, Qt::UserRole).toLongLong(&ok);
    if (!ok || number < 1) return std::nullopt;
    return static_cast<std::int64_t>(number);
}

void ImportReviewDialog::select_grid_row(std::int64_t row_number) {
    // The preview may hold fewer rows than the header row asks for; the selection then stays as it
    // is. Row 3 is item 2, as the tree counts from 0.
    if (row_number < 1 || row_number > tree_->topLevelItemCount()) return;
    QTreeWidgetItem* item = tree_->topLevelItem(static_cast<int>(row_number - 1));
    tree_->setCurrentItem(item);  // selects and focuses the row
    item->setSelected(true);
    tree_->scrollToItem(item);
}

void ImportReviewDialog::choose_value(QComboBox* combo, const QString& value) {
    int index = combo->findData(value);
    if (index < 0) {
        // Text and data are the same, so ui_options reads back exactly the value that was put in.
        combo->addItem(value, value);
        index = combo->count() - 1;
    }
    combo->setCurrentIndex(index);
}

// With this dialog as parent the message appears above it, although the dialog itself blocks the
// other windows.
void ImportReviewDialog::show_failure(const QString& message) { dialogs_.error(this, text("error"), message); }

}  // namespace zorvik
