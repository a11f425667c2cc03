// The replay tab: the replay build of the current dataset, the playback clock against the wall
// clock, seeking, the manual mapping and the exports every view shares.

#include "ui/replay_tab.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <utility>
#include <variant>

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QTabWidget>
#include <QTimer>
#include <QUrl>

#include "core/endpoints.hpp"
#include "core/http.hpp"
#include "core/view/localized_choices.hpp"
#include "exports/browser_replay_page.hpp"
#include "exports/unity_package.hpp"
#include "profiles/launch_context.hpp"
#include "replay/replay_builder.hpp"
#include "replay/replay_playback.hpp"
#include "replay/replay_terrain.hpp"
#include "ui/dialog_service.hpp"
#include "ui/window_state.hpp"
#include "ui/qt_text.hpp"
#include "ui/replay_mapping_dialog.hpp"
#include "ui/window_session.hpp"

namespace zorvik {

namespace {

// Steady time does not jump when the system clock is changed, so playback doesn't either. Its zero
// point has no meaning; only differences between two readings are used.
double steady_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// An index outside the list and a time that is not finite both give 0, so the playback clock is
// never anchored on a NaN.
double time_at(const std::vector<double>& times, int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= times.size()) return 0.0;
    const double value = times[static_cast<std::size_t>(index)];
    return std::isfinite(value) ? value : 0.0;
}

// The elevation service the launcher names, with its cache in the data folder, owning its HTTP
// client.
class ElevationServiceProvider final : public TerrainHeightProvider {
public:
    ElevationServiceProvider(const ElevationEndpoint& endpoint, const std::filesystem::path& app_dir)
        : service_(http_, endpoint, elevation_cache_dir(app_dir)) {}

    TerrainHeights _fetch_terrain_heights_for_points(std::span<const double> latitudes,
                                                     std::span<const double> longitudes) override {
        return service_._fetch_terrain_heights_for_points(latitudes, longitudes);
    }

private:
    // Must stay declared before service_, which is constructed with it: members are initialised in
    // declaration order and destroyed in reverse, so the client exists for the whole life of the
    // service.
    CurlHttpClient http_;
    TerrainHeightService service_;
};

}  // namespace

ReplayTab::ReplayTab(const WindowSession& session, ReplayHost& host, ReplayServices services, ReplayViewKind kind,
                     QWidget* parent)
    : QWidget(parent), session_(session), host_(host), services_(services), clock_(steady_seconds) {
    setObjectName(QStringLiteral("replay_tab"));
    // The tab registers itself before the view is made, and the view is stored before build()
    // runs, so code called during the build finds both in place.
    ui_.tab = this;
    view_ = make_replay_view(kind, *this);
    view_->build();
}

ReplayTab::~ReplayTab() {
    // The timer is a child of the tab and is deleted only by the base class, after the tab's own
    // members are gone. Stopping it here leaves no tick pending in between.
    if (ui_.replay_timer) ui_.replay_timer->stop();
}

ReplayViewKind ReplayTab::view_kind() const { return view_->kind(); }

bool ReplayTab::has_flight_view() const { return view_->has_flight_view(); }

// --- life cycle ------------------------------------------------------------------------------------

void ReplayTab::on_dataset_changed(bool preserve_index) { view_->refresh(preserve_index); }

// Stops while the table is still there, so the view can go back to the first row, and drops the
// data afterwards. The metadata becomes an empty object and not null, because looking up a key
// with a default throws on a null JSON value. The manual mapping is kept for the next dataset.
void ReplayTab::forget_replay() {
    stop(false);
    replay_.replay_df.reset();
    replay_.replay_meta = nlohmann::ordered_json::object();
    playback_.replay_current_index = 0;
}

