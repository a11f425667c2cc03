/*
 * Builds the controls beside the chart and turns what the user does with them into changes of the
 * X and Y lists, a fresh preview and a call to the window. User signals go through guarded(),
 * which hands the work to the tab host. The Y list widget itself holds the selection: column names
 * are read back from the texts of its entries. Program changes block the list's signals, then
 * update the preview once and call the window's command once. For a new dataset,
 * on_dataset_changed() empties the panel and populate() fills it, both with suspend_auto_plot_ set
 * so that nothing is drawn half-way.
 */
#include "ui/control_panel.hpp"

#include <set>
#include <utility>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTextDocument>
#include <QVBoxLayout>

#include "core/i18n.hpp"
#include "ui/double_click_button.hpp"
#include "ui/qt_text.hpp"
#include "ui/window_session.hpp"
#include "ui/window_state.hpp"
#include "ui/window_style.hpp"

namespace zorvik {

namespace {

// Keeps the right mouse button from selecting in an item view: its press opens the context menu
// only, and the menu's entries decide what the selection becomes.
class RightButtonSelectsNothing : public QObject {
public:
    using QObject::QObject;

protected:
    // Returning true ends the event here, so the view never sees it. The request for the context
    // menu is an event of its own type and passes through the default branch.
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
            if (static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) return true;
            break;
        case QEvent::MouseMove:
            // A move has no button of its own, so the held buttons are compared instead. Equality
            // means the right button alone: with left and right both held the move still reaches
            // the view.
            if (static_cast<QMouseEvent*>(event)->buttons() == Qt::RightButton) return true;
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

// The session and the host are kept as references and must outlive the panel. A command may be
// left empty, since it is tested before it is called.
ControlPanel::ControlPanel(const WindowSession& session, TabHost& host, Commands commands, QWidget* parent)
    : QWidget(parent), session_(session), host_(host), commands_(std::move(commands)) {
    setObjectName(QStringLiteral("controls_pane"));
    auto* left_box = new QVBoxLayout(this);
    left_box->setContentsMargins(0, 0, 8, 0);
    auto* frame = new QGroupBox(this);
    frame->setObjectName(QStringLiteral("controls_frame"));
    left_box->addWidget(frame);
    frame_ = frame;

    auto* grid = new QGridLayout(frame);
    grid->setContentsMargins(10, 16, 10, 10);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(10);
    grid->setColumnMinimumWidth(0, 118);
    // Spare width goes to column 1 and spare height to row 2, so the Y list grows with the window
    // while the other rows keep their height.
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(2, 1);

    // 0: X axis.
    x_axis_label_ = plain_label(frame, "x_axis_label", "FormLabel");
    grid->addWidget(x_axis_label_, 0, 0);
    x_combo_ = new QComboBox(frame);
    x_combo_->setObjectName(QStringLiteral("x_combo"));
    x_combo_->setEditable(false);
    // activated comes from a choice by the user, not from setCurrentIndex(), and it comes again
    // when the same entry is picked twice.
    connect(x_combo_, &QComboBox::activated, this, [this] { guarded([this] { on_x_activated(); }); });
    grid->addWidget(x_combo_, 0, 1, 1, 3);

    // 1: Y search and the numeric-only switch.
    y_search_label_ = plain_label(frame, "y_search_label", "FormLabel");
    grid->addWidget(y_search_label_, 1, 0);
    y_search_entry_ = new QLineEdit(frame);
    y_search_entry_->setObjectName(QStringLiteral("y_search_entry"));
    // textEdited, unlike textChanged, is not sent when the program sets or clears the text.
    connect(y_search_entry_, &QLineEdit::textEdited, this, [this] { guarded([this] { refilter(); }); });
    grid->addWidget(y_search_entry_, 1, 1);
    numeric_only_check_ = new QCheckBox(frame);
    numeric_only_check_->setObjectName(QStringLiteral("numeric_only_check"));
    numeric_only_check_->setChecked(false);
    connect(numeric_only_check_, &QCheckBox::clicked, this, [this] { guarded([this] { refilter(); }); });
    grid->addWidget(numeric_only_check_, 1, 2, 1, 2);

    // 2: the Y list in a card.
    y_values_label_ = plain_label(frame, "y_values_label", "FormLabel");
    grid->addWidget(y_values_label_, 2, 0, Qt::AlignTop);
    auto* list_card = new QFrame(frame);
    list_card->setObjectName(QStringLiteral("y_list_card"));
    set_named_style(list_card, "Card");
    auto* card_box = new QVBoxLayout(list_card);
    card_box->setContentsMargins(10, 10, 8, 10);
    y_list_ = new QListWidget(list_card);
    y_list_->setObjectName(QStringLiteral("y_list"));
    y_list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    y_list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Room for 14 text lines plus the frame above and below: a font height of 16 and a frame of 1
    // give 14 * 16 + 2 = 226 pixels.
    y_list_->setMinimumHeight(14 * QFontMetrics(QApplication::font()).height() + 2 * y_list_->frameWidth());
    // This signal also fires for selections made by the program, which is why the methods below
    // hold a QSignalBlocker while they change the list.
    connect(y_list_, &QListWidget::itemSelectionChanged, this, [this] { guarded([this] { on_selection_edited(); }); });
    auto* y_double_click = new DoubleClickButton(y_list_);
    // The signal does not tell which button was used, so the helper is asked. The item is turned
    // into its row at once; a null item gives -1, which activate_only_y() turns away.
    connect(y_list_, &QListWidget::itemDoubleClicked, this, [this, y_double_click](QListWidgetItem* item) {
        if (!y_double_click->left()) return;
        const int row = item && y_list_ ? y_list_->row(item) : -1;
        guarded([this, row] { activate_only_y(row); });
    });
    card_box->addWidget(y_list_);
    grid->addWidget(list_card, 2, 1, 1, 3);

    // The Y list's context menu; retranslate() names the entries.
    y_list_->setContextMenuPolicy(Qt::CustomContextMenu);
    // An item view receives its mouse events on the viewport, so a filter on the list itself would
    // miss them. The list owns the filter.
    y_list_->viewport()->installEventFilter(new RightButtonSelectsNothing(y_list_));
    connect(y_list_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& position) { guarded([this, position] { show_y_context_menu(position); }); });
    auto* y_menu = new QMenu(this);
    y_menu->setObjectName(QStringLiteral("y_context_menu"));
    // Adds a menu entry without a text. The order of these calls fixes the positions by which
    // retranslate() finds the entries, with the separator counted as one of them.
    const auto entry = [this, y_menu](std::function<void()> work) {
        y_menu->addAction(QString(), this, [this, work = std::move(work)] { guarded(work); });
    };
    entry([this] {
        // The row is looked up when the entry runs, not when the menu opens, so a row that has
        // gone in between does nothing.
        if (const auto index = context_y_index()) activate_only_y(*index);
    });
    entry([this] { set_context_y_selected(true); });
    entry([this] { set_context_y_selected(false); });
    y_menu->addSeparator();
    entry([this] { select_all_y(); });
    entry([this] { clear_selection(); });
    y_context_menu_ = y_menu;

