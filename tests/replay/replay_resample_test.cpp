/*
 * Runs small hand-built tables through _interpolate_replay_dataframe and compares the returned
 * table, mode, step and point counts with numbers worked out by hand. The input goes through
 * cleaning of the times, choice of an even grid, interpolation onto it and a centred mean on some
 * columns. The tests isolate these stages by their choice of data: straight lines hide the mean,
 * squares expose it, and samples already on the grid hide the interpolation. Where an expected
 * curve is needed, num::interp builds it from the cleaned samples.
 */
#include "replay/replay_resample.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/numeric.hpp"

namespace zorvik {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
using Series = std::vector<double>;

std::vector<double> values(const Table& t, const std::string& name) {
    // The copy lets a caller loop over a column of a temporary result, as the yaw test does, after
    // that result is gone.
    const auto v = t.column(name).f64();
    return {v.begin(), v.end()};
}

// `rows` samples spread evenly over `span` seconds, with x_m rising like the time.
Table track(double span, std::size_t rows) {
    Table t;
    const Series time = num::linspace(0.0, span, rows);
    t.append("time_s", Column::floats(time));
    t.append("x_m", Column::floats(time));
    return t;
}

// The expected steps fit a floor of 1.0 s for "gps" and 0.8 s for "integrated", widened for long
// spans to span/1000 and span/2200. So 3000 s gives 3.0 s and 3000/3 + 1 = 1001 rows.
TEST(ReplayResample, GridStepAndSizeFollowTheSpanAndTheSource) {
    struct Case {
        double span;
        const char* source;
        double step;
        std::size_t rows;
        const char* mode;
    };
    const Case cases[] = {
        {100.0, "gps", 1.0, 101, "linear_time_resample_smooth"},
        {3000.0, "gps", 3.0, 1001, "linear_time_resample_smooth"},
        {100.0, "integrated", 0.8, 126, "linear_time_resample"},
        {3000.0, "integrated", 3000.0 / 2200.0, 2201, "linear_time_resample"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.span) + " " + c.source);
        const ReplayResample r = _interpolate_replay_dataframe(track(c.span, 57), c.source);
        EXPECT_EQ(r.mode, c.mode);
        EXPECT_DOUBLE_EQ(r.step_s, c.step);
        EXPECT_EQ(r.source_points, 57);
        EXPECT_EQ(r.interp_points, static_cast<std::int64_t>(c.rows));
        const Series t = values(r.table, "time_s");
        ASSERT_EQ(t.size(), c.rows);
        EXPECT_DOUBLE_EQ(t.front(), 0.0);
        EXPECT_NEAR(t[1], c.step, 1e-12);
        // The grid may run past the last sample, but by less than half a step: times 0 to 3 at
        // step 0.8 end at 3.2, below 3.4.
        EXPECT_LT(t.back(), c.span + c.step / 2.0);
    }

    // Shorter than one step: the first and the last time.
    const ReplayResample tiny = _interpolate_replay_dataframe(track(0.3, 4), "gps");
    EXPECT_EQ(values(tiny.table, "time_s"), (Series{0.0, 0.3}));
    EXPECT_EQ(tiny.interp_points, 2);
    // The reported step stays the nominal 1.0 s although the two rows lie 0.3 s apart.
    EXPECT_DOUBLE_EQ(tiny.step_s, 1.0);
}

