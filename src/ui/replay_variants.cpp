// The 2D map view every edition shows: transport, seek buttons, slider and time label over the
// map, and the refresh that hands the built replay to the map.

#include "ui/replay_variants.hpp"

#include <algorithm>
#include <cmath>

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSplitter>
#include <QTabWidget>
#include <QVBoxLayout>

#include "core/http.hpp"
#include "core/pynum.hpp"
#include "replay/map_tiles.hpp"
#include "replay/replay_playback.hpp"
#include "ui/map_support.hpp"
#include "ui/process_starter.hpp"
#include "ui/qt_text.hpp"
#include "ui/replay_tab.hpp"
#include "ui/window_session.hpp"
#include "ui/window_style.hpp"

namespace zorvik {

namespace {

// The zoom choice's entries: automatic first, then the levels; shows the level or automatic.
void fill_zoom_choices(QComboBox* combo, const QString& auto_text, const std::string& shown_level) {
    // Clearing and refilling moves the current index several times; the blocker keeps the combo's
    // own signals quiet until the wanted entry is selected again.
    const QSignalBlocker block(combo);
    combo->clear();
    combo->addItem(auto_text, QStringLiteral("auto"));
    for (std::string_view level : REPLAY_ZOOM_LEVELS) combo->addItem(qs(level), qs(level));
    // Entry 0 is the automatic one, so everything that is not a listed level ends there: a text
    // that is no level takes 0 directly, and a level that findData misses gives -1, which max
    // lifts to 0.
    const int index = is_map_zoom_level(shown_level) ? combo->findData(qs(shown_level)) : 0;
    combo->setCurrentIndex(std::max(index, 0));
}

// Reads the choice by its visible text. The automatic entry shows a translated text, which is no
// zoom level and so comes back as "auto" in each language; a combo that does not exist gives
// "auto" too.
std::string zoom_choice_of(const QPointer<QComboBox>& combo) {
    if (!combo) return "auto";
    const std::string text = combo->currentText().toStdString();
    return is_map_zoom_level(text) ? text : std::string("auto");
}

// As wide as the longest text the time label can show for these time values, so the buttons and
// the slider beside it stay in place while the replay plays.
int widest_time_label(const QLabel& label, const std::vector<double>& times) {
    // The metrics belong to the label's font as it is now, so the label has to be polished before
    // this is called.
    const QFontMetrics metrics = label.fontMetrics();
    // The text for no time values is the lower bound, so the label keeps a usable width when the
    // replay is empty.
    int widest = metrics.horizontalAdvance(qs(replay_time_label_text({}, 0)));
    std::string previous;
    for (std::size_t i = 0; i < times.size(); ++i) {
        std::string text = replay_time_label_text(times, static_cast<std::ptrdiff_t>(i));
        // Neighbouring rows can give the same text; measuring is skipped for such a run. Only the
        // last measured text is remembered, so a text that returns later is simply measured again.
        if (text == previous) continue;
        widest = std::max(widest, metrics.horizontalAdvance(qs(text)));
        previous = std::move(text);
    }
    // The result serves as a fixed widget width, which includes the contents margins and the
    // label's own margin on both sides; the last 2 are spare pixels. A text 80 wide with no
    // contents margins and a margin of 3 gives 80 + 6 + 2 = 88.
    const QMargins m = label.contentsMargins();
    return widest + m.left() + m.right() + 2 * label.margin() + 2;
}

}  // namespace

// --- the map operations ------------------------------------------------------------------------

void MapReplayView::prepare_map_background(bool force) {
    ReplayMapWidget* map = replay_ui.replay_map_canvas;
    if (!map) return;
    // The widget gets the zoom choice first, because the background is prepared for the choice it
    // holds at that moment.
    map->set_zoom_choice(zoom_choice_of(replay_ui.replay_map_zoom_combo));
    map->_prepare_replay_map_background(force);
}

// Brings the map widget in line with the trail check box and the shared row index. With a replay
// loaded, handing over the index is what shows the row; without one the widget is asked to draw
// its frame directly.
void MapReplayView::render_map_frame() {
    ReplayMapWidget* map = replay_ui.replay_map_canvas;
    if (!map) return;
    if (replay_ui.replay_trail_check) map->set_trail_visible(replay_ui.replay_trail_check->isChecked());
    if (map->has_replay()) map->set_current_index(playback.replay_current_index);
    else map->_render_replay_map_frame();
}

void MapReplayView::render_map_placeholder(const QString& title, const QString& detail) {
    if (replay_ui.replay_map_canvas) replay_ui.replay_map_canvas->_render_replay_map_placeholder(title, detail);
}

// --- the 2D map view ---------------------------------------------------------------------------

void Map2DReplayView::build() {
    // The tab is the parent of the widgets made here, so Qt deletes them with it. The zoom label,
    // the refresh, player and mapping buttons and the map title get no text here;
    // finish_language_pass sets it.
    QWidget* tab = &tab_;
    auto* grid = new QGridLayout(tab);
    grid->setContentsMargins(8, 8, 8, 8);
    grid->setSpacing(0);
    // The single column and the map's row take the spare room, so the control rows above the map
    // keep their height when the window grows.
    grid->setColumnStretch(0, 1);
    grid->setRowStretch(2, 1);

    // 0. Three rows of controls.
    auto* controls_box = new QVBoxLayout();
    controls_box->setContentsMargins(0, 0, 0, 8);
    controls_box->setSpacing(8);
    auto* row0 = new QHBoxLayout();
    row0->setSpacing(8);
    replay_ui.replay_play_button = styled_button(tab, "replay_play_button", "Secondary");
    on(replay_ui.replay_play_button, &QPushButton::clicked, guarded([this] { tab_.toggle(); }));
    row0->addWidget(replay_ui.replay_play_button);
    replay_ui.replay_stop_button = styled_button(tab, "replay_stop_button", "Secondary");
    on(replay_ui.replay_stop_button, &QPushButton::clicked, guarded([this] { tab_.stop(true); }));
    row0->addWidget(replay_ui.replay_stop_button);
    replay_ui.replay_speed_label = plain_label(tab, "replay_speed_label");
    row0->addWidget(replay_ui.replay_speed_label);
    replay_ui.replay_speed_combo = read_only_combo(tab, "replay_speed_combo", 8);
    for (std::string_view speed : REPLAY_SPEED_CHOICES) replay_ui.replay_speed_combo->addItem(qs(speed));
    replay_ui.replay_speed_combo->setCurrentText(qs(REPLAY_DEFAULT_SPEED));
    // QComboBox::activated comes only from a choice by the user, so setting the default speed in
    // code does not call on_speed_changed. The zoom combo relies on the same signal.
    on(replay_ui.replay_speed_combo, &QComboBox::activated, guarded([this] { tab_.on_speed_changed(); }));
    row0->addWidget(replay_ui.replay_speed_combo);
    row0->addStretch(1);
    controls_box->addLayout(row0);

    auto* row1 = new QHBoxLayout();
    row1->setSpacing(8);
    replay_ui.replay_map_zoom_label = plain_label(tab, "replay_map_zoom_label");
    row1->addWidget(replay_ui.replay_map_zoom_label);
    replay_ui.replay_map_zoom_combo = read_only_combo(tab, "replay_map_zoom_combo", 7);
    fill_zoom_choices(replay_ui.replay_map_zoom_combo, tr("replay_map_zoom_auto"), "auto");
    on(replay_ui.replay_map_zoom_combo, &QComboBox::activated, guarded([this] { on_map_zoom_changed(false); }));
    row1->addWidget(replay_ui.replay_map_zoom_combo);
    replay_ui.replay_map_refresh_button = styled_button(tab, "replay_map_refresh_button", "Secondary");
    on(replay_ui.replay_map_refresh_button, &QPushButton::clicked, guarded([this] { on_map_zoom_changed(true); }));
    row1->addWidget(replay_ui.replay_map_refresh_button);
    replay_ui.replay_trail_check = new QCheckBox(tab);
    replay_ui.replay_trail_check->setObjectName(QStringLiteral("replay_trail_check"));
    replay_ui.replay_trail_check->setChecked(true);
    // QCheckBox::clicked is not sent by setChecked, so the initial tick draws nothing. The handler
    // needs no argument because drawing a frame reads the box again.
    on(replay_ui.replay_trail_check, &QCheckBox::clicked, guarded([this] { render_frame(); }));
    row1->addWidget(replay_ui.replay_trail_check);
    row1->addStretch(1);
    controls_box->addLayout(row1);

    auto* row2 = new QHBoxLayout();
    row2->setSpacing(8);
    replay_ui.replay_player_button = styled_button(tab, "replay_player_button", "Primary");
    on(replay_ui.replay_player_button, &QPushButton::clicked, guarded([this] { open_external_player(); }));
    row2->addWidget(replay_ui.replay_player_button);
    replay_ui.replay_mapping_button = styled_button(tab, "replay_mapping_button", "Secondary");
    on(replay_ui.replay_mapping_button, &QPushButton::clicked, guarded([this] { tab_.open_mapping_dialog(); }));
    row2->addWidget(replay_ui.replay_mapping_button);
    row2->addStretch(1);
    controls_box->addLayout(row2);
    grid->addLayout(controls_box, 0, 0);

    // 1. Position: label, transport group, slider.
    auto* progress = new QHBoxLayout();
    progress->setContentsMargins(0, 0, 0, 8);
    progress->setSpacing(6);
    replay_ui.replay_progress_label = plain_label(tab, "replay_progress_label");
    progress->addWidget(replay_ui.replay_progress_label);
    // Each call also appends its button to the position row, so the order of the calls is the
    // order on screen, with the time label added between the backward and the forward buttons. The
    // action is moved into the connection and outlives this function; the references captured here
    // do not.
    const auto seek_button = [&](const char* name, const QString& text, int chars, std::function<void()> action) {
        QPushButton* button = styled_button(tab, name, "Secondary");
        button->setText(text);
        set_char_width(button, chars);
        on(button, &QPushButton::clicked, guarded(std::move(action)));
        progress->addWidget(button);
        return button;
    };
    replay_ui.replay_seek_start_button =
        seek_button("replay_seek_start_button", QStringLiteral("\u23EE"), 3, [this] { tab_.jump_to_start(); });
    // The number on the button and the seconds passed to the seek are separate literals and have
    // to be changed together.
    replay_ui.replay_seek_back_large_button = seek_button("replay_seek_back_large_button", QStringLiteral("\u221210"),
                                                          4, [this] { tab_.seek_relative_seconds(-10.0); });
    replay_ui.replay_seek_back_small_button = seek_button("replay_seek_back_small_button", QStringLiteral("\u22122"), 3,
                                                          [this] { tab_.seek_relative_seconds(-2.0); });
    replay_ui.replay_time_label = plain_label(tab, "replay_time_label", "Subtle");
    replay_ui.replay_time_label->setText(QStringLiteral("00:00 / 00:00"));
    replay_ui.replay_time_label->setAlignment(Qt::AlignCenter);
    progress->addWidget(replay_ui.replay_time_label);
    replay_ui.replay_seek_forward_small_button = seek_button("replay_seek_forward_small_button", QStringLiteral("+2"),
                                                             3, [this] { tab_.seek_relative_seconds(2.0); });
    replay_ui.replay_seek_forward_large_button = seek_button("replay_seek_forward_large_button", QStringLiteral("+10"),
                                                             4, [this] { tab_.seek_relative_seconds(10.0); });
    replay_ui.replay_seek_end_button =
        seek_button("replay_seek_end_button", QStringLiteral("\u23ED"), 3, [this] { tab_.jump_to_end(); });
    replay_ui.replay_slider = new QSlider(Qt::Horizontal, tab);
    replay_ui.replay_slider->setObjectName(QStringLiteral("replay_slider"));
    // One position only, until refresh sets the range from the row count.
    replay_ui.replay_slider->setRange(0, 0);
    on(replay_ui.replay_slider, &QSlider::sliderPressed, guarded([this] { on_slider_press(); }));
    on(replay_ui.replay_slider, &QSlider::sliderReleased, guarded([this] { on_slider_release(); }));
    // valueChanged hands over a value, so it is wrapped by its own lambda. Unlike the press and
    // release signals it also fires when code moves the slider, which is why sync_slider and
    // refresh block it.
    on(replay_ui.replay_slider, &QSlider::valueChanged, [this](int value) { run_guarded([this, value] { on_slider_changed(value); }); });
    progress->addWidget(replay_ui.replay_slider, 1);
    grid->addLayout(progress, 1, 0);

    // 2. The map in a one-pane splitter.
    auto* pane = new QSplitter(Qt::Horizontal, tab);
    pane->setObjectName(QStringLiteral("replay_pane"));
    replay_ui.replay_map_frame = new QGroupBox(pane);
    replay_ui.replay_map_frame->setObjectName(QStringLiteral("replay_map_frame"));
    auto* frame_box = new QVBoxLayout(replay_ui.replay_map_frame);
    frame_box->setContentsMargins(6, 14, 6, 6);
    replay_ui.replay_map_canvas = new ReplayMapWidget(map_tiles(), replay_ui.replay_map_frame);
    replay_ui.replay_map_canvas->setObjectName(QStringLiteral("replay_map_canvas"));
    frame_box->addWidget(replay_ui.replay_map_canvas);
    pane->addWidget(replay_ui.replay_map_frame);
    grid->addWidget(pane, 2, 0);

    // Has to come after the map widget and the time label exist, since the placeholder draws on
    // the one and updates the other.
    render_placeholder(tr("replay_unavailable"), tr("replay_missing"));
    fit_time_label();
}

void Map2DReplayView::fit_time_label() {
    if (!replay_ui.replay_time_label) return;
    // A style sheet's font reaches a widget only when it is polished. Before the first show that
    // may not have happened, and the width would be measured with another font.
    replay_ui.replay_time_label->ensurePolished();
    // The width is fixed for the whole replay, so this has to run again whenever the time values
    // change; refresh does so with and without rows.
    replay_ui.replay_time_label->setFixedWidth(
        widest_time_label(*replay_ui.replay_time_label, tab_.time_values()));
}

void Map2DReplayView::update_time_label() {
    if (!replay_ui.replay_time_label) return;
    const std::vector<double> times = tab_.time_values();
    replay_ui.replay_time_label->setText(qs(replay_time_label_text(times, playback.replay_current_index)));
}

// Moves the handle to the current row without this counting as a seek by the user. QSlider limits
// the value to its range, so the range must be set before this is called.
void Map2DReplayView::sync_slider() {
    if (!replay_ui.replay_slider) return;
    // Two guards: the blocker holds back the signal, and the flag makes on_slider_changed return
    // at once should it still be called. The handle is repainted either way, as that does not
    // depend on the signal.
    playback._ignore_replay_slider_callback = true;
    {
        const QSignalBlocker block(replay_ui.replay_slider);
        replay_ui.replay_slider->setValue(playback.replay_current_index);
    }
    playback._ignore_replay_slider_callback = false;
}

void Map2DReplayView::on_slider_press() {
    playback._replay_slider_drag_active = true;
    // The playing state is stored before the pause below, which would otherwise be what the
    // release finds.
    playback._replay_slider_resume_after_drag = playback.replay_is_playing;
    if (playback.replay_is_playing) tab_.set_playing(false);
}

void Map2DReplayView::on_slider_release() {
    playback._replay_slider_drag_active = false;
    // Playback goes on only if it ran when the drag began and there are still rows to play.
    if (playback._replay_slider_resume_after_drag && replay.replay_df && replay.replay_df->num_rows() > 0)
        tab_.set_playing(true);
    // The request to resume is used up here, so it cannot carry over to a later release.
    playback._replay_slider_resume_after_drag = false;
}

void Map2DReplayView::on_slider_changed(int value) {
    // The flag marks a move made by sync_slider; without a replay there is no row to go to.
    if (playback._ignore_replay_slider_callback || !replay.replay_df) return;
    const int rows = static_cast<int>(replay.replay_df->num_rows());
    if (rows == 0) return;
    // The slider's value is a row index. With 3 rows a value of 7 becomes 2, the last row.
    const int index = std::clamp(value, 0, rows - 1);
    // Outside a drag, landing on the shown row needs no new map frame, only the label. During a
    // drag the same row still runs through the full path.
    if (!playback._replay_slider_drag_active && index == playback.replay_current_index) {
        update_time_label();
        return;
    }
    playback.replay_current_index = index;
    const std::vector<double> times = tab_.time_values();
    if (!times.empty()) {
        // The playback clock moves to the time of the chosen row, so playing goes on from there.
        // With times 0, 0.5 and 1.0, index 2 gives 1.0; a row without a time, or with a NaN or
        // infinite one, gives 0. With no time values at all the play time stays as it was.
        const double t = static_cast<std::size_t>(index) < times.size() ? times[static_cast<std::size_t>(index)] : 0.0;
        playback.replay_play_time_s = std::isfinite(t) ? t : 0.0;
    }
    render_frame();
}

void Map2DReplayView::open_external_player() {
    set_status_key("replay_player_preparing");
    // Stops playback and rebuilds the replay from the current dataset while keeping the shown row,
    // so the hand-over below works on fresh data. The replay's tables and metadata must not be
    // read before this.
    refresh(true);
    // The map's zoom is view state: read now, for the replay just built, never left behind by a
    // background that arrives later.
    if (ReplayMapWidget* map = replay_ui.replay_map_canvas; map && replay.replay_df && replay.replay_meta.is_object())
        if (const std::optional<int> zoom = map->zoom_level()) replay.replay_meta["map_zoom"] = *zoom;

    ReplayHandoverInput input;
    // The input holds plain pointers into the tab's replay state, null for a table that does not
    // exist. Nothing may rebuild the replay until the hand-over has returned.
    input.replay_df = replay.replay_df ? &*replay.replay_df : nullptr;
    input.replay_unity_source_df = replay.replay_unity_source_df ? &*replay.replay_unity_source_df : nullptr;
    input.replay_meta = &replay.replay_meta;
    input.replay_context.current_file = session().dataset().current_file;
    input.replay_context.language_code = session().language_code();
    // The maneuver context takes plain strings: no current file becomes an empty one, and an empty
    // language code becomes "de", while the replay context gets both values unchanged.
    input.maneuver_context.current_file = session().dataset().current_file.value_or(std::string());
    input.maneuver_context.language_code = session().language_code().empty() ? "de" : session().language_code();
    const ReplayHandoverSetup setup{program_layout(), services().launch.paths.app_dir, session().language_code()};

    // A failure before anything is written (export table, replay file object) reaches the guard.
    const HandoverOutcome outcome = hand_over_replay_to_player(input, setup, process_starter());
    // Success goes to the status line and lets the user work on. A missing replay is a notice, and
    // the three failures share the error box; the text comes from the outcome in each case.
    switch (outcome.status) {
        case HandoverStatus::started: set_status(qs(outcome.message)); break;
        case HandoverStatus::no_replay: dialogs().information(window(), tr("notice"), qs(outcome.message)); break;
        case HandoverStatus::missing_player:
        case HandoverStatus::write_failed:
        case HandoverStatus::start_failed: dialogs().error(window(), tr("error"), qs(outcome.message)); break;
    }
}

void Map2DReplayView::on_map_zoom_changed(bool /*force*/) {
    // The zoom choice and the refresh button do the same.
    prepare_map_background(true);
    // Draws at once with what the map has now; tiles fetched on a worker may arrive later.
    render_map_frame();
}

void Map2DReplayView::finish_language_pass() {
    // The zoom label stands for the whole map group: before build has made it, the block is
    // skipped.
    if (replay_ui.replay_map_zoom_label) {
        // The level is read before the refill, which clears the combo. A chosen level is selected
        // again by its value, and the automatic choice returns as entry 0 under its new translated
        // text.
        const std::string level = zoom_choice_of(replay_ui.replay_map_zoom_combo);
        replay_ui.replay_map_zoom_label->setText(tr("replay_map_zoom"));
        if (replay_ui.replay_map_zoom_combo)
            fill_zoom_choices(replay_ui.replay_map_zoom_combo, tr("replay_map_zoom_auto"), level);
        set_text_if(replay_ui.replay_map_refresh_button, tr("replay_map_refresh"));
        if (replay_ui.replay_map_frame) replay_ui.replay_map_frame->setTitle(tr("replay_map_title"));
        render_map_frame();
    }
    set_text_if(replay_ui.replay_player_button, tr("replay_open_player"));
    set_text_if(replay_ui.replay_mapping_button, tr("replay_mapping_button"));
    update_time_label();
}

void Map2DReplayView::render_placeholder(const QString& title, const QString& detail) {
    render_map_placeholder(title, detail);
    update_time_label();
}

// Draws the current row on the map and in the label but leaves the slider alone; code that changes
// the index itself has to call sync_slider as well.
void Map2DReplayView::render_frame() {
    render_map_frame();
    update_time_label();
}

void Map2DReplayView::refresh(bool preserve_index) {
    ReplayMapWidget* map = replay_ui.replay_map_canvas;
    // Without the map widget the page is not built, and the replay is not rebuilt either.
    if (!map) return;
    // Saved before the stop, which puts playback back to the start and would lose the row.
    const int keep = preserve_index ? playback.replay_current_index : 0;
    // No status from the stop: the placeholder or the ready text further down reports the result.
    tab_.stop(false);
    tab_.rebuild_replay();

    if (!replay.replay_df || replay.replay_df->num_rows() == 0) {
        // The index goes to 0 before the slider and the label are brought up to date, as both read
        // it.
        playback.replay_current_index = 0;
        if (replay_ui.replay_slider) {
            const QSignalBlocker block(replay_ui.replay_slider);
            replay_ui.replay_slider->setRange(0, 0);
        }
        sync_slider();
        fit_time_label();
        map->clear();
        render_placeholder(meta_text("message", "replay_unavailable"), meta_text("detail", "replay_missing"));
        return;
    }

    const int rows = static_cast<int>(replay.replay_df->num_rows());
    // At least one row exists here, so the bounds are valid. A new table may be shorter: row 120
    // kept over a table of 50 rows becomes 49.
    playback.replay_current_index = std::clamp(keep, 0, rows - 1);
    if (replay_ui.replay_slider) {
        // A shorter range can push the slider's value down, and the signal for that would arrive
        // as a seek. Blocked here, the value is then set by sync_slider, which needs the new range
        // in place.
        const QSignalBlocker block(replay_ui.replay_slider);
        replay_ui.replay_slider->setRange(0, std::max(rows - 1, 0));
    }
    sync_slider();
    fit_time_label();
    const std::vector<double> times = tab_.time_values();
    const auto at = static_cast<std::size_t>(playback.replay_current_index);
    // The clock starts at the time of the kept row, or at 0 when that row has no finite time, as
    // in on_slider_changed.
    playback.replay_play_time_s = at < times.size() && std::isfinite(times[at]) ? times[at] : 0.0;

    // Zoom choice and trail are set before the replay, because set_replay already prepares the
    // background and would otherwise use the old choice.
    map->set_zoom_choice(zoom_choice_of(replay_ui.replay_map_zoom_combo));
    if (replay_ui.replay_trail_check) map->set_trail_visible(replay_ui.replay_trail_check->isChecked());
    map->set_replay(*replay.replay_df, replay.replay_meta);  // prepares the background
    map->set_current_index(playback.replay_current_index);
    render_frame();

    // Metadata without this key gives an empty string, which the status text shows as the
    // integrated source, like every value other than "gps".
    const auto source = replay.replay_meta.value("source_key", std::string());
    // The text is made again in each language, possibly long after this call, so the row count and
    // the source are captured as copies rather than read from the replay.
    set_status([this, rows, source] {
        return tr("replay_ready",
                  {{"points", format_thousands(static_cast<std::int64_t>(rows))},
                   {"source", tr(source == "gps" ? "replay_source_gps" : "replay_source_integrated").toStdString()}});
    });
}

// --- the external replay player's paths --------------------------------------------------------

ProgramLayout Map2DReplayView::program_layout() const {
    // The source layout looks for the player beside this module's source.
    return detect_program_layout(services().launch.program_dir, std::filesystem::path(ZORVIK_UI_SOURCE_DIR));
}

// The player's folder and executable follow from the program layout, worked out again on each
// call; the files written for the player go below the data folder instead.
std::filesystem::path Map2DReplayView::player_dir() const {
    return replay_player_dir(program_layout());
}

std::filesystem::path Map2DReplayView::player_exe() const {
    return replay_player_exe(program_layout());
}

std::filesystem::path Map2DReplayView::runtime_dir() const {
    return replay_runtime_dir(services().launch.paths.app_dir);
}

// This path and the three below go through runtime_dir, so merely asking for one of them also
// creates the folder.
std::filesystem::path Map2DReplayView::player_json() const {
    return replay_player_json(runtime_dir());
}

std::filesystem::path Map2DReplayView::player_maneuvers_json() const {
    return replay_player_maneuvers_json(runtime_dir());
}

std::vector<std::filesystem::path> Map2DReplayView::player_json_targets() const {
    return replay_player_json_targets(runtime_dir());
}

std::filesystem::path Map2DReplayView::player_manifest_json() const {
    return replay_player_manifest_json(runtime_dir());
}

// Const although it may create the starter: the services hold a reference to the window's pointer,
// and that is what gets filled. The starter therefore outlives this view and is found again by the
// next call; the returned reference is valid while the window's pointer holds it.
ProcessStarter& Map2DReplayView::process_starter() const {
    if (!services().process_starter) services().process_starter = std::make_shared<QtProcessStarter>();
    return *services().process_starter;
}

}  // namespace zorvik