void ReplayTab::retranslate() {
    // This text depends on whether the replay is playing, so it goes through the same helper that
    // set_playing() uses.
    update_play_button_text();
    set_text_if(ui_.replay_stop_button, session_.text("replay_stop"));
    set_text_if(ui_.replay_speed_label, session_.text("replay_speed"));
    set_text_if(ui_.replay_progress_label, session_.text("replay_progress"));
    set_text_if(ui_.replay_trail_check, session_.text("replay_trail"));
    set_text_if(ui_.replay_mapping_button, session_.text("replay_mapping_button"));
    if (ui_.replay_map_frame) ui_.replay_map_frame->setTitle(session_.text("replay_map_title"));
    view_->retranslate();
}

void ReplayTab::finish_language_pass() { view_->finish_language_pass(); }

// Unlike a pause, this returns to the first row. Playback ends first, so no tick can move the
// position again; the view's after_stop() runs even when there is no replay to rewind.
void ReplayTab::stop(bool update_status) {
    set_playing(false);
    playback_.replay_play_time_s = 0.0;
    if (replay_.replay_df && replay_.replay_df->num_rows() > 0) {
        playback_.replay_current_index = 0;
        view_->sync_slider();
        view_->render_frame();
    }
    view_->after_stop(update_status);
}

void ReplayTab::open_view() { view_->open_view(); }

void ReplayTab::show_page() {
    // QTabWidget keeps its pages in an inner stack, so the direct parent of a page is not the
    // notebook itself. The walk upwards ends at the nearest one and does nothing if there is none.
    for (QWidget* parent = parentWidget(); parent; parent = parent->parentWidget())
        if (auto* notebook = qobject_cast<QTabWidget*>(parent)) {
            notebook->setCurrentWidget(this);
            return;
        }
}

std::vector<double> ReplayTab::time_values() const {
    return _get_replay_time_values(replay_.replay_df ? &*replay_.replay_df : nullptr, replay_.replay_meta);
}

// --- playback ------------------------------------------------------------------------------------

void ReplayTab::set_wall_clock(std::function<double()> clock) { clock_ = clock ? std::move(clock) : steady_seconds; }

double ReplayTab::wall_seconds() const { return clock_(); }

// Starts or pauses the clock and makes the present play time the new anchor, so callers must set
// replay_play_time_s before they call it. Calling it with true during playback is a plain
// re-anchoring. Example: with a play time of 12 s and speed 2, a tick 3 s later stands at 12 + 3 x
// 2 = 18 s.
void ReplayTab::set_playing(bool playing) {
    // A pending tick is cancelled first; one left over from before the change would otherwise run
    // against the new anchor.
    if (ui_.replay_timer) ui_.replay_timer->stop();
    playback_.replay_after_id.reset();
    playback_.replay_is_playing = playing;
    playback_.replay_anchor_time_s = playback_.replay_play_time_s;
    playback_.replay_anchor_speed = speed();
    if (playing)
        playback_.replay_wall_start_ts = wall_seconds();
    else
        playback_.replay_wall_start_ts.reset();
    update_play_button_text();
    if (playing && replay_.replay_df && replay_.replay_df->num_rows() > 1) {
        if (!ui_.replay_timer) {
            // Made on the first start and reused after that. It is single-shot and tick() arms it
            // again after drawing, so slow frames delay the next tick instead of piling up.
            ui_.replay_timer = new QTimer(this);
            ui_.replay_timer->setSingleShot(true);
            connect(ui_.replay_timer, &QTimer::timeout, this, [this] { host_.run_guarded([this] { tick(); }); });
        }
        ui_.replay_timer->start(REPLAY_TICK_MS);
        playback_.replay_after_id = ui_.replay_timer->timerId();
    }
}

void ReplayTab::update_play_button_text() {
    set_text_if(ui_.replay_play_button, session_.text(playback_.replay_is_playing ? "replay_pause" : "replay_play"));
}