TEST(ReplayResample, SmoothedColumnsShrinkTheirWindowOnBothSidesAtTheEnds) {
    // 101 samples a second apart: the grid is the samples themselves, so only the mean acts.
    Table t;
    Series time, x, rssi;
    for (int i = 0; i <= 100; ++i) {
        time.push_back(i);
        // Squares, because a centred mean leaves a straight line unchanged. On squares a radius of
        // r adds r(r+1)/3: at index 3 the radius is 3, so 9 becomes 13, and at index 50 the radius
        // is 5, so 2500 becomes 2510.
        x.push_back(static_cast<double>(i * i));
        rssi.push_back(static_cast<double>(i * i));
    }
    t.append("time_s", Column::floats(time));
    t.append("x_m", Column::floats(x));
    t.append("rssi", Column::floats(rssi));
    const ReplayResample r = _interpolate_replay_dataframe(t, "gps");
    const Series xs = values(r.table, "x_m");
    const auto mean = [&](int from, int to) {
        double sum = 0.0;
        for (int i = from; i <= to; ++i) sum += x[static_cast<std::size_t>(i)];
        return sum / (to - from + 1);
    };
    // The window shrinks on both sides: the ends keep their own sample, not the trend after it.
    EXPECT_DOUBLE_EQ(xs[0], x[0]);
    EXPECT_DOUBLE_EQ(xs[3], mean(0, 6));
    EXPECT_DOUBLE_EQ(xs[50], mean(45, 55));
    EXPECT_DOUBLE_EQ(xs[99], mean(98, 100));
    EXPECT_DOUBLE_EQ(xs[100], x[100]);
    EXPECT_EQ(values(r.table, "rssi"), rssi);  // interpolated, never smoothed

    // The reckoned form averages 3 samples.
    const ReplayResample reckoned = _interpolate_replay_dataframe(t, "integrated");
    const Series grid = values(reckoned.table, "time_s");
    const Series xr = values(reckoned.table, "x_m");
    const Series raw = num::interp(grid, time, x);
    EXPECT_DOUBLE_EQ(xr[0], raw[0]);
    // The mean runs over grid points 0.8 s apart, not over source samples: the values near 7.2,
    // 8.0 and 8.8 s are 52, 64 and 77.6, which average about 64.53.
    EXPECT_NEAR(xr[10], (raw[9] + raw[10] + raw[11]) / 3.0, 1e-9);
}

TEST(ReplayResample, ColumnsAreReadAsNumbersAndHeldAtTheEnds) {
    Table t;
    t.append("time_s", Column::floats({0.0, 1.0, 2.0, 3.0}));
    t.append("lat_deg", Column::floats({NaN, 48.0, 49.0, NaN}));  // ends held
    t.append("lon_deg", Column::floats({NaN, 11.5, NaN, NaN}));   // one value: throughout
    t.append("tql", Column::floats({NaN, NaN, NaN, NaN}));        // none: missing throughout
    // "x" does not read as a number, so the line from 1.5 to 2.5 bridges it: at 0.8 s it gives 1.5
    // + 0.4 = 1.9.
    t.append("note", Column::texts({"1.5", "x", "2.5", "3.5"}));  // text read as numbers
    const ReplayResample r = _interpolate_replay_dataframe(t, "integrated");
    EXPECT_EQ(r.table.column_names(), t.column_names());
    const Series grid = values(r.table, "time_s");
    ASSERT_EQ(grid.size(), 5u);  // step 0.8: 0, 0.8, 1.6, 2.4, 3.2
    EXPECT_DOUBLE_EQ(values(r.table, "lat_deg")[0], 48.0);
    // At 1.6 s the line gives 48 + 0.6. A mean over three grid points would give about 48.53, so
    // this also shows that latitude is not smoothed.
    EXPECT_DOUBLE_EQ(values(r.table, "lat_deg")[2], 48.6);
    EXPECT_DOUBLE_EQ(values(r.table, "lat_deg")[3], 49.0);
    for (double v : values(r.table, "lon_deg")) EXPECT_DOUBLE_EQ(v, 11.5);
    for (double v : values(r.table, "tql")) EXPECT_TRUE(std::isnan(v));
    EXPECT_DOUBLE_EQ(values(r.table, "note")[1], 1.9);  // between 1.5 at 0 and 2.5 at 2
}

