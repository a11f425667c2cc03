#pragma once
// The 2D replay map: the map operations the map views share, the view every edition shows (the
// flight on the map, with seek buttons and the hand-over to the external player), and the window
// classes that name it.

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include <QString>

#include "exports/player_handover.hpp"
#include "ui/main_window.hpp"
#include "ui/replay_view.hpp"

namespace zorvik {

class OsmTileCache;
class ProcessStarter;

// The map operations of a replay view; they draw on the tab's map widget when it exists.
class MapReplayView : public ReplayView {
public:
    using ReplayView::ReplayView;

    // A new background for the current replay and the zoom choice (may fetch tiles on a worker).
    virtual void prepare_map_background(bool force = false);
    virtual void render_map_frame();
    virtual void render_map_placeholder(const QString& title, const QString& detail);
};

// The flight on the 2D map: transport, seek buttons, slider and time label over the map.
class Map2DReplayView : public MapReplayView {
public:
    using MapReplayView::MapReplayView;

    ReplayViewKind kind() const override { return ReplayViewKind::map2d; }
    // This display has no 3D view: the header's flight-view button goes.
    bool has_flight_view() const override { return false; }

    void build() override;
    void finish_language_pass() override;
    void refresh(bool preserve_index) override;
    void render_frame() override;
    void sync_slider() override;
    void update_time_label() override;

    // The time label as wide as its longest text for the current replay.
    void fit_time_label();
    void render_placeholder(const QString& title, const QString& detail);
    void on_slider_press();
    void on_slider_release();
    void on_slider_changed(int value);
    void on_map_zoom_changed(bool force = false);
    virtual void open_external_player();

    // --- the external replay player: where it is and where its files go ------------------------
    // The packed build (a "_internal" folder beside the executable) or the source layout.
    ProgramLayout program_layout() const;
    std::filesystem::path player_dir() const;
    std::filesystem::path player_exe() const;
    // "replay_runtime" in the data folder, created with its parents on every call.
    std::filesystem::path runtime_dir() const;
    std::filesystem::path player_json() const;
    std::filesystem::path player_maneuvers_json() const;
    std::vector<std::filesystem::path> player_json_targets() const;
    std::filesystem::path player_manifest_json() const;
    // The test's starter, else the Qt one, made on first use.
    ProcessStarter& process_starter() const;
};

// The main window with the map operations (an empty replay page by itself).
class CSVZorvikMapApp : public CSVZorvikApp {
public:
    using CSVZorvikApp::CSVZorvikApp;
};

// The class every edition names: the replay on the 2D map.
class CSVZorvikReplay2DOnlyApp : public CSVZorvikMapApp {
public:
    using CSVZorvikMapApp::CSVZorvikMapApp;

    ReplayViewKind _replay_view_kind() const override { return ReplayViewKind::map2d; }
};

}  // namespace zorvik
