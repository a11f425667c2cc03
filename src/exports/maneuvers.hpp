#pragma once
// Markers of aerobatic figures for the external player: a loop detector over the height, climb
// rate and speed of the export table, fixed reference markers for two known logs, and the file
// "flight_replay_maneuvers.json" that goes beside the replay file.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/table.hpp"

namespace zorvik {

inline constexpr std::string_view MANEUVER_FILE_NAME = "flight_replay_maneuvers.json";
inline constexpr std::string_view MANEUVER_SIDECAR_TYPE = "csv_zorvik_replay_maneuvers";
inline constexpr int MANEUVER_FILE_VERSION = 2;
inline constexpr std::string_view AUTO_LOOP_DETECTOR = "auto_loop_height_vario_speed_v3";

// One marker as written into the file; times, rotation and confidence already at 3 decimals.
struct ManeuverRecord {
    std::string id;
    std::string type;  // "loop", "vertical_arc", "roll_left", "roll_right"
    double start_time_s = 0.0;
    double end_time_s = 0.0;
    int rotations = 1;
    double rotation_deg = 360.0;
    double confidence = 0.0;
    std::string source;
    std::string label;
    std::optional<double> peak_time_s;  // only when the top of the figure is known

    bool operator==(const ManeuverRecord&) const = default;
};

// The keys in the file's order; `peakTimeS` only when known.
nlohmann::ordered_json maneuver_to_json(const ManeuverRecord& record);

// What is offered to the list before the adding rule decides on it.
struct ManeuverProposal {
    std::string id;
    std::string type;
    double start_s = 0.0;
    double end_s = 0.0;
    std::optional<double> peak_s;
    int rotations = 1;
    double rotation_deg = 360.0;
    double confidence = 0.0;
    std::string source = "manual_reference";
    std::string label;  // empty: the type is the label
    bool allow_overlap = false;
};

// The detector's two hooks into the list: offer a manoeuvre, and test a window against the time
// range of the export table.
using AddManeuverFn = std::function<void(const ManeuverProposal&)>;
using TimeRangeFn = std::function<bool(double start_s, double end_s)>;

// Two windows overlap when their common part exceeds 0 and reaches 35 % of the shorter one (each
// duration taken as at least 1 ms).
bool maneuver_windows_overlap(double a0, double a1, double s, double e);

// A smoothing window of the detector in rows: seconds / sample step rounded half to even, kept
// within 3..81, plus 1 when even.
std::size_t maneuver_window_rows(double seconds, double sample_step_s);

// A loop candidate, kept for tests and diagnostics.
struct LoopCandidate {
    double start_s = 0.0;
    double peak_s = 0.0;
    double end_s = 0.0;
    double confidence = 0.0;
    double score = 0.0;
    double gain = 0.0;  // the smaller of climb and descent, metres
    double entry_speed = 0.0;
    double top_speed = 0.0;
    double exit_speed = 0.0;
    double max_up_vario = 0.0;
    double min_down_vario = 0.0;
    double bottom_diff = 0.0;
};

// The loops the detector chooses (after merging, clustering and the 0.74 confidence cut), in
// start order. Missing columns, too few rows or no qualifying peak give none; a window must pass
// `time_ok` to become a candidate.
std::vector<LoopCandidate> detect_loop_candidates(const Table& export_df, const TimeRangeFn& time_ok);

// Offers each chosen loop through `add` as "AUTO-LOOP-001", ... Any failure inside ends the
// detection quietly; what was offered before stays offered.
void _detect_unity_loop_maneuvers(const Table& export_df, const AddManeuverFn& add,
                                  const TimeRangeFn& time_ok);

// The detected loops plus the reference markers of the two known logs (recognised by the file
// name of `current_file`, any case), ordered by start time, then id.
std::vector<ManeuverRecord> _build_unity_export_maneuvers(const Table& export_df,
                                                          std::string_view current_file);

struct ManeuverFileContext {
    std::string current_file;           // the window's current file; empty when none
    std::string language_code = "de";
    std::optional<DateTimeMicros> exported_at;  // local time of building; now when unset
};

// The file's object: `meta` and `maneuvers`, in this order.
nlohmann::ordered_json _build_unity_maneuver_sidecar_payload(const Table& export_df,
                                                             const ManeuverFileContext& context);

// Writes the payload as "flight_replay_maneuvers.json" into `folder` (UTF-8, two-space indent,
// temporary file then rename) and returns the file's path. Throws std::filesystem::filesystem_error.
std::filesystem::path write_maneuver_file(const std::filesystem::path& folder,
                                          const nlohmann::ordered_json& payload);

}  // namespace zorvik
