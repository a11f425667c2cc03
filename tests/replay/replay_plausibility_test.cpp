/*
 * Feeds hand-made series to the plausibility filters and checks which rows they blank. The filters
 * work in place: a rejected value becomes NaN, its row stays, and the return value counts the
 * rejections. The tests therefore compare both the count and the row numbers found by
 * missing_rows. Series that must survive stand beside the broken ones, so a filter that drops too
 * much fails as well.
 */
#include "replay/replay_plausibility.hpp"

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace zorvik {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
using Series = std::vector<double>;

Series seconds(std::size_t n, double step = 1.0) {
    Series t(n);
    for (std::size_t i = 0; i < n; ++i) t[i] = step * static_cast<double>(i);
    return t;
}

// NaN never compares equal to itself, so the tests compare row numbers instead of whole series.
std::vector<std::size_t> missing_rows(const Series& values) {
    std::vector<std::size_t> rows;
    for (std::size_t i = 0; i < values.size(); ++i)
        if (std::isnan(values[i])) rows.push_back(i);
    return rows;
}

TEST(ReplayPlausibility, WhatNoAircraftCanDoIsDroppedAndRealFlightStays) {
    const Series t = seconds(40, 0.25);  // 10 s
    // The series comes in by value, so each case changes its own copy.
    const auto with = [](Series v, std::vector<std::pair<std::size_t, double>> changes) {
        for (const auto& [row, value] : changes) v[row] = value;
        return v;
    };
    Series climb(40), dive(40);
    for (std::size_t i = 0; i < 40; ++i) {
        // 10 m per row, from 100 m up to 490 m at the last row, t = 9.75 s.
        climb[i] = 100.0 + 40.0 * t[i];               // 40 m/s straight up: a real rocket climb
        dive[i] = i < 20 ? 20.0 : 20.0 + 30.0 * (t[i] - 5.0);  // 20 -> 170 km/h in 5 s
    }
    const struct {
        const char* what;
        bool heights;  // else speeds
        Series values;
        // In ascending order, as missing_rows finds them; empty means that no row may be dropped.
        std::vector<std::size_t> dropped;
    } cases[] = {
        {"a packet 27 km up", true, with(Series(40, 50.0), {{10, 26997.0}}), {10}},
        {"a height below anything on earth", true, with(Series(40, 50.0), {{3, -30591.0}}), {3}},
        {"a step of kilometres held over a few rows", true, with(Series(40, 0.0), {{20, 2316.0}, {21, 2316.0}}),
         {20, 21}},
        {"a steep real climb", true, climb, {}},
        {"a real height of 3,000 m", true, Series(40, 3000.0), {}},
        {"5,000 km/h", false, with(Series(40, 50.0), {{5, 5000.0}}), {5}},
        {"500 km/h among 0 km/h", false, with(Series(40, 0.0), {{8, 500.0}, {30, 500.0}}), {8, 30}},
        {"a hard acceleration", false, dive, {}},
        {"a fast pass held for seconds", false, with(Series(40, 300.0), {}), {}},
    };
    for (const auto& c : cases) {
        // The filter overwrites its input and the case is const, so it gets a copy.
        Series v = c.values;
        const std::size_t count = c.heights ? drop_impossible_heights(t, v) : drop_impossible_speeds(t, v);
        EXPECT_EQ(missing_rows(v), c.dropped) << c.what;
        EXPECT_EQ(count, c.dropped.size()) << c.what;
    }

    Series rates = {1.0, -250.0, 199.0, 13365.0, NaN, -26730.0};
    // Three, though four rows are NaN afterwards: row 4 was missing already and is not counted.
    // The sign does not matter: -250 goes, 199 stays.
    EXPECT_EQ(drop_impossible_climb_rates(rates), 3u);
    EXPECT_EQ(missing_rows(rates), (std::vector<std::size_t>{1, 3, 4, 5}));
}

TEST(ReplayPlausibility, AFixHundredsOfKilometresOffTheTrackGoes) {
    Series lat(50), lon(50);
    for (std::size_t i = 0; i < 50; ++i) {
        lat[i] = 48.0 + 1e-4 * static_cast<double>(i);
        lon[i] = 11.0 + 1e-4 * static_cast<double>(i);
    }
    lat[20] += 5.0;   // 556 km north
    lon[30] = 0.0;    // a longitude lost: 800 km west
    lat[40] += 0.5;   // 56 km: a long way, but a model can fly there
    EXPECT_EQ(drop_far_fixes(lat, lon), 2u);
    // Both coordinates of a dropped fix go, even where just one was wrong. Row 40 stays.
    EXPECT_EQ(missing_rows(lat), (std::vector<std::size_t>{20, 30}));
    EXPECT_EQ(missing_rows(lon), (std::vector<std::size_t>{20, 30}));
    Series two_lat = {48.0, 53.0}, two_lon = {11.0, 11.0};
    EXPECT_EQ(drop_far_fixes(two_lat, two_lon), 0u);  // no track to judge by
}

TEST(ReplayPlausibility, LongWindowsOfRowsMillisecondsApart) {
    // 10,001 rows 1 ms apart: the local median samples its window, and a packet rhythm (every
    // 7th row broken) does not line up with the samples.
    const Series t = seconds(10001, 0.001);
    Series v(t.size(), 5.0);
    std::size_t broken = 0;
    // Rows 0, 7, ... 9996, so 1429 in all, the very first row among them.
    for (std::size_t i = 0; i < v.size(); i += 7, ++broken) v[i] = 2000.0;
    EXPECT_EQ(drop_impossible_heights(t, v), broken);
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (i % 7 == 0) {
            EXPECT_TRUE(std::isnan(v[i])) << i;
        } else {
            EXPECT_DOUBLE_EQ(v[i], 5.0) << i;
        }
    }
}

}  // namespace
}  // namespace zorvik
