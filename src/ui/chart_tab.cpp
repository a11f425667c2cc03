// The chart tab: its page and widgets, the switches, the navigation toolbar and the context menu.
// The drawing, the ranges and the gestures are its parts (chart_plot.cpp, chart_ranges.cpp,
// chart_gestures.cpp); the exports and the detached view are in chart_exports.cpp and
// detached_chart.cpp.

#include "ui/chart_tab.hpp"

#include <algorithm>
#include <exception>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSizePolicy>
#include <QSplitter>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>

#include <qcustomplot.h>

#include "core/view/localized_choices.hpp"
#include "ui/dialog_service.hpp"
#include "ui/flow_layout.hpp"
#include "ui/localized_toolbar.hpp"
#include "ui/qt_text.hpp"
#include "ui/window_session.hpp"
#include "ui/window_state.hpp"
#include "ui/window_style.hpp"

namespace zorvik {

// --- the tab page ------------------------------------------------------------------------------

ChartTab::ChartTab(const WindowSession& session, TabHost& host, Commands commands, QWidget* parent)
    : QWidget(parent), session_(session), host_(host), commands_(std::move(commands)) {
    // The three parts (plot_, ranges_, gestures_) are built by their member initialisers before
    // this body runs, when no widget exists yet. The body therefore makes the widgets first, then
    // connects them, and sets the texts last.
    setObjectName(QStringLiteral("chart_tab"));
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(8, 8, 8, 8);
    grid->setSpacing(0);
    grid->setColumnStretch(0, 1);
    // Row 1, the splitter, takes all spare height, and the bar in row 0 keeps the height it needs.
    grid->setRowStretch(1, 1);

    // 0. The action bar. It wraps onto a second line where the tab is narrow, so no button or
    // label is ever cut; the range label keeps to the right edge.
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("chart_action_bar"));
    auto* row = new FlowLayout(bar, 8, 6);
    row->setContentsMargins(0, 0, 0, 8);
    // The buttons are made without text; retranslate() at the end of the constructor fills them
    // in.
    reset_range_button_ = styled_button(bar, "reset_range_button", "Secondary");
    connect(reset_range_button_, &QPushButton::clicked, this, guarded([this] { ranges_.reset_time_range(); }));
    row->add(reset_range_button_);
    export_visible_button_chart_ = styled_button(bar, "export_visible_button_chart", "Secondary");
    connect(export_visible_button_chart_, &QPushButton::clicked, this, guarded([this] { export_visible_plot_data(); }));
    row->add(export_visible_button_chart_, 8);
    open_detached_chart_button_ = styled_button(bar, "open_detached_chart_button", "Secondary");
    connect(open_detached_chart_button_, &QPushButton::clicked, this, guarded([this] { open_detached_chart_view(); }));
    row->add(open_detached_chart_button_, 8);
    separate_y_axes_check_ = new QCheckBox(bar);
    separate_y_axes_check_->setObjectName(QStringLiteral("separate_y_axes_check"));
    separate_y_axes_check_->setChecked(plot_.state()._separate_y_axes_var);
    // clicked comes from the user's click and not from setChecked(), so show_separate_y_axes() can
    // set the box without coming back here. The state is stored before the guarded step, because
    // on_separate_y_axes_changed() reads it from plot_.
    connect(separate_y_axes_check_, &QCheckBox::clicked, this, [this](bool checked) {
        plot_.set_separate_y_axes(checked);
        host_.run_guarded([this] { on_separate_y_axes_changed(); });
    });
    row->add(separate_y_axes_check_, 12);
    curve_label_ = plain_label(bar, "curve_label");
    row->add(curve_label_, 16);
    curve_combo_ = new QComboBox(bar);
    curve_combo_->setObjectName(QStringLiteral("curve_combo"));
    curve_combo_->setEditable(false);
    curve_combo_->setMinimumContentsLength(22);
    curve_combo_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // The item data carries the language-independent mode and the text is only for display.
    // curve_mode() reads the data first, so a translated text does not change the mode.
    curve_combo_->addItem(tr("curve_mode_step"), QStringLiteral("step"));
    curve_combo_->addItem(tr("curve_mode_linear"), QStringLiteral("linear"));
    curve_combo_->setCurrentIndex(0);
    // activated is sent for a choice made by the user, not for setCurrentIndex(), so
    // show_curve_mode() causes no redraw.
    connect(curve_combo_, &QComboBox::activated, this, guarded([this] { on_curve_mode_changed(); }));
    row->add(curve_combo_, 6, FlowLayout::glue);
    // Shown for PowerBox data only.
    curve_label_->hide();
    curve_combo_->hide();
    active_range_hint_label_ = plain_label(bar, "active_range_hint_label", "SectionHint");
    row->add(active_range_hint_label_, 16);
    active_range_label_ = plain_label(bar, "active_range_label");
    active_range_label_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->add(active_range_label_, 16, FlowLayout::push_right);
    grid->addWidget(bar, 0, 0);

