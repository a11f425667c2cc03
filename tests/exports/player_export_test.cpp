#include "exports/player_export.hpp"

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/numeric.hpp"

namespace zorvik {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

struct Pose {
    double x = 0.0, y = 0.0, z = 0.0;
};

// A replay source with `rows` samples evenly over `duration_s`: position from `path`, altitude
// z + 300, sensor speed, course, pitch and vario that disagree with the track on purpose.
Table source_of(std::size_t rows, double duration_s, const std::function<Pose(double)>& path) {
    Table table = make_replay_table(rows);
    std::vector<double> t(rows), x(rows), y(rows), z(rows), alt(rows), junk(rows, 123.0), motor(rows), rssi(rows);
    t = num::linspace(0.0, duration_s, rows);
    for (std::size_t i = 0; i < rows; ++i) {
        const Pose p = path(t[i]);
        x[i] = p.x;
        y[i] = p.y;
        z[i] = p.z;
        alt[i] = p.z + 300.0;
        motor[i] = 50.0;
        rssi[i] = 90.0;
    }
    table.set("time_s", Column::floats(t));
    table.set("x_m", Column::floats(x));
    table.set("y_m", Column::floats(y));
    table.set("z_m", Column::floats(z));
    table.set("altitude_m", Column::floats(alt));
    for (const char* sensor : {"speed_kmh", "vario_ms", "pitch_deg", "yaw_deg"})
        table.set(sensor, Column::floats(junk));
    table.set("motor_raw", Column::floats(motor));
    table.set("rssi", Column::floats(rssi));
    return table;
}

std::vector<double> col(const Table& table, const char* name) { return table.column(name).to_doubles(); }

TEST(PlayerExport, GridRowsAndWindowSizes) {
    struct Case {
        double duration;
        std::size_t rows;
    };
    for (const Case& c : {Case{1.0, 4000}, Case{100.0, 4000}, Case{499.875, 4000}, Case{600.0, 4801},
                          Case{600.1, 4801}, Case{2999.875, 24000}, Case{3600.0, 24000}}) {
        EXPECT_EQ(export_grid_rows(c.duration), c.rows) << c.duration;
    }
    EXPECT_EQ(export_window_rows(0.45, 5, 15), 5u);
    EXPECT_EQ(export_window_rows(1.2, 9, 31), 11u);
    EXPECT_EQ(export_window_rows(0.9, 7, 25), 7u);
    EXPECT_EQ(export_window_rows(0.7, 5, 17), 7u);
    EXPECT_EQ(export_window_rows(1.4, 9, 35), 11u);
    EXPECT_EQ(export_window_rows(10.0, 5, 15), 15u);
}

TEST(PlayerExport, ColumnsAndGridFollowTheDuration) {
    const auto straight = [](double t) { return Pose{10.0 * t, 0.0, 50.0}; };
    struct Case {
        double duration;
        std::size_t rows;
    };
    for (const Case& c : {Case{100.0, 4000}, Case{600.0, 4801}, Case{3600.0, 24000}}) {
        // The source starts at 20 s: the grid starts at 0.
        Table source = source_of(200, c.duration, straight);
        std::vector<double> t = col(source, "time_s");
        for (double& v : t) v += 20.0;
        source.set("time_s", Column::floats(t));

        const Table out = _prepare_unity_export_dataframe(source);
        std::vector<std::string> expected(EXPORT_TABLE_COLUMNS.begin(), EXPORT_TABLE_COLUMNS.end());
        EXPECT_EQ(out.column_names(), expected);
        for (std::size_t i = 0; i < out.num_columns(); ++i) EXPECT_TRUE(out.column(i).is_float());
        ASSERT_EQ(out.num_rows(), c.rows);
        const auto grid = col(out, "time_s");
        EXPECT_EQ(grid.front(), 0.0);
        EXPECT_EQ(grid.back(), c.duration);
        EXPECT_NEAR(grid[1], c.duration / static_cast<double>(c.rows - 1), 1e-12);
        // Never in the source: stays missing.
        for (const char* absent : {"rssi2", "tql", "tql2", "lat_deg", "lon_deg"})
            EXPECT_EQ(out.column(absent).count_present(), 0u) << absent;
    }
}

TEST(PlayerExport, MotionValuesFollowTheSmoothedTrack) {
    // East at 10 m/s, climbing 1 m/s; the sensor columns say 123 throughout.
    const Table out = _prepare_unity_export_dataframe(
        source_of(101, 100.0, [](double t) { return Pose{10.0 * t, 0.0, 20.0 + t}; }));
    ASSERT_EQ(out.num_rows(), 4000u);
    const auto yaw = col(out, "yaw_deg");
    const auto speed = col(out, "speed_kmh");
    const auto vario = col(out, "vario_ms");
    const auto pitch = col(out, "pitch_deg");
    for (std::size_t i = 100; i < 3900; i += 97) {
        EXPECT_NEAR(yaw[i], 90.0, 1e-6) << i;
        EXPECT_NEAR(speed[i], std::sqrt(101.0) * 3.6, 1e-6) << i;
        EXPECT_NEAR(vario[i], 1.0, 1e-6) << i;
        EXPECT_NEAR(pitch[i], std::atan2(1.0, 10.0) * 180.0 / std::numbers::pi, 1e-6) << i;
    }
    // Kept from the source, interpolated and smoothed.
    EXPECT_NEAR(col(out, "motor_raw")[2000], 50.0, 1e-9);
    EXPECT_NEAR(col(out, "rssi")[2000], 90.0, 1e-9);
    EXPECT_NEAR(col(out, "altitude_m")[2000] - col(out, "z_m")[2000], 300.0, 1e-9);
}

TEST(PlayerExport, AHeldFixMakesNoSpike) {
    // A GPS fix every 1.14 s held on the rows between, rows every 0.116 s: the track steps. Flying
    // north-east at 10 m/s and climbing 1 m/s; the baro height is logged on every row.
    const double fix_s = 1.14;
    const Table out = _prepare_unity_export_dataframe(source_of(1725, 200.0, [&](double t) {
        const double held = std::floor(t / fix_s) * fix_s;
        return Pose{10.0 * std::sqrt(0.5) * held, 10.0 * std::sqrt(0.5) * held, 20.0 + t};
    }));
    const auto t = col(out, "time_s");
    const auto speed = col(out, "speed_kmh");
    const auto yaw = col(out, "yaw_deg");
    const auto vario = col(out, "vario_ms");
    const auto pitch = col(out, "pitch_deg");
    const double truth = std::sqrt(101.0) * 3.6;
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i] < 5.0 || t[i] > 195.0) continue;  // the ends see half a span
        ASSERT_NEAR(speed[i], truth, 0.1 * truth) << "t " << t[i];
        ASSERT_NEAR(yaw[i], 45.0, 3.0) << "t " << t[i];
        ASSERT_NEAR(vario[i], 1.0, 0.05) << "t " << t[i];
        ASSERT_NEAR(pitch[i], std::atan2(1.0, 10.0) * 180.0 / std::numbers::pi, 1.0) << "t " << t[i];
    }
}

