#pragma once
// The flight replay tab: the replay of the current dataset, the playback clock against the wall
// clock, the transport and seek commands, and one replay view (replay_view.hpp) that lays out the
// page and draws the shown row. It reads the dataset through the window's session and asks the
// window for the status line and guarded work through its host.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QString>
#include <QWidget>

#include <nlohmann/json.hpp>

#include "core/i18n.hpp"
#include "core/table.hpp"
#include "replay/replay_records.hpp"
#include "ui/replay_state.hpp"
#include "ui/replay_view.hpp"

namespace zorvik {

class OsmTileCache;
class ProcessStarter;
class TerrainHeightProvider;
class WindowSession;
struct LaunchContext;

// The outside services the replay uses. The pointers are the window's: the first use makes the
// real service unless a test set its own before.
struct ReplayServices {
    std::shared_ptr<TerrainHeightProvider>& terrain;
    std::shared_ptr<OsmTileCache>& map_tiles;
    std::shared_ptr<ProcessStarter>& process_starter;
    // Opens a file URI in the default browser; the desktop's when empty.
    const std::function<void(const std::string& uri)>& open_uri;
    const LaunchContext& launch;
};

// The window's side of the replay tab.
class ReplayHost {
public:
    // Runs user-triggered work; a std::exception becomes an error box.
    virtual void run_guarded(const std::function<void()>& work) = 0;
    // The status line: a fixed text, a text made again in each language, a key.
    virtual void set_status(const QString& text) = 0;
    virtual void set_status(std::function<QString()> text) = 0;
    virtual void set_status_key(std::string_view key, TrValues values = {}) = 0;

protected:
    ~ReplayHost() = default;
};

class ReplayTab : public QWidget {
public:
    ReplayTab(const WindowSession& session, ReplayHost& host, ReplayServices services, ReplayViewKind kind,
              QWidget* parent = nullptr);
    ~ReplayTab() override;

    // --- life cycle -----------------------------------------------------------------------------
    // Rebuilds the replay of the current dataset and its view; the shown row stays with
    // `preserve_index`.
    void on_dataset_changed(bool preserve_index = false);
    // Stopped, and the replay of the last dataset dropped (the manual mapping stays).
    void forget_replay();
    // The tab's texts in the window's language; `finish_language_pass` after the window's pass.
    void retranslate();
    void finish_language_pass();
    // Paused at the start; with `update_status` the view says why there is nothing to play.
    void stop(bool update_status = true);
    // The header's flight-view button.
    void open_view();
    // This tab as the notebook's current page.
    void show_page();

    // --- what the window and the views read -------------------------------------------------------
    ReplayView* view() const { return view_.get(); }
    ReplayViewKind view_kind() const;
    bool has_flight_view() const;
    const std::optional<Table>& replay_table() const { return replay_.replay_df; }
    const nlohmann::ordered_json& replay_meta() const { return replay_.replay_meta; }
    // The full-rate table of the last good build, for the player export.
    const std::optional<Table>& full_rate_table() const { return replay_.replay_unity_source_df; }
    // Kept across datasets; every build reads it.
    const ReplayManualMapping& manual_mapping() const { return replay_.replay_manual_mapping; }
    void set_manual_mapping(ReplayManualMapping mapping) { replay_.replay_manual_mapping = std::move(mapping); }
    int current_index() const { return playback_.replay_current_index; }
    bool is_playing() const { return playback_.replay_is_playing; }
    // Whether a tick is pending.
    bool tick_pending() const { return playback_.replay_after_id.has_value(); }
    double play_time() const { return playback_.replay_play_time_s; }
    double anchor_time() const { return playback_.replay_anchor_time_s; }
    // The replay's time values (metadata `time_values` or `time_s`).
    std::vector<double> time_values() const;

    // --- playback ---------------------------------------------------------------------------------
    void set_playing(bool playing);
    // Play or pause; play at the last row starts again at the first.
    void toggle();
    // One step of the playback clock (the timer's).
    void tick();
    void on_speed_changed();
    // Seeks keep the playing state unless told otherwise.
    void seek_to_index(int index, std::optional<bool> keep_play_state = std::nullopt);
    void seek_to_time(double seconds, std::optional<bool> keep_play_state = std::nullopt);
    void seek_relative_seconds(double seconds);
    void jump_to_start();
    void jump_to_end();
    // Plays this replay table as it is, at its first row, without a build or a view refresh.
    void use_replay(Table replay, nlohmann::ordered_json meta);
    // The monotonic clock of the playback in seconds; steady_clock unless set.
    void set_wall_clock(std::function<double()> clock);
    double wall_seconds() const;
    // The playing speed factor of the speed choice (1.0 without it).
    double speed() const;
    void update_play_button_text();

    // --- commands the views share -----------------------------------------------------------------
    // The replay of the current dataset (or the failure record) as the tab's replay; keeps the
    // full-rate table when the build succeeds.
    void rebuild_replay();
    // The modal manual column mapping; apply and reset rebuild the replay.
    void open_mapping_dialog();
    // The replay as a Unity test package in a folder the user chooses.
    void export_unity_package();
    // A written page, opened by its file URI in the default browser.
    void open_browser_page(const std::filesystem::path& page);

private:
    friend class ReplayView;

    ReplayBuildResult build_replay_dataset();

    const WindowSession& session_;
    ReplayHost& host_;
    ReplayServices services_;
    std::function<double()> clock_;
    ReplayDatasetState replay_;
    PlaybackState playback_;
    ReplayTabWidgets ui_;
    std::unique_ptr<ReplayView> view_;
};

}  // namespace zorvik
