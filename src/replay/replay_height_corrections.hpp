#pragma once
// Height corrections of a replay table. The samples of a model on the ground can lie metres above
// or below the ground reference and fast passes can lie below it; the estimators below measure
// that and return a correction of one value per row, which the caller adds to (the ground bias:
// subtracts from) both `z_m` and `altitude_m`.
//
// The replay build uses the ground bias, the fast-negative residual and the global lift; the
// export stage runs the global lift, the airborne-negative lift, the final residual pass and the
// hard clamp in that order, after which no sample from 0.25 s before the start of motion on lies
// below the ground.
//
// Tables are read by the replay column names; an absent column counts as missing throughout and a
// missing speed as 0 km/h. Times are seconds since the first valid row. Figures are rounded to 3
// decimals, the heights of the final residual pass and of the clamp to 4 (half to even); window
// times are optional, and 0.0 is a time like any other.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/numeric.hpp"
#include "core/table.hpp"
#include "replay/replay_records.hpp"

namespace zorvik {

inline constexpr double DEFAULT_TARGET_GROUND_Z = 0.2;

// The result of every estimator.
struct HeightCorrectionEstimate {
    bool apply = false;
    // One value per row of the given table, in metres; only when the estimate applies. Rows
    // without a finite time hold 0.
    std::optional<num::Series> correctionSeries;
    // The estimator's figures under their camel-case keys, in its order, defaults filled in;
    // missing values are null.
    nlohmann::ordered_json figures = nlohmann::ordered_json::object();

    // A figure as a number; none for an absent key or null.
    std::optional<double> number(std::string_view key) const;
    // A whole-number figure; 0 for an absent key or null.
    std::int64_t count(std::string_view key) const;
    // True when the estimate applies with exactly `rows` values.
    bool applies_to(std::size_t rows) const;
};

// Adds `sign` x the series to `z_m` and `altitude_m` of the table (missing values of both become 0
// first; an absent column is added). The series must have one value per row.
void apply_height_correction(Table& table, std::span<const double> series, double sign = 1.0);

// A target ground height as the corrections use it: 0.2 m when absent, zero or not finite.
double effective_target_ground_z(std::optional<double> target);

// --- dataset stage ---------------------------------------------------------------------------

// Slowly varying ground bias from the floor heights of slow samples on the ground (near the
// lowest heights, and before take-off, after landing or standing still) in time bins; the caller
// subtracts it. Figures: anchorCount, binSizeS, biasMedianM, biasRangeM, maxAbsBiasM,
// anchorTimeMinS, anchorTimeMaxS.
HeightCorrectionEstimate _estimate_dynamic_ground_bias_correction(const Table& table,
                                                                 double target_ground_z = DEFAULT_TARGET_GROUND_Z);

// Lift for fast passes deep below the ground, per time bin, ramping to 0 outside them; the caller
// adds it. Figures: anchorCount, binSizeS, timeMinS, timeMaxS, maxCorrectionM, medianCorrectionM.
HeightCorrectionEstimate _estimate_fast_negative_residual_correction(const Table& table,
                                                                    double target_ground_z = DEFAULT_TARGET_GROUND_Z);

// --- both stages -----------------------------------------------------------------------------

// One lift for all fast passes below the ground, over a window around them with smooth ramps.
// Both stages use only its liftM and window and build a constant lift of their own. Figures:
// liftM, startTimeS, endTimeS, fastNegativeCount, fastNegativeQuantileZM.
HeightCorrectionEstimate _estimate_global_fast_negative_lift_fallback(const Table& table,
                                                                     double target_ground_z = DEFAULT_TARGET_GROUND_Z,
                                                                     std::optional<double> airborne_start_s = std::nullopt);

// The ramps of the global lift: 0 before a, 1 from b on, smooth in between; a step at b when a or
// b is not finite or b <= a.
num::Series _smoothstep(double a, double b, std::span<const double> times);

// --- export stage ----------------------------------------------------------------------------

// Lifts clusters of samples below the ground after take-off (gaps over 8 s split clusters); the
// caller adds it. Figures: liftM, startTimeS, endTimeS, airborneNegativeCount,
// airborneNegativeMinZM, airborneNegativeClusterCount.
HeightCorrectionEstimate _estimate_airborne_negative_lift_fallback(const Table& table, double target_ground_z,
                                                                  std::optional<double> airborne_start_s);

// Lifts what still lies below -0.001 m after take-off to the target height (gaps over 6 s split
// clusters); the caller adds it. Needs only time and height. Figures: liftM, startTimeS,
// endTimeS, segmentCount, negativeCountBefore, negativeCountAfter, minBeforeZM, minAfterZM.
HeightCorrectionEstimate _estimate_final_export_residual_negative_pass(const Table& table, double target_ground_z,
                                                                      std::optional<double> airborne_start_s);

struct HardClampSummary {
    bool applied = false;
    std::optional<double> clampFloorZM;
    std::int64_t negativeCountBefore = 0;
    std::int64_t negativeCountAfter = 0;
    std::optional<double> minBeforeZM;
    std::optional<double> minAfterZM;
    std::int64_t segmentCount = 0;
    std::optional<double> startTimeS;
    std::optional<double> endTimeS;
    std::optional<std::string> clampStartSource;  // "motionStartTimeS" or "airborneStartTimeS"