    // 1. The chart above the data overview.
    auto* pane = new QSplitter(Qt::Vertical, this);
    pane->setObjectName(QStringLiteral("chart_pane"));
    // Dragging the divider can shrink the chart or the overview to its minimum size but not fold
    // it away.
    pane->setChildrenCollapsible(false);
    chart_pane_ = pane;

    auto* frame = new QGroupBox(pane);
    frame->setObjectName(QStringLiteral("chart_frame"));
    auto* frame_grid = new QGridLayout(frame);
    frame_grid->setContentsMargins(10, 16, 10, 10);
    frame_grid->setRowStretch(0, 1);
    frame_grid->setColumnStretch(0, 1);
    auto* canvas = new QCustomPlot(frame);
    canvas->setObjectName(QStringLiteral("chart_canvas"));
    canvas->setMinimumSize(320, 240);
    frame_grid->addWidget(canvas, 0, 0);
    chart_frame_ = frame;
    // Has to be set before rebuild_toolbar() below: make_navigation_toolbar() returns null without
    // a canvas, and the tab would stay without a toolbar.
    ui_.canvas = canvas;

    ChartPolicy policy;
    // The text is looked up at each call, so it follows the language the session has at that
    // moment.
    policy.text = [this](std::string_view key) { return tr(key); };
    policy.series_colors = plot_.series_colors();
    ui_.chart = new ChartController(canvas, std::move(policy));
    ui_.chart->clear(tr("chart_no_data_title"), tr("chart_timeline"), tr("chart_value"), 0.0);

    auto* info = new QGroupBox(pane);
    info->setObjectName(QStringLiteral("info_frame"));
    auto* box = new QVBoxLayout(info);
    box->setContentsMargins(10, 16, 10, 10);
    auto* text = new QPlainTextEdit(info);
    text->setObjectName(QStringLiteral("info_text"));
    text->setReadOnly(true);
    text->setLineWrapMode(QPlainTextEdit::NoWrap);
    text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    text->document()->setDocumentMargin(6);
    // Values after the TAB line up in one column in every language.
    text->setTabStopDistance(40 * QFontMetrics(text->font()).horizontalAdvance(QLatin1Char('0')));
    // Eight lines of the application font, the document margin of 6 above and below, and 4 pixels
    // more. With a line spacing of 16 that is 128 + 12 + 4 = 144 pixels. The 6 must match
    // setDocumentMargin() above.
    text->setMinimumHeight(8 * QFontMetrics(QApplication::font()).lineSpacing() + 2 * 6 + 4);
    box->addWidget(text, 1);
    auto* hint = plain_label(info, "info_hint_label", "SectionHint");
    hint->setWordWrap(true);
    box->addWidget(hint);
    info_frame_ = info;
    info_text_ = text;
    info_hint_label_ = hint;

    pane->addWidget(frame);
    pane->addWidget(info);
    // The factors 5 and 1 share out later changes of the pane's size; the starting division comes
    // from position_pane().
    pane->setStretchFactor(0, 5);
    pane->setStretchFactor(1, 1);
    grid->addWidget(pane, 1, 0);

