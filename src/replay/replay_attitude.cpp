/*
 * Builds yaw, roll and pitch in degrees for the time rows of a log, taking a logged column where
 * it carries enough signal and an estimate from the motion otherwise. build_replay_attitude
 * chooses the source per angle, yaw first, because the unsmoothed heading found there feeds the
 * bank estimate. The estimates share one pattern: bring the inputs to the length of the time
 * series, fill the gaps, derive rates, turn them into an angle with atan2, limit it and smooth it.
 * Rates that must not show the steps of slowly updated values come from a line fitted over a time
 * span instead of row-to-row differences.
 */
#include "replay/replay_attitude.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "core/numeric.hpp"
#include "core/pynum.hpp"

namespace zorvik {

namespace {

using num::Series;

// The series on n rows: missing beyond its end, infinities as NaN.
Series aligned(std::span<const double> values, std::size_t n) {
    Series out(n, num::NaN);
    for (std::size_t i = 0; i < std::min(n, values.size()); ++i)
        if (std::isfinite(values[i])) out[i] = values[i];
    return out;
}

// A column without a single reading has nothing to fill from, which is why callers still test for
// finite values or zero the rest.
Series filled(std::span<const double> values, std::size_t n) { return num::fill_gaps_linear(aligned(values, n)); }

// A centred window needs a middle row, so an even size grows by one: 8 becomes 9.
std::size_t odd(std::size_t window) { return window % 2 == 0 ? window + 1 : window; }

void zero_missing(Series& s) {
    for (double& v : s)
        if (!std::isfinite(v)) v = 0.0;
}

// The arguments to atan2 are swapped on purpose to give a compass angle: 0 along +y, 90 along +x.
// A step of (-1, 0) gives -90 + 360 = 270.
double heading_of(double dx, double dy) { return floor_mod(num::degrees(std::atan2(dx, dy)) + 360.0, 360.0); }

// Removes the jump at north, so a turn from 359 to 1 degree is a change of +2, not -358. Means and
// slopes of a heading need this form.
Series unwrapped_radians(std::span<const double> degrees) {
    Series r(degrees.size());
    for (std::size_t i = 0; i < degrees.size(); ++i) r[i] = num::radians(degrees[i]);
    return num::unwrap(r);
}

}  // namespace

bool _series_has_meaningful_attitude_data(std::span<const double> values, double min_coverage, double min_span) {
    if (values.empty()) return false;
    const Series finite = num::finite_values(values);
    if (finite.size() < 5) return false;
    const double coverage = static_cast<double>(finite.size()) / static_cast<double>(values.size());
    if (coverage < min_coverage) return false;
    // A wide enough range is sufficient by itself; the share of large values below is only a
    // second chance.
    if (const auto q = num::quantiles(finite, {0.05, 0.95}); q[1] - q[0] >= min_span) return true;
    // Lets a steady but non-zero signal through: a constant 90 degrees has no span, yet all its
    // values reach 0.75. At least a tenth of them must.
    const auto large = std::count_if(finite.begin(), finite.end(), [](double v) { return std::abs(v) >= 0.75; });
    return static_cast<double>(large) / static_cast<double>(finite.size()) >= 0.1;
}

std::vector<double> _smooth_replay_attitude_series(std::span<const double> values, std::size_t window) {
    if (values.empty()) return {};
    Series s = filled(values, values.size());
    if (s.size() >= 3) {
        // The median runs first and is two rows narrower, so single spikes are gone before the
        // mean could spread them. A window of 7 gives a median of 5 and a mean of 7; the check for
        // 2 keeps the unsigned subtraction from wrapping.
        const std::size_t median_window = odd(std::max<std::size_t>(3, window >= 2 ? window - 2 : 0));
        const std::size_t mean_window = odd(std::max<std::size_t>(3, window));
        s = num::rolling_mean_centered(num::rolling_median_centered(s, median_window), mean_window);
    }
    zero_missing(s);
    return s;
}

// Averages the unwrapped angle, so 350 and 10 degrees meet at 0 and not at 180, then folds the
// result back into 0 to 360. Missing values are not zeroed here, unlike in the function above.
std::vector<double> _smooth_replay_angle_series(std::span<const double> degrees, std::size_t window) {
    if (degrees.empty()) return {};
    Series s = unwrapped_radians(filled(degrees, degrees.size()));
    if (s.size() >= 3) s = num::rolling_mean_centered(s, odd(std::max<std::size_t>(3, window)));
    for (double& v : s) v = floor_mod(num::degrees(v) + 360.0, 360.0);
    return s;
}

std::vector<double> _estimate_replay_track_speed_ms(std::span<const double> time_s, std::span<const double> x_m,
                                                    std::span<const double> y_m) {
    const std::size_t n = time_s.size();
    if (n < 2) return Series(n, 0.0);
    // Differentiates each axis by itself; the speed is the length of the resulting vector and so
    // carries no direction.
    const Series vx = num::gradient(filled(x_m, n), time_s);
    const Series vy = num::gradient(filled(y_m, n), time_s);
    Series out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = std::sqrt(vx[i] * vx[i] + vy[i] * vy[i]);
    zero_missing(out);
    return out;
}

std::vector<double> _compute_replay_heading_from_track(std::span<const double> time_s, std::span<const double> x_m,
                                                       std::span<const double> y_m) {
    const std::size_t n = time_s.size();
    if (n < 2) return Series(n, 0.0);
    const Series vx = num::gradient(filled(x_m, n), time_s);
    const Series vy = num::gradient(filled(y_m, n), time_s);
    Series out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = heading_of(vx[i], vy[i]);
    zero_missing(out);
    return out;
}

std::vector<double> replay_effective_speed_ms(std::span<const double> speed_kmh,
                                              std::span<const double> track_speed_ms, double lower_limit) {
    const std::size_t n = track_speed_ms.size();
    const Series sensor = filled(speed_kmh, n);
    Series out(n);
    for (std::size_t i = 0; i < n; ++i) {
        // Trusts the sensor for 65 %: 72 km/h is 20 m/s, and with a track speed of 10 m/s the mix
        // is 13 + 3.5 = 16.5 m/s. Without a sensor value the track speed counts alone.
        const double v = std::isfinite(sensor[i]) ? 0.65 * (sensor[i] / 3.6) + 0.35 * track_speed_ms[i]
                                                  : track_speed_ms[i];
        out[i] = std::max(v, lower_limit);
    }
    return out;
}

// The median time between changes, measured from the first change on, since nobody knows how long
// the first value had been held. Changes at 1, 3 and 5 s give 2 s; fewer than three changes give
// 0.
double replay_update_interval_s(std::span<const double> time_s, std::span<const double> values) {
    const std::size_t n = time_s.size();
    const Series v = filled(values, n);
    Series intervals;
    std::optional<double> last_change;
    for (std::size_t i = 1; i < n; ++i) {
        if (!std::isfinite(v[i]) || !std::isfinite(v[i - 1]) || v[i] == v[i - 1] || !std::isfinite(time_s[i])) continue;
        if (last_change) intervals.push_back(time_s[i] - *last_change);
        last_change = time_s[i];
    }
    return intervals.size() < 2 ? 0.0 : num::median(intervals);
}

double replay_turn_span_s(std::span<const double> time_s, std::span<const double> heading_deg,
                          std::span<const double> x_m, std::span<const double> y_m) {
    // The slowest source sets the span, because a shorter window would see its held values as
    // standstill followed by a jump. A series without a measurable interval contributes 0, and the
    // lower limit then applies.
    const double slowest = std::max({replay_update_interval_s(time_s, heading_deg),
                                     replay_update_interval_s(time_s, x_m), replay_update_interval_s(time_s, y_m)});
    return num::clip(REPLAY_TURN_SPAN_UPDATES * slowest, REPLAY_TURN_SPAN_MIN_S, REPLAY_TURN_SPAN_MAX_S);
}

// Fits a least-squares line around each row. Times must not decrease, as both window ends only
// move forward. Values should be finite: a NaN stays in the sums of all later rows, whose slopes
// then remain 0.
std::vector<double> replay_slope_over_span(std::span<const double> time_s, std::span<const double> values,
                                           double span_s) {
    const std::size_t n = std::min(time_s.size(), values.size());
    Series out(n, 0.0);
    if (n < 2) return out;
    // Running sums over times taken from the first, so each window's sums are two differences.
    const double t0 = time_s[0];
    std::vector<double> st(n + 1, 0.0), sf(n + 1, 0.0), stt(n + 1, 0.0), stf(n + 1, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = time_s[i] - t0;
        st[i + 1] = st[i] + t;
        sf[i + 1] = sf[i] + values[i];
        stt[i + 1] = stt[i] + t * t;
        stf[i + 1] = stf[i] + t * values[i];
    }
    const double half = span_s / 2.0;
    std::size_t lo = 0, hi = 0;  // the window is rows lo .. hi - 1
    for (std::size_t i = 0; i < n; ++i) {
        while (lo < i && time_s[lo] < time_s[i] - half) ++lo;
        // Keeps row i itself inside its window.
        if (hi < i + 1) hi = i + 1;
        while (hi < n && time_s[hi] <= time_s[i] + half) ++hi;
        // Across a gap in the log the window still reaches the neighbouring rows.
        const std::size_t a = std::min(lo, i > 0 ? i - 1 : 0);
        // With rows at 0, 1 and 20 s and a 4 s span, the last row would stand alone; widened to
        // its neighbour it gets the slope from 1 to 20 s.
        const std::size_t b = std::max(hi, std::min(n, i + 2));
        const double count = static_cast<double>(b - a);
        // Entry k of a sum covers the rows before k, so the difference of two entries is the sum
        // over a .. b - 1. Times 0, 1, 2 with values 0, 2, 4 give var_t = 5 - 9 / 3 = 2, cov = 10
        // - 18 / 3 = 4 and a slope of 2.
        const double sum_t = st[b] - st[a], sum_f = sf[b] - sf[a];
        const double var_t = (stt[b] - stt[a]) - sum_t * sum_t / count;
        const double cov = (stf[b] - stf[a]) - sum_t * sum_f / count;
        // Below this the window's times are one time as far as rounding can tell.
        const double spread = time_s[b - 1] - time_s[a];
        // A window that fails either test keeps the slope 0 instead of dividing by almost nothing.
        if (spread > 1e-9 && var_t > 0.0) {
            const double slope = cov / var_t;
            if (std::isfinite(slope)) out[i] = slope;
        }
    }
    return out;
}

namespace {

// Distance flown along the track up to each row, in metres.
Series path_length(std::span<const double> x, std::span<const double> y) {
    // Adds up step lengths, so the slope of this series is the speed along the path even in a
    // tight circle, where averaged x and y movements would cancel out. A step that is not finite
    // adds nothing.
    Series out(x.size(), 0.0);
    for (std::size_t i = 1; i < x.size(); ++i) {
        const double step = std::hypot(x[i] - x[i - 1], y[i] - y[i - 1]);
        out[i] = out[i - 1] + (std::isfinite(step) ? step : 0.0);
    }
    return out;
}

}  // namespace

std::vector<double> replay_track_heading_over_span(std::span<const double> time_s, std::span<const double> x_m,
                                                   std::span<const double> y_m, double span_s) {
    const std::size_t n = time_s.size();
    const Series vx = replay_slope_over_span(time_s, filled(x_m, n), span_s);
    const Series vy = replay_slope_over_span(time_s, filled(y_m, n), span_s);
    Series out(n, 0.0);
    // No movement on either axis has no direction; the heading stays 0.
    for (std::size_t i = 0; i < n; ++i)
        if (vx[i] != 0.0 || vy[i] != 0.0) out[i] = heading_of(vx[i], vy[i]);
    zero_missing(out);
    return out;
}

// Bank of a coordinated turn: tan(bank) = speed * turn rate / gravity. Fewer than three rows give
// zeros.
std::vector<double> _estimate_replay_roll_from_motion(std::span<const double> time_s,
                                                      std::span<const double> heading_deg,
                                                      std::span<const double> speed_kmh, std::span<const double> x_m,
                                                      std::span<const double> y_m) {
    const std::size_t n = time_s.size();
    if (n < 3) return Series(n, 0.0);
    const double span = replay_turn_span_s(time_s, aligned(heading_deg, n), aligned(x_m, n), aligned(y_m, n));
    Series heading = filled(heading_deg, n);
    // Must happen before the fit, whose running sums cannot take NaN.
    zero_missing(heading);
    const Series turn_rate = replay_slope_over_span(time_s, unwrapped_radians(heading), span);

    Series x = filled(x_m, n), y = filled(y_m, n);
    zero_missing(x);
    zero_missing(y);
    Series track_speed = replay_slope_over_span(time_s, path_length(x, y), span);
    // The path length never shrinks, so a negative slope is no real speed.
    for (double& v : track_speed) v = std::max(v, 0.0);
    const Series speed = replay_effective_speed_ms(speed_kmh, track_speed, 0.0);

    Series bank(n);
    // The turn rate is in radians per second, as the formula needs: 20 m/s at 0.2 rad/s with
    // gravity near 9.8 gives atan(4 / 9.8), about 22 degrees. An increasing heading gives a
    // positive bank.
    for (std::size_t i = 0; i < n; ++i)
        bank[i] = num::clip(num::degrees(std::atan2(speed[i] * turn_rate[i], REPLAY_GRAVITY_MS2)),
                            -REPLAY_BANK_LIMIT_DEG, REPLAY_BANK_LIMIT_DEG);
    return _smooth_replay_attitude_series(bank, 9);
}

std::vector<double> _estimate_replay_pitch_from_motion(std::span<const double> time_s,
                                                       std::span<const double> speed_kmh,
                                                       std::span<const double> vario_ms, std::span<const double> x_m,
                                                       std::span<const double> y_m, std::span<const double> z_m) {
    const std::size_t n = time_s.size();
    if (n < 3) return Series(n, 0.0);
    // The lower speed limit keeps a slight vertical movement near standstill from turning into a
    // steep pitch.
    const Series speed = replay_effective_speed_ms(speed_kmh, _estimate_replay_track_speed_ms(time_s, x_m, y_m),
                                                   REPLAY_PITCH_MIN_SPEED_MS);
    const Series track_vz = num::gradient(filled(z_m, n), time_s);
    const Series vario = filled(vario_ms, n);
    Series vz = track_vz;
    // A climb-rate column with enough signal outweighs the height track three to one: 4 m/s and 2
    // m/s mix to 3.5 m/s. Otherwise the vertical speed comes from the height track alone.
    if (_series_has_meaningful_attitude_data(vario, 0.15, 0.6)) {
        for (std::size_t i = 0; i < n; ++i)
            vz[i] = std::isfinite(track_vz[i]) && std::isfinite(vario[i]) ? 0.75 * vario[i] + 0.25 * track_vz[i]
                                                                           : vario[i];
    }
    Series pitch(n);
    // The angle of the flight path, not of the airframe: climbing 5 m/s at 20 m/s gives about 14
    // degrees.
    for (std::size_t i = 0; i < n; ++i)
        pitch[i] = num::clip(num::degrees(std::atan2(vz[i], speed[i])), -REPLAY_PITCH_LIMIT_DEG,
                             REPLAY_PITCH_LIMIT_DEG);
    return _smooth_replay_attitude_series(pitch, 9);
}

ReplayAttitude build_replay_attitude(const ReplayAttitudeInputs& in) {
    const std::size_t n = in.time_s.size();
    ReplayAttitude out;

    const Series yaw = filled(in.yaw, n);
    const Series course = filled(in.course, n);
    Series heading_as_logged;  // what the bank estimate reads: not smoothed, so holds stay visible
    // Order of preference: logged yaw, then logged course, then the track. The source text must
    // match the branch taken.
    if (_series_has_meaningful_attitude_data(yaw, 0.15, 3.0)) {
        out.yaw_deg = _smooth_replay_angle_series(yaw, 7);
        out.yaw_source = "sensor";
        heading_as_logged = yaw;
    } else if (_series_has_meaningful_attitude_data(course, 0.15, 3.0)) {
        out.yaw_deg = _smooth_replay_angle_series(course, 7);
        out.yaw_source = "course";
        heading_as_logged = course;
    } else {
        // The shown yaw comes from row-to-row movement and is smoothed, while the bank estimate
        // gets a heading fitted over a span, because it differentiates the heading once more.
        out.yaw_deg = _smooth_replay_angle_series(_compute_replay_heading_from_track(in.time_s, in.x_m, in.y_m), 7);
        out.yaw_source = "track";
        const double span = replay_turn_span_s(in.time_s, {}, in.x_m, in.y_m);
        heading_as_logged = replay_track_heading_over_span(in.time_s, in.x_m, in.y_m, span);
    }

    const Series roll = filled(in.roll, n);
    if (_series_has_meaningful_attitude_data(roll, 0.12, 2.5)) {
        out.roll_deg = _smooth_replay_attitude_series(roll, 7);
        out.roll_source = "sensor";
    } else {
        // Depends on the heading set in the yaw branches above, so this block cannot move before
        // them.
        out.roll_deg = _estimate_replay_roll_from_motion(in.time_s, heading_as_logged, in.speed_kmh, in.x_m, in.y_m);
        out.roll_source = "estimated_turn_rate";
    }

    const Series pitch = filled(in.pitch, n);
    if (_series_has_meaningful_attitude_data(pitch, 0.12, 2.0)) {
        out.pitch_deg = _smooth_replay_attitude_series(pitch, 7);
        out.pitch_source = "sensor";
    } else {
        out.pitch_deg =
            _estimate_replay_pitch_from_motion(in.time_s, in.speed_kmh, in.vario_ms, in.x_m, in.y_m, in.z_m);
        out.pitch_source = "estimated_flight_path";
    }

    // Gives all three series one finite value per time row, so they can be indexed together; the
    // yaw smoothing leaves missing values to this step.
    for (auto* s : {&out.yaw_deg, &out.roll_deg, &out.pitch_deg}) {
        s->resize(n, 0.0);
        zero_missing(*s);
    }
    return out;
}

}  // namespace zorvik
