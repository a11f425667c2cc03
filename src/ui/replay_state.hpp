#pragma once
// The replay tab's state groups: the replay dataset, the playback clock and the tab's widgets,
// owned by ReplayTab (replay_tab.hpp) and shared with its view.

#include <optional>

#include <QPointer>

#include <nlohmann/json.hpp>

#include "core/table.hpp"
#include "replay/replay_records.hpp"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QSlider;
class QTimer;
class QWidget;

namespace zorvik {

// The replay dataset.
struct ReplayDatasetState {
    std::optional<Table> replay_df;
    nlohmann::ordered_json replay_meta = nlohmann::ordered_json::object();
    std::optional<Table> replay_unity_source_df;
    // Kept across datasets: a reset for a new dataset must carry it over.
    ReplayManualMapping replay_manual_mapping;
};

// Playback of the replay. The position is always the anchor plus the wall time since the last
// start times the speed; a new speed re-anchors the clock, so the speed holds since the anchor.
struct PlaybackState {
    int replay_current_index = 0;
    bool replay_is_playing = false;
    std::optional<int> replay_after_id;  // the pending tick's timer id
    double replay_play_time_s = 0.0;
    double replay_anchor_time_s = 0.0;
    std::optional<double> replay_wall_start_ts;  // monotonic seconds at the last start
    double replay_anchor_speed = 1.0;             // the speed factor in force since the anchor
    bool _ignore_replay_slider_callback = false;
    bool _replay_slider_drag_active = false;
    bool _replay_slider_resume_after_drag = false;
};

class ReplayMapWidget;

struct ReplayTabWidgets {
    QPointer<QWidget> tab;
    QPointer<QPushButton> replay_play_button;
    QPointer<QPushButton> replay_stop_button;
    QPointer<QLabel> replay_speed_label;
    QPointer<QComboBox> replay_speed_combo;
    QPointer<QLabel> replay_map_zoom_label;
    QPointer<QComboBox> replay_map_zoom_combo;  // item data: "auto" or the zoom level
    QPointer<QPushButton> replay_map_refresh_button;
    QPointer<QCheckBox> replay_trail_check;
    QPointer<QPushButton> replay_player_button;
    QPointer<QPushButton> replay_mapping_button;
    QPointer<QLabel> replay_progress_label;
    QPointer<QPushButton> replay_seek_start_button;
    QPointer<QPushButton> replay_seek_back_large_button;
    QPointer<QPushButton> replay_seek_back_small_button;
    QPointer<QLabel> replay_time_label;
    QPointer<QPushButton> replay_seek_forward_small_button;
    QPointer<QPushButton> replay_seek_forward_large_button;
    QPointer<QPushButton> replay_seek_end_button;
    QPointer<QSlider> replay_slider;
    QPointer<QGroupBox> replay_map_frame;  // also the replay frame
    QPointer<ReplayMapWidget> replay_map_canvas;
    QPointer<QTimer> replay_timer;  // the one-shot playback tick
};

}  // namespace zorvik
