/*
 * Estimates and applies height corrections to a replay table, lifting flight recorded below the
 * ground and levelling a drifting ground height. Each estimator reads the table into Samples,
 * selects suspicious rows and returns figures plus, when the evidence suffices, one correction per
 * row, leaving the table as it was. apply_height_correction then moves z_m and altitude_m
 * together. The export stage chains four passes on its own copy, from a broad constant lift down
 * to a clamp, and repeats the start analysis between them, because changed heights can change the
 * detected start times. Estimator times are seconds since the first valid row.
 */
#include "replay/replay_height_corrections.hpp"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "core/pynum.hpp"
#include "replay/replay_start_quality.hpp"

namespace zorvik {
namespace {

using json = nlohmann::ordered_json;
using num::NaN;
using num::Series;

bool finite(double v) { return std::isfinite(v); }
double round3(double v) { return py_round(v, 3); }
double round4(double v) { return py_round(v, 4); }

// An absent value is written as null, so its key stays in the record.
json opt_json(const std::optional<double>& v) { return v ? json(*v) : json(); }

// A missing column reads as NaN on every row, so callers can index by row without asking whether
// the column exists.
Series column_or_nan(const Table& table, std::string_view name) {
    if (const auto index = table.find(name)) return num::read_numbers(table.column(*index));
    return Series(table.num_rows(), NaN);
}

// The columns the estimators read, with the validity of each row and the time since the first
// valid row.
struct Samples {
    // Row count of the table; the per-row series below have this length, so one row index fits
    // them all.
    std::size_t n = 0;
    Series z;
    Series speed;  // a missing speed counts as 0
    Series x, y;   // NaN where absent
    // Rows the estimators may draw evidence from; the other rows can still receive a correction.
    num::Mask valid;
    std::size_t valid_count = 0;
    Series t;                      // NaN where the time is not finite
    std::optional<double> last_t;  // largest t of the valid rows
};

// Valid rows have a finite time and height, and with `need_speed` a finite speed as well.
Samples read_samples(const Table& table, bool need_speed) {
    Samples s;
    s.n = table.num_rows();
    const Series time = column_or_nan(table, replay_cols::time_s);
    s.z = column_or_nan(table, replay_cols::z_m);
    s.speed = column_or_nan(table, replay_cols::speed_kmh);
    s.x = column_or_nan(table, replay_cols::x_m);
    s.y = column_or_nan(table, replay_cols::y_m);
    // This runs before the validity test, so a row without a speed stays valid and counts as
    // standing still; `need_speed` then rejects only infinite speeds.
    for (double& v : s.speed)
        if (std::isnan(v)) v = 0.0;
    s.valid.assign(s.n, false);
    std::optional<double> base;
    for (std::size_t i = 0; i < s.n; ++i) {
        s.valid[i] = finite(time[i]) && finite(s.z[i]) && (!need_speed || finite(s.speed[i]));
        if (!s.valid[i]) continue;
        ++s.valid_count;
        // The base is the first valid row in table order, not the smallest time, so a row stamped
        // earlier gets a negative t.
        if (!base) base = time[i];
    }
    s.t.assign(s.n, NaN);
    // Without a valid row there is no time origin: t stays NaN throughout and last_t stays empty.
    if (!base) return s;
    for (std::size_t i = 0; i < s.n; ++i) {
        // Invalid rows with a finite time get a t too, so a correction interpolated over time also
        // reaches rows whose height is missing.
        if (finite(time[i])) s.t[i] = time[i] - *base;
        if (s.valid[i]) s.last_t = s.last_t ? std::max(*s.last_t, s.t[i]) : s.t[i];
    }
    return s;
}

// The predicate sees valid rows only, so it can compare t and z without testing for NaN. The
// indices come back in table order, which need not be time order.
std::vector<std::size_t> rows_where(const Samples& s, auto&& pred) {
    std::vector<std::size_t> rows;
    for (std::size_t i = 0; i < s.n; ++i)
        if (s.valid[i] && pred(i)) rows.push_back(i);
    return rows;
}

// Rows with equal times keep their table order. The indices must have a finite t, because NaN has
// no place in this ordering; rows taken from rows_where meet that.
void sort_by_t(std::vector<std::size_t>& rows, const Series& t) {
    std::stable_sort(rows.begin(), rows.end(), [&](std::size_t a, std::size_t b) { return t[a] < t[b]; });
}

// Takes one value per listed row, in the order of the list, so two picks over the same rows stay
// aligned.
Series pick(const Series& values, const std::vector<std::size_t>& rows) {
    Series out;
    out.reserve(rows.size());
    for (std::size_t i : rows) out.push_back(values[i]);
    return out;
}

// Rows where the model is on the ground by more than its speed: near the lowest heights of the
// flight, and before take-off, after landing, or standing still. Slow flight (a wing at 15 km/h,
// a hovering multicopter) is no ground, so a correction taken from it would push the flight down.
num::Mask ground_rows(const Samples& s) {
    constexpr double NEAR_LOWEST_M = 5.0;    // above the 0.05 quantile of the heights
    constexpr double FLYING_KMH = 28.0;      // faster is flight, whatever the height
    constexpr double STILL_WINDOW_S = 4.0;   // centred
    constexpr double STILL_MOVE_M = 2.0;
    constexpr double STILL_HEIGHT_M = 1.0;
    num::Mask ground(s.n, false);
    Series heights;
    for (std::size_t i = 0; i < s.n; ++i)
        if (s.valid[i]) heights.push_back(s.z[i]);
    if (heights.empty()) return ground;
    // The 0.05 quantile stands in for the lowest height, so a few stray deep samples do not drag
    // the limit down. With a quantile of 0.3 m, rows up to 5.3 m count as near the lowest.
    const double near_lowest = num::quantile(heights, 0.05) + NEAR_LOWEST_M;
    std::optional<double> take_off, landing;
    for (std::size_t i = 0; i < s.n; ++i) {
        // A row high enough or fast enough is certainly in flight. The earliest and latest such
        // times bound the flight, and they are set together, so a known take_off implies a known
        // landing.
        if (!s.valid[i] || !(s.z[i] > near_lowest || s.speed[i] > FLYING_KMH)) continue;
        take_off = take_off ? std::min(*take_off, s.t[i]) : s.t[i];
        landing = landing ? std::max(*landing, s.t[i]) : s.t[i];
    }
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < s.n; ++i)
        if (s.valid[i]) order.push_back(i);
    // The window search below moves two indices forward only, which works because the rows are
    // visited in ascending time.
    sort_by_t(order, s.t);
    std::size_t lo = 0, hi = 0;
    for (std::size_t k = 0; k < order.size(); ++k) {
        const std::size_t i = order[k];
        if (s.z[i] > near_lowest) continue;
        // Outside the flight, or when no row looked like flight at all, a low height is enough.
        // Between take-off and landing the stillness test has to decide, since a slow low pass
        // looks the same by height alone.
        if (!take_off || s.t[i] < *take_off || s.t[i] > *landing) {
            ground[i] = true;
            continue;
        }
        // Still: within a few seconds the model neither moves nor changes its height.
        while (s.t[order[lo]] < s.t[i] - STILL_WINDOW_S / 2) ++lo;
        // Rows skipped by the branches above leave hi behind; row k belongs to its own window, so
        // the search can resume from there.
        if (hi < k) hi = k;
        while (hi + 1 < order.size() && s.t[order[hi + 1]] <= s.t[i] + STILL_WINDOW_S / 2) ++hi;
        double z_lo = s.z[i], z_hi = s.z[i], moved = 0.0;
        for (std::size_t m = lo; m <= hi; ++m) {
            const std::size_t j = order[m];
            z_lo = std::min(z_lo, s.z[j]);
            z_hi = std::max(z_hi, s.z[j]);
            // Distance is measured from the row under test, not between the two ends of the
            // window. A missing position gives NaN and is passed over, so without x and y the
            // height alone decides.
            const double d = std::hypot(s.x[j] - s.x[i], s.y[j] - s.y[i]);
            if (finite(d)) moved = std::max(moved, d);
        }
        ground[i] = z_hi - z_lo <= STILL_HEIGHT_M && moved <= STILL_MOVE_M;
    }
    return ground;
}

// The rows grouped into time bins with edges t_min, t_min + b, ... below t_max + b.
std::vector<std::vector<std::size_t>> time_bins(const std::vector<std::size_t>& sorted_rows, const Series& t,
                                                const Series& edges) {
    // Fewer than two edges enclose no bin, and the guard keeps the unsigned subtraction from
    // wrapping around.
    std::vector<std::vector<std::size_t>> bins(edges.size() > 1 ? edges.size() - 1 : 0);
    for (std::size_t i : sorted_rows)
        if (const auto b = num::bin_index(edges, t[i])) bins[*b].push_back(i);
    return bins;
}

// One support point of a correction over time: t in seconds since the first valid row, value in
// metres. The value is a bias to take off or a lift to add, depending on the estimator.
struct Anchor {
    double t;
    double value;
};

// Smoothing works on neighbours in time and interpolation needs ascending times, so this comes
// before both.
void sort_anchors(std::vector<Anchor>& anchors) {
    std::stable_sort(anchors.begin(), anchors.end(), [](const Anchor& a, const Anchor& b) { return a.t < b.t; });
}

// Sorted anchors with their values replaced by the centred rolling median of 3.
void smooth_anchor_values(std::vector<Anchor>& anchors) {
    // The median removes a lone outlier instead of spreading it: inner values 1, 9, 2 give 2 in
    // the middle, where a mean would give 4.
    Series values;
    for (const Anchor& a : anchors) values.push_back(a.value);
    const Series smoothed = num::rolling_median_centered(values, 3);
    for (std::size_t k = 0; k < anchors.size(); ++k) anchors[k].value = smoothed[k];
}

// The anchors interpolated at every row's t; rows without a time get 0, so a correction never
// turns a height into a missing value.
Series interpolate_anchors(const std::vector<Anchor>& anchors, const Series& t, std::optional<double> outside,
                           double lo, double hi) {
    Series xp, fp;
    for (const Anchor& a : anchors) {
        xp.push_back(a.t);
        fp.push_back(a.value);
    }
    // With `outside`, that value applies before the first and after the last anchor, which lets a
    // lift end outside its window.
    Series out = outside ? num::interp(t, xp, fp, *outside, *outside) : num::interp(t, xp, fp);
    for (double& v : out) v = finite(v) ? num::clip(v, lo, hi) : 0.0;
    return out;
}

// Returns NaN when nothing is finite. Callers that test `!(peak >= limit)` therefore treat an
// empty result as too small.
double max_of(const Series& values) { return num::max_finite(values).value_or(NaN); }

// The row-wise larger of the series and `lift` on the given rows.
void raise_to(Series& series, const std::vector<std::size_t>& rows, double lift) {
    // Taking the larger value instead of adding keeps overlapping windows from being lifted twice:
    // lifts of 0.7 and 0.4 on the same row give 0.7.
    for (std::size_t i : rows) series[i] = std::max(series[i], lift);
}

// The keys exist from the start, so an early return still yields a record of the same shape. Later
// assignments replace the values and keep the key order.
json dynamic_defaults() {
    json f = json::object();
    f["anchorCount"] = 0;
    f["binSizeS"] = nullptr;
    f["biasMedianM"] = 0.0;
    f["biasRangeM"] = 0.0;
    f["maxAbsBiasM"] = 0.0;
    f["anchorTimeMinS"] = nullptr;
    f["anchorTimeMaxS"] = nullptr;
    return f;
}

// As with the bias record, null marks a figure that was not determined, while counts and
// corrections start at 0.
json residual_defaults() {
    json f = json::object();
    f["anchorCount"] = 0;
    f["binSizeS"] = nullptr;
    f["timeMinS"] = nullptr;
    f["timeMaxS"] = nullptr;
    f["maxCorrectionM"] = 0.0;
    f["medianCorrectionM"] = 0.0;
    return f;
}

// Shared by the three lift estimators, which append their own keys after these.
json lift_window_defaults() {
    json f = json::object();
    f["liftM"] = 0.0;
    f["startTimeS"] = nullptr;
    f["endTimeS"] = nullptr;
    return f;
}

// Time-bin edges as both bin estimators build them; fewer than 3 edges leave no usable bins.
Series bin_edges(double t_min, double t_max, double b) { return num::arange(t_min, t_max + b, b); }

}  // namespace