    // 3: selection buttons.
    auto* selection_row = new QHBoxLayout();
    selection_row->setSpacing(8);
    select_all_button_ = styled_button(frame, "select_all_button", "Secondary");
    invert_selection_button_ = styled_button(frame, "invert_selection_button", "Secondary");
    clear_selection_button_ = styled_button(frame, "clear_selection_button", "Secondary");
    connect(select_all_button_, &QPushButton::clicked, this, [this] { guarded([this] { select_all_y(); }); });
    connect(invert_selection_button_, &QPushButton::clicked, this,
            [this] { guarded([this] { invert_y_selection(); }); });
    connect(clear_selection_button_, &QPushButton::clicked, this, [this] { guarded([this] { clear_selection(); }); });
    selection_row->addWidget(select_all_button_);
    selection_row->addWidget(invert_selection_button_);
    selection_row->addWidget(clear_selection_button_);
    selection_row->addStretch(1);
    grid->addLayout(selection_row, 3, 0, 1, 4);

    // 4: what is selected.
    selected_label_ = plain_label(frame, "selected_label", "FormLabel");
    grid->addWidget(selected_label_, 4, 0, Qt::AlignTop);
    selected_preview_ = new QPlainTextEdit(frame);
    selected_preview_->setObjectName(QStringLiteral("selected_preview"));
    selected_preview_->setReadOnly(true);
    selected_preview_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    selected_preview_->setWordWrapMode(QTextOption::WordWrap);
    {
        const QFontMetrics metrics(QApplication::font());
        const int margins = static_cast<int>(2 * selected_preview_->document()->documentMargin());
        // Four text lines plus the margins and padding: a line spacing of 17 and a document margin
        // of 4 give 68 + 8 + 16 + 2 = 94 pixels. The preview scrolls when more is selected.
        selected_preview_->setFixedHeight(4 * metrics.lineSpacing() + margins + 2 * 8 + 2);
    }
    grid->addWidget(selected_preview_, 4, 1, 1, 3);