TEST(ReplayResample, YawAcrossNorthAveragesNearNorth) {
    Table t;
    Series time, yaw;
    for (int i = 0; i <= 40; ++i) {
        time.push_back(i);
        // A plain mean or a line between 359 and 1 would pass through 180, so angles have to be
        // joined across the wrap at 360.
        yaw.push_back(i % 2 == 0 ? 359.0 : 1.0);
    }
    t.append("time_s", Column::floats(time));
    t.append("yaw_deg", Column::floats(yaw));
    for (const char* source : {"gps", "integrated"}) {
        SCOPED_TRACE(source);
        for (double v : values(_interpolate_replay_dataframe(t, source).table, "yaw_deg")) {
            EXPECT_GE(v, 0.0);
            EXPECT_LT(v, 360.0);
            // The shorter way round to north; the samples themselves lie 1 degree off, and the
            // rest is rounding margin.
            EXPECT_LT(std::min(v, 360.0 - v), 1.01) << v;
        }
    }
}

TEST(ReplayResample, WithoutTwoRisingTimesTheTableIsNotResampled) {
    const ReplayResample empty = _interpolate_replay_dataframe(Table{});
    EXPECT_EQ(empty.mode, "original");
    EXPECT_EQ(empty.source_points, 0);

    Table no_time;
    no_time.append("x_m", Column::floats({1.0, 2.0}));
    EXPECT_EQ(_interpolate_replay_dataframe(no_time).interp_points, 0);

    Table one;
    one.append("time_s", Column::floats({NaN, 5.0, NaN}));
    one.append("x_m", Column::floats({1.0, 2.0, 3.0}));
    const ReplayResample single = _interpolate_replay_dataframe(one);
    // The time column holds NaN, which is unequal to itself, so a plain comparison of doubles
    // would fail here.
    EXPECT_EQ(single.table, one);
    EXPECT_EQ(single.source_points, 3);
    // With a single finite time the table comes back whole, rows without a time included; equal
    // times below go through the cleaning and leave one row.
    EXPECT_EQ(single.interp_points, 3);

    // Equal times: the valid rows, de-duplicated (first kept), come back.
    Table same;
    same.append("time_s", Column::floats({2.0, NaN, 2.0}));
    same.append("x_m", Column::floats({1.0, 2.0, 3.0}));
    const ReplayResample flat = _interpolate_replay_dataframe(same);
    EXPECT_EQ(flat.mode, "original");
    EXPECT_EQ(flat.step_s, 0.0);
    EXPECT_EQ(flat.source_points, 3);
    EXPECT_EQ(flat.interp_points, 1);
    EXPECT_EQ(values(flat.table, "x_m"), (Series{1.0}));
}

TEST(ReplayResample, UnsortedTimesAreSortedBeforeTheGrid) {
    Table t;
    // The NaN row goes, and of the two rows at 0 s the earlier one in the input stays. If 99.0 or
    // 7.0 survived, the line would bend. The 4 s span is five steps of 0.8, so the grid ends on
    // the last sample.
    t.append("time_s", Column::floats({4.0, 0.0, NaN, 2.0, 0.0}));
    t.append("x_m", Column::floats({40.0, 0.0, 99.0, 20.0, 7.0}));
    const ReplayResample r = _interpolate_replay_dataframe(t, "integrated");
    const Series grid = values(r.table, "time_s");
    const Series raw = num::interp(grid, Series{0.0, 2.0, 4.0}, Series{0.0, 20.0, 40.0});
    // A straight line: a centred mean, also near the ends, leaves it as it is.
    const Series xs = values(r.table, "x_m");
    ASSERT_EQ(xs.size(), raw.size());
    for (std::size_t i = 0; i < xs.size(); ++i) EXPECT_NEAR(xs[i], raw[i], 1e-9) << i;
    // Counts the input rows, before the NaN and the duplicate are dropped.
    EXPECT_EQ(r.source_points, 5);
}

}  // namespace
}  // namespace zorvik