// --- record ------------------------------------------------------------------------------------

std::optional<double> HeightCorrectionEstimate::number(std::string_view key) const {
    const auto it = figures.find(key);
    // A null figure counts as absent, so callers can tell an undetermined time from a time of 0.
    if (it == figures.end() || !it->is_number()) return std::nullopt;
    return it->get<double>();
}

std::int64_t HeightCorrectionEstimate::count(std::string_view key) const {
    const auto it = figures.find(key);
    // Missing and null both become 0 here, which suits counts but hides the difference between not
    // counted and none found.
    if (it == figures.end() || !it->is_number()) return 0;
    return it->get<std::int64_t>();
}

// The length check matters because the series is matched to the table by row number alone; an
// estimate made from a table of another length must not be applied.
bool HeightCorrectionEstimate::applies_to(std::size_t rows) const {
    return apply && correctionSeries && correctionSeries->size() == rows;
}

// Shifts relative height and altitude by the same amount, so their difference survives wherever
// both were present. A sign of -1 takes a bias off, +1 adds a lift.
void apply_height_correction(Table& table, std::span<const double> series, double sign) {
    const std::size_t n = table.num_rows();
    for (const std::string_view name : {replay_cols::z_m, replay_cols::altitude_m}) {
        Series values = column_or_nan(table, name);
        for (std::size_t i = 0; i < n; ++i) {
            // A missing height becomes 0 before the shift, on rows with a zero correction too: NaN
            // with a correction of 1.5 ends as 1.5. Call this only when there is something to
            // apply, or gaps are filled for nothing.
            if (std::isnan(values[i])) values[i] = 0.0;
            // Rows beyond the end of a shorter series keep their height.
            if (i < series.size()) values[i] += sign * series[i];
        }
        table.set(std::string(name), Column::floats(std::move(values)));
    }
}

