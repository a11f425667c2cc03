#pragma once
// The window classes that the editions launch: the main window with the 2D replay map, and the
// class every edition names, whose replay tab plays the flight on that map.

#include <filesystem>
#include <optional>

#include <QString>

#include "exports/player_handover.hpp"
#include "ui/main_window.hpp"

namespace zorvik {

// The map operations of the replay tab; they draw on the tab's map widget when it exists.
class CSVZorvikMapApp : public CSVZorvikApp {
public:
    using CSVZorvikApp::CSVZorvikApp;

    // The map's tiles: the test's, else the launcher's tile server with its cache in the data folder.
    std::shared_ptr<OsmTileCache> _replay_map_tiles();
    // A new background for the current replay and the zoom choice (may fetch tiles on a worker).
    virtual void _prepare_replay_map_background(bool force = false);
    virtual void _render_replay_map_frame();
    virtual void _render_replay_map_placeholder(const QString& title, const QString& detail);
    // The map widget handles its own mouse pan and wheel zoom.
    virtual void _bind_replay_map_canvas_events() {}
};

// The class every edition names.
class CSVZorvikReplay2DOnlyApp : public CSVZorvikMapApp {
public:
    using CSVZorvikMapApp::CSVZorvikMapApp;

    // The base start-up, then the header's 3D view button goes: this class has no such view.
    void initialize() override;

    void _build_replay_tab() override;
    std::vector<double> _get_replay_time_values() const override;
    void _update_replay_time_label();
    // The time label as wide as its longest text for the current replay.
    void _fit_replay_time_label();
    void _sync_replay_slider() override;
    // Seeks keep the playing state unless told otherwise.
    void _seek_replay_to_index(int index, std::optional<bool> keep_play_state = std::nullopt);
    void _seek_replay_to_time(double seconds, std::optional<bool> keep_play_state = std::nullopt);
    void _replay_seek_relative_seconds(double seconds);
    void _replay_jump_to_start();
    void _replay_jump_to_end();
    void _on_replay_slider_press();
    void _on_replay_slider_release();
    virtual void _open_external_replay_player();
    void _on_replay_map_zoom_changed(bool force = false);
    void _apply_language() override;
    void _render_replay_placeholder(const QString& title, const QString& detail);
    void _render_replay_frame() override;
    void _refresh_replay_tab(bool preserve_index = false) override;
    void _on_replay_slider_changed(int value);

    // --- the external replay player: where it is and where its files go ------------------------
    // The packed build (a "_internal" folder beside the executable) or the source layout.
    ProgramLayout _replay_program_layout() const;
    std::filesystem::path _get_replay_player_dir() const;
    std::filesystem::path _get_replay_player_exe() const;
    // "replay_runtime" in the data folder, created with its parents on every call.
    std::filesystem::path _get_replay_runtime_dir() const;
    std::filesystem::path _get_replay_player_json() const;
    std::filesystem::path _get_replay_player_maneuvers_json() const;
    std::vector<std::filesystem::path> _get_replay_player_json_targets() const;
    std::filesystem::path _get_replay_player_manifest_json() const;
    // The test's starter, else the Qt one, made on first use.
    ProcessStarter& _replay_process_starter();
};

}  // namespace zorvik