    // 4. Wiring. Legend entries toggle their series; every change of the X view is reported.
    canvas->setContextMenuPolicy(Qt::CustomContextMenu);
    // The signal gives a position inside the canvas, while the menu's popup needs a screen
    // position, so it is converted before the guarded step.
    connect(canvas, &QWidget::customContextMenuRequested, this, [this](const QPoint& position) {
        if (!ui_.canvas) return;
        const QPoint global = ui_.canvas->mapToGlobal(position);
        host_.run_guarded([this, global] { show_plot_context_menu(global); });
    });
    connect(canvas, &QCustomPlot::legendClick, this,
            [this](QCPLegend*, QCPAbstractLegendItem* entry, QMouseEvent* event) {
                // Other mouse buttons do not toggle a series, which leaves the right button to the
                // context menu. A click reported without an event is let through.
                if (event && event->button() != Qt::LeftButton) return;
                host_.run_guarded([this, entry] { plot_.on_pick_legend(entry); });
            });
    // QCPAxis has two rangeChanged signals, one of which also passes the old range; qOverload
    // picks the one with the new range alone. The signal also comes when the program sets the
    // range, and ChartRanges keeps its suppressed() flag to tell such changes apart.
    connect(canvas->xAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this,
            [this](const QCPRange&) { host_.run_guarded([this] { ranges_.on_xlim_changed(); }); });
    ui_.plot_context_menu = new QMenu(this);
    ui_.plot_context_menu->setObjectName(QStringLiteral("plot_context_menu"));
    ui_.plot_context_menu->setTearOffEnabled(false);

    // The steps from here on need what was made above: the toolbar needs the frame and the canvas,
    // and retranslate() the labels and buttons.
    gestures_.wire();
    rebuild_toolbar();
    retranslate();
    // The splitter has no laid-out height during construction, so the division waits 250 ms for
    // the window to be shown. With the tab as context object the call is dropped if the tab is
    // deleted first.
    QTimer::singleShot(250, this, [this] { position_pane(); });
}

void ChartTab::retranslate() {
    set_text_if(reset_range_button_, tr("reset_range"));
    set_text_if(export_visible_button_chart_, tr("export_visible_plot"));
    set_text_if(open_detached_chart_button_, tr("open_detached_chart"));
    set_text_if(separate_y_axes_check_, tr("separate_y_axes"));
    set_text_if(curve_label_, tr("curve_label"));
    set_text_if(active_range_hint_label_, tr("active_range_follows"));
    if (chart_frame_) chart_frame_->setTitle(tr("chart_display"));
    if (info_frame_) info_frame_->setTitle(tr("data_overview"));
    set_text_if(info_hint_label_, tr("info_hint"));
    // The label's text depends on the visible range as well as on the language, so ChartRanges
    // makes it.
    ranges_.update_label();
}

void ChartTab::position_pane() {
    QSplitter* pane = chart_pane_;
    if (!pane) return;
    const int height = pane->height();
    // A pane of 200 pixels or less is taken as not laid out yet or too low to divide, and its
    // sizes stay as they are.
    if (height <= 200) return;
    // A height of 610 gives 475.8, cut to 475 for the chart, and the remaining 135 for the
    // overview. Taking the rest by subtraction makes the two add up to the full height.
    const int top = static_cast<int>(height * 0.78);
    pane->setSizes({top, height - top});
}

void ChartTab::show_overview(const QString& text) {
    if (info_text_) info_text_->setPlainText(text);
}

void ChartTab::show_separate_y_axes(bool on) {
    // Changes the box alone; the state in plot_ must already hold the value, since nothing is
    // written back from here.
    if (!separate_y_axes_check_ || separate_y_axes_check_->isChecked() == on) return;
    const QSignalBlocker block(separate_y_axes_check_);
    separate_y_axes_check_->setChecked(on);
}

std::string ChartTab::curve_mode() const {
    // Its value when it carries one, else its text.
    if (!curve_combo_) return canonical_curve_mode("");
    // With no entry selected, or an entry without data, this is an empty string, which matches
    // neither mode, and the shown text decides below.
    const QString value = curve_combo_->currentData().toString();
    if (value == qs(CURVE_MODE_LINEAR) || value == qs(CURVE_MODE_STEP)) return value.toStdString();
    return canonical_curve_mode(curve_combo_->currentText().toStdString());
}

QString ChartTab::curve_text() const { return curve_combo_ ? curve_combo_->currentText() : QString(); }