double effective_target_ground_z(std::optional<double> target) {
    // Zero means not set here, just like none or a non-finite value. A negative target passes
    // through unchanged.
    if (!target || !finite(*target) || *target == 0.0) return DEFAULT_TARGET_GROUND_Z;
    return *target;
}

// --- dynamic ground bias -----------------------------------------------------------------------

HeightCorrectionEstimate _estimate_dynamic_ground_bias_correction(const Table& table, double target_ground_z) {
    // Follows the height of the ground rows over time: one bias per time bin, smoothed and
    // interpolated to each row. The series is the excess over the target, so it has to be
    // subtracted, unlike the lifts of the other estimators.
    HeightCorrectionEstimate est;
    est.figures = dynamic_defaults();
    const Samples s = read_samples(table, true);
    if (s.valid_count < 24) return est;

    const num::Mask ground = ground_rows(s);
    std::vector<std::size_t> rows = rows_where(s, [&](std::size_t i) { return ground[i] && s.speed[i] <= 18.0; });
    // Slow rows are the better evidence. Only when they are too few does the limit rise to 28
    // km/h, the speed above which ground_rows sees flight.
    if (rows.size() < 24) rows = rows_where(s, [&](std::size_t i) { return ground[i] && s.speed[i] <= 28.0; });
    if (rows.size() < 24) return est;
    sort_by_t(rows, s.t);

    const double t_min = s.t[rows.front()];
    const double t_max = s.t[rows.back()];
    if (t_max - t_min < 60.0) return est;
    // About 18 bins over the covered span, within limits: 600 s gives bins of 33.3 s, spans below
    // 360 s use 20 s and spans above 810 s use 45 s.
    const double b = num::clip((t_max - t_min) / 18.0, 20.0, 45.0);
    const Series edges = bin_edges(t_min, t_max, b);
    if (edges.size() < 3) return est;

    std::vector<Anchor> anchors;
    for (const auto& bin : time_bins(rows, s.t, edges)) {
        // A bin with so few rows gives no dependable ground level; the interpolation bridges it.
        if (bin.size() < 6) continue;
        const Series heights = pick(s.z, bin);
        // Rows well above the lower part of the bin are left out. For heights 3.1, 3.2, 3.2, 3.3,
        // 3.4 and 9.0 the 0.4 quantile is 3.2, the limit 4.7, and 9.0 drops out; the median 3.2
        // with a target of 0.2 gives a bias of 3.0.
        const double q40 = num::quantile(heights, 0.4);
        Series floor;
        for (double h : heights)
            if (h <= q40 + 1.5) floor.push_back(h);
        if (floor.size() < 4) {
            // A spread-out bin: fall back to its lower half.
            const double median = num::median(heights);
            floor.clear();
            for (double h : heights)
                if (h <= median) floor.push_back(h);
        }
        // The lower half can still be too small: six different heights leave three rows and the
        // bin is dropped, while seven leave four and it counts.
        if (floor.size() < 4) continue;
        const double time = num::median(pick(s.t, bin));
        // Positive when the recorded ground lies above the target, negative when it lies below.
        const double bias = num::median(floor) - target_ground_z;
        if (finite(time) && finite(bias)) anchors.push_back({time, bias});
    }
    // Three anchors are enough to report figures; applying a correction takes four.
    if (anchors.size() < 3) return est;
    sort_anchors(anchors);
    smooth_anchor_values(anchors);

    Series biases;
    double max_abs = 0.0;
    for (const Anchor& a : anchors) {
        biases.push_back(a.value);
        max_abs = std::max(max_abs, std::fabs(a.value));
    }
    // Range and largest bias come from the smoothed anchors, so one odd bin between two ordinary
    // ones cannot trigger the correction.
    const double range = max_of(biases) - *num::min_finite(biases);
    // The figures are filled in before the decision, so the record shows the measured bias even
    // when no correction follows.
    est.figures["anchorCount"] = static_cast<std::int64_t>(anchors.size());
    est.figures["binSizeS"] = round3(b);
    est.figures["biasMedianM"] = round3(num::median(biases));
    est.figures["biasRangeM"] = round3(range);
    est.figures["maxAbsBiasM"] = round3(max_abs);
    est.figures["anchorTimeMinS"] = round3(anchors.front().t);
    est.figures["anchorTimeMaxS"] = round3(anchors.back().t);

    // A flat bias is the ground offset's business; only a clearly drifting one is corrected here.
    if (anchors.size() >= 4 && (range >= 3.0 || max_abs >= 4.0)) {
        est.apply = true;
        // Limited to 25 m either way, so a badly wrong anchor cannot move the track without bound.
        est.correctionSeries = interpolate_anchors(anchors, s.t, std::nullopt, -25.0, 25.0);
    }
    return est;
}