TEST(PlayerExport, CourseThroughNorthAndSteepClimbs) {
    // A slow circle to the right around (-200, 0): heading sweeps 90 ... 360/0 ... 90.
    const auto circle = [](double t) {
        const double a = 2.0 * std::numbers::pi * t / 100.0;
        return Pose{-200.0 + 200.0 * std::cos(a), -200.0 * std::sin(a), 30.0};
    };
    const Table round = _prepare_unity_export_dataframe(source_of(401, 100.0, circle));
    const auto yaw = col(round, "yaw_deg");
    bool saw_north = false;
    for (std::size_t i = 0; i < yaw.size(); ++i) {
        ASSERT_GE(yaw[i], 0.0) << i;
        ASSERT_LT(yaw[i], 360.0) << i;
        // The true course of a circle: never a jump of more than a few degrees between rows.
        if (i > 0) {
            const double step = std::fabs(yaw[i] - yaw[i - 1]);
            EXPECT_TRUE(step < 1.0 || step > 359.0) << i << ": " << yaw[i - 1] << " -> " << yaw[i];
        }
        saw_north = saw_north || yaw[i] > 359.5 || yaw[i] < 0.5;
    }
    EXPECT_TRUE(saw_north);

    // Climbing straight up, and standing still: horizontal speed counts as 0.25 m/s.
    const Table up =
        _prepare_unity_export_dataframe(source_of(101, 100.0, [](double t) { return Pose{0, 0, 5.0 * t}; }));
    const auto up_pitch = col(up, "pitch_deg");
    for (std::size_t i = 0; i < up_pitch.size(); ++i) {
        ASSERT_LE(std::fabs(up_pitch[i]), 20.0) << i;
    }
    EXPECT_EQ(up_pitch[2000], 20.0);
    EXPECT_NEAR(col(up, "speed_kmh")[2000], 18.0, 1e-9);
    const Table still = _prepare_unity_export_dataframe(source_of(101, 100.0, [](double) { return Pose{3, 4, 0}; }));
    EXPECT_NEAR(col(still, "pitch_deg")[2000], 0.0, 1e-9);
    EXPECT_NEAR(col(still, "speed_kmh")[2000], 0.0, 1e-9);
}

