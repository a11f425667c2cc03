// The replay part of the main window: the playback clock against the wall clock, and the replay
// refresh that keeps the build's result. The launched window class adds the tab's widgets.

#include <chrono>
#include <filesystem>
#include <variant>

#include <QCheckBox>
#include <QDesktopServices>
#include <QUrl>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QTimer>

#include "exports/browser_replay_page.hpp"
#include "exports/unity_package.hpp"
#include "replay/replay_playback.hpp"
#include "ui/main_window.hpp"
#include "ui/qt_text.hpp"

namespace zorvik {

namespace {

double monotonic_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double time_at(const std::vector<double>& times, int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= times.size()) return 0.0;
    const double value = times[static_cast<std::size_t>(index)];
    return std::isfinite(value) ? value : 0.0;
}

}  // namespace

void CSVZorvikApp::_build_replay_tab() { replay_ui.tab = _add_tab_page("replay_tab", tr_key("tab_replay")); }

void CSVZorvikApp::_apply_replay_tab_language() {
    if (replay_ui.tab && tabs.notebook) {
        const int index = tabs.notebook->indexOf(replay_ui.tab);
        if (index >= 0) tabs.notebook->setTabText(index, tr("tab_replay"));
    }
    _update_replay_button_text();
    set_text_if(replay_ui.replay_stop_button, tr("replay_stop"));
    set_text_if(replay_ui.replay_speed_label, tr("replay_speed"));
    set_text_if(replay_ui.replay_progress_label, tr("replay_progress"));
    set_text_if(replay_ui.replay_trail_check, tr("replay_trail"));
    set_text_if(replay_ui.replay_mapping_button, tr("replay_mapping_button"));
    if (replay_ui.replay_map_frame) replay_ui.replay_map_frame->setTitle(tr("replay_map_title"));
}

void CSVZorvikApp::_refresh_replay_tab(bool /*preserve_index*/) {
    _stop_replay(false);
    ReplayBuildResult result = _build_replay_dataset();
    replay.replay_df = std::move(result.replay_df);
    replay.replay_meta = std::visit([](const auto& meta) { return meta.to_json(); }, result.meta);
    playback.replay_current_index = 0;
    playback.replay_play_time_s = 0.0;
}

std::vector<double> CSVZorvikApp::_get_replay_time_values() const {
    return zorvik::_get_replay_time_values(replay.replay_df ? &*replay.replay_df : nullptr, replay.replay_meta);
}

void CSVZorvikApp::_render_replay_frame() {}
void CSVZorvikApp::_sync_replay_slider() {}

void CSVZorvikApp::_set_replay_playing(bool playing) {
    if (replay_ui.replay_timer) replay_ui.replay_timer->stop();
    playback.replay_after_id.reset();
    playback.replay_is_playing = playing;
    playback.replay_anchor_time_s = playback.replay_play_time_s;
    playback.replay_anchor_speed = _parse_replay_speed();
    if (playing)
        playback.replay_wall_start_ts = monotonic_seconds();
    else
        playback.replay_wall_start_ts.reset();
    _update_replay_button_text();
    if (playing && replay.replay_df && replay.replay_df->num_rows() > 1) {
        if (!replay_ui.replay_timer) {
            replay_ui.replay_timer = new QTimer(this);
            replay_ui.replay_timer->setSingleShot(true);
            connect(replay_ui.replay_timer, &QTimer::timeout, this, [this] { run_guarded([this] { _replay_tick(); }); });
        }
        replay_ui.replay_timer->start(REPLAY_TICK_MS);
        playback.replay_after_id = replay_ui.replay_timer->timerId();
    }
}

void CSVZorvikApp::_update_replay_button_text() {
    set_text_if(replay_ui.replay_play_button, tr(playback.replay_is_playing ? "replay_pause" : "replay_play"));
}

void CSVZorvikApp::_toggle_replay() {
    if (!replay.replay_df || replay.replay_df->num_rows() == 0) return;
    if (playback.replay_is_playing) {
        _set_replay_playing(false);
        return;
    }
    const int rows = static_cast<int>(replay.replay_df->num_rows());
    if (playback.replay_current_index >= rows - 1) {
        playback.replay_current_index = 0;
        playback.replay_play_time_s = 0.0;
        _sync_replay_slider();
        _render_replay_frame();
    } else {
        playback.replay_play_time_s = time_at(_get_replay_time_values(), playback.replay_current_index);
    }
    _set_replay_playing(true);
}