// --- fast-negative residual --------------------------------------------------------------------

HeightCorrectionEstimate _estimate_fast_negative_residual_correction(const Table& table, double target_ground_z) {
    // Nothing flies below the ground at 60 km/h, so fast rows at -2.5 m or lower reveal a height
    // error. Each time bin of such rows yields its own lift, which lets the correction vary along
    // the flight; the series is to be added.
    HeightCorrectionEstimate est;
    est.figures = residual_defaults();
    const Samples s = read_samples(table, true);
    if (s.valid_count < 24) return est;

    std::vector<std::size_t> rows =
        rows_where(s, [&](std::size_t i) { return s.speed[i] >= 60.0 && s.z[i] <= -2.5; });
    if (rows.size() < 24) return est;
    sort_by_t(rows, s.t);

    const double t_min = s.t[rows.front()];
    const double t_max = s.t[rows.back()];
    if (t_max - t_min < 8.0) return est;
    // About ten bins over the span, each 8 to 35 s long: a span of 120 s gives bins of 12 s.
    const double b = num::clip((t_max - t_min) / 10.0, 8.0, 35.0);
    const Series edges = bin_edges(t_min, t_max, b);
    // A span of 8 s gives only the edges t_min and t_min + 8, a single bin, and ends here; a
    // slightly longer one adds a second bin.
    if (edges.size() < 3) return est;

    // The correction ramps in from 0 before the first pass and back to 0 after the last.
    const double margin = std::max(4.0, b / 2.0);
    // The leading zero anchor does not lie before time 0, so a dip right at the start of the log
    // gets a shorter ramp.
    std::vector<Anchor> anchors{{std::max(0.0, t_min - margin), 0.0}};
    for (const auto& bin : time_bins(rows, s.t, edges)) {
        if (bin.size() < 4) continue;
        const Series heights = pick(s.z, bin);
        const double q70 = num::quantile(heights, 0.7);
        const double lowest = *num::min_finite(heights);
        // The larger need wins: bring the 0.7 quantile up to the target, or leave the lowest row
        // no deeper than -0.8 m. With a quantile of -3, a lowest of -5 and a target of 0.2 these
        // are 3.2 and 4.2, so 4.2 is used. The cap of 8 m can leave deep rows below the ground.
        const double correction = std::min(std::max({0.0, target_ground_z - q70, -lowest - 0.8}), 8.0);
        if (correction < 0.75) continue;
        anchors.push_back({num::median(pick(s.t, bin)), correction});
    }
    anchors.push_back({t_max + margin, 0.0});
    // Two real anchors are needed besides the two zeros. The smoothing would wipe out a single
    // one, since the middle of 0, 4, 0 becomes 0, while in 0, 4, 5, 0 both inner values become 4.
    if (anchors.size() < 4) return est;
    sort_anchors(anchors);
    smooth_anchor_values(anchors);

    Series corrections;
    for (const Anchor& a : anchors) corrections.push_back(a.value);
    const double max_correction = max_of(corrections);
    // The two zero anchors at the ends are not counted as evidence.
    const auto anchor_count = static_cast<std::int64_t>(anchors.size()) - 2;
    est.figures["anchorCount"] = anchor_count;
    est.figures["binSizeS"] = round3(b);
    est.figures["timeMinS"] = round3(anchors.front().t);
    est.figures["timeMaxS"] = round3(anchors.back().t);
    est.figures["maxCorrectionM"] = round3(max_correction);
    // This median does include the two end anchors, so it can lie below the median of the binned
    // lifts.
    est.figures["medianCorrectionM"] = round3(num::median(corrections));

    if (anchor_count >= 2 && max_correction >= 0.75) {
        est.apply = true;
        // Zero outside the anchors, so rows away from the fast dips keep their height.
        est.correctionSeries = interpolate_anchors(anchors, s.t, 0.0, 0.0, 8.0);
    }
    return est;
}

// --- global lift -------------------------------------------------------------------------------

num::Series _smoothstep(double a, double b, std::span<const double> times) { return num::smoothstep(a, b, times); }

HeightCorrectionEstimate _estimate_global_fast_negative_lift_fallback(const Table& table, double target_ground_z,
                                                                     std::optional<double> airborne_start_s) {
    // Where the residual estimator follows the dips bin by bin, this one needs just 12 fast rows
    // and uses a single lift, eased in before the dips and out after them. The whole flight keeps
    // its shape apart from the ramps.
    HeightCorrectionEstimate est;
    est.figures = lift_window_defaults();
    est.figures["fastNegativeCount"] = 0;
    est.figures["fastNegativeQuantileZM"] = nullptr;
    const Samples s = read_samples(table, true);
    if (s.valid_count < 24) return est;
    const double last_time = *s.last_t;

    const std::vector<std::size_t> fast =
        rows_where(s, [&](std::size_t i) { return s.speed[i] >= 60.0 && s.z[i] <= -2.5; });
    est.figures["fastNegativeCount"] = static_cast<std::int64_t>(fast.size());
    if (fast.size() < 12) return est;

    const Series heights = pick(s.z, fast);
    const double q80 = num::quantile(heights, 0.8);
    est.figures["fastNegativeQuantileZM"] = round3(q80);
    // The larger of two needs, as in the residual estimator, but the lowest row may stay at most
    // 0.25 m below zero. A 0.8 quantile of -3.2, a lowest of -5 and a target of 0.2 give 3.4 and
    // 4.75, so the lift is 4.75, within the limit of 6.
    const double lift = num::clip(std::max(target_ground_z - q80, -*num::min_finite(heights) - 0.25), 0.0, 6.0);
    if (lift < 0.75) return est;

    const Series fast_t = pick(s.t, fast);
    const double fast_start = *num::min_finite(fast_t);
    const double fast_end = *num::max_finite(fast_t);
    // The lift should last as long as the model flies briskly, not just through the dips, or it
    // would sink again in mid-flight.
    const std::vector<std::size_t> high = rows_where(s, [&](std::size_t i) { return s.speed[i] >= 45.0; });
    const double last_high_speed = num::max_finite(pick(s.t, high)).value_or(fast_end);
    double start = (airborne_start_s && finite(*airborne_start_s)) ? std::max(0.0, *airborne_start_s - 2.0)
                                                                   : std::max(0.0, fast_start - 6.0);
    // Even when the detected take-off lies later, the window opens at least 2 s before the first
    // dip, or at time 0.
    start = std::min(start, std::max(0.0, fast_start - 2.0));
    const double end = std::min(last_time, std::max(fast_end + 10.0, last_high_speed + 8.0));
    if (end - start < 8.0) return est;

    // Example: airborne from 20 s, dips from 100 to 160 s, last brisk row at 200 s, log end at 300
    // s. The window is 18 to 208 s, the lift rises from 14 to 22 s, holds until 208 s and fades
    // out by 216 s.
    const double ramp_in_start = std::max(0.0, start - 4.0);
    const double plateau_start = start + 4.0;
    const double plateau_end = std::max(plateau_start + 1.0, end);
    const double ramp_out_end = std::min(last_time, plateau_end + 8.0);
    const Series up = _smoothstep(ramp_in_start, plateau_start, s.t);
    const Series down_step = _smoothstep(plateau_end, ramp_out_end, s.t);
    Series series(s.n, 0.0);
    for (std::size_t i = 0; i < s.n; ++i) {
        if (!finite(s.t[i])) continue;
        // When the log ends with the plateau, the fade-out has no width and its step is not used;
        // the lift then holds up to the last valid time.
        const double down = ramp_out_end > plateau_end ? 1.0 - down_step[i] : (s.t[i] <= plateau_end ? 1.0 : 0.0);
        // The smaller of the rising and the falling curve forms the plateau with its two ramps.
        series[i] = num::clip(std::min(up[i], down), 0.0, 1.0) * lift;
    }
    const double peak = max_of(series);
    if (!(peak >= 0.75)) return est;

    // The reported lift is the highest value a row really received, and the window includes the
    // ramps. The first pass of the export stage works from these three figures, not from the
    // series.
    est.figures["liftM"] = round3(peak);
    est.figures["startTimeS"] = round3(ramp_in_start);
    est.figures["endTimeS"] = round3(ramp_out_end);
    est.apply = true;
    est.correctionSeries = num::clip(series, 0.0, 6.0);
    return est;
}