void ReplayTab::toggle() {
    if (!replay_.replay_df || replay_.replay_df->num_rows() == 0) return;
    if (playback_.replay_is_playing) {
        set_playing(false);
        return;
    }
    const int rows = static_cast<int>(replay_.replay_df->num_rows());
    // On the last row there is nothing left to play, so play starts over from the first row.
    if (playback_.replay_current_index >= rows - 1) {
        playback_.replay_current_index = 0;
        playback_.replay_play_time_s = 0.0;
        view_->sync_slider();
        view_->render_frame();
    } else {
        // Resumes from the time of the current row, not from the exact moment of the pause. With
        // row times 0, 0.5 and 1.0 and a pause at 0.8 s on row 1, play goes on from 0.5 s.
        playback_.replay_play_time_s = time_at(time_values(), playback_.replay_current_index);
    }
    set_playing(true);
}

// Reads the text shown in the list; a view without a speed list plays at 1.0.
double ReplayTab::speed() const {
    const std::string text =
        ui_.replay_speed_combo ? ui_.replay_speed_combo->currentText().toStdString() : std::string("1.0");
    return _parse_replay_speed(text);
}

void ReplayTab::on_speed_changed() {
    // The clock is anchor + wall time x speed: without a new anchor the new speed would apply to
    // the whole time since the last start and the position would jump.
    if (!playback_.replay_is_playing || !replay_.replay_df || !playback_.replay_wall_start_ts) return;
    // The list already shows the new speed here, so the time played so far is worked out with the
    // stored anchor speed. With anchor 10 s, old speed 1 and 4 s elapsed, the play time becomes 14
    // s. At new speed 2 the replay stands at 16 s one second later; from the old anchor it would
    // be 10 + 5 x 2 = 20 s.
    const std::vector<double> times = time_values();
    if (times.size() >= 2) {
        const ReplayTickPosition position =
            replay_tick_position(times, replay_.replay_df->num_rows(), playback_.replay_anchor_time_s,
                                 wall_seconds() - *playback_.replay_wall_start_ts, playback_.replay_anchor_speed);
        playback_.replay_play_time_s = position.play_time;
    }
    // Anchors the clock at the play time just set, with the new speed and the present wall time.
    set_playing(true);
}

// Works out the position from the anchor and the elapsed wall time instead of adding a step per
// tick. A late tick therefore skips rows but does not slow the replay down, and timer errors do
// not add up.
void ReplayTab::tick() {
    playback_.replay_after_id.reset();
    if (!playback_.replay_is_playing || !replay_.replay_df || replay_.replay_df->num_rows() < 2) return;
    const double now = wall_seconds();
    const double factor = speed();
    const std::vector<double> times = time_values();
    if (times.size() < 2) return;
    // With no start time the clock begins now, which makes the elapsed time zero for this tick.
    if (!playback_.replay_wall_start_ts) playback_.replay_wall_start_ts = now;
    const ReplayTickPosition position =
        replay_tick_position(times, replay_.replay_df->num_rows(), playback_.replay_anchor_time_s,
                             now - *playback_.replay_wall_start_ts, factor);
    playback_.replay_play_time_s = position.play_time;
    playback_.replay_current_index = static_cast<int>(position.index);
    view_->sync_slider();
    view_->render_frame();
    if (position.at_end) {
        // Pauses in place: the index and play time set above stay, unlike in stop(), which
        // rewinds.
        set_playing(false);
        return;
    }
    // Looked at again because the view calls above may have paused playback; a paused replay must
    // not arm another tick.
    if (playback_.replay_is_playing && ui_.replay_timer) {
        ui_.replay_timer->start(REPLAY_TICK_MS);
        playback_.replay_after_id = ui_.replay_timer->timerId();
    }
}

// Moves to a row, clamped to the time list: with 10 times, index 15 becomes 9 and -3 becomes 0.
// Without keep_play_state a running replay goes on and a paused one stays paused; true starts it
// in either case, and false leaves it paused.
void ReplayTab::seek_to_index(int index, std::optional<bool> keep_play_state) {
    if (!replay_.replay_df) return;
    const std::vector<double> times = time_values();
    if (times.empty()) return;
    index = std::clamp(index, 0, static_cast<int>(times.size()) - 1);
    // Read before the pause below, which clears the playing flag.
    const bool resume = keep_play_state.value_or(playback_.replay_is_playing);
    if (playback_.replay_is_playing) set_playing(false);
    playback_.replay_current_index = index;
    const double value = times[static_cast<std::size_t>(index)];
    // Must be set before playback resumes, since set_playing() takes it as the new anchor. A time
    // that is not finite counts as 0.
    playback_.replay_play_time_s = std::isfinite(value) ? value : 0.0;
    view_->sync_slider();
    view_->render_frame();
    view_->update_time_label();
    if (resume) set_playing(true);
}