TEST(PlayerExport, SmoothingWindowsCountGridRows) {
    // A source on the 4,000-row grid itself, so the interpolation keeps every value.
    Table source = source_of(4000, 100.0, [](double t) { return Pose{t, 0.0, 10.0}; });
    const auto grid = col(source, "time_s");
    auto x = col(source, "x_m");
    auto z = col(source, "z_m");
    auto rssi = col(source, "rssi");
    x[2000] += 1000.0;  // one bad position: the median takes it out
    z[2000] += 700.0;   // one bad height: spread over 7 rows
    rssi[1000] = 790.0;
    source.set("x_m", Column::floats(x));
    source.set("z_m", Column::floats(z));
    source.set("rssi", Column::floats(rssi));

    const Table out = _prepare_unity_export_dataframe(source);
    ASSERT_EQ(out.num_rows(), 4000u);
    EXPECT_EQ(col(out, "time_s"), grid);
    // The median leaves the neighbours one row off around it; a mean alone would be 90 m off.
    EXPECT_NEAR(col(out, "x_m")[2000], grid[2000], 0.01);
    const auto z_out = col(out, "z_m");
    const auto rssi_out = col(out, "rssi");
    for (int d = -3; d <= 3; ++d) {
        EXPECT_NEAR(z_out[2000 + d], 110.0, 1e-9) << d;
        EXPECT_NEAR(rssi_out[1000 + d], 90.0 + 100.0, 1e-9) << d;
    }
    EXPECT_NEAR(z_out[2004], 10.0, 1e-9);
    EXPECT_NEAR(z_out[1996], 10.0, 1e-9);
    EXPECT_NEAR(rssi_out[1004], 90.0, 1e-9);
}

TEST(PlayerExport, UnusableRowsGoAndGapsAreBridged) {
    Table source = make_replay_table(5);
    source.set("time_s", Column::floats({30.0, 10.0, 20.0, 20.0, 40.0}));
    source.set("x_m", Column::floats({3.0, 1.0, 2.0, 99.0, NaN}));
    source.set("y_m", Column::floats({0.0, 0.0, 0.0, 0.0, 0.0}));
    source.set("z_m", Column::floats({5.0, 5.0, 5.0, 5.0, 5.0}));
    source.set("altitude_m", Column::floats({300.0, 100.0, NaN, 0.0, 500.0}));
    source.set("lat_deg", Column::floats({47.3, 47.1, 47.2, 0.0, 0.0}));
    const Table before = source;

    const Table out = _prepare_unity_export_dataframe(source);
    EXPECT_TRUE(source == before);
    ASSERT_EQ(out.num_rows(), 4000u);
    const auto t = col(out, "time_s");
    EXPECT_EQ(t.back(), 20.0);  // 10..30: the row without x_m at 40 s is gone
    const auto lat = col(out, "lat_deg");
    const auto x = col(out, "x_m");
    // The first of the two rows at 20 s survives; the gap in the altitude is bridged linearly.
    const auto alt = col(out, "altitude_m");
    for (std::size_t i = 500; i < 3500; i += 250) {
        EXPECT_NEAR(lat[i], 47.1 + 0.01 * t[i], 1e-9) << i;  // interpolated only
        EXPECT_NEAR(x[i], 1.0 + 0.1 * t[i], 1e-6) << i;
        EXPECT_NEAR(alt[i], 100.0 + 10.0 * t[i], 1e-6) << i;
    }

    // Twice the same.
    EXPECT_TRUE(_prepare_unity_export_dataframe(source) == out);
}

TEST(PlayerExport, SmallSourcesAndTheSourceChoice) {
    EXPECT_TRUE(_prepare_unity_export_dataframe(Table()).empty());
    EXPECT_TRUE(_prepare_unity_export_dataframe(make_replay_table(0)).empty());
    EXPECT_TRUE(_prepare_unity_export_dataframe(nullptr, nullptr).empty());

    // One usable row: returned as it is, not moved to 0, extra columns kept, missing ones added.
    Table one;
    one.append("time_s", Column::floats({5.0, 6.0}));
    one.append("x_m", Column::floats({1.0, NaN}));
    one.append("y_m", Column::floats({2.0, 2.0}));
    one.append("z_m", Column::floats({3.0, 3.0}));
    one.append("note", Column::texts({"a", "b"}));
    const Table single = _prepare_unity_export_dataframe(one);
    ASSERT_EQ(single.num_rows(), 1u);
    EXPECT_EQ(col(single, "time_s"), std::vector<double>{5.0});
    EXPECT_EQ(single.column("note").text_at(0), "a");
    EXPECT_EQ(single.num_columns(), 5u + 13u);
    EXPECT_TRUE(std::isnan(col(single, "rssi")[0]));

    // The full-rate table wins over the replay dataset.
    const Table full = source_of(50, 100.0, [](double t) { return Pose{t, 0, 0}; });
    const Table coarse = source_of(50, 50.0, [](double t) { return Pose{t, 0, 0}; });
    EXPECT_EQ(col(_prepare_unity_export_dataframe(&coarse, &full), "time_s").back(), 100.0);
    EXPECT_EQ(col(_prepare_unity_export_dataframe(&coarse, nullptr), "time_s").back(), 50.0);
}

}  // namespace
}  // namespace zorvik