// --- airborne negative lift --------------------------------------------------------------------

HeightCorrectionEstimate _estimate_airborne_negative_lift_fallback(const Table& table, double target_ground_z,
                                                                  std::optional<double> airborne_start_s) {
    // Handles shallower dips after take-off whatever the speed. Each cluster of low rows gets its
    // own constant lift without ramps, held while the model keeps moving.
    HeightCorrectionEstimate est;
    est.figures = lift_window_defaults();
    est.figures["airborneNegativeCount"] = 0;
    est.figures["airborneNegativeMinZM"] = nullptr;
    est.figures["airborneNegativeClusterCount"] = 0;
    // Without a take-off time, low rows on the ground could not be told from low flight, so
    // nothing is estimated.
    if (!airborne_start_s || table.num_rows() == 0) return est;
    const Samples s = read_samples(table, true);
    if (s.valid_count < 12 || !finite(*airborne_start_s)) return est;
    const double airborne = *airborne_start_s;

    // The limit lies 0.18 m below the target but not above -0.02: a target of 0.05 gives -0.13, a
    // target of 0.2 gives -0.02.
    const double threshold = std::min(-0.02, target_ground_z - 0.18);
    const std::vector<std::size_t> negative =
        rows_where(s, [&](std::size_t i) { return s.t[i] >= airborne && s.z[i] <= threshold; });
    est.figures["airborneNegativeCount"] = static_cast<std::int64_t>(negative.size());
    if (negative.empty()) return est;
    est.figures["airborneNegativeMinZM"] = round3(*num::min_finite(pick(s.z, negative)));

    const Series negative_t = pick(s.t, negative);
    const double last_valid_t = *s.last_t;
    Series series(s.n, 0.0);
    std::int64_t clusters = 0;
    std::optional<double> window_start, window_end;
    for (const num::IndexRange& c : num::split_at_gaps(negative_t, 8.0)) {
        const std::span<const double> ct(negative_t.data() + c.begin, c.end - c.begin);
        // The window opens 4 s before the dip, so the step up comes before the low rows and not in
        // the middle of them.
        const double seg_start = std::max(0.0, *num::min_finite(ct) - 4.0);
        double seg_end = *num::max_finite(ct) + 8.0;
        // Keep the lift on while the model still moves after the dip.
        const double reach = std::min(last_valid_t, seg_end + 20.0);
        const std::vector<std::size_t> moving = rows_where(
            s, [&](std::size_t i) { return s.t[i] >= seg_start && s.t[i] <= reach && s.speed[i] >= 8.0; });
        // Example: a dip from 50 to 52 s gives a window of 46 to 60 s and a search up to 80 s. If
        // the last row at 8 km/h or more is at 75 s, the window ends at 77 s.
        if (const auto latest = num::max_finite(pick(s.t, moving))) seg_end = std::max(seg_end, *latest + 2.0);

        const std::vector<std::size_t> segment =
            rows_where(s, [&](std::size_t i) { return s.t[i] >= seg_start && s.t[i] <= seg_end; });
        Series low;
        for (std::size_t i : segment)
            if (s.z[i] <= threshold) low.push_back(s.z[i]);
        if (low.empty()) continue;
        const double q85 = num::quantile(low, 0.85);
        // Short of the cap, the lowest row ends at the target or at 0.2 m, whichever is higher.
        // With a target of 0.05, a lowest of -0.5 gets a lift of 0.7, while -7 gets the full 6 and
        // stays at -1.
        const double lift = num::clip(
            std::max(target_ground_z - q85, -*num::min_finite(low) + std::max(0.2, target_ground_z)), 0.0, 6.0);
        if (lift < 0.05) continue;
        // The whole window moves, not just its low rows, so the track keeps its shape inside it.
        raise_to(series, segment, lift);
        ++clusters;
        window_start = window_start ? std::min(*window_start, seg_start) : seg_start;
        window_end = window_end ? std::max(*window_end, seg_end) : seg_end;
    }
    const double peak = max_of(series);
    if (clusters == 0 || !(peak >= 0.05)) return est;

    est.figures["liftM"] = round3(peak);
    est.figures["startTimeS"] = round3(*window_start);
    est.figures["endTimeS"] = round3(*window_end);
    est.figures["airborneNegativeClusterCount"] = clusters;
    est.apply = true;
    est.correctionSeries = std::move(series);
    return est;
}