void ReplayTab::seek_to_time(double seconds, std::optional<bool> keep_play_state) {
    const std::vector<double> times = time_values();
    if (times.empty()) return;
    // The upper bound is raised to at least 0, because std::clamp requires that its lower bound
    // does not exceed the upper one. With times 0, 2, 4 and 6, a request for 100 s becomes 6 s.
    const double target = std::clamp(seconds, 0.0, std::max(times.back(), 0.0));
    const std::ptrdiff_t index = replay_index_at_or_before(times, target);
    // A negative index from the lookup counts as the first row.
    seek_to_index(static_cast<int>(std::max<std::ptrdiff_t>(index, 0)), keep_play_state);
}

// Counts from the time of the current row, not from the running play time. With times 0, 2, 4 and
// 6 on row 1, a step of 3 s aims at 5 s.
void ReplayTab::seek_relative_seconds(double seconds) {
    const std::vector<double> times = time_values();
    if (times.empty()) return;
    const int index = std::clamp(playback_.replay_current_index, 0, static_cast<int>(times.size()) - 1);
    seek_to_time(times[static_cast<std::size_t>(index)] + seconds, playback_.replay_is_playing);
}

void ReplayTab::jump_to_start() { seek_to_index(0, playback_.replay_is_playing); }

void ReplayTab::jump_to_end() {
    if (!replay_.replay_df) return;
    seek_to_index(static_cast<int>(replay_.replay_df->num_rows()) - 1, playback_.replay_is_playing);
}

void ReplayTab::use_replay(Table replay, nlohmann::ordered_json meta) {
    // Counted before the table is moved away; afterwards it could no longer be relied on.
    const int rows = static_cast<int>(replay.num_rows());
    replay_.replay_df = std::move(replay);
    replay_.replay_meta = std::move(meta);
    playback_.replay_current_index = 0;
    playback_.replay_play_time_s = 0.0;
    if (ui_.replay_slider) {
        // A new range can change the slider's value and emit its signal, which must not be taken
        // for a seek by the user.
        const QSignalBlocker block(ui_.replay_slider);
        ui_.replay_slider->setRange(0, std::max(rows - 1, 0));
    }
}

// --- the build and the commands the views share ----------------------------------------------------

ReplayBuildResult ReplayTab::build_replay_dataset() {
    const DatasetState& dataset = session_.dataset();
    ReplayBuildInputs inputs;
    // The inputs only point at the session's table and file metadata, so the dataset must not
    // change until the build returns.
    inputs.df = dataset.df ? &*dataset.df : nullptr;
    inputs.file_meta = dataset.file_meta ? &*dataset.file_meta : nullptr;
    inputs.manual_mapping = replay_.replay_manual_mapping;
    inputs.powerbox = infer_dataset_format(inputs.file_meta, inputs.df) == "POWERBOX";
    inputs.language = session_.language_code();
    // The elevation provider is made on the first build that has rows and kept for later ones,
    // along with its HTTP client. An empty dataset makes no provider.
    if (inputs.df && inputs.df->num_rows() > 0) {
        if (!services_.terrain)
            services_.terrain = std::make_shared<ElevationServiceProvider>(services_.launch.elevation_endpoint,
                                                                           services_.launch.paths.app_dir);
        inputs.terrain = services_.terrain.get();
    }
    ReplayBuild build = _build_replay_dataset(inputs);
    // A failed build leaves the table of the last good one for the player export.
    if (build.ok()) replay_.replay_unity_source_df = std::move(build.replay_unity_source_df);
    // The table for the player export was already taken out above; the caller gets the remaining
    // two parts by move.
    return ReplayBuildResult{std::move(build.replay_df), std::move(build.meta)};
}

