#pragma once
// Samples no model aircraft can produce, found before the replay is built and then treated as
// missing: heights far outside what anything flies at or kilometres off their neighbours, speeds
// beyond 1,000 km/h or hundreds of km/h off the seconds around them, climb rates beyond 200 m/s,
// and fixes hundreds of kilometres off the rest of the track. Broken packets and misread sensor
// blocks give such values; left in, they draw the track and the height scale to them.

#include <cstddef>
#include <span>

#include "core/numeric.hpp"

namespace zorvik {

namespace plausibility {
inline constexpr double MIN_HEIGHT_M = -2000.0;
inline constexpr double MAX_HEIGHT_M = 12000.0;
inline constexpr double HEIGHT_JUMP_M = 1000.0;    // off the local median
inline constexpr double MAX_SPEED_KMH = 1000.0;
inline constexpr double SPEED_JUMP_KMH = 200.0;    // off the local median
inline constexpr double MAX_CLIMB_MS = 200.0;
inline constexpr double FIX_OFF_TRACK_KM = 200.0;  // off the median position of all fixes
inline constexpr double LOCAL_WINDOW_S = 5.0;      // centred window of the local median
}  // namespace plausibility

// Each sets the impossible values of `values` (one per time row, times rising) to NaN and
// returns how many it set. The local median is that of the finite values within +-2.5 s of a
// row; a long window is sampled at evenly spread rows, so the cost stays linear in the rows.
std::size_t drop_impossible_heights(std::span<const double> time_s, num::Series& metres);
std::size_t drop_impossible_speeds(std::span<const double> time_s, num::Series& kmh);
std::size_t drop_impossible_climb_rates(num::Series& metres_per_s);
// Both coordinates of a fix go together; returns the number of fixes dropped.
std::size_t drop_far_fixes(num::Series& lat_deg, num::Series& lon_deg);

}  // namespace zorvik