void ChartTab::show_curve_mode(const std::string& mode) {
    if (!curve_combo_) return;
    const QSignalBlocker block(curve_combo_);
    // Any mode other than linear selects step, an unknown or empty one included.
    const QString value = qs(mode == CURVE_MODE_LINEAR ? CURVE_MODE_LINEAR : CURVE_MODE_STEP);
    int index = curve_combo_->findData(value);
    // The second search, by the text in the current language, serves entries that carry no data.
    // If that fails too, the selection stays unchanged.
    if (index < 0) index = curve_combo_->findText(qs(curve_mode_text(mode, session_.language_code())));
    if (index >= 0) curve_combo_->setCurrentIndex(index);
}

void ChartTab::refill_curve_choice(bool offered) {
    QComboBox* combo = curve_combo_;
    if (!combo) return;
    // Read before clear() removes the entries; afterwards the user's choice could no longer be
    // told.
    const std::string mode = curve_mode();
    {
        // Blocked while the list is emptied and refilled, so that no listener sees the passing
        // states: no entry, then the first one. The blocker ends with this scope, and
        // show_curve_mode() sets its own.
        const QSignalBlocker block(combo);
        combo->clear();
        for (const auto& choice : curve_mode_choices(session_.language_code()))
            combo->addItem(qs(choice.text), qs(choice.value));
    }
    // Elsewhere than where it is offered the choice leaves the action row and comes back to its
    // place when shown again.
    combo->setEnabled(offered);
    set_text_if(curve_label_, tr("curve_label"));
    // Finds the earlier mode again by its data, so the choice survives a change of language even
    // though its text is different.
    show_curve_mode(mode);
    combo->setVisible(offered);
    if (curve_label_) curve_label_->setVisible(offered);
}

QGroupBox* ChartTab::chart_frame() const { return chart_frame_; }
QCheckBox* ChartTab::separate_y_axes_check() const { return separate_y_axes_check_; }
QLabel* ChartTab::curve_label() const { return curve_label_; }
QComboBox* ChartTab::curve_combo() const { return curve_combo_; }
QLabel* ChartTab::active_range_label() const { return active_range_label_; }
QGroupBox* ChartTab::overview_frame() const { return info_frame_; }
QPlainTextEdit* ChartTab::overview() const { return info_text_; }

// Hides QObject::tr within this class: keys go to the session's texts and not to Qt's translation
// files.
QString ChartTab::tr(std::string_view key, const TrValues& values) const { return session_.text(key, values); }

void ChartTab::set_status(std::function<QString()> text) { commands_.set_status(std::move(text)); }

// Wraps a step for a signal connection so that it runs under the host's run_guarded(). The
// returned function holds a plain pointer to the tab, so it must not outlive it; the connections
// here ensure that by naming the tab as context object.
std::function<void()> ChartTab::guarded(std::function<void()> work) {
    return [this, work = std::move(work)] { host_.run_guarded(work); };
}

void ChartTab::request_chart_redraw() {
    if (ui_.chart) ui_.chart->request_redraw();
}

void ChartTab::rebuild_toolbar() {
    // The old toolbar is forgotten and hidden at once, so two are never seen together.
    // deleteLater() puts the deletion off to the event loop, so a handler of the old toolbar that
    // is still running keeps its object.
    if (ui_.toolbar) {
        QWidget* old = ui_.toolbar;
        ui_.toolbar = nullptr;
        old->hide();
        old->deleteLater();
    }
    QWidget* parent = chart_frame_;
    // Without a frame or a new toolbar the function ends with ui_.toolbar null, and
    // navigation_toolbar() then returns null.
    if (!parent) return;
    QWidget* toolbar = make_navigation_toolbar(parent);
    if (!toolbar) return;
    if (auto* grid = qobject_cast<QGridLayout*>(parent->layout()))
        grid->addWidget(toolbar, 1, 0);
    else if (parent->layout())
        parent->layout()->addWidget(toolbar);
    // Takes the full width of the frame and keeps the toolbar's own vertical policy.
    toolbar->setSizePolicy(QSizePolicy::Expanding, toolbar->sizePolicy().verticalPolicy());
    // Qt does not show a child added to an already visible parent by itself, which is the case
    // when the toolbar is rebuilt later.
    toolbar->show();
    ui_.toolbar = toolbar;
}

// --- the navigation toolbar ---------------------------------------------------------------------

LocalizedNavigationToolbar* ChartTab::navigation_toolbar() const {
    // ui_.toolbar is kept as a plain QWidget. The cast gives null for a missing toolbar or one of
    // another type, so callers have to check the result.
    return dynamic_cast<LocalizedNavigationToolbar*>(ui_.toolbar.data());
}

