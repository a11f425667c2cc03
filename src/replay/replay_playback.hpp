#pragma once
// The replay playback clock without widgets: the time values of a replay, the speed choice, the
// row at a time and the position a tick reaches from the wall clock.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/table.hpp"

namespace zorvik {

inline constexpr int REPLAY_TICK_MS = 120;
inline constexpr std::string_view REPLAY_SPEED_CHOICES[] = {"0.25×", "0.5×", "1.0×", "2.0×", "4.0×", "8.0×"};
inline constexpr std::string_view REPLAY_DEFAULT_SPEED = "1.0×";
inline constexpr std::string_view REPLAY_ZOOM_LEVELS[] = {"13", "14", "15", "16", "17", "18"};

// The metadata's `time_values` when they count the replay's rows, else its `time_s` read as
// numbers; empty without a replay or a readable `time_s`.
std::vector<double> _get_replay_time_values(const Table* replay_df, const nlohmann::ordered_json& meta);

// The speed text without "×" and "x", read as a number (1.0 when unreadable), at least 0.05.
double _parse_replay_speed(std::string_view text);

// (number of time values <= target) - 1; -1 before the first value.
std::ptrdiff_t replay_index_at_or_before(std::span<const double> times, double target);

// Where a tick is: the play time anchor + wall seconds x speed clamped to the replay, its row and
// whether the end is reached (the last row then).
struct ReplayTickPosition {
    double play_time = 0.0;
    std::size_t index = 0;
    bool at_end = false;
};
ReplayTickPosition replay_tick_position(std::span<const double> times, std::size_t rows, double anchor,
                                        double wall_elapsed, double speed);

// "current / total" through the adaptive time text with the total as span; "00:00 / 00:00"
// without time values.
std::string replay_time_label_text(std::span<const double> times, std::ptrdiff_t index);

// Whether a map zoom choice is a zoom level (digits only); anything else is automatic.
bool is_map_zoom_level(std::string_view choice);

}  // namespace zorvik
