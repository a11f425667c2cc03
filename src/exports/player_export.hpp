#pragma once
// The export table: the full-rate replay table as the external 3D player receives it. It lies on a
// uniform grid from time 0 with nominally 8 rows per second (never fewer than 4,000 nor more than
// 24,000 rows), is smoothed, and its course, pitch, speed and vertical speed are worked out again
// from the smoothed track, so they never come from the sensors. They are slopes of the track over
// a span of seconds (a few updates of its slowest position), not differences of neighbouring grid
// rows: a GPS fix held between updates would make each update a spike.

#include <array>
#include <cstddef>
#include <string_view>

#include "core/table.hpp"
#include "replay/replay_records.hpp"

namespace zorvik {

// Columns of the export table in their order, all Float64. The manoeuvre detection reads them.
inline constexpr std::array<std::string_view, 17> EXPORT_TABLE_COLUMNS = {
    replay_cols::time_s,    replay_cols::x_m,      replay_cols::y_m,       replay_cols::z_m,
    replay_cols::altitude_m, replay_cols::lat_deg, replay_cols::lon_deg,   replay_cols::speed_kmh,
    replay_cols::vario_ms,  replay_cols::roll_deg, replay_cols::pitch_deg, replay_cols::motor_raw,
    replay_cols::rssi,      replay_cols::rssi2,    replay_cols::tql,       replay_cols::tql2,
    replay_cols::yaw_deg,
};

inline constexpr double EXPORT_GRID_RATE_HZ = 8.0;
inline constexpr std::size_t EXPORT_MIN_ROWS = 4000;
inline constexpr std::size_t EXPORT_MAX_ROWS = 24000;

// Rows of the grid for a track of `duration_s` seconds: duration x 8 + 1 clamped to
// 4,000..24,000, then cut to a whole number.
std::size_t export_grid_rows(double duration_s);

// A smoothing window in rows, reckoned at 8 rows per second whatever the true grid rate:
// seconds x 8 rounded half to even, kept within lo..hi, plus 1 when even.
std::size_t export_window_rows(double seconds, std::size_t lo, std::size_t hi);

// The export table of a source table. Rows without a finite `time_s`, `x_m`, `y_m` or `z_m` are
// left out, the rest sorted by time with the first of equal times kept. An empty source gives an
// empty table; one usable row comes back as it is (every source column, the missing export
// columns added as NaN, its time not moved). The source is left untouched.
Table _prepare_unity_export_dataframe(const Table& source);

// The window's form: the full-rate table `replay_unity_source_df` when set, else `replay_df`;
// neither gives an empty table.
Table _prepare_unity_export_dataframe(const Table* replay_df, const Table* replay_unity_source_df);

}  // namespace zorvik