QWidget* ChartTab::make_navigation_toolbar(QWidget* parent) {
    if (!ui_.canvas) return nullptr;
    auto* toolbar =
        new LocalizedNavigationToolbar(ui_.canvas, parent, false, [this](std::string_view key) { return tr(key); });
    // The title and filter are made when the dialog opens, so they are in the language of that
    // moment, not of the toolbar's construction.
    toolbar->save_dialog = [this] {
        const QStringList filters{tr("ft_png") + QStringLiteral(" (*.png)")};
        return session_.dialogs().save_file_name(window(), tr("toolbar_save"), filters, QStringLiteral("diagramm.png"),
                                                 QStringLiteral("png"));
    };
    toolbar->error_handler = [this](const QString& message) {
        session_.dialogs().error(window(), tr("error"), tr("msg_export_failed", {{"error", message.toStdString()}}));
    };
    return toolbar;
}

void ChartTab::reset_toolbar_history_to_current_view() {
    LocalizedNavigationToolbar* toolbar = navigation_toolbar();
    if (!toolbar) return;
    try {
        // Clearing comes before pushing, so the present view becomes the starting entry; the
        // buttons are set last, when the history is complete.
        toolbar->history_clear();
        toolbar->push_current();
        toolbar->set_history_buttons();
    } catch (const std::exception&) {
        // The history stays as it was.
    }
}

// --- the dataset life cycle ---------------------------------------------------------------------

void ChartTab::on_dataset_changed() {
    // The gestures and the point annotation belong to the old drawing, so they are ended before
    // plot_ forgets what it drew. The last step empties only the list of hidden ranges; the range
    // description and the full X limits are not touched here.
    gestures_.cancel_mouse_drag(false);
    gestures_.clear_point_annotation(false);
    plot_.on_dataset_changed();
    ranges_.forget_hidden_ranges();
}

// --- the switches -------------------------------------------------------------------------------

void ChartTab::on_separate_y_axes_changed() {
    // The context menu changes the same state without touching the check box, so the box is
    // brought into line first.
    show_separate_y_axes(plot_.state()._separate_y_axes_var);
    // An empty X label means nothing has been drawn yet; the new setting then simply waits in the
    // state for the next drawing.
    if (session_.dataset().df && !plot_.state()._last_plot_x_label.empty()) commands_.replot();
    // `on` is copied now, so a status text made again later still reports this switch and not a
    // newer state.
    set_status([this, on = plot_.state()._separate_y_axes_var] {
        return tr("status_separate_y_axes", {{"mode", tr(on ? "yes" : "no").toStdString()}});
    });
}

void ChartTab::on_curve_mode_changed() {
    // Without a dataset, or where linear curves are not offered, the choice has no effect on the
    // drawing, so neither a redraw nor a status follows.
    if (!session_.dataset().df || !commands_.curve_interpolation()) return;
    commands_.replot();
    set_status([this] {
        // Read each time the text is made, so the mode appears as the choice words it at that
        // moment.
        const QString shown = curve_text();
        return tr("status_curve_mode", {{"mode", shown.toStdString()}});
    });
}

// --- the context menu ---------------------------------------------------------------------------

