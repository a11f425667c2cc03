#include "replay/replay_plausibility.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

namespace zorvik {

namespace {

using num::NaN;

// Rows of a long window that the local median looks at.
constexpr std::size_t MEDIAN_SAMPLES = 255;

// A well-mixed 64-bit hash (splitmix64's finaliser).
std::uint64_t mix(std::uint64_t x) {
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

// The rows [lo, hi) within +-half of row i's time (times rising).
std::pair<std::size_t, std::size_t> window_of(std::span<const double> time_s, std::size_t i, double half) {
    const auto begin = time_s.begin();
    const auto lo = std::lower_bound(begin, begin + static_cast<std::ptrdiff_t>(i), time_s[i] - half);
    const auto hi = std::upper_bound(begin + static_cast<std::ptrdiff_t>(i), time_s.end(), time_s[i] + half);
    return {static_cast<std::size_t>(lo - begin), static_cast<std::size_t>(hi - begin)};
}

// The median of the finite values of rows [lo, hi) and of row i; long windows are sampled.
double window_median(std::span<const double> values, std::size_t lo, std::size_t hi, std::size_t i,
                     std::vector<double>& scratch) {
    const std::size_t rows = hi - lo;
    scratch.clear();
    if (rows <= MEDIAN_SAMPLES) {
        for (std::size_t k = lo; k < hi; ++k)
            if (std::isfinite(values[k])) scratch.push_back(values[k]);
    } else {
        // Rows picked by a hash of the row and the draw: any fixed spacing can line up with a
        // packet rhythm of the rows and see only the broken ones.
        for (std::uint64_t j = 0; j < MEDIAN_SAMPLES; ++j) {
            const std::uint64_t draw = mix(static_cast<std::uint64_t>(i) * MEDIAN_SAMPLES + j);
            const std::size_t k = lo + static_cast<std::size_t>(draw % rows);
            if (std::isfinite(values[k])) scratch.push_back(values[k]);
        }
    }
    if (std::isfinite(values[i])) scratch.push_back(values[i]);
    return num::median(scratch);
}

bool rising(std::span<const double> time_s) {
    for (std::size_t i = 1; i < time_s.size(); ++i)
        if (!(time_s[i] >= time_s[i - 1])) return false;
    return true;
}

// Values off their local median by more than `jump`. Only a window whose values span more than
// the jump can hold one, so the median is taken there alone (the spans come from sliding
// extremes); the median sees the values that passed the range test already.
std::size_t drop_jumps(std::span<const double> time_s, num::Series& values, double jump) {
    const std::size_t n = std::min(time_s.size(), values.size());
    if (n == 0 || !rising(time_s.first(n))) return 0;
    const double half = plausibility::LOCAL_WINDOW_S / 2.0;
    const num::Series original(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(n));
    std::deque<std::size_t> lows, highs;  // rows of the window's running minimum and maximum
    std::size_t lo = 0, hi = 0, dropped = 0;
    std::vector<double> scratch;
    for (std::size_t i = 0; i < n; ++i) {
        while (hi < n && time_s[hi] <= time_s[i] + half) {
            if (std::isfinite(original[hi])) {
                while (!lows.empty() && original[lows.back()] >= original[hi]) lows.pop_back();
                while (!highs.empty() && original[highs.back()] <= original[hi]) highs.pop_back();
                lows.push_back(hi);
                highs.push_back(hi);
            }
            ++hi;
        }
        while (lo < i && time_s[lo] < time_s[i] - half) ++lo;
        while (!lows.empty() && lows.front() < lo) lows.pop_front();
        while (!highs.empty() && highs.front() < lo) highs.pop_front();
        if (!std::isfinite(original[i]) || lows.empty() || original[highs.front()] - original[lows.front()] <= jump)
            continue;
        const auto [from, to] = window_of(time_s, i, half);
        const double median = window_median(original, from, to, i, scratch);
        if (std::isfinite(median) && std::fabs(original[i] - median) > jump) {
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