// --- final residual pass -----------------------------------------------------------------------

HeightCorrectionEstimate _estimate_final_export_residual_negative_pass(const Table& table, double target_ground_z,
                                                                      std::optional<double> airborne_start_s) {
    // A millimetre of tolerance, so rounding noise around zero does not count as flight below the
    // ground.
    constexpr double BELOW = -0.001;  // what counts as below the ground here
    HeightCorrectionEstimate est;
    est.figures = lift_window_defaults();
    est.figures["segmentCount"] = 0;
    est.figures["negativeCountBefore"] = 0;
    est.figures["negativeCountAfter"] = 0;
    est.figures["minBeforeZM"] = nullptr;
    est.figures["minAfterZM"] = nullptr;
    if (!airborne_start_s || table.num_rows() == 0) return est;
    // Speed plays no part in this pass, so a row with an unusable speed still counts.
    const Samples s = read_samples(table, false);
    if (s.valid_count < 2 || !finite(*airborne_start_s)) return est;
    const double airborne = *airborne_start_s;

    const std::vector<std::size_t> negative =
        rows_where(s, [&](std::size_t i) { return s.t[i] >= airborne && s.z[i] < BELOW; });
    est.figures["negativeCountBefore"] = static_cast<std::int64_t>(negative.size());
    if (negative.empty()) return est;
    est.figures["minBeforeZM"] = round4(*num::min_finite(pick(s.z, negative)));

    const Series negative_t = pick(s.t, negative);
    const double last_t = *s.last_t;
    Series series(s.n, 0.0);
    std::int64_t segments = 0;
    std::optional<double> window_start, window_end;
    for (const num::IndexRange& c : num::split_at_gaps(negative_t, 6.0)) {
        const std::span<const double> ct(negative_t.data() + c.begin, c.end - c.begin);
        // Unlike in the airborne estimator, the window does not reach back before take-off, so the
        // rows on the ground keep their height.
        const double seg_start = std::max(airborne, *num::min_finite(ct) - 2.0);
        const double seg_end = std::min(last_t, *num::max_finite(ct) + 4.0);
        const std::vector<std::size_t> segment =
            rows_where(s, [&](std::size_t i) { return s.t[i] >= seg_start && s.t[i] <= seg_end; });
        const auto lowest = num::min_finite(pick(s.z, segment));
        if (!lowest || *lowest >= BELOW) continue;
        // Brings the lowest row exactly to the target unless the cap steps in: -0.03 with a target
        // of 0.05 gives 0.08.
        const double lift = num::clip(target_ground_z - *lowest, 0.0, 8.0);
        if (lift < 0.01) continue;
        raise_to(series, segment, lift);
        ++segments;
        window_start = window_start ? std::min(*window_start, seg_start) : seg_start;
        window_end = window_end ? std::max(*window_end, seg_end) : seg_end;
    }
    const double peak = max_of(series);
    if (segments == 0 || !(peak >= 0.01)) return est;

    // The table is not changed here, so the result is worked out by adding the series to the
    // heights. The lowest remaining value covers just the rows still below the ground and stays
    // null when there are none.
    std::int64_t after = 0;
    std::optional<double> min_after;
    for (std::size_t i = 0; i < s.n; ++i) {
        if (!s.valid[i] || s.t[i] < airborne) continue;
        const double z = s.z[i] + series[i];
        if (z >= BELOW) continue;
        ++after;
        min_after = min_after ? std::min(*min_after, z) : z;
    }
    est.figures["liftM"] = round3(peak);
    est.figures["startTimeS"] = round3(*window_start);
    est.figures["endTimeS"] = round3(*window_end);
    est.figures["segmentCount"] = segments;
    est.figures["negativeCountAfter"] = after;
    est.figures["minAfterZM"] = min_after ? json(round4(*min_after)) : json();
    est.apply = true;
    est.correctionSeries = std::move(series);
    return est;
}

// --- hard clamp --------------------------------------------------------------------------------

json HardClampSummary::to_json() const {
    json j = json::object();
    j["applied"] = applied;
    j["clampFloorZM"] = opt_json(clampFloorZM);
    j["negativeCountBefore"] = negativeCountBefore;
    j["negativeCountAfter"] = negativeCountAfter;
    j["minBeforeZM"] = opt_json(minBeforeZM);
    j["minAfterZM"] = opt_json(minAfterZM);
    j["segmentCount"] = segmentCount;
    j["startTimeS"] = opt_json(startTimeS);
    j["endTimeS"] = opt_json(endTimeS);
    j["clampStartSource"] = clampStartSource ? json(*clampStartSource) : json();
    return j;
}

