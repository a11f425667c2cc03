/*
 * Works out where motion and flight begin in a replay table, how high the ground lies under its
 * slow rows, and how many rows lie below the ground. Times and distances are measured from the
 * first valid row. The sections build on each other: the flight search begins at the motion index,
 * and the last count begins at the flight start, so their order matters. Each section adds its
 * findings and flags to one result record.
 */
#include "replay/replay_start_quality.hpp"

#include <algorithm>
#include <cmath>

#include "core/pynum.hpp"
#include "replay/replay_records.hpp"

namespace zorvik {
namespace {

using num::NaN;
using num::Series;

bool finite(double v) { return std::isfinite(v); }

double round3(double v) { return py_round(v, 3); }

// An absent column becomes all NaN; if it is the time or a position column, no row is valid and
// the analysis returns its defaults.
Series column_or_nan(const Table& table, std::string_view name) {
    if (const auto index = table.find(name)) return num::read_numbers(table.column(*index));
    return Series(table.num_rows(), NaN);
}

// Comparisons with NaN are false, so a row with a missing speed would otherwise drop out of the
// slow rows used for the ground band. As 0 it counts as standing still.
Series missing_as_zero(Series values) {
    for (double& v : values)
        if (std::isnan(v)) v = 0.0;
    return values;
}

// Height differences count this much in the distance from the start: a climb alone is weak
// evidence that the model moves.
constexpr double HEIGHT_WEIGHT = 0.35;

// Rows that look like flight: (speed at least km/h, height at least m), plus a slower climb.
struct AirborneRule {
    double speed_kmh;
    double z_m;
    double vario_ms;  // NaN: no climb-rate test
};
// One matching rule is enough, and slower rows need more height. At 50 km/h a row passes at 16 m
// by the third rule, but at 10 m only when it climbs at 0.8 m/s or more, by the last one.
constexpr AirborneRule AIRBORNE_RULES[] = {
    {80.0, 5.0, NaN}, {60.0, 8.0, NaN}, {45.0, 15.0, NaN}, {35.0, 25.0, NaN}, {35.0, 6.0, 0.8},
};

}  // namespace

bool StartQuality::has_flag(std::string_view flag) const {
    return std::find(qualityFlags.begin(), qualityFlags.end(), flag) != qualityFlags.end();
}

nlohmann::ordered_json StartQuality::to_json() const {
    auto opt = [](const std::optional<double>& v) { return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(); };
    // The ordered object keeps insertion order, so the sequence of the assignments below is the
    // key order of the output.
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["motionStartTimeS"] = motionStartTimeS;
    j["motionLeadInStartTimeS"] = motionLeadInStartTimeS;
    j["airborneStartTimeS"] = opt(airborneStartTimeS);
    j["recommendedStartTimeS"] = recommendedStartTimeS;
    j["recommendedStartKind"] = recommendedStartKind;
    j["firstGroundLikeTimeS"] = opt(firstGroundLikeTimeS);
    j["groundCandidateCount"] = groundCandidateCount;
    j["groundMedianZM"] = opt(groundMedianZM);
    j["groundP10ZM"] = opt(groundP10ZM);
    j["groundP90ZM"] = opt(groundP90ZM);
    j["groundOffsetRefinementM"] = groundOffsetRefinementM;
    j["applyGroundOffsetRefinement"] = applyGroundOffsetRefinement;
    j["fastNegativeCount"] = fastNegativeCount;
    j["fastNegativeMinZM"] = opt(fastNegativeMinZM);
    j["airborneNegativeCount"] = airborneNegativeCount;
    j["airborneNegativeMinZM"] = opt(airborneNegativeMinZM);
    j["airborneNegativeFirstTimeS"] = opt(airborneNegativeFirstTimeS);
    j["qualityFlags"] = qualityFlags;
    return j;
}

std::optional<std::size_t> _find_sustained_mask_start(const num::Mask& mask, std::int64_t start_idx,
                                                      std::size_t required_hits, std::size_t window) {
    return num::find_sustained_start(mask, start_idx, required_hits, window);
}

StartQuality _analyze_replay_start_and_quality(const Table& table, double target_ground_z) {
    StartQuality out;
    if (table.num_rows() == 0) return out;

    const Series time = column_or_nan(table, replay_cols::time_s);
    const Series x = column_or_nan(table, replay_cols::x_m);
    const Series y = column_or_nan(table, replay_cols::y_m);
    const Series z = column_or_nan(table, replay_cols::z_m);
    const Series speed = missing_as_zero(column_or_nan(table, replay_cols::speed_kmh));
    const Series vario = missing_as_zero(column_or_nan(table, replay_cols::vario_ms));
    const std::size_t n = table.num_rows();

    num::Mask valid(n, false);
    std::size_t valid_count = 0;
    for (std::size_t i = 0; i < n; ++i) {
        valid[i] = finite(time[i]) && finite(x[i]) && finite(y[i]) && finite(z[i]);
        valid_count += valid[i] ? 1 : 0;
    }
    if (valid_count < 3) return out;

    // At least three rows are valid here, so the search finds one. This row is the origin for both
    // the times and the distances.
    const std::size_t i0 = static_cast<std::size_t>(std::find(valid.begin(), valid.end(), true) - valid.begin());
    const double base_time = time[i0];
    Series t(n, NaN);
    for (std::size_t i = 0; i < n; ++i) t[i] = time[i] - base_time;
    // The time of an index found by a sustained search. That row need not be valid; when it has
    // no time, the first valid row after it stands in.
    auto t_at = [&](std::size_t index) {
        // An invalid row can still have a usable time, for example when only its position is
        // missing.
        if (finite(t[index])) return t[index];
        for (std::size_t i = index; i < n; ++i)
            if (valid[i]) return t[i];
        return t[i0];
    };

    // --- motion
    num::Mask strong(n, false), soft(n, false);
    for (std::size_t i = 0; i < n; ++i) {
        if (!valid[i]) continue;
        // With the weight, a pure climb needs about 34 m to reach the strong distance of 12 m (12
        // / 0.35) and about 17 m to reach the soft one of 6 m.
        const double dz = HEIGHT_WEIGHT * (z[i] - z[i0]);
        const double d = std::sqrt((x[i] - x[i0]) * (x[i] - x[i0]) + (y[i] - y[i0]) * (y[i] - y[i0]) + dz * dz);
        strong[i] = speed[i] >= 8.0 || d >= 12.0;
        soft[i] = speed[i] >= 5.0 || d >= 6.0;
    }
    const auto start = static_cast<std::int64_t>(i0);
    // Without a sustained hit in either mask the first valid row stands, which gives a motion
    // start of 0. The soft mask is asked only when the strong one finds nothing, even if soft
    // motion began earlier.
    std::size_t motion_index = i0;
    if (const auto s = _find_sustained_mask_start(strong, start, 4, 6))
        motion_index = *s;
    else if (const auto w = _find_sustained_mask_start(soft, start, 3, 5))
        motion_index = *w;
    // Rows need not be in time order, so a later row can have a time before that of the first
    // valid row; such a negative time is raised to 0.
    const double motion_start = std::max(0.0, t_at(motion_index));
    const double lead_in = std::max(0.0, motion_start - 3.0);
    out.motionStartTimeS = round3(motion_start);
    out.motionLeadInStartTimeS = round3(lead_in);
    // Stands as the recommendation unless the flight search below replaces it.
    out.recommendedStartTimeS = round3(lead_in);

    // --- airborne
    num::Mask airborne_like(n, false);
    for (std::size_t i = 0; i < n; ++i) {
        if (!valid[i]) continue;
        for (const auto& rule : AIRBORNE_RULES) {
            // The NaN test has to come first, since a comparison with a NaN climb rate would fail
            // and disable the rules that have none.
            if (speed[i] >= rule.speed_kmh && z[i] >= rule.z_m && (std::isnan(rule.vario_ms) || vario[i] >= rule.vario_ms)) {
                airborne_like[i] = true;
                break;
            }
        }
    }
    std::optional<double> airborne_start;
    // Starting at the motion index keeps earlier rows that merely look like flight out of the
    // search. Three hits in seven rows are enough, and a flight found at 12.5 s gives a start of
    // 10.5 s. The unrounded start is kept for the comparison in the last section.
    if (const auto a = _find_sustained_mask_start(airborne_like, static_cast<std::int64_t>(motion_index), 3, 7)) {
        airborne_start = std::max(0.0, t_at(*a) - 2.0);
        out.airborneStartTimeS = round3(*airborne_start);
        out.recommendedStartTimeS = round3(*airborne_start);
        out.recommendedStartKind = "airborne";
    } else {
        out.qualityFlags.emplace_back(quality_flag::no_airborne_start);
    }

    // --- ground band: the heights of slow rows, without the high outliers
    auto slow_rows = [&](double max_speed_kmh) {
        std::vector<std::size_t> rows;
        for (std::size_t i = 0; i < n; ++i)
            if (valid[i] && speed[i] <= max_speed_kmh) rows.push_back(i);
        return rows;
    };
    std::vector<std::size_t> low = slow_rows(18.0);
    // Too few rows at walking or taxiing pace widen the limit to 28 km/h. The wider set contains
    // the first one, so no candidate is lost.
    if (low.size() < 8) low = slow_rows(28.0);
    if (low.size() < 8) {
        out.qualityFlags.emplace_back(quality_flag::no_low_speed_ground);
    } else {
        Series low_z;
        for (std::size_t i : low) low_z.push_back(z[i]);
        // The low quantile ignores slow rows high in the air as long as enough rows are on the
        // ground. With six rows at 0.2 m and four at 30 m the quantile is 0.2, the limit 2.2, and
        // the band holds just the six, which is the smallest size accepted below.
        const double limit = num::quantile(low_z, 0.35) + 2.0;
        Series band;
        std::optional<std::size_t> first_ground;
        for (std::size_t i : low) {
            if (z[i] > limit) continue;
            band.push_back(z[i]);
            // First in row order, which need not be the smallest time.
            if (!first_ground) first_ground = i;
        }
        if (band.size() < 6) {
            out.qualityFlags.emplace_back(quality_flag::too_few_ground_band);
        } else {
            const double median = num::median(band);
            out.groundCandidateCount = static_cast<std::int64_t>(band.size());
            out.groundMedianZM = round3(median);
            out.groundP10ZM = round3(num::quantile(band, 0.1));
            out.groundP90ZM = round3(num::quantile(band, 0.9));
            out.firstGroundLikeTimeS = round3(std::max(0.0, t[*first_ground]));
            const double refinement = median - target_ground_z;
            out.groundOffsetRefinementM = round3(refinement);
            // Offsets under 1 m are left alone and those over 25 m are not applied, though both
            // are still reported. A median of 3.2 m with a target of 0.2 m gives 3.0 and is
            // applied.
            if (std::fabs(refinement) >= 1.0 && std::fabs(refinement) <= 25.0) {
                out.applyGroundOffsetRefinement = true;
                out.qualityFlags.emplace_back(quality_flag::refinement_needed);
            }
        }
    }

    // --- fast flight deep below the ground
    std::optional<double> fast_min;
    // Looks at the whole table and needs no detected flight start, so it can flag a replay in
    // which the flight search failed.
    for (std::size_t i = 0; i < n; ++i) {
        if (!valid[i] || speed[i] < 60.0 || z[i] > -3.0) continue;
        ++out.fastNegativeCount;
        fast_min = fast_min ? std::min(*fast_min, z[i]) : z[i];
    }
    if (fast_min) {
        out.fastNegativeMinZM = round3(*fast_min);
        out.qualityFlags.emplace_back(quality_flag::fast_negative_z);
    }

    // --- any flight below the ground after take-off
    if (airborne_start) {
        std::optional<double> lowest, earliest;
        // Speed plays no part here, and the start lies up to 2 s before the sustained flight, so
        // rows just before it count too. The earliest time is taken by comparison because the rows
        // may be out of time order.
        for (std::size_t i = 0; i < n; ++i) {
            if (!valid[i] || t[i] < *airborne_start || z[i] > -1.0) continue;
            ++out.airborneNegativeCount;
            lowest = lowest ? std::min(*lowest, z[i]) : z[i];
            earliest = earliest ? std::min(*earliest, t[i]) : t[i];
        }
        if (lowest) {
            out.airborneNegativeMinZM = round3(*lowest);
            out.airborneNegativeFirstTimeS = round3(std::max(0.0, *earliest));
            out.qualityFlags.emplace_back(quality_flag::airborne_negative_z);
        }
    }
    return out;
}

// The target ground height enters only the ground refinement, so leaving it at its default does
// not affect this result. A table too small to analyse gives 0.
double _estimate_unity_suggested_start_time(const Table& table) {
    return _analyze_replay_start_and_quality(table).recommendedStartTimeS;
}

}  // namespace zorvik