    // 5: the hint.
    main_hint_label_ = plain_label(frame, "main_hint_label", "SectionHint");
    main_hint_label_->setWordWrap(true);
    grid->addWidget(main_hint_label_, 5, 0, 1, 4);

    // 6: chart exports, right-aligned.
    auto* export_row = new QHBoxLayout();
    export_row->setSpacing(8);
    export_row->addStretch(1);
    export_visible_button_ = styled_button(frame, "export_visible_button_left", "Secondary");
    export_png_button_ = styled_button(frame, "export_png_button_left", "Secondary");
    // The command is read from commands_ at the click; guarded() ignores it when it is empty, so
    // the button then does nothing.
    connect(export_visible_button_, &QPushButton::clicked, this, [this] { guarded(commands_.export_visible); });
    connect(export_png_button_, &QPushButton::clicked, this, [this] { guarded(commands_.export_png); });
    export_row->addWidget(export_visible_button_);
    export_row->addWidget(export_png_button_);
    grid->addLayout(export_row, 6, 0, 1, 4);
}

// Hides QObject::tr, so tr() in this class takes its texts from the session and not from Qt's
// translators.
QString ControlPanel::tr(std::string_view key) const { return session_.text(key); }

// The one way from a signal of these widgets into the panel's work, so that the host's
// run_guarded() surrounds it. The public methods can also be called directly and then run without
// it.
void ControlPanel::guarded(const std::function<void()>& work) {
    if (work) host_.run_guarded(work);
}

// Sets the texts anew from the session's current language, so it has to run again after the
// language changes. Selection and search text are left alone.
void ControlPanel::retranslate() {
    frame_->setTitle(tr("controls"));
    x_axis_label_->setText(tr("x_axis"));
    y_search_label_->setText(tr("search_y"));
    numeric_only_check_->setText(tr("numeric_only"));
    y_values_label_->setText(tr("y_values"));
    select_all_button_->setText(tr("only_visible"));
    invert_selection_button_->setText(tr("invert_selection"));
    clear_selection_button_->setText(tr("clear_selection"));
    selected_label_->setText(tr("selected"));
    main_hint_label_->setText(tr("hint_main"));
    export_visible_button_->setText(tr("export_visible_plot"));
    export_png_button_->setText(tr("export_png"));
    // "No Y columns selected yet" follows the language.
    update_selected_preview();

    // Entry 3 of the context menu is the separator.
    const QList<QAction*> actions = y_context_menu_->actions();
    // Pairs an action's position with its text key. An entry added or moved in the constructor
    // shifts these numbers; position 3 is left out.
    const std::pair<int, std::string_view> entries[] = {{0, tr_key("ctx_only_this_y")},
                                                        {1, tr_key("ctx_add_y")},
                                                        {2, tr_key("ctx_remove_y")},
                                                        {4, tr_key("only_visible")},
                                                        {5, tr_key("clear_selection")}};
    for (const auto& [index, key] : entries)
        if (index < actions.size()) actions[index]->setText(tr(key));
}

// Leaves the panel empty until populate() is called. The blocked signals keep the handlers from
// running, and the flag makes populating() true meanwhile.
void ControlPanel::on_dataset_changed() {
    // Emptied silently: none of these changes may draw.
    suspend_auto_plot_ = true;
    {
        const QSignalBlocker block(y_search_entry_);
        y_search_entry_->clear();
    }
    {
        const QSignalBlocker block(numeric_only_check_);
        numeric_only_check_->setChecked(false);
    }
    {
        const QSignalBlocker block(x_combo_);
        x_combo_->clear();
    }
    {
        const QSignalBlocker block(y_list_);
        y_list_->clearSelection();
        y_list_->clear();
    }
    filtered_y_columns_.clear();
    // A remembered row belongs to the old list; in the new one the same number would mean another
    // column.
    y_context_menu_index_.reset();
    update_selected_preview();
    suspend_auto_plot_ = false;
}

// Fills X before Y because the column chosen as X is passed to the Y filter. Without a dataset it
// returns at once and changes nothing.
void ControlPanel::populate(const std::optional<std::string>& preferred_x,
                            const std::optional<std::vector<std::string>>& selected_y) {
    if (!session_.dataset().df) return;
    suspend_auto_plot_ = true;
    const TimelineLabels labels = timeline_labels(session_.language_code());
    const TimelineCandidates& candidates = session_.view().timeline_candidates;
    {
        const QSignalBlocker block(x_combo_);
        x_combo_->clear();
        // The label is the shown text and the canonical value is the item data;
        // current_x_candidate() reads the first, x_value() the second.
        for (const auto& item : candidates.items) x_combo_->addItem(qs(item.label), qs(item.canonical));
        const auto chosen = preferred_x_index(candidates, preferred_x, labels);
        // With no fitting entry the index is -1: the box shows nothing and the three X getters
        // return null or none.
        x_combo_->setCurrentIndex(chosen ? static_cast<int>(*chosen) : -1);
    }

    // The flag is set, so this refills the list without calling selection_changed.
    refilter();

    {
        const QSignalBlocker block(y_list_);
        // refilter() carries over the selection of columns that are still listed. It is dropped
        // here, so without `selected_y` the list ends with nothing selected.
        y_list_->clearSelection();
        if (selected_y) {
            const std::set<std::string> wanted(selected_y->begin(), selected_y->end());
            for (int row = 0; row < y_list_->count(); ++row) {
                QListWidgetItem* item = y_list_->item(row);
                // Names that the list does not show, such as the current X column, are passed over
                // without an error.
                if (wanted.contains(parse_y_list_entry(item->text().toStdString()))) item->setSelected(true);
            }
        }
    }

    update_selected_preview();
    suspend_auto_plot_ = false;
}

// Gives the names in list order, not in the order they were clicked: selecting row 4 and then row
// 1 returns row 1 first. The entry text is parsed back into the column name, so
// format_y_list_entry() and parse_y_list_entry() must stay each other's inverse.
std::vector<std::string> ControlPanel::selected_y_columns() const {
    std::vector<std::string> names;
    for (int row = 0; row < y_list_->count(); ++row) {
        const QListWidgetItem* item = y_list_->item(row);
        if (item->isSelected()) names.push_back(parse_y_list_entry(item->text().toStdString()));
    }
    return names;
}

const TimelineCandidate* ControlPanel::current_x_candidate() const {
    if (x_combo_->currentIndex() < 0) return nullptr;
    return session_.view().timeline_candidates.find(x_combo_->currentText().toStdString());
}

std::optional<std::string> ControlPanel::x_label() const {
    if (x_combo_->currentIndex() < 0) return std::nullopt;
    return x_combo_->currentText().toStdString();
}

std::optional<std::string> ControlPanel::x_value() const {
    if (x_combo_->currentIndex() < 0) return std::nullopt;
    // The item data, so a column named like a label stays that column.
    const QString value = x_combo_->currentData().toString();
    // Without item data the shown label is translated by the session instead.
    return value.isEmpty() ? session_.canonical_x(x_combo_->currentText().toStdString())
                           : std::optional<std::string>(value.toStdString());
}

// Reaches just the columns the list shows now; a name hidden by the search or the switch is
// ignored. The signals stay blocked through the loop, so five names cause one redraw and not one
// for each step.
void ControlPanel::select_y_columns(const std::vector<std::string>& names) {
    const std::set<std::string> wanted(names.begin(), names.end());
    {
        const QSignalBlocker block(y_list_);
        y_list_->clearSelection();
        for (int row = 0; row < y_list_->count(); ++row) {
            QListWidgetItem* item = y_list_->item(row);
            if (wanted.contains(parse_y_list_entry(item->text().toStdString()))) item->setSelected(true);
        }
    }
    on_selection_edited();
}

// Rebuilds the list and reselects what is still in it. With A and B selected, a search that leaves
// B drops A from the selection, and clearing the search brings A back unselected. It neither
// updates the preview nor calls a command; refilter() does both.
void ControlPanel::refill_y_list() {
    const auto& df = session_.dataset().df;
    if (!df) return;
    // Must be read before the list is cleared, since the selection is stored nowhere else.
    const std::vector<std::string> before = selected_y_columns();
    const std::set<std::string> selected(before.begin(), before.end());
    const TimelineCandidate* x = current_x_candidate();
    std::optional<std::string_view> x_column;
    // An X entry that is not a column takes nothing out of the Y list. The view points into the
    // candidate's label and is used up in the next call.
    if (x && x->is_column) x_column = x->label;
    filtered_y_columns_ =
        filter_y_columns(*df, y_search_entry_->text().toStdString(), numeric_only_check_->isChecked(), x_column);

    const QSignalBlocker block(y_list_);
    y_list_->clear();
    for (const std::string& name : filtered_y_columns_) {
        // Passing the list as parent inserts the item and gives the list ownership. setSelected()
        // has an effect only once the item is in a list, so this order matters.
        auto* item = new QListWidgetItem(qs(format_y_list_entry(name)), y_list_);
        if (selected.contains(name)) item->setSelected(true);
    }
}

void ControlPanel::refilter() {
    if (!session_.dataset().df) return;
    refill_y_list();
    update_selected_preview();
    // Called even when the selection came out the same, because the X column may have changed.
    if (!suspend_auto_plot_ && commands_.selection_changed) commands_.selection_changed();
}

void ControlPanel::on_x_activated() {
    // At this point the box already shows the new X while the Y list still fits the old one, so
    // the command can still read the old Y selection.
    if (commands_.x_changing) commands_.x_changing();
    // The new X column leaves the Y list and the old one returns; one redraw.
    refilter();
}

void ControlPanel::on_selection_edited() {
    update_selected_preview();
    if (!suspend_auto_plot_ && commands_.selection_changed) commands_.selection_changed();
}

// Selects the rows listed now, so a search narrows what is selected: with 3 of 40 columns shown, 3
// become selected.
void ControlPanel::select_all_y() {
    {
        const QSignalBlocker block(y_list_);
        y_list_->selectAll();
    }
    on_selection_edited();
}

// Flips the listed rows: of four rows with 0 and 2 selected, 1 and 3 remain. Unblocked, each flip
// would cause its own redraw.
void ControlPanel::invert_y_selection() {
    {
        const QSignalBlocker block(y_list_);
        for (int row = 0; row < y_list_->count(); ++row) {
            QListWidgetItem* item = y_list_->item(row);
            item->setSelected(!item->isSelected());
        }
    }
    on_selection_edited();
}

void ControlPanel::activate_only_y(int row) {
    // Turns away the -1 of a double click without an item and a row past the end; the selection
    // then stays as it was.
    if (row < 0 || row >= y_list_->count()) return;
    {
        const QSignalBlocker block(y_list_);
        y_list_->clearSelection();
        y_list_->item(row)->setSelected(true);
    }
    on_selection_edited();
}

// Ends with selection_cleared in place of selection_changed, so the window can tell this from a
// selection that the user emptied row by row.
void ControlPanel::clear_selection() {
    {
        const QSignalBlocker block(y_list_);
        y_list_->clearSelection();
    }
    update_selected_preview();
    if (commands_.selection_cleared) commands_.selection_cleared();
}

void ControlPanel::update_selected_preview() {
    const std::vector<std::string> names = selected_y_columns();
    selected_preview_->setPlainText(names.empty() ? tr("preview_no_y") : qs(join_names(names)));
}

// --- the Y list's context operations ------------------------------------------------------------

void ControlPanel::show_y_context_menu(const QPoint& position) {
    // Only the height counts: looking at the left edge finds the row even when the click is to the
    // right of a short name.
    QListWidgetItem* item = y_list_->itemAt(0, position.y());
    if (!item) return;
    // The selection stays as it is: the entries add to it, take from it or replace it.
    y_context_menu_index_ = y_list_->row(item);
    {
        const QSignalBlocker block(y_list_);
        // NoUpdate moves the current row without touching the selection; the plain call would
        // select the row.
        y_list_->setCurrentItem(item, QItemSelectionModel::NoUpdate);
    }
    // popup() returns at once, so the entries run after this method has ended and depend on the
    // stored row.
    if (!y_context_menu_->isEmpty()) y_context_menu_->popup(y_list_->viewport()->mapToGlobal(position));
}

// Checks the remembered row against the list as it is now: row 7 in a list that has shrunk to 5
// entries gives none.
std::optional<int> ControlPanel::context_y_index() const {
    const auto& index = y_context_menu_index_;
    if (!index || *index < 0 || *index >= y_list_->count()) return std::nullopt;
    return index;
}

void ControlPanel::set_context_y_selected(bool selected) {
    const auto index = context_y_index();
    // A row already in the wanted state ends here, which saves a redraw that would show the same
    // chart.
    if (!index || y_list_->item(*index)->isSelected() == selected) return;
    {
        const QSignalBlocker block(y_list_);
        y_list_->item(*index)->setSelected(selected);
    }
    on_selection_edited();
}

}  // namespace zorvik