    nlohmann::ordered_json to_json() const;
    bool operator==(const HardClampSummary&) const = default;
};

struct HardClampResult {
    Table table;
    HardClampSummary summary;
};

// Every row with a finite time and height from max(0, clamp start - 0.25 s) on that lies below 0
// gets the height max(0.05, target), its altitude moving up by the same amount (missing altitudes
// become 0 on every row once anything is clamped). The clamp start is `clamp_start_s`, else the
// airborne start; without either nothing happens. Works on a copy, to which absent `time_s`,
// `z_m` and `altitude_m` columns are added as missing.
HardClampResult _apply_final_export_hard_clamp(const Table& table, double target_ground_z,
                                               std::optional<double> clamp_start_s,
                                               std::optional<double> airborne_start_s);

// The export-stage summary (`export_stage_lift`).
struct ExportStageLift {
    bool applied = false;
    double liftM = 0.0;  // sum of the global, airborne-negative and residual lifts
    std::optional<double> startTimeS;
    std::optional<double> endTimeS;
    std::int64_t fastNegativeCountBefore = 0;
    std::int64_t fastNegativeCountAfter = 0;
    std::optional<double> fastNegativeMinBefore;
    std::optional<double> fastNegativeMinAfter;

    // The figures of the last two passes; absent for an empty table.
    struct FinalPasses {
        bool finalResidualPassApplied = false;
        std::int64_t finalResidualPassSegmentCount = 0;
        std::int64_t finalResidualPassNegativeCountBefore = 0;
        std::int64_t finalResidualPassNegativeCountAfter = 0;
        std::optional<double> finalResidualPassMinBeforeZM;
        std::optional<double> finalResidualPassMinAfterZM;
        bool finalHardClampApplied = false;
        std::int64_t finalHardClampSegmentCount = 0;
        std::int64_t finalHardClampNegativeCountBefore = 0;
        std::int64_t finalHardClampNegativeCountAfter = 0;
        std::optional<double> finalHardClampMinBeforeZM;
        std::optional<double> finalHardClampMinAfterZM;
        std::optional<double> finalHardClampFloorZM;
        bool operator==(const FinalPasses&) const = default;
    };
    std::optional<FinalPasses> final_passes;

    // The 21 keys in their order (the first 8 without final_passes), missing values as null.
    nlohmann::ordered_json to_json() const;
    bool operator==(const ExportStageLift&) const = default;
};

struct ExportStageResult {
    Table table;
    ExportStageLift summary;
};

// The export-stage corrections on a copy of the export table (an empty table comes back with the
// default summary). The target ground height is `target_clearance_m` (0.2 m when absent, zero or
// not finite); the replay metadata overload reads `terrain_precomputed_target_clearance_m`, and
// no metadata counts as 0.2 m.
ExportStageResult _apply_export_stage_global_lift_fallback(const Table& export_table,
                                                           std::optional<double> target_clearance_m);
ExportStageResult _apply_export_stage_global_lift_fallback(const Table& export_table,
                                                           const ReplayMeta* replay_meta = nullptr);

}  // namespace zorvik