// Last resort after the lifts: sets single rows to the floor instead of moving a window, which
// flattens the dip but reaches every valid negative row from the start time on.
HardClampResult _apply_final_export_hard_clamp(const Table& table, double target_ground_z,
                                               std::optional<double> clamp_start_s,
                                               std::optional<double> airborne_start_s) {
    HardClampResult out{table, {}};
    Table& work = out.table;
    const std::size_t n = work.num_rows();
    // The columns are added before the early returns, so the returned table has all three even
    // when nothing is clamped.
    for (const std::string_view name : {replay_cols::time_s, replay_cols::z_m, replay_cols::altitude_m})
        if (!work.has_column(name)) work.append(std::string(name), Column::floats(Series(n, NaN)));
    if (n == 0) return out;
    const Samples s = read_samples(work, false);
    if (s.valid_count < 2) return out;

    HardClampSummary& summary = out.summary;
    double clamp_start = 0.0;
    if (clamp_start_s && finite(*clamp_start_s)) {
        // The start of motion comes first because it covers the take-off run as well; the airborne
        // time is the substitute. Without either there is no telling where the flight begins, and
        // the table stays unclamped.
        clamp_start = *clamp_start_s;
        summary.clampStartSource = "motionStartTimeS";
    } else if (airborne_start_s && finite(*airborne_start_s)) {
        clamp_start = *airborne_start_s;
        summary.clampStartSource = "airborneStartTimeS";
    } else {
        return out;
    }

    // A little before the start of motion, so the take-off run itself never dips below.
    const double from = std::max(0.0, clamp_start - 0.25);
    // The floor is at least 5 cm, so a small or negative target cannot put clamped rows back at or
    // below zero.
    const double floor = std::max(0.05, target_ground_z);
    num::Mask clamped(n, false);
    std::optional<double> min_before;
    for (std::size_t i = 0; i < n; ++i) {
        // The test is against zero, not against the floor: with a floor of 0.05, a height of -0.4
        // becomes 0.05 while 0.02 stays as it is.
        clamped[i] = s.valid[i] && s.t[i] >= from && s.z[i] < 0.0;
        if (!clamped[i]) continue;
        ++summary.negativeCountBefore;
        min_before = min_before ? std::min(*min_before, s.z[i]) : s.z[i];
    }
    // The floor is recorded even when no row needs it, so the record shows that the check ran.
    summary.clampFloorZM = round4(floor);
    if (min_before) summary.minBeforeZM = round4(*min_before);
    if (summary.negativeCountBefore == 0) return out;

    // A segment is an unbroken run of clamped rows; one row at or above zero between two dips
    // makes two segments.
    const std::vector<num::IndexRange> runs = num::true_runs(clamped);
    summary.segmentCount = static_cast<std::int64_t>(runs.size());
    summary.startTimeS = round3(s.t[runs.front().begin]);
    summary.endTimeS = round3(s.t[runs.back().end - 1]);

    Series z = s.z;
    Series altitude = column_or_nan(work, replay_cols::altitude_m);
    for (std::size_t i = 0; i < n; ++i) {
        // Once a clamp takes place, missing altitudes become 0 on all rows, the same rule as in
        // apply_height_correction.
        if (std::isnan(altitude[i])) altitude[i] = 0.0;
        if (!clamped[i]) continue;
        // The altitude has to be moved before z is overwritten, because the shift comes from the
        // old height. With z at -0.4 and a floor of 0.05, an altitude of 120 becomes 120.45.
        altitude[i] += floor - z[i];
        z[i] = floor;
    }
    std::optional<double> min_after;
    for (std::size_t i = 0; i < n; ++i) {
        if (!s.valid[i] || s.t[i] < from) continue;
        if (z[i] < 0.0) ++summary.negativeCountAfter;
        // This minimum covers all valid rows from the start time on, whereas the one before the
        // clamp covers just the negative rows.
        min_after = min_after ? std::min(*min_after, z[i]) : z[i];
    }
    if (min_after) summary.minAfterZM = round4(*min_after);
    work.set(std::string(replay_cols::z_m), Column::floats(std::move(z)));
    work.set(std::string(replay_cols::altitude_m), Column::floats(std::move(altitude)));
    summary.applied = true;
    return out;
}

// --- export stage ------------------------------------------------------------------------------

json ExportStageLift::to_json() const {
    json j = json::object();
    j["applied"] = applied;
    j["liftM"] = liftM;
    j["startTimeS"] = opt_json(startTimeS);
    j["endTimeS"] = opt_json(endTimeS);
    j["fastNegativeCountBefore"] = fastNegativeCountBefore;
    j["fastNegativeCountAfter"] = fastNegativeCountAfter;
    j["fastNegativeMinBefore"] = opt_json(fastNegativeMinBefore);
    j["fastNegativeMinAfter"] = opt_json(fastNegativeMinAfter);
    // The keys of the final passes appear only once those passes have run; the record of an empty
    // table ends here.
    if (!final_passes) return j;
    const FinalPasses& p = *final_passes;
    j["finalResidualPassApplied"] = p.finalResidualPassApplied;
    j["finalResidualPassSegmentCount"] = p.finalResidualPassSegmentCount;
    j["finalResidualPassNegativeCountBefore"] = p.finalResidualPassNegativeCountBefore;
    j["finalResidualPassNegativeCountAfter"] = p.finalResidualPassNegativeCountAfter;
    j["finalResidualPassMinBeforeZM"] = opt_json(p.finalResidualPassMinBeforeZM);
    j["finalResidualPassMinAfterZM"] = opt_json(p.finalResidualPassMinAfterZM);
    j["finalHardClampApplied"] = p.finalHardClampApplied;
    j["finalHardClampSegmentCount"] = p.finalHardClampSegmentCount;
    j["finalHardClampNegativeCountBefore"] = p.finalHardClampNegativeCountBefore;
    j["finalHardClampNegativeCountAfter"] = p.finalHardClampNegativeCountAfter;
    j["finalHardClampMinBeforeZM"] = opt_json(p.finalHardClampMinBeforeZM);
    j["finalHardClampMinAfterZM"] = opt_json(p.finalHardClampMinAfterZM);
    j["finalHardClampFloorZM"] = opt_json(p.finalHardClampFloorZM);
    return j;
}

namespace {

// A pass's window joins the summary's: a missing end takes the pass's value, otherwise the window
// grows to cover both.
void widen_window(ExportStageLift& summary, const HeightCorrectionEstimate& est) {
    // A pass that reports no time leaves the corresponding end of the window alone.
    const auto start = est.number("startTimeS");
    const auto end = est.number("endTimeS");
    if (start) summary.startTimeS = summary.startTimeS ? std::min(*summary.startTimeS, *start) : *start;
    if (end) summary.endTimeS = summary.endTimeS ? std::max(*summary.endTimeS, *end) : *end;
    if (summary.startTimeS) summary.startTimeS = round3(*summary.startTimeS);
    if (summary.endTimeS) summary.endTimeS = round3(*summary.endTimeS);
}

// Adds a constant lift to every row whose time since the first finite time lies within
// [pre, post]; the number of rows lifted.
std::size_t add_window_lift(Table& table, double lift, double pre, double post) {
    const Series time = column_or_nan(table, replay_cols::time_s);
    const auto base = num::first_finite(time);
    if (!base) return 0;
    Series series(table.num_rows(), 0.0);
    std::size_t lifted = 0;
    for (std::size_t i = 0; i < series.size(); ++i) {
        const double t = time[i] - *base;
        // Rows without a usable time are left out, and so are those before the first finite time
        // as long as `pre` is not negative.
        if (!finite(t) || t < pre || t > post) continue;
        series[i] = lift;
        ++lifted;
    }
    // Nothing is applied when no row was hit, since even an all-zero series would turn missing
    // heights into 0.
    if (lifted > 0) apply_height_correction(table, series);
    return lifted;
}

}  // namespace

