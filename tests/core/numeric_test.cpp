/*
 * Runs the num kernels on series and compares the resulting doubles exactly, with no tolerance.
 * The NumericReference tests take inputs and expected results from the JSON of python_reference(),
 * turned into doubles by ref_number and ref_series, while the NumericKernels tests spell out or
 * generate their data here. Results that may hold NaN go through same_series or std::isnan,
 * because NaN never equals itself under EXPECT_EQ. In the quantile, rolling, filling and summary
 * cases an infinity counts as missing, just like NaN. The tests share no mutable state, so they
 * can run in any order.
 */
#include "core/numeric.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/pynum.hpp"
#include "support/test_support.hpp"

namespace zorvik {
namespace {

using num::Series;
using zorvik::testing::python_reference;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

// The reference writes NaN and the infinities as strings.
double ref_number(const nlohmann::json& v) {
    // A string other than "nan" and "inf" ends up as -Inf, so the reference must keep to three
    // spellings. Null is not accepted here: get<double>() throws on it.
    if (v.is_string()) {
        const auto s = v.get<std::string>();
        if (s == "nan") return NaN;
        return s == "inf" ? Inf : -Inf;
    }
    return v.get<double>();
}

// Converts element by element, because reading the array straight into doubles would throw on the
// entries written as strings.
Series ref_series(const nlohmann::json& v) {
    Series out;
    for (const auto& x : v) out.push_back(ref_number(x));
    return out;
}

// Bit-for-bit equal, NaN equal to NaN.
::testing::AssertionResult same_series(const Series& actual, const Series& expected) {
    // Prints through py_repr, whose digits tell neighbouring doubles apart, so a failure in the
    // last bit is visible in the message.
    auto show = [](const Series& s) {
        std::string out = "[";
        for (std::size_t i = 0; i < s.size(); ++i) out += (i ? ", " : "") + py_repr(s[i]);
        return out + "]";
    };
    // The length is compared first and guards the loop, which therefore never reads past the end
    // of the shorter series. Values are compared with ==, so 0.0 and -0.0 count as equal here.
    bool equal = actual.size() == expected.size();
    for (std::size_t i = 0; equal && i < actual.size(); ++i)
        equal = (std::isnan(actual[i]) && std::isnan(expected[i])) || actual[i] == expected[i];
    if (equal) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << show(actual) << ", expected " << show(expected);
}

// Each case is asked of both quantile and quantiles, so the two entry points are held to the same
// pandas result. The single numbers are wrapped in one-element series to let same_series accept an
// expected NaN.
TEST(NumericReference, QuantilesMatchPandas) {
    for (const auto& c : python_reference().at("quantile_linear")) {
        const Series values = ref_series(c.at("values"));
        const double q = c.at("q").get<double>();
        EXPECT_TRUE(same_series({num::quantile(values, q)}, {ref_number(c.at("value"))}))
            << "q=" << q << " of " << c.at("values").dump();
        EXPECT_TRUE(same_series(num::quantiles(values, {q}), {ref_number(c.at("value"))}))
            << "q=" << q << " of " << c.at("values").dump();
    }
}

// Several quantiles of one series, asked in any order and with repeats, are those asked one by
// one to the last bit; the series holds ties, gaps and infinities.
TEST(NumericKernels, QuantilesOfOneSeriesAreTheSingleOnes) {
    Series values;
    // A fixed seed and unsigned arithmetic, which wraps modulo 2^32 by definition, give the same
    // series on every run and platform.
    std::uint32_t state = 12345;
    for (int i = 0; i < 5000; ++i) {
        state = state * 1664525u + 1013904223u;
        // The 700 possible finite values run from -30 to about 69.86, so thousands of draws must
        // repeat some of them. The NaN test comes first, which makes index 0 a NaN.
        values.push_back(i % 97 == 0 ? NaN : i % 89 == 0 ? Inf : static_cast<double>(state % 700) / 7.0 - 30.0);
    }
    // The short prefixes hit the small counts: n = 1 holds just the NaN at index 0 and so no value
    // at all, n = 2 holds one finite value and n = 3 holds two.
    for (const std::size_t n : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{101}, values.size()}) {
        const std::span<const double> part(values.data(), n);
        const auto got = num::quantiles(part, {0.95, 0.05, 0.5, 0.5, 0.0, 1.0, 0.1234, NaN, 0.35});
        // Must list the same numbers in the same order as the call above, since got[k] is checked
        // against qs[k]. The NaN entry checks that an undefined q gives the same answer on both
        // paths.
        const double qs[] = {0.95, 0.05, 0.5, 0.5, 0.0, 1.0, 0.1234, NaN, 0.35};
        for (std::size_t k = 0; k < std::size(qs); ++k)
            EXPECT_TRUE(same_series({got[k]}, {num::quantile(part, qs[k])})) << "n=" << n << " q=" << qs[k];
    }
    // With NaN and Inf both missing, nothing is left to take a quantile of, and the result is NaN
    // rather than an infinity.
    EXPECT_TRUE(std::isnan(num::quantiles(Series{NaN, Inf}, {0.5}).at(0)));
}

TEST(NumericReference, CentredRollingWindowsMatchPandas) {
    for (const auto& c : python_reference().at("rolling_center_min_periods_1")) {
        const Series values = ref_series(c.at("values"));
        const auto window = c.at("window").get<std::size_t>();
        EXPECT_TRUE(same_series(num::rolling_mean_centered(values, window), ref_series(c.at("mean"))))
            << "mean, window " << window;
        // A case may come without a median, and at() would throw on the absent key.
        if (c.contains("median")) {
            EXPECT_TRUE(same_series(num::rolling_median_centered(values, window), ref_series(c.at("median"))))
                << "median, window " << window;
        }
    }
}

TEST(NumericReference, FillingInterpolationAndGridsMatchNumpy) {
    const auto& ref = python_reference();
    const auto& gaps = ref.at("interpolate_linear_both");
    EXPECT_TRUE(same_series(num::fill_gaps_linear(ref_series(gaps.at("values"))), ref_series(gaps.at("result"))));
    const auto& ffill = ref.at("ffill");
    EXPECT_TRUE(same_series(num::forward_fill(ref_series(ffill.at("values"))), ref_series(ffill.at("result"))));

    const auto& ip = ref.at("np_interp");
    const Series x = ref_series(ip.at("x")), xp = ref_series(ip.at("xp")), fp = ref_series(ip.at("fp"));
    // Without the two extra arguments, positions outside xp take the nearest end value of fp; with
    // 0.0, 0.0 in the next call they take those numbers instead.
    EXPECT_TRUE(same_series(num::interp(x, xp, fp), ref_series(ip.at("held_ends"))));
    EXPECT_TRUE(same_series(num::interp(x, xp, fp, 0.0, 0.0), ref_series(ip.at("zero_outside"))));

    for (const auto& c : ref.at("np_arange")) {
        const Series grid = num::arange(c.at("start"), c.at("stop"), c.at("step"));
        // Stops the test on a wrong length, because back() on an empty grid would be undefined
        // behaviour.
        ASSERT_EQ(grid.size(), c.at("len").get<std::size_t>()) << c.dump();
        EXPECT_EQ(grid.back(), ref_number(c.at("last"))) << c.dump();
    }
    for (const auto& c : ref.at("np_linspace")) {
        const Series grid = num::linspace(c.at("start"), c.at("stop"), c.at("num").get<std::size_t>());
        // Reads index 1 directly, so a reference case needs a num of at least 2. The second point
        // shows an error in the step, the last one shows whether the stop value is hit exactly.
        EXPECT_EQ(grid[1], ref_number(c.at("second"))) << c.dump();
        EXPECT_EQ(grid.back(), ref_number(c.at("last"))) << c.dump();
    }
}

TEST(NumericReference, GradientAndUnwrapMatchNumpy) {
    const auto& ref = python_reference();
    const auto& uneven = ref.at("np_gradient_uneven");  // y = t^2 at uneven times
    EXPECT_TRUE(same_series(num::gradient(ref_series(uneven.at("y")), ref_series(uneven.at("t"))),
                            ref_series(uneven.at("gradient"))));
    const auto& uniform = ref.at("np_gradient_uniform");
    EXPECT_TRUE(same_series(num::gradient(ref_series(uniform.at("y"))), ref_series(uniform.at("gradient"))));

    const auto& deg = ref.at("np_unwrap_degrees");
    EXPECT_TRUE(same_series(num::unwrap_degrees(ref_series(deg.at("values"))), ref_series(deg.at("unwrapped"))));
    const auto& half = ref.at("np_unwrap_exact_half_turn_radians");
    EXPECT_TRUE(same_series(num::unwrap(ref_series(half.at("values"))), ref_series(half.at("unwrapped"))));
}

TEST(NumericKernels, QuantilesOfFewValues) {
    struct Case {
        Series values;
        double q;
        double expected;
    };
    // The position in the sorted finite values is q * (n - 1), with a straight line between
    // neighbours. For {4, 1} and q = 0.25 that is 1 + 0.25 * 3 = 1.75; for the ten values and q =
    // 0.5 it is 4.5, halfway between 5 and 6. In the last case 2 and 4 remain, giving 3.
    const std::vector<Case> cases = {
        {{4.0, 1.0}, 0.0, 1.0},
        {{4.0, 1.0}, 0.25, 1.75},
        {{4.0, 1.0}, 0.5, 2.5},
        {{4.0, 1.0}, 0.95, 3.8499999999999996},  // interpolated down from the upper value
        {{4.0, 1.0}, 1.0, 4.0},
        {{7.0}, 0.3, 7.0},
        {{3.0, 1.0, 2.0}, 0.5, 2.0},
        {{5.0, 1.0, 9.0, 7.0, 2.0, 8.0, 3.0, 6.0, 4.0, 10.0}, 0.5, 5.5},
        {{NaN, 2.0, Inf, -Inf, 4.0}, 0.5, 3.0},  // infinities are not values
    };
    for (const auto& c : cases) EXPECT_EQ(num::quantile(c.values, c.q), c.expected) << "q=" << c.q;
    // No finite value, whether the series is all NaN or empty, gives NaN; isnan is needed as NaN
    // compares unequal to itself.
    EXPECT_TRUE(std::isnan(num::quantile(Series{NaN, NaN}, 0.5)));
    EXPECT_TRUE(std::isnan(num::median(Series{})));
    EXPECT_EQ(num::median(Series{5.0, 1.0, 3.0, 2.0}), 2.5);
}

TEST(NumericKernels, RollingWindowsShrinkAtBothEnds) {
    // At an end the window keeps the entries that exist and divides by their count: (1 + 2) / 2 =
    // 1.5 at the start and (4 + 5) / 2 = 4.5 at the end.
    EXPECT_TRUE(same_series(num::rolling_mean_centered(Series{1, 2, 3, 4, 5}, 3), {1.5, 2.0, 3.0, 4.0, 4.5}));
    // The first window holds 1, 2, 3 with median 2; the second holds 1 to 4, an even count, so the
    // middle two average to 2.5.
    EXPECT_TRUE(same_series(num::rolling_median_centered(Series{1, 2, 3, 4, 5}, 5), {2.0, 2.5, 3.0, 3.5, 4.0}));
    // pandas' running sum: 0.19999999999999998 where a fresh sum would give 0.2, and a window of
    // equal values gives that value exactly.
    EXPECT_TRUE(same_series(num::rolling_mean_centered(Series{0.1, 0.2, 0.3, NaN, NaN, NaN, 0.7}, 3),
                            {0.15000000000000002, 0.19999999999999998, 0.25, 0.3, NaN, 0.7, 0.7}));
    // Plain summing would miss this: 0.1 + 0.1 + 0.1 is 0.30000000000000004, and a third of that
    // is 0.10000000000000002.
    EXPECT_TRUE(same_series(num::rolling_mean_centered(Series{0.1, 0.1, 0.1, 0.1, 0.1}, 3), {0.1, 0.1, 0.1, 0.1, 0.1}));
    // Infinite values count as missing.
    EXPECT_TRUE(same_series(num::rolling_mean_centered(Series{1.0, Inf, 3.0}, 3), {1.0, 2.0, 3.0}));
    // A window of 1 sees just its own entry, so a missing value has no neighbour to borrow from
    // and stays NaN.
    EXPECT_TRUE(same_series(num::rolling_median_centered(Series{Inf, NaN, 2.0}, 1), {NaN, NaN, 2.0}));
    EXPECT_TRUE(num::rolling_mean_centered(Series{}, 5).empty());
}

TEST(NumericKernels, GapFillingAndResampling) {
    // Inner gaps follow a straight line by position, from 1 to 4 in three steps of 1. Gaps at the
    // ends have one known neighbour and copy it.
    EXPECT_TRUE(same_series(num::fill_gaps_linear(Series{NaN, 1.0, NaN, NaN, 4.0, NaN}), {1.0, 1.0, 2.0, 3.0, 4.0, 4.0}));
    EXPECT_TRUE(same_series(num::fill_gaps_linear(Series{NaN, NaN}), {NaN, NaN}));
    EXPECT_TRUE(same_series(num::fill_gaps_linear(Series{2.0, Inf, 4.0}), {2.0, 3.0, 4.0}));
    // Nothing precedes the leading NaN, so it stays; the Inf is a gap and takes the 1.0 before it.
    EXPECT_TRUE(same_series(num::forward_fill(Series{NaN, 1.0, Inf, 3.0}), {NaN, 1.0, 1.0, 3.0}));

    const Series grid = {0.0, 1.0, 2.0, 3.0};
    EXPECT_TRUE(same_series(num::resample_onto(grid, Series{0.0, 1.0}, Series{NaN, NaN}), {NaN, NaN, NaN, NaN}));
    // One usable sample gives no slope, so its value is held over the whole grid. With none, as in
    // the line above, the grid is all NaN.
    EXPECT_TRUE(same_series(num::resample_onto(grid, Series{0.0, 1.0, 2.0}, Series{NaN, 7.0, NaN}), {7.0, 7.0, 7.0, 7.0}));
    // Samples at 0.5 and 2.5 only (the row with a missing time is no sample): ends held.
    EXPECT_TRUE(same_series(num::resample_onto(grid, Series{0.5, NaN, 2.5}, Series{10.0, 99.0, 30.0}), {10.0, 15.0, 25.0, 30.0}));
    // 2.5 lies three quarters of the way from 1 to 3, so the result is 10 + 0.75 * 10 = 17.5. A
    // NaN position gives NaN, not an end value.
    EXPECT_TRUE(same_series(num::interp(Series{0.5, 2.5, NaN}, Series{0.0, 1.0, 3.0}, Series{0.0, 10.0, 20.0}), {5.0, 17.5, NaN}));
}

TEST(NumericKernels, GridLengths) {
    // A 100 s track on a 1 s grid that stops below last + step / 2: 0 .. 100, 101 rows.
    const Series grid = num::arange(0.0, 100.0 + 0.5, 1.0);
    ASSERT_EQ(grid.size(), 101u);
    EXPECT_EQ(grid.back(), 100.0);
    // The length is (stop - start) / step rounded up: 3001.5 / 3 = 1000.5 gives 1001 rows, the
    // last at 3000.
    EXPECT_EQ(num::arange(0.0, 3000.0 + 1.5, 3.0).size(), 1001u);
    // 0.3 s at a step of 1 s: the single row 0.
    EXPECT_TRUE(same_series(num::arange(0.0, 0.3 + 0.5, 1.0), {0.0}));
    EXPECT_TRUE(num::arange(5.0, 5.0, 1.0).empty());
    // A zero step would never reach the stop; it yields an empty grid, as does a range whose start
    // equals its stop.
    EXPECT_TRUE(num::arange(0.0, 1.0, 0.0).empty());
    // Values are start + k * step, not a running sum.
    const Series tenths = num::arange(0.0, 1.0, 0.1);
    ASSERT_EQ(tenths.size(), 10u);
    // Written as a product because 3 * 0.1 is 0.30000000000000004, which is not the double nearest
    // to 0.3.
    EXPECT_EQ(tenths[3], 3 * 0.1);

    EXPECT_TRUE(same_series(num::linspace(0.0, 5.0, 3), {0.0, 2.5, 5.0}));
    // One point is the start value; a spacing over num - 1 intervals would divide by zero here.
    EXPECT_TRUE(same_series(num::linspace(2.0, 9.0, 1), {2.0}));
    EXPECT_TRUE(num::linspace(0.0, 1.0, 0).empty());
}

TEST(NumericKernels, SpreadPositionsRoundHalvesToEven) {
    EXPECT_EQ(num::spread_positions(4, 3), (std::vector<std::size_t>{0, 2, 3}));  // 0, 1.5, 3
    EXPECT_EQ(num::spread_positions(6, 3), (std::vector<std::size_t>{0, 2, 5}));  // 0, 2.5, 5
    // The spacing is 999 / 11, about 90.82, and every multiple is rounded by itself, so the
    // strides vary between 90 and 91 and the last position is exactly 999.
    EXPECT_EQ(num::spread_positions(1000, 12),
              (std::vector<std::size_t>{0, 91, 182, 272, 363, 454, 545, 636, 727, 817, 908, 999}));
    // A single position is the first row, the case where count - 1 is zero.
    EXPECT_EQ(num::spread_positions(9, 1), (std::vector<std::size_t>{0}));
    EXPECT_TRUE(num::spread_positions(0, 5).empty());
}

// In the degree case, 170 to -170 is a step of -340, taken as +20, which gives 190. Later -180 to
// 180 is a whole turn, so the unwrapped value stays at 180.
TEST(NumericKernels, GradientAndUnwrap) {
    // y = t^2 on even times: the uniform formula; 2t inside, one-sided differences at the ends.
    EXPECT_TRUE(same_series(num::gradient(Series{0, 1, 4, 9, 16}, Series{0, 1, 2, 3, 4}), {1.0, 2.0, 4.0, 6.0, 7.0}));
    EXPECT_TRUE(same_series(num::gradient(Series{1.0, 2.0}, Series{0.0, 0.5}), {2.0, 2.0}));
    // One point has no neighbour to form a difference with, hence NaN.
    EXPECT_TRUE(same_series(num::gradient(Series{1.0}, Series{0.0}), {NaN}));

    // Through +-180 degrees and back.
    EXPECT_TRUE(same_series(num::unwrap_degrees(Series{170, -170, -175, 175, -180, 180}),
                            {170.0, 190.0, 185.0, 175.0, 180.0, 180.0}));
    // The step from 3 to -3 is -6, and adding 2 pi makes it about 0.283. The step to 0.5 is 3.5,
    // more than pi, so a turn comes off again and the value returns to 0.5.
    EXPECT_TRUE(same_series(num::unwrap(Series{0.0, 3.0, -3.0, 0.5}), {0.0, 3.0, 3.2831853071795862, 0.5}));
    // Corrections accumulate along the series, so a NaN spoils every later entry too.
    EXPECT_TRUE(same_series(num::unwrap(Series{1.0, NaN, 2.0}), {1.0, NaN, NaN}));
    EXPECT_TRUE(num::unwrap(Series{}).empty());
}

TEST(NumericKernels, StepsSumsAndRowMinimum) {
    // Climb rate 1 m/s at 0, 1, 2 and 10 s: the last step counts 5 s.
    const Series dt = num::clipped_steps(Series{0.0, 1.0, 2.0, 10.0}, 0.0, 5.0);
    EXPECT_TRUE(same_series(dt, {0.0, 1.0, 1.0, 5.0}));
    EXPECT_TRUE(same_series(num::cumulative_sum(dt), {0.0, 1.0, 2.0, 7.0}));
    // Time running backwards gives a step of -2, clipped to 0. The first entry has no predecessor
    // and is 0 as well.
    EXPECT_TRUE(same_series(num::clipped_steps(Series{3.0, 1.0}, 0.0, 5.0), {0.0, 0.0}));
    EXPECT_TRUE(same_series(num::cumulative_sum(Series{1.0, NaN, 1.0}), {1.0, NaN, NaN}));
    EXPECT_TRUE(same_series(num::clip(Series{-1.0, 0.5, 2.0, NaN}, 0.0, 1.0), {0.0, 0.5, 1.0, NaN}));

    const Series a = {1.0, NaN, 5.0, NaN};
    const Series b = {2.0, NaN, 3.0, Inf};
    // The spans only view a and b, which must outlive them.
    const std::vector<std::span<const double>> columns = {a, b};
    // A missing entry is passed over when the other column has a value; the last row pairs NaN
    // with Inf, so nothing finite is left and the result is NaN.
    EXPECT_TRUE(same_series(num::rowwise_min(columns), {1.0, NaN, 3.0, NaN}));
}

TEST(NumericKernels, SummariesSkipMissing) {
    // The finite entries are 3, 1, 3, 1 at indices 1, 3, 4, 5. Both extremes occur twice, so the
    // index searches below also settle ties.
    const Series v = {NaN, 3.0, -Inf, 1.0, 3.0, 1.0, NaN};
    EXPECT_EQ(num::count_finite(v), 4u);
    EXPECT_EQ(num::first_finite(v), 3.0);
    EXPECT_EQ(num::last_finite(v), 1.0);
    EXPECT_EQ(num::first_finite_index(v), 1u);
    EXPECT_EQ(num::min_finite(v), 1.0);
    EXPECT_EQ(num::argmin_finite(v), 3u);  // the first of the equal minima
    EXPECT_EQ(num::argmax_finite(v), 1u);
    EXPECT_EQ(num::count_distinct_finite(v), 2u);
    // Having no finite value is reported as nullopt, not as NaN.
    EXPECT_EQ(num::min_finite(Series{NaN}), std::nullopt);
    EXPECT_EQ(num::first_finite(Series{}), std::nullopt);
}

TEST(NumericKernels, SortByTimeKeepsFirstOfEqualTimes) {
    // The result holds row indices in time order: time 1 is at rows 1 and 3 and keeps row 1, time
    // 2 is row 4, and time 3 keeps row 0 over row 5. Rows with a NaN time are dropped.
    EXPECT_EQ(num::sort_by_time_first_of_equal(Series{3.0, 1.0, NaN, 1.0, 2.0, 3.0}), (std::vector<std::size_t>{1, 4, 0}));
    EXPECT_TRUE(num::sort_by_time_first_of_equal(Series{NaN}).empty());
}

TEST(NumericKernels, BinsAreHalfOpenWithTheLastClosed) {
    const Series edges = {0.0, 10.0, 20.0};
    EXPECT_EQ(num::bin_index(edges, 0.0), 0u);
    EXPECT_EQ(num::bin_index(edges, 9.999), 0u);
    EXPECT_EQ(num::bin_index(edges, 10.0), 1u);
    // The top edge belongs to the last bin; without that exception the largest value would fall
    // outside.
    EXPECT_EQ(num::bin_index(edges, 20.0), 1u);
    EXPECT_EQ(num::bin_index(edges, 20.001), std::nullopt);
    EXPECT_EQ(num::bin_index(edges, -0.1), std::nullopt);
    EXPECT_EQ(num::bin_index(edges, NaN), std::nullopt);
    // A single edge bounds no bin, so even a value equal to it has none.
    EXPECT_EQ(num::bin_index(Series{1.0}, 1.0), std::nullopt);
}

TEST(NumericKernels, SustainedStartClustersAndRuns) {
    num::Mask airborne(30, false);
    airborne[10] = airborne[11] = airborne[12] = true;
    // The first index whose 7 entries hold 3 true ones is 6, itself false.
    EXPECT_EQ(num::find_sustained_start(airborne, 0, 3, 7), 6u);
    // From index 11 on just two true entries remain, too few for the three asked.
    EXPECT_EQ(num::find_sustained_start(airborne, 11, 3, 7), std::nullopt);
    EXPECT_EQ(num::find_sustained_start(airborne, -5, 1, 1), 10u);  // start clipped to 0
    EXPECT_EQ(num::find_sustained_start(airborne, 99, 1, 6), std::nullopt);  // clipped to the last index
    EXPECT_EQ(num::find_sustained_start(airborne, 0, 3, 0), std::nullopt);  // a window of 1 holds one entry
    EXPECT_EQ(num::find_sustained_start({}, 0, 1, 6), std::nullopt);
    // The window is cut at the end: 2 of the last 2 entries.
    EXPECT_EQ(num::find_sustained_start({false, false, true, true}, 0, 2, 6), 0u);

    using R = num::IndexRange;
    // A rise of exactly the gap stays in the cluster.
    EXPECT_EQ(num::split_at_gaps(Series{0.0, 1.0, 9.0, 10.0, 18.5, 30.0}, 8.0), (std::vector<R>{{0, 4}, {4, 5}, {5, 6}}));
    EXPECT_TRUE(num::split_at_gaps(Series{}, 8.0).empty());
    // The run that reaches the end of the mask must still be closed, at 7, the size.
    EXPECT_EQ(num::true_runs({true, true, false, true, false, false, true}), (std::vector<R>{{0, 2}, {3, 4}, {6, 7}}));
}

TEST(NumericKernels, Smoothstep) {
    EXPECT_EQ(num::smoothstep(0.0, 2.0, 1.0), 0.5);
    // At a quarter of the ramp, 3t^2 - 2t^3 is 0.1875 - 0.03125 = 0.15625, exact in binary.
    EXPECT_EQ(num::smoothstep(0.0, 2.0, 0.5), 0.15625);
    EXPECT_EQ(num::smoothstep(0.0, 2.0, -1.0), 0.0);
    EXPECT_EQ(num::smoothstep(0.0, 2.0, 3.0), 1.0);
    // Degenerate ramps are a step at b.
    EXPECT_EQ(num::smoothstep(1.0, 1.0, 1.0), 1.0);
    EXPECT_EQ(num::smoothstep(1.0, 1.0, 0.9), 0.0);
    // A NaN start leaves no ramp to measure, so the step at b decides: 2 is past 1.
    EXPECT_EQ(num::smoothstep(NaN, 1.0, 2.0), 1.0);
    EXPECT_TRUE(same_series(num::smoothstep(0.0, 1.0, Series{0.0, 0.5, 1.0}), {0.0, 0.5, 1.0}));
}

TEST(NumericKernels, PlainNumberReading) {
    const Column texts = Column::optional_texts({"1.5", "1,5", " 2 ", "abc", std::nullopt, "1e3"});
    // White space around a number is ignored, but a decimal comma is not read. Unreadable and
    // missing texts both become NaN.
    EXPECT_TRUE(same_series(num::read_numbers(texts), {1.5, NaN, 2.0, NaN, NaN, 1000.0}));
    EXPECT_TRUE(same_series(num::read_numbers(Column::optional_ints({4, std::nullopt})), {4.0, NaN}));
    EXPECT_TRUE(same_series(num::read_numbers(Column::bools({1, 0})), {1.0, 0.0}));
    // Datetimes are not turned into their stored integers, so present ones give NaN as well.
    EXPECT_TRUE(same_series(num::read_numbers(Column::datetimes({0, 1'000'000})), {NaN, NaN}));
}

}  // namespace
}  // namespace zorvik
