#pragma once
// The replay table put onto a uniform time grid: linear in time between the samples, then
// smoothed by a centred rolling mean for the position, height, speed, attitude and motor columns.
// The grid is coarse on purpose: at most 1,001 rows for a GPS track, 2,201 for a reckoned one.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/table.hpp"

namespace zorvik {

namespace replay_interp_mode {
inline constexpr std::string_view original = "original";                // not resampled
inline constexpr std::string_view gps = "linear_time_resample_smooth";   // GPS track
inline constexpr std::string_view integrated = "linear_time_resample";   // dead reckoning
}  // namespace replay_interp_mode

struct ReplayResample {
    Table table;
    std::string mode;             // one of replay_interp_mode
    double step_s = 0.0;          // grid step; 0 for "original"
    std::int64_t source_points = 0;
    std::int64_t interp_points = 0;
};

// Step max(1 s, span / 1000) and an 11-sample mean for "gps", else max(0.8 s, span / 2200) and a
// 3-sample mean; the grid runs from the first time while below last + step / 2 (at least the first
// and the last time). Every column but `time_s` is read as numbers and interpolated in time with
// the ends held; the column order stays. Yaw is unwrapped before and folded into [0, 360) after,
// so a heading across north averages near north.
//
// Comes back unresampled ("original") when there is nothing to spread: without `time_s` or rows
// (counts 0), with fewer than 2 valid times (the table unchanged, counts = rows), or when the
// valid, sorted and de-duplicated times do not rise (that table).
ReplayResample _interpolate_replay_dataframe(const Table& table, std::string_view source_key = "gps");

}  // namespace zorvik