void CSVZorvikApp::_stop_replay(bool /*update_status*/) {
    // The status variable of the base replay view does not exist in these windows.
    _set_replay_playing(false);
    playback.replay_play_time_s = 0.0;
    if (replay.replay_df && replay.replay_df->num_rows() > 0) {
        playback.replay_current_index = 0;
        _sync_replay_slider();
        _render_replay_frame();
    }
}

double CSVZorvikApp::_parse_replay_speed() const {
    const std::string text = replay_ui.replay_speed_combo ? replay_ui.replay_speed_combo->currentText().toStdString()
                                                          : std::string("1.0");
    return zorvik::_parse_replay_speed(text);
}

void CSVZorvikApp::_on_replay_speed_changed() {
    // The clock is anchor + wall time x speed: without a new anchor the new speed would apply to
    // the whole time since the last start and the position would jump.
    if (!playback.replay_is_playing || !replay.replay_df || !playback.replay_wall_start_ts) return;
    const std::vector<double> times = _get_replay_time_values();
    if (times.size() >= 2) {
        const ReplayTickPosition position =
            replay_tick_position(times, replay.replay_df->num_rows(), playback.replay_anchor_time_s,
                                 monotonic_seconds() - *playback.replay_wall_start_ts, playback.replay_anchor_speed);
        playback.replay_play_time_s = position.play_time;
    }
    _set_replay_playing(true);
}

void CSVZorvikApp::_replay_tick() {
    playback.replay_after_id.reset();
    if (!playback.replay_is_playing || !replay.replay_df || replay.replay_df->num_rows() < 2) return;
    const double now = monotonic_seconds();
    const double speed = _parse_replay_speed();
    const std::vector<double> times = _get_replay_time_values();
    if (times.size() < 2) return;
    if (!playback.replay_wall_start_ts) playback.replay_wall_start_ts = now;
    const ReplayTickPosition position = replay_tick_position(times, replay.replay_df->num_rows(),
                                                             playback.replay_anchor_time_s,
                                                             now - *playback.replay_wall_start_ts, speed);
    playback.replay_play_time_s = position.play_time;
    playback.replay_current_index = static_cast<int>(position.index);
    _sync_replay_slider();
    _render_replay_frame();
    if (position.at_end) {
        _set_replay_playing(false);
        return;
    }
    if (playback.replay_is_playing && replay_ui.replay_timer) {
        replay_ui.replay_timer->start(REPLAY_TICK_MS);
        playback.replay_after_id = replay_ui.replay_timer->timerId();
    }
}

void CSVZorvikApp::_export_unity_test_package() {
    if (!replay.replay_df || replay.replay_df->num_rows() == 0) {
        // Built now and kept; the replay tab is not redrawn.
        ReplayBuildResult result = _build_replay_dataset();
        replay.replay_df = std::move(result.replay_df);
        replay.replay_meta = std::visit([](const auto& meta) { return meta.to_json(); }, result.meta);
    }
    if (!replay.replay_df || replay.replay_df->num_rows() == 0) {
        dialogs().information(this, tr("notice"), tr("replay_export_unity_no_data"));
        return;
    }
    const QString folder = dialogs().existing_directory(this, tr("replay_export_unity"));
    if (folder.isEmpty()) return;
    const UnityPackageOutcome outcome = write_unity_test_package(
        std::filesystem::path(folder.toStdString()), &*replay.replay_df,
        replay.replay_unity_source_df ? &*replay.replay_unity_source_df : nullptr, replay.replay_meta,
        UnityPackageContext{dataset.current_file, language.language_code, std::nullopt});
    const QString message = qs(unity_package_message(outcome));
    switch (outcome.status) {
        case UnityPackageStatus::exported:
            set_status([outcome] { return qs(unity_package_message(outcome)); });
            dialogs().information(this, tr("notice"), message);
            break;
        case UnityPackageStatus::write_failed:
            dialogs().error(this, tr("error"), message);
            break;
        default:
            dialogs().information(this, tr("notice"), message);
            break;
    }
}

void CSVZorvikApp::_open_browser_page(const std::filesystem::path& page) {
    const std::string uri = browser_page_uri(page);
    if (services.open_uri) {
        services.open_uri(uri);
        return;
    }
    QDesktopServices::openUrl(QUrl(qs(uri)));
}

}  // namespace zorvik