// Replaces both table and metadata whatever the build returned, so the old replay does not survive
// a build without a table. The metadata variant is turned into JSON whichever record it holds.
// Slider, index and view are left alone.
void ReplayTab::rebuild_replay() {
    ReplayBuildResult result = build_replay_dataset();
    replay_.replay_df = std::move(result.replay_df);
    replay_.replay_meta = std::visit([](const auto& meta) { return meta.to_json(); }, result.meta);
}

void ReplayTab::open_mapping_dialog() {
    const DatasetState& dataset = session_.dataset();
    if (!dataset.df || dataset.df->empty()) {
        session_.dialogs().information(window(), session_.text("notice"), session_.text("open_replay_view_no_file"));
        return;
    }
    const ColumnIndex index(*dataset.df);
    // The dialog lives on the stack and exec() blocks until it closes, so its lists can still be
    // read in the switch below.
    ReplayMappingDialog dialog(window(), _replay_mapping_options(index, true), replay_.replay_manual_mapping,
                               session_.language_code());
    dialog.place_over(window());
    dialog.exec();
    // Decided by outcome() because both reset and apply accept the dialog. Cancelling returns at
    // once and leaves the mapping and the replay as they were; the other two end in a refresh.
    switch (dialog.outcome()) {
        case ReplayMappingDialog::Outcome::cancelled:
            return;
        case ReplayMappingDialog::Outcome::reset:
            replay_.replay_manual_mapping.clear();
            host_.set_status_key("replay_mapping_cleared");
            break;
        case ReplayMappingDialog::Outcome::applied:
            replay_.replay_manual_mapping = dialog.chosen_mapping();
            host_.set_status_key("replay_mapping_saved");
            break;
    }
    on_dataset_changed();
}

void ReplayTab::export_unity_package() {
    // Built now and kept; the tab is not redrawn.
    if (!replay_.replay_df || replay_.replay_df->num_rows() == 0) rebuild_replay();
    DialogService& dialogs = session_.dialogs();
    // Checked again because the rebuild may not have produced any rows.
    if (!replay_.replay_df || replay_.replay_df->num_rows() == 0) {
        dialogs.information(window(), session_.text("notice"), session_.text("replay_export_unity_no_data"));
        return;
    }
    const QString folder = dialogs.existing_directory(window(), session_.text("replay_export_unity"));
    // No folder chosen ends the export without a message.
    if (folder.isEmpty()) return;
    const UnityPackageOutcome outcome = write_unity_test_package(
        std::filesystem::path(folder.toStdString()), &*replay_.replay_df,
        replay_.replay_unity_source_df ? &*replay_.replay_unity_source_df : nullptr, replay_.replay_meta,
        UnityPackageContext{session_.dataset().current_file, session_.language_code(), std::nullopt});
    const QString message = qs(unity_package_message(outcome));
    switch (outcome.status) {
        case UnityPackageStatus::exported:
            // The status is given as a function that holds its own copy of the outcome, since the
            // local one is gone once this method returns.
            host_.set_status([outcome] { return qs(unity_package_message(outcome)); });
            dialogs.information(window(), session_.text("notice"), message);
            break;
        case UnityPackageStatus::write_failed:
            dialogs.error(window(), session_.text("error"), message);
            break;
        // Statuses other than success and a failed write are shown as a notice, not as an error.
        default:
            dialogs.information(window(), session_.text("notice"), message);
            break;
    }
}

void ReplayTab::open_browser_page(const std::filesystem::path& page) {
    const std::string uri = browser_page_uri(page);
    // A handler supplied with the services takes the place of the desktop's browser; only without
    // one does Qt open the page.
    if (services_.open_uri) {
        services_.open_uri(uri);
        return;
    }
    QDesktopServices::openUrl(QUrl(qs(uri)));
}

}  // namespace zorvik
