/*
 * Checks how the replay gets heading, bank and pitch: from sensor columns where they hold usable
 * data, else from the motion. Helper functions build level turns of known speed and turn rate,
 * with new values on each row or held between GPS fixes, so the right bank is known from physics.
 * The tests go from the filters, track speed and slopes up to the estimates that rest on them, and
 * end with the whole build and the source it names for each angle. Times are in seconds, angles in
 * degrees, logged speeds in km/h and turn rates in rad/s.
 */
#include "replay/replay_attitude.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/numeric.hpp"

namespace zorvik {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();
using Series = std::vector<double>;

Series times(std::size_t n, double dt) {
    Series t(n);
    // Multiplied and not summed up, so rounding does not grow along the series.
    for (std::size_t i = 0; i < n; ++i) t[i] = static_cast<double>(i) * dt;
    return t;
}

// Times multiplied by a speed give the positions of a steady motion, whose exact derivative is the
// factor.
Series scaled(const Series& t, double factor) {
    Series out(t.size());
    for (std::size_t i = 0; i < t.size(); ++i) out[i] = t[i] * factor;
    return out;
}

// 100 values: `count` of them `value`, the rest 0.
Series zeros_with(std::size_t count, double value) {
    Series v(100, 0.0);
    // Spreads the hits instead of bunching them: the first ten go to places 0, 10 up to 90, the
    // next ten to 1, 11 up to 91. No place is hit twice for counts up to 100.
    for (std::size_t i = 0; i < count; ++i) v[i * 10 % 100 + i / 10] = value;
    return v;
}

// The shorter way around the circle: 359 and 1 differ by 358 one way, so the result is 2.
double circular_distance(double a, double b) {
    const double d = std::fmod(std::abs(a - b), 360.0);
    return std::min(d, 360.0 - d);
}

// A level turn at speed v (m/s) with heading rate w (rad/s, positive to the right), crossing north.
struct Turn {
    Series t, heading, x, y, speed_kmh;
};
// Heading counts clockwise from north, with x to the east and y to the north. The positions are
// the integrals of v sin h and v cos h, so track and heading agree exactly. The turn rate must not
// be 0, since the radius is v / w. From 340 degrees at 0.2 rad/s the turn crosses north after
// about 1.75 s.
Turn level_turn(double v, double w, std::size_t n = 200, double dt = 0.1) {
    Turn turn;
    turn.t = times(n, dt);
    const double h0 = num::radians(340.0);
    for (double ti : turn.t) {
        const double h = h0 + w * ti;
        turn.heading.push_back(std::fmod(num::degrees(h) + 720.0, 360.0));
        turn.x.push_back(-(v / w) * std::cos(h));
        turn.y.push_back((v / w) * std::sin(h));
        turn.speed_kmh.push_back(v * 3.6);
    }
    return turn;
}

// The same turn as a GPS logs it: rows every `row_dt` s, while course, speed and position hold
// the last fix, taken every `fix_dt` s.
Turn held_turn(double v, double w, double duration, double row_dt, double fix_dt) {
    Turn turn;
    const double h0 = num::radians(93.0);
    for (double ti = 0.0; ti < duration; ti += row_dt) {
        // Time of the last fix at or before this row: with a fix every 1.14 s, a row at 1.3 s
        // still shows the values of 1.14 s. Heading and position both follow from it and so jump
        // together.
        const double fix = std::floor(ti / fix_dt) * fix_dt;
        const double h = h0 + w * fix;
        turn.t.push_back(ti);
        // The remainder keeps the sign of its first argument, so 720 is added for left turns that
        // pass below 0: -267 becomes 453 and then 93.
        turn.heading.push_back(std::fmod(num::degrees(h) + 720.0, 360.0));
        turn.x.push_back(-(v / w) * std::cos(h));
        turn.y.push_back((v / w) * std::sin(h));
        turn.speed_kmh.push_back(v * 3.6);
    }
    return turn;
}

TEST(ReplayAttitudeData, UsableSensorSeries) {
    struct Case {
        const char* what;
        Series values;
        double min_coverage, min_span;
        bool usable;
    };
    Series sparse(100, NaN);
    // A value on every fifth of 100 rows makes a coverage of 0.2.
    for (std::size_t i = 0; i < 20; ++i) sparse[i * 5] = static_cast<double>(i);
    Series sparser = sparse;
    // Infinity counts as missing, which halves the coverage to 0.1 while the series keeps its
    // length.
    for (std::size_t i = 10; i < 20; ++i) sparser[i * 5] = Inf;
    // The span is taken between the 5 % and 95 % quantiles, so a ramp up to 0.7 has 0.63. The rows
    // made of zeros miss the span of 2 and can pass by a second rule: a tenth of the values has to
    // lie clearly off zero, where 0.75 is enough and 0.7 is not. Three spikes of 40 meet neither
    // rule.
    const std::vector<Case> cases = {
        {"empty", {}, 0.18, 2.0, false},
        {"four values", {5, 10, 15, 20}, 0.18, 2.0, false},
        {"coverage 0.2", sparse, 0.18, 2.0, true},
        {"coverage 0.1", sparser, 0.18, 2.0, false},
        {"span 0.63 reaches 0.6", num::linspace(0.0, 0.7, 20), 0.18, 0.6, true},
        {"span 0.63 misses 2.0", num::linspace(0.0, 0.7, 20), 0.18, 2.0, false},
        {"10 % at magnitude 1", zeros_with(10, 1.0), 0.18, 2.0, true},
        {"10 % at -0.75", zeros_with(10, -0.75), 0.18, 2.0, true},
        {"9 % at magnitude 1", zeros_with(9, 1.0), 0.18, 2.0, false},
        {"10 % at 0.7", zeros_with(10, 0.7), 0.18, 2.0, false},
        {"zero but a few spikes", zeros_with(3, 40.0), 0.12, 2.5, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(_series_has_meaningful_attitude_data(c.values, c.min_coverage, c.min_span), c.usable) << c.what;
}

TEST(ReplayAttitudeSmoothing, MedianThenMean) {
    // A clean step shows both filters at work: the median leaves its edge in place, and the mean
    // then turns it into a slope.
    Series step(20, 0.0);
    std::fill(step.begin() + 10, step.end(), 7.0);
    step[3] = 50.0;  // one-sample spike: the median removes it
    const Series s7 = _smooth_replay_attitude_series(step, 7);
    ASSERT_EQ(s7.size(), 20u);
    EXPECT_EQ(s7[3], 0.0);
    EXPECT_EQ(s7[9], 3.0);   // mean over 6..12: four 0, three 7
    EXPECT_EQ(s7[10], 4.0);  // mean over 7..13
    // At the end the window shrinks to the rows that exist. Filling it up with zeros would pull
    // the last value below 7.
    EXPECT_EQ(s7[19], 7.0);
    // Even windows grow to the next odd one.
    EXPECT_EQ(_smooth_replay_attitude_series(step, 8), _smooth_replay_attitude_series(step, 9));
    // Windows below 3 are raised to 3, the smallest that has a neighbour on each side.
    EXPECT_EQ(_smooth_replay_attitude_series(step, 1), _smooth_replay_attitude_series(step, 3));

    // Gaps filled first, nothing missing after.
    const Series gaps = _smooth_replay_attitude_series(Series{NaN, 3, NaN, Inf, 9, NaN}, 3);
    // The median of three leaves the filled series as it is, because it never falls. The mean then
    // gives (3 + 3 + 5) / 3 = 11/3 at place 1, while the ends average only the two values they
    // have.
    const Series expected = {3, 11.0 / 3.0, 5, 7, 25.0 / 3.0, 9};  // filled: 3 3 5 7 9 9
    ASSERT_EQ(gaps.size(), expected.size());
    for (std::size_t i = 0; i < gaps.size(); ++i) EXPECT_NEAR(gaps[i], expected[i], 1e-12) << i;
    EXPECT_EQ(_smooth_replay_attitude_series(Series{NaN, 4}), (Series{4, 4}));
    // A series without any finite value becomes zeros, unlike angles, which stay missing.
    EXPECT_EQ(_smooth_replay_attitude_series(Series(5, NaN)), Series(5, 0.0));
    EXPECT_TRUE(_smooth_replay_attitude_series(Series{}).empty());
}

TEST(ReplayAttitudeSmoothing, AnglesAcrossNorth) {
    // Noise around 359 degrees stays at north, never swings to 180.
    const Series noise = {358, 1, 359.5, 0.5, 357, 2, 359, 358.5, 1.5, 0, 357.5, 359.9, 0.2, 358, 1};
    for (std::size_t window : {3u, 7u, 9u}) {
        const Series s = _smooth_replay_angle_series(noise, window);
        ASSERT_EQ(s.size(), noise.size());
        for (double v : s) {
            EXPECT_GE(v, 0.0);
            EXPECT_LT(v, 360.0);
            // A plain mean of 358 and 1 would be 179.5, the opposite direction, so the distance is
            // measured around the circle.
            EXPECT_LT(circular_distance(v, 359.0), 3.0) << v;
        }
    }
    // A steady turn through north keeps its values where the window is whole.
    Series ramp;
    for (int k = 0; k < 21; ++k) ramp.push_back(std::fmod(350.0 + 2.0 * k, 360.0));
    // The neighbours are 0 and 4 degrees, so the gap has to become 2.
    ramp[6] = NaN;  // filled from its neighbours, across north
    // The same direction as 350, written as a negative angle; the result still has to lie from 0
    // up to 360.
    ramp[0] = -10.0;
    const Series s = _smooth_replay_angle_series(ramp, 9);
    // A window of 9 needs four rows on each side. There the values lie evenly around the middle
    // one, so their mean is the middle one itself; nearer the ends it is not.
    for (std::size_t i = 4; i + 4 < ramp.size(); ++i)
        EXPECT_NEAR(circular_distance(s[i], 350.0 + 2.0 * static_cast<double>(i)), 0.0, 1e-9) << i;
    for (double v : s) {
        EXPECT_GE(v, 0.0);
        EXPECT_LT(v, 360.0);
    }
    const Series none = _smooth_replay_angle_series(Series(4, NaN));
    // Without a single angle the result stays missing, because 0 would claim a heading of north.
    EXPECT_TRUE(std::all_of(none.begin(), none.end(), [](double v) { return std::isnan(v); }));
    EXPECT_TRUE(_smooth_replay_angle_series(Series{}).empty());
}

TEST(ReplayAttitudeTrack, HeadingAndSpeed) {
    const Series t = {0, 1, 2.5, 3, 5};  // uneven steps: linear motion still differentiates exactly
    struct Case {
        double vx, vy, heading;
    };
    // East is 90 and north is 0, so the heading comes from x over y, not from y over x as for a
    // mathematical angle. Moving equally to the west and south gives 225.
    for (const auto& c : std::vector<Case>{{10, 0, 90}, {0, 10, 0}, {-10, 0, 270}, {0, -10, 180}, {-5, -5, 225}}) {
        const Series heading = _compute_replay_heading_from_track(t, scaled(t, c.vx), scaled(t, c.vy));
        const Series speed = _estimate_replay_track_speed_ms(t, scaled(t, c.vx), scaled(t, c.vy));
        for (std::size_t i = 0; i < t.size(); ++i) {
            EXPECT_NEAR(heading[i], c.heading, 1e-9) << c.heading;
            EXPECT_NEAR(speed[i], std::hypot(c.vx, c.vy), 1e-9);
        }
    }
    // Standing still, gaps, repeated times: no missing values.
    EXPECT_EQ(_compute_replay_heading_from_track(times(5, 1.0), Series(5, 3.0), Series(5, 4.0)), Series(5, 0.0));
    // Two rows share the time 1, so a plain difference quotient between them would divide by zero.
    const Series repeated = {0, 1, 1, 2};
    const Series speed = _estimate_replay_track_speed_ms(repeated, Series{0, 10, NaN, 20}, Series(4, 0.0));
    EXPECT_TRUE(std::all_of(speed.begin(), speed.end(), [](double v) { return std::isfinite(v); }));
    EXPECT_EQ(speed[0], 10.0);
    // One row shows no movement, which gives 0 for the heading here and for the speed below.
    EXPECT_EQ(_compute_replay_heading_from_track(Series{0}, Series{1}, Series{1}), Series{0.0});
    EXPECT_EQ(_estimate_replay_track_speed_ms(Series{0}, Series{1}, Series{1}), Series{0.0});
}

TEST(ReplayAttitudeTrack, EffectiveSpeedBlend) {
    const Series track = {10, 10, 10};
    // Blended on every row, also where the sensor reads below 0.5 m/s.
    const Series blend = replay_effective_speed_ms(Series{0.36, NaN, 36}, track, 0.0);
    // The weights are 0.65 for the sensor and 0.35 for the track, whose 10 m/s add the 3.5. The
    // sensor's 0.36 km/h are 0.1 m/s.
    EXPECT_NEAR(blend[0], 0.65 * 0.1 + 3.5, 1e-12);
    EXPECT_NEAR(blend[1], 0.65 * 5.05 + 3.5, 1e-12);  // gap filled between 0.1 and 10 m/s
    EXPECT_NEAR(blend[2], 0.65 * 10 + 3.5, 1e-12);
    // A sensor without finite values or without rows is left out altogether. Taking it as 0 would
    // cut the track speed to 35 %.
    EXPECT_EQ(replay_effective_speed_ms(Series(3, NaN), track, 0.0), track);
    EXPECT_EQ(replay_effective_speed_ms(Series{}, track, 0.0), track);
    // The last argument is a lower limit applied after blending: 0.35 x 0.1 is raised to 0.25,
    // while 0.35 x 1 stays.
    EXPECT_EQ(replay_effective_speed_ms(Series{0, 0, 0}, Series{0, 0.1, 1}, 0.25), (Series{0.25, 0.25, 0.35}));
}

TEST(ReplayAttitudeEstimate, BankFromTurnRate) {
    // In a level turn the bank's tangent is speed times turn rate over gravity: 20 x 0.2 = 4 m/s²
    // against 9.81.
    const double expected = num::degrees(std::atan2(4.0, 9.81));  // 20 m/s x 0.2 rad/s
    ASSERT_NEAR(expected, 22.18, 0.01);
    for (double sign : {1.0, -1.0}) {
        // A negative rate is a left turn, which has to give the same bank with a negative sign.
        const Turn turn = level_turn(20.0, 0.2 * sign);
        const Series bank = _estimate_replay_roll_from_motion(turn.t, turn.heading, turn.speed_kmh, turn.x, turn.y);
        ASSERT_EQ(bank.size(), turn.t.size());
        // Ten rows, 1 s, are left out at each end, where there are neighbours on one side only.
        for (std::size_t i = 10; i + 10 < bank.size(); ++i) EXPECT_NEAR(bank[i], sign * expected, 0.01) << i;
        // Without a speed column the track speed alone gives the same bank.
        const Series track_only = _estimate_replay_roll_from_motion(turn.t, turn.heading, {}, turn.x, turn.y);
        EXPECT_NEAR(track_only[100], sign * expected, 0.01);
    }
    // A tight turn is clipped at 85 degrees before smoothing.
    const Turn tight = level_turn(100.0, 2.0, 100, 0.02);
    const Series clipped = _estimate_replay_roll_from_motion(tight.t, tight.heading, tight.speed_kmh, tight.x, tight.y);
    // 100 x 2 = 200 m/s² would be a bank of 87.2 degrees. Clipped first, the neighbours are all 85
    // and smoothing keeps exactly 85; the other way round, the limit would act on values already
    // mixed.
    EXPECT_NEAR(clipped[50], 85.0, 1e-9);
}

TEST(ReplayAttitudeEstimate, PitchFromFlightPath) {
    const Series t = times(30, 0.5);
    const Series x = scaled(t, 15.0);
    const Series y(30, 0.0);
    const Series z = scaled(t, 3.0);
    // 54 km/h are the 15 m/s of the track, so blending sensor and track speed changes nothing and
    // only the climb rate varies between the cases.
    const Series speed(30, 54.0);
    const auto pitch = [&](const Series& vario, const Series& speed_kmh, const Series& zz) {
        return _estimate_replay_pitch_from_motion(t, speed_kmh, vario, x, y, zz);
    };
    const double climb = num::degrees(std::atan2(3.0, 15.0));
    ASSERT_NEAR(climb, 11.31, 0.01);
    struct Case {
        const char* what;
        Series result;
        double expected;
    };
    // Where the vario is usable it counts for three quarters and the track's climb for one: 0.75 x
    // 4 + 0.25 x 3 = 3.75. A constant 3 is usable because it lies clearly off zero, a constant 0.5
    // is not and gets no share.
    const std::vector<Case> cases = {
        {"vario agrees with the track", pitch(Series(30, 3.0), speed, z), climb},
        {"no vario: the track alone", pitch(Series(30, NaN), speed, z), climb},
        {"vario 4, track 3: blended", pitch(Series(30, 4.0), speed, z), num::degrees(std::atan2(3.75, 15.0))},
        {"vario not usable: the track alone", pitch(Series(30, 0.5), speed, z), climb},
        {"no speed column", pitch(Series(30, 3.0), {}, z), climb},
    };
    for (const auto& c : cases)
        for (double v : c.result) ASSERT_NEAR(v, c.expected, 1e-9) << c.what;

    // 2 m/s at the lowest speed of 0.25 m/s is 82.9 degrees, clipped to 80.
    const Series still(30, 0.0);
    const Series up = _estimate_replay_pitch_from_motion(t, still, Series(30, 2.0), still, still, scaled(t, 2.0));
    for (double v : up) EXPECT_NEAR(v, 80.0, 1e-9);
    // The lower limit mirrors the upper one, so a steep descent does not pass -80.
    const Series down = _estimate_replay_pitch_from_motion(t, still, Series(30, -2.0), still, still, scaled(t, -2.0));
    for (double v : down) EXPECT_NEAR(v, -80.0, 1e-9);
}

TEST(ReplayAttitudeEstimate, HeldGpsFixesGiveNoSpikes) {
    // A left turn of 12.4 degrees per second at 36 km/h, logged every 0.116 s with a GPS fix every
    // 1.14 s: about 12 degrees of bank. Counted in rows, each new fix was a spike to the limit.
    const double v = 10.0, w = -num::radians(12.4);
    const Turn turn = held_turn(v, w, 30.0, 0.116, 1.14);
    const std::size_t n = turn.t.size();
    // The left turn makes this negative. That bank and turn rate both read 12.4 is chance: one is
    // an angle, the other degrees per second.
    const double expected = num::degrees(std::atan2(v * w, 9.81));
    ASSERT_NEAR(expected, -12.4, 0.2);
    // A fix shows up only on the next row, so the measured gaps are whole multiples of 0.116 s,
    // such as 1.044 or 1.16. The tolerance allows for that.
    EXPECT_NEAR(replay_update_interval_s(turn.t, turn.heading), 1.14, 0.06);

    const Series flat(n, 0.0);
    ReplayAttitudeInputs course_in{turn.t, turn.x, turn.y, flat, turn.speed_kmh, flat, {}, {}, {}, turn.heading};
    // Course and speed are both left empty here, so heading and speed have to come from the held
    // positions alone.
    ReplayAttitudeInputs track_in{turn.t, turn.x, turn.y, flat, {}, flat, {}, {}, {}, {}};
    struct Case {
        const char* what;
        Series bank;
    };
    const std::vector<Case> cases = {
        {"course and speed", _estimate_replay_roll_from_motion(turn.t, turn.heading, turn.speed_kmh, turn.x, turn.y)},
        {"the build with the course", build_replay_attitude(course_in).roll_deg},
        {"the build with the track alone", build_replay_attitude(track_in).roll_deg},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(c.bank.size(), n) << c.what;
        // Away from the ends, where the span has a whole turn to look at.
        for (std::size_t i = 0; i < n; ++i) {
            if (turn.t[i] > 4.0 && turn.t[i] < 26.0) {
                ASSERT_NEAR(c.bank[i], expected, 3.0) << c.what << " t=" << turn.t[i];
            }
        }
    }
}

TEST(ReplayAttitudeEstimate, TurnSpanFollowsTheSlowestUpdate) {
    const Turn smooth = level_turn(20.0, 0.2);  // a new value on every row, every 0.1 s
    const Turn held = held_turn(20.0, 0.2, 30.0, 0.1, 1.2);
    const Turn sparse = held_turn(20.0, 0.2, 60.0, 0.1, 3.0);
    EXPECT_NEAR(replay_update_interval_s(smooth.t, smooth.heading), 0.1, 1e-9);
    // A series that never changes has no update interval, and 0 stands for that.
    EXPECT_EQ(replay_update_interval_s(smooth.t, Series(smooth.t.size(), 5.0)), 0.0);
    EXPECT_EQ(replay_update_interval_s(Series{}, Series{}), 0.0);
    struct Case {
        const char* what;
        double span, expected;
    };
    // The span is three times the slowest update found, kept between 2 and 6 s: updates every 0.1
    // s would give 0.3 and are raised to 2, 1.2 s gives 3.6, and 3 s would give 9 and is cut to 6.
    // One held series is enough to lengthen the span, even if the others change on every row.
    const std::vector<Case> cases = {
        {"every row: the shortest span", replay_turn_span_s(smooth.t, smooth.heading, smooth.x, smooth.y), 2.0},
        {"a fix every 1.2 s: three of them",
         replay_turn_span_s(held.t, held.heading, held.x, held.y), 3.0 * 1.2},
        {"the held position counts without a heading", replay_turn_span_s(held.t, {}, held.x, held.y), 3.0 * 1.2},
        {"a held heading over smooth positions",
         replay_turn_span_s(smooth.t, held_turn(20.0, 0.2, 20.0, 0.1, 1.2).heading, smooth.x, smooth.y), 3.0 * 1.2},
        {"a fix every 3 s: the longest span", replay_turn_span_s(sparse.t, sparse.heading, sparse.x, sparse.y), 6.0},
        {"nothing changes", replay_turn_span_s(smooth.t, Series(smooth.t.size(), 5.0), {}, {}), 2.0},
    };
    for (const auto& c : cases) EXPECT_NEAR(c.span, c.expected, 0.05) << c.what;
}

TEST(ReplayAttitudeEstimate, SlopeOverASpanOfTime) {
    // A straight line is its own slope over any window, at uneven times too and at both ends.
    const Series t = {0, 0.1, 0.15, 0.9, 1.0, 2.5, 2.6, 4.0, 4.05, 6.0};
    const Series slope = replay_slope_over_span(t, scaled(t, -3.0), 2.0);
    ASSERT_EQ(slope.size(), t.size());
    for (double v : slope) EXPECT_NEAR(v, -3.0, 1e-9);
    // A staircase of values held for 1 s between updates has the slope of its steps.
    const Series rows = times(200, 0.1);
    Series stairs(rows.size());
    // Climbs by 2 at each full second and stays flat between. From row to row the slope is either
    // 0 or 20, and only a span over several steps shows the true 2.
    for (std::size_t i = 0; i < rows.size(); ++i) stairs[i] = 2.0 * std::floor(rows[i]);
    const Series held = replay_slope_over_span(rows, stairs, 3.0);
    // Two seconds are skipped at each end, more than half of the 3 s span, so the window is whole
    // in between.
    for (std::size_t i = 20; i + 20 < rows.size(); ++i) EXPECT_NEAR(held[i], 2.0, 0.35) << rows[i];
    // Across gaps longer than the span the neighbours still count. A window that holds one time
    // has no slope; neither has a single row.
    EXPECT_EQ(replay_slope_over_span(Series{0, 10, 20}, Series{0, 5, 10}, 2.0), Series(3, 0.5));
    // All rows share one time, so the slope has no spread of time to divide by and becomes 0
    // instead of NaN.
    EXPECT_EQ(replay_slope_over_span(Series{1, 1, 1}, Series{0, 5, 10}, 2.0), Series(3, 0.0));
    EXPECT_EQ(replay_slope_over_span(Series{0}, Series{1}, 2.0), Series{0.0});
}

TEST(ReplayAttitudeEstimate, TooFewSamplesGiveZeros) {
    // Below three rows the estimates do not try to find a rate, but they still return one value
    // for each row, also for none.
    for (std::size_t n : {0u, 1u, 2u}) {
        const Series t = times(n, 1.0);
        const Series v = scaled(t, 10.0);
        EXPECT_EQ(_estimate_replay_roll_from_motion(t, v, v, v, v), Series(n, 0.0));
        EXPECT_EQ(_estimate_replay_pitch_from_motion(t, v, v, v, v, v), Series(n, 0.0));
    }
}

TEST(ReplayAttitudeBuild, SourcesInOrderOfPreference) {
    const Turn turn = level_turn(20.0, 0.2);
    const std::size_t n = turn.t.size();
    const Series z(n, 50.0);
    const Series flat(n, 0.0);
    Series sparse_yaw(n, NaN);  // a few readings: gap-filled before the test
    // Five readings of 0 to 40 degrees on 200 rows are a coverage of 2.5 %. Tested before filling,
    // they would count as too sparse and the sensor would lose to the course.
    for (std::size_t i = 0; i < n; i += 40) sparse_yaw[i] = static_cast<double>(i) / 4.0;
    Series roll_sensor(n);
    for (std::size_t i = 0; i < n; ++i) roll_sensor[i] = 10.0 * std::sin(0.1 * static_cast<double>(i));

    // Only the motion is filled in; course, yaw, roll and pitch stay empty, so each angle has to
    // be estimated.
    ReplayAttitudeInputs in{turn.t, turn.x, turn.y, z, turn.speed_kmh, flat, {}, {}, {}, {}};
    ReplayAttitude estimated = build_replay_attitude(in);
    EXPECT_EQ(estimated.yaw_source, "track");
    EXPECT_EQ(estimated.roll_source, "estimated_turn_rate");
    EXPECT_EQ(estimated.pitch_source, "estimated_flight_path");
    EXPECT_NEAR(circular_distance(estimated.yaw_deg[100], turn.heading[100]), 0.0, 0.1);
    EXPECT_NEAR(estimated.roll_deg[100], 22.18, 0.02);
    // The height is constant and the climb rate 0, so the flight path is level.
    EXPECT_NEAR(estimated.pitch_deg[100], 0.0, 1e-9);

    in.course = turn.heading;
    // A logged course comes before the heading worked out from the track, and the yaw sensor added
    // next comes before both.
    EXPECT_EQ(build_replay_attitude(in).yaw_source, "course");
    in.yaw = sparse_yaw;
    in.roll = roll_sensor;
    // Each angle picks its source on its own: this unusable pitch column falls back to the flight
    // path while yaw and roll keep their sensors.
    Series pitch_sensor(n, 0.0);  // one spike: not usable, estimated
    pitch_sensor[5] = 40.0;
    in.pitch = pitch_sensor;
    const ReplayAttitude sensors = build_replay_attitude(in);
    EXPECT_EQ(sensors.yaw_source, "sensor");
    EXPECT_EQ(sensors.roll_source, "sensor");
    EXPECT_EQ(sensors.pitch_source, "estimated_flight_path");
    // The usable sensor goes through the smoothing with a window of 7 and is not changed
    // otherwise.
    EXPECT_EQ(sensors.roll_deg, _smooth_replay_attitude_series(roll_sensor, 7));
    for (const Series* s : {&sensors.yaw_deg, &sensors.roll_deg, &sensors.pitch_deg}) {
        ASSERT_EQ(s->size(), n);
        // The replay needs an angle on each row, so the gaps of the sparse yaw column may not show
        // up in the result.
        EXPECT_TRUE(std::all_of(s->begin(), s->end(), [](double v) { return std::isfinite(v); }));
    }
}

}  // namespace
}  // namespace zorvik
