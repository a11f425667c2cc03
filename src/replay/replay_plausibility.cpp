#include "replay/replay_plausibility.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace zorvik {

namespace {

using num::NaN;

// Rows of a long window that the local median looks at.
constexpr std::size_t MEDIAN_SAMPLES = 61;

// Values off their local median by more than `jump`; the median is taken over the values that
// passed the range test already.
std::size_t drop_jumps(std::span<const double> time_s, num::Series& values, double jump) {
    const num::Series median = local_median(time_s, values, plausibility::LOCAL_WINDOW_S);
    std::size_t dropped = 0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (std::isfinite(values[i]) && std::isfinite(median[i]) && std::fabs(values[i] - median[i]) > jump) {
            values[i] = NaN;
            ++dropped;
        }
    }
    return dropped;
}

std::size_t drop_outside(num::Series& values, double lo, double hi) {
    std::size_t dropped = 0;
    for (double& v : values) {
        if (std::isfinite(v) && (v < lo || v > hi)) {
            v = NaN;
            ++dropped;
        } else if (std::isinf(v)) {
            v = NaN;  // no count: infinite values are missing already
        }
    }
    return dropped;
}

}  // namespace

num::Series local_median(std::span<const double> time_s, std::span<const double> values, double window_s) {
    const std::size_t n = std::min(time_s.size(), values.size());
    num::Series out(n, NaN);
    const double half = window_s / 2.0;
    std::size_t lo = 0, hi = 0;  // window rows [lo, hi)
    std::vector<double> window;
    for (std::size_t i = 0; i < n; ++i) {
        if (!std::isfinite(time_s[i])) continue;
        while (lo < i && !(time_s[lo] >= time_s[i] - half)) ++lo;
        if (hi < i + 1) hi = i + 1;
        while (hi < n && time_s[hi] <= time_s[i] + half) ++hi;
        const std::size_t rows = hi - lo;
        window.clear();
        if (rows <= MEDIAN_SAMPLES) {
            for (std::size_t k = lo; k < hi; ++k)
                if (std::isfinite(values[k])) window.push_back(values[k]);
        } else {
            // Evenly spread at a fractional spacing, so no packet rhythm of the rows repeats in it.
            for (std::size_t j = 0; j < MEDIAN_SAMPLES; ++j) {
                const std::size_t k = lo + j * (rows - 1) / (MEDIAN_SAMPLES - 1);
                if (std::isfinite(values[k])) window.push_back(values[k]);
            }
        }
        if (std::isfinite(values[i])) window.push_back(values[i]);
        out[i] = num::median(window);
    }
    return out;
}

std::size_t drop_impossible_heights(std::span<const double> time_s, num::Series& metres) {
    const std::size_t out_of_range = drop_outside(metres, plausibility::MIN_HEIGHT_M, plausibility::MAX_HEIGHT_M);
    return out_of_range + drop_jumps(time_s, metres, plausibility::HEIGHT_JUMP_M);
}

std::size_t drop_impossible_speeds(std::span<const double> time_s, num::Series& kmh) {
    const std::size_t out_of_range = drop_outside(kmh, -plausibility::MAX_SPEED_KMH, plausibility::MAX_SPEED_KMH);
    return out_of_range + drop_jumps(time_s, kmh, plausibility::SPEED_JUMP_KMH);
}

std::size_t drop_impossible_climb_rates(num::Series& metres_per_s) {
    return drop_outside(metres_per_s, -plausibility::MAX_CLIMB_MS, plausibility::MAX_CLIMB_MS);
}

std::size_t drop_far_fixes(num::Series& lat_deg, num::Series& lon_deg) {
    const std::size_t n = std::min(lat_deg.size(), lon_deg.size());
    std::vector<double> lats, lons;
    for (std::size_t i = 0; i < n; ++i) {
        if (std::isfinite(lat_deg[i]) && std::isfinite(lon_deg[i])) {
            lats.push_back(lat_deg[i]);
            lons.push_back(lon_deg[i]);
        }
    }
    if (lats.size() < 3) return 0;
    const double lat0 = num::median(lats);
    const double lon0 = num::median(lons);
    constexpr double KM_PER_DEGREE = 111.32;
    const double lon_scale = std::cos(lat0 * 3.14159265358979323846 / 180.0);
    std::size_t dropped = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (!std::isfinite(lat_deg[i]) || !std::isfinite(lon_deg[i])) continue;
        double dlon = std::fabs(lon_deg[i] - lon0);
        if (dlon > 180.0) dlon = 360.0 - dlon;
        const double km = std::hypot((lat_deg[i] - lat0) * KM_PER_DEGREE, dlon * KM_PER_DEGREE * lon_scale);
        if (km > plausibility::FIX_OFF_TRACK_KM) {
            lat_deg[i] = lon_deg[i] = NaN;
            ++dropped;
        }
    }
    return dropped;
}

}  // namespace zorvik
