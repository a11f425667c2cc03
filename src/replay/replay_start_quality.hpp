#pragma once
// Where the interesting part of a replay begins (sustained motion, sustained flight, the start a
// player should use), the band of heights of slow samples near the ground with the ground-offset
// refinement derived from it, and the counts of samples below the ground.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/numeric.hpp"
#include "core/table.hpp"

namespace zorvik {

namespace quality_flag {
inline constexpr std::string_view no_airborne_start = "no-airborne-start-detected";
inline constexpr std::string_view refinement_needed = "ground-offset-refinement-needed";
inline constexpr std::string_view too_few_ground_band = "too-few-ground-band-samples";
inline constexpr std::string_view no_low_speed_ground = "no-low-speed-ground-candidates";
inline constexpr std::string_view fast_negative_z = "fast-negative-z-detected";
inline constexpr std::string_view airborne_negative_z = "airborne-negative-z-detected";
}  // namespace quality_flag

// The start and quality record (`start_quality`). Times are seconds since the first valid row of
// the table, heights metres; every figure is rounded to 3 decimals.
struct StartQuality {
    double motionStartTimeS = 0.0;
    double motionLeadInStartTimeS = 0.0;            // motion start - 3 s, at least 0
    std::optional<double> airborneStartTimeS;       // sustained flight - 2 s, at least 0
    double recommendedStartTimeS = 0.0;             // airborne start when found, else the lead-in
    std::string recommendedStartKind = "motion";    // "airborne" or "motion"
    std::optional<double> firstGroundLikeTimeS;
    std::int64_t groundCandidateCount = 0;
    std::optional<double> groundMedianZM;
    std::optional<double> groundP10ZM;
    std::optional<double> groundP90ZM;
    double groundOffsetRefinementM = 0.0;           // ground median - target ground height
    bool applyGroundOffsetRefinement = false;
    std::int64_t fastNegativeCount = 0;
    std::optional<double> fastNegativeMinZM;
    std::int64_t airborneNegativeCount = 0;
    std::optional<double> airborneNegativeMinZM;
    std::optional<double> airborneNegativeFirstTimeS;
    std::vector<std::string> qualityFlags;

    bool has_flag(std::string_view flag) const;
    // The 18 keys in their order, missing values as null.
    nlohmann::ordered_json to_json() const;
    bool operator==(const StartQuality&) const = default;
};

// The first index at or after start_idx (clipped into the list) from which at least required_hits
// of the next `window` entries are true; none for an empty list or when there is no such index.
std::optional<std::size_t> _find_sustained_mask_start(const num::Mask& mask, std::int64_t start_idx = 0,
                                                      std::size_t required_hits = 4, std::size_t window = 6);

// Reads `time_s`, `x_m`, `y_m`, `z_m`, `speed_kmh` and `vario_ms` (absent columns as missing); a
// row is valid when its time and position are finite, a missing speed or climb rate counts as 0.
// Fewer than 3 valid rows give the defaults.
StartQuality _analyze_replay_start_and_quality(const Table& table, double target_ground_z = 0.2);

// The recommended start of the analysis with the default target ground height.
double _estimate_unity_suggested_start_time(const Table& table);

}  // namespace zorvik