void ChartTab::show_plot_context_menu(const QPoint& global_position) {
    // No menu opens on a chart without lines.
    if (plot_.state()._plot_line_map.empty()) return;
    if (!ui_.plot_context_menu) {
        ui_.plot_context_menu = new QMenu(this);
        ui_.plot_context_menu->setObjectName(QStringLiteral("plot_context_menu"));
    }
    QMenu* menu = ui_.plot_context_menu;
    // The one menu object is reused and its entries are made anew at each opening, so texts, check
    // marks and series names are current. clear() deletes the old actions, and their connections
    // go with them.
    menu->clear();
    // The choices remembered for the previous opening go before the series loop below records new
    // ones.
    plot_.forget_menu_choices();

    // A switch reads and sets its state through the pair. Each check shows its state again after
    // any entry's handler, which may change another's.
    struct Switch {
        std::function<bool()> get;
        std::function<void(bool)> set;
    };
    // Shared by all check handlers, because the menu is still open after this function returns.
    // The first handlers are connected while the list is still being filled, yet they see all of
    // it when triggered, since they hold the same list and not a copy.
    auto checks = std::make_shared<std::vector<std::pair<QPointer<QAction>, std::function<bool()>>>>();
    auto add_check = [&](std::string_view key, Switch state, std::function<void()> handler) {
        QAction* action = menu->addAction(tr(key));
        action->setCheckable(true);
        action->setChecked(state.get());
        checks->emplace_back(action, state.get);
        connect(action, &QAction::triggered, this, [this, state, handler, checks] {
            // The new value comes from the stored state, not from the action's own mark, which the
            // loop below sets again anyway. It is stored before the handler runs, because the
            // handler reads it.
            state.set(!state.get());
            host_.run_guarded(handler);
            for (const auto& [check, shown] : *checks)
                if (check) check->setChecked(shown());
        });
    };
    auto add_command = [&](const QString& text, std::function<void()> handler) {
        QAction* action = menu->addAction(text);
        connect(action, &QAction::triggered, this, guarded(std::move(handler)));
    };

    add_check(
        tr_key("ctx_plot_hover"),
        {[this] { return gestures_.hover_point_info(); }, [this](bool on) { gestures_.set_hover_point_info(on); }},
        [this] { gestures_.on_hover_point_mode_changed(); });
    add_check(
        tr_key("ctx_plot_click"),
        {[this] { return gestures_.click_point_info(); }, [this](bool on) { gestures_.set_click_point_info(on); }},
        [this] { gestures_.on_point_info_mode_changed(); });
    add_check(tr_key("ctx_plot_all_series"),
              {[this] { return gestures_.all_series_at_cursor(); },
               [this](bool on) { gestures_.set_all_series_at_cursor(on); }},
              [this] { gestures_.on_show_all_series_mode_changed(); });
    add_command(tr("ctx_plot_clear_marker"), [this] { gestures_.clear_point_annotation(true); });
    // Shares its state with the check box in the action bar, and the handler brings that box into
    // line.
    add_check(tr_key("separate_y_axes"),
              {[this] { return plot_.separate_y_axes(); }, [this](bool on) { plot_.set_separate_y_axes(on); }},
              [this] { on_separate_y_axes_changed(); });
    add_command(tr("export_visible_plot"), [this] { export_visible_plot_data(); });
    add_command(tr("ctx_plot_hide_gap"), [this] { ranges_.hide_current_visible_time_range(); });
    add_command(tr("ctx_plot_reset_gaps"), [this] { ranges_.reset_hidden_time_ranges(); });
    menu->addSeparator();
    add_command(tr("ctx_plot_show_all"), [this] { plot_.set_all_plot_series_visibility(true); });
    add_command(tr("ctx_plot_hide_all"), [this] { plot_.set_all_plot_series_visibility(false); });
    menu->addSeparator();
    for (const std::string& name : plot_.state()._last_plot_columns) {
        const QPointer<QCPAbstractPlottable>* line = plot_.state()._plot_line_map.find(name);
        // A name may have no line in the map, or one that QCustomPlot has deleted, which leaves
        // the QPointer null; neither gets an entry.
        if (!line || !*line) continue;
        // The remembered visibility goes before the line's own: a series remembered as hidden is
        // shown unchecked even if its line reports visible. The line is asked only when nothing is
        // remembered.
        const auto remembered = plot_.state()._plot_visibility.find(name);
        const bool visible =
            remembered != plot_.state()._plot_visibility.end() ? remembered->second : (*line)->visible();
        plot_.remember_menu_choice(name, visible);
        QAction* action = menu->addAction(qs(name));
        action->setCheckable(true);
        action->setChecked(visible);
        // The name is copied because the handler runs after the loop. The new mark is recorded
        // before toggle_plot_series(), which receives only the name. These entries are not in
        // `checks`, so their marks are set afresh at the next opening.
        connect(action, &QAction::triggered, this, [this, name](bool checked) {
            plot_.remember_menu_choice(name, checked);
            host_.run_guarded([this, name] { plot_.toggle_plot_series(name); });
        });
    }
    // popup() returns at once instead of waiting for a choice, so the handlers above must hold
    // copies or shared pointers, not references to this function's variables.
    menu->popup(global_position);
}

}  // namespace zorvik