// Works on a copy and runs the passes from coarse to fine, each on the heights the previous one
// left. The summary adds up what was done, and its before and after figures bracket the whole
// chain.
ExportStageResult _apply_export_stage_global_lift_fallback(const Table& export_table,
                                                           std::optional<double> target_clearance_m) {
    ExportStageResult out{export_table, {}};
    if (export_table.empty()) return out;
    Table& table = out.table;
    ExportStageLift& summary = out.summary;
    const double target = effective_target_ground_z(target_clearance_m);
    const std::size_t n = table.num_rows();

    StartQuality analysis = _analyze_replay_start_and_quality(table, target);
    // Both sides start equal, so the record is right even if no pass changes the table.
    summary.fastNegativeCountBefore = summary.fastNegativeCountAfter = analysis.fastNegativeCount;
    summary.fastNegativeMinBefore = summary.fastNegativeMinAfter = analysis.fastNegativeMinZM;

    // Pass 1: one constant lift over the window of all fast passes below the ground.
    const std::size_t finite_times = num::count_finite(column_or_nan(table, replay_cols::time_s));
    if (analysis.fastNegativeCount > 0 && finite_times >= 2) {
        // Only the figures are used: the export adds the reported lift as a constant over the
        // window instead of the ramped series.
        const HeightCorrectionEstimate global =
            _estimate_global_fast_negative_lift_fallback(table, target, analysis.airborneStartTimeS);
        const double lift = global.number("liftM").value_or(0.0);
        const auto start = global.number("startTimeS");
        const auto end = global.number("endTimeS");
        if (lift > 0.0 && start && end) {
            // Two seconds are added on either side, so the constant lift also covers the ramps:
            // figures of 14 and 216 s lift the rows from 12 to 218 s. The window is at least 1 s
            // long.
            const double pre = std::max(0.0, *start - 2.0);
            const double post = std::max(pre + 1.0, *end + 2.0);
            if (add_window_lift(table, lift, pre, post) > 0) {
                // The heights have changed, so counts and start times from before the lift no
                // longer describe the table.
                analysis = _analyze_replay_start_and_quality(table, target);
                summary.fastNegativeCountAfter = analysis.fastNegativeCount;
                summary.fastNegativeMinAfter = analysis.fastNegativeMinZM;
                summary.applied = true;
                summary.liftM = round3(lift);
                summary.startTimeS = round3(pre);
                summary.endTimeS = round3(post);
            }
        }
    }

    // Pass 2: flight below the ground after take-off.
    analysis = _analyze_replay_start_and_quality(table, target);
    // The take-off time comes from the fresh analysis, because the first lift may have moved it.
    const HeightCorrectionEstimate airborne =
        _estimate_airborne_negative_lift_fallback(table, target, analysis.airborneStartTimeS);
    if (airborne.applies_to(n)) {
        apply_height_correction(table, *airborne.correctionSeries);
        summary.applied = true;
        // The peaks of the passes are added up. They can lie on different rows, so the sum may
        // exceed what any single row received.
        summary.liftM = round3(summary.liftM + airborne.number("liftM").value_or(0.0));
        widen_window(summary, airborne);
    }

    // Pass 3: whatever still lies below the ground after take-off.
    ExportStageLift::FinalPasses passes;
    analysis = _analyze_replay_start_and_quality(table, target);
    const HeightCorrectionEstimate residual =
        _estimate_final_export_residual_negative_pass(table, target, analysis.airborneStartTimeS);
    if (residual.applies_to(n)) {
        apply_height_correction(table, *residual.correctionSeries);
        summary.applied = true;
        summary.liftM = round3(summary.liftM + residual.number("liftM").value_or(0.0));
        widen_window(summary, residual);
        // The pass figures are copied only when the pass was applied; otherwise they keep their
        // defaults, whatever the estimate counted.
        passes.finalResidualPassApplied = true;
        passes.finalResidualPassSegmentCount = residual.count("segmentCount");
        passes.finalResidualPassNegativeCountBefore = residual.count("negativeCountBefore");
        passes.finalResidualPassNegativeCountAfter = residual.count("negativeCountAfter");
        passes.finalResidualPassMinBeforeZM = residual.number("minBeforeZM");
        passes.finalResidualPassMinAfterZM = residual.number("minAfterZM");
    }

    // Pass 4: nothing from the start of motion on stays below the ground.
    analysis = _analyze_replay_start_and_quality(table, target);
    HardClampResult clamp =
        _apply_final_export_hard_clamp(table, target, analysis.motionStartTimeS, analysis.airborneStartTimeS);
    // The table is taken back even when nothing was clamped, since the clamp may have added
    // missing columns. The summary is a separate member and stays readable after the move.
    table = std::move(clamp.table);
    const HardClampSummary& c = clamp.summary;
    passes.finalHardClampApplied = c.applied;
    passes.finalHardClampSegmentCount = c.segmentCount;
    passes.finalHardClampNegativeCountBefore = c.negativeCountBefore;
    passes.finalHardClampNegativeCountAfter = c.negativeCountAfter;
    passes.finalHardClampMinBeforeZM = c.minBeforeZM;
    passes.finalHardClampMinAfterZM = c.minAfterZM;
    passes.finalHardClampFloorZM = c.clampFloorZM;
    if (c.applied) {
        summary.applied = true;
        // The clamp adds nothing to liftM, and it supplies a start time only when no earlier pass
        // has set one.
        if (!summary.startTimeS) summary.startTimeS = c.startTimeS;
        if (!summary.endTimeS)
            if (const auto last = num::last_finite(column_or_nan(table, replay_cols::time_s)))
                summary.endTimeS = round3(*last);
    }
    summary.final_passes = passes;

    // One last analysis after the clamp, so the after figures describe the table that is returned.
    analysis = _analyze_replay_start_and_quality(table, target);
    summary.fastNegativeCountAfter = analysis.fastNegativeCount;
    summary.fastNegativeMinAfter = analysis.fastNegativeMinZM;
    return out;
}

// Takes the clearance from the replay's metadata; without metadata, or with a stored clearance of
// 0, the default target applies.
ExportStageResult _apply_export_stage_global_lift_fallback(const Table& export_table, const ReplayMeta* replay_meta) {
    return _apply_export_stage_global_lift_fallback(
        export_table, replay_meta ? std::optional<double>(replay_meta->terrain_precomputed_target_clearance_m)
                                  : std::nullopt);
}

}  // namespace zorvik
