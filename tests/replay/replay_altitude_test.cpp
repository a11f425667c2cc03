/*
 * Pins how the replay tells relative from absolute heights, picks height columns and converts
 * between height and climb rate. Two choice functions rank the same candidates with opposite aims:
 * one looks for the flown profile and favours relative heights, the other looks for the height of
 * the origin and favours absolute ones. Their expected scores are written as sums of single
 * bonuses and penalties, so a failing sum points to the rule that moved. The tables come from
 * short columns padded to one length, and the ramps are chosen so that their quantiles can be
 * worked out by hand.
 */
#include "replay/replay_altitude.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/numeric.hpp"

namespace zorvik {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

// Shorter columns are padded with missing values.
ColumnIndex index_of(std::vector<std::pair<std::string, std::vector<double>>> columns) {
    // The longest column sets the row count, which has to be known before the first column is
    // padded.
    std::size_t rows = 0;
    for (const auto& [name, values] : columns) rows = std::max(rows, values.size());
    Table t;
    for (auto& [name, values] : columns) {
        values.resize(rows, NaN);
        // The columns were passed by value, so their numbers can be moved into the table without
        // touching the caller's.
        t.append(name, Column::floats(std::move(values)));
    }
    return ColumnIndex(std::move(t));
}

// Evenly spaced values, both ends included. 25 values from 0 to 120 step by 5, which puts the 5 %
// quantile at 6 and the 95 % quantile at 114: the span of 108 used in the scores below.
std::vector<double> ramp(double from, double to, std::size_t n) { return num::linspace(from, to, n); }

// Looks the name up in the ranking and reads the score at the same place. An unknown name records
// a failure and returns NaN, which also fails the comparison that follows, so a missing candidate
// cannot pass by accident.
double score_of(const ReplayAltitudeChoice& choice, const std::string& name) {
    for (std::size_t i = 0; i < choice.ranked.size(); ++i)
        if (choice.ranked[i] == name) return choice.scores.at(i);
    ADD_FAILURE() << name << " not scored";
    return NaN;
}

// 21 values with q05 = 400, q50 = 500, q95 = 600 (a 200 m span around 500 m), first value 300.
std::vector<double> absolute_gps_height() {
    std::vector<double> v = {300.0};
    // With 21 values the 5 % and 95 % quantiles fall exactly on places 1 and 19, the two ends of
    // this ramp. The 300 before it and the 700 after it therefore do not widen the span.
    for (double x : ramp(400.0, 600.0, 19)) v.push_back(x);
    v.push_back(700.0);
    return v;
}

TEST(ReplayAltitudeNames, AbsoluteAndRelative) {
    struct Case {
        std::string name;
        bool absolute;
        bool relative;
    };
    // No name here counts as both. Vario and Steigen take a height out of both groups, since such
    // columns tend to hold a climb rate, while a Höhe garbled by a wrong text encoding still
    // counts as relative.
    const std::vector<Case> cases = {
        {"GPS Höhe abs", true, false},
        {"Altitude (MSL)", true, false},
        {"Höhe über NN", true, false},
        {"Height ASL", true, false},
        {"Höhe über Meeresspiegel", true, false},
        {"Sea Level Pressure", true, false},
        {"GPS absolute", true, false},
        {"Altitude abs", true, false},
        {"Höhe abs", false, true},  // "abs" alone only counts with gps, height or altitude
        {"Höhe rel.", false, true},
        {"Höhe", false, true},
        {"HÃ¶he (m)", false, true},
        {"Startpunkt", false, true},
        {"Vario Höhe", false, false},
        {"Steigen Höhe", false, false},
        {"Alt(m)", false, false},
        {"Hoehenmesser", false, false},
        {"", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(_is_absolute_altitude_key(c.name), c.absolute) << c.name;
        EXPECT_EQ(_is_relative_altitude_key(c.name), c.relative) << c.name;
    }
}

TEST(ReplayAltitudeMode, FromValuesAndName) {
    struct Case {
        const char* what;
        std::vector<double> values;
        std::string name;
        bool powerbox;
        ReplayAltitudeMode expected;
    };
    // Each expected pair is the mode and its anchor. The relative rows expect the lowest value if
    // it lies within 25 m of zero, else 0: a low of -5 gives -5, a low of -30 gives 0. The
    // absolute rows expect the first finite value. A relative name decides for high values only
    // with the PowerBox flag, and not against heights beyond 2500 m or a span beyond 1500 m.
    const std::vector<Case> cases = {
        {"starts near zero", {0.3, 5, 40, 120, 80, 20}, "Alt", false, {"relative", 0.3}},
        {"minimum beyond 25 m", {5, -30, 10, 40}, "Alt", false, {"relative", 0.0}},
        {"median near zero", {40, 30, 10, -5, 20}, "Alt", false, {"relative", -5.0}},
        {"starts at 450, median 480", {450, 470, 480, 490, 500}, "Alt", false, {"absolute", 450.0}},
        {"PowerBox relative name", {300, 400, 500, 600, 700, 800}, "PB 004 | Höhe (m)", true, {"relative", 0.0}},
        {"same without PowerBox", {300, 400, 500, 600, 700, 800}, "PB 004 | Höhe (m)", false, {"absolute", 300.0}},
        {"PowerBox gpsiii name", {300, 400, 500, 600}, "GPSIII Alt", true, {"relative", 0.0}},
        {"PowerBox without hint", {300, 400, 500, 600}, "Alt", true, {"absolute", 300.0}},
        {"beyond 2500 m", {0, 5, 100, 2600}, "Höhe rel", true, {"absolute", 0.0}},
        {"span beyond 1500 m", {0, 1000, 2000}, "Höhe", false, {"absolute", 0.0}},
        {"absolute name", {0.3, 5, 40}, "Altitude (MSL)", false, {"absolute", 0.3}},
        {"infinities ignored", {Inf, 450, NaN, 470, -Inf, 500}, "", false, {"absolute", 450.0}},
        {"one value", {NaN, 12.5, Inf}, "Höhe", false, {"unknown", 12.5}},
        {"no finite value", {NaN, NaN}, "Höhe", false, {"unknown", 0.0}},
        {"no values", {}, "Höhe", false, {"unknown", 0.0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(_detect_replay_altitude_mode(c.values, c.name, c.powerbox), c.expected) << c.what;
}

TEST(ReplayAltitudeMode, SafeAnchor) {
    // In relative mode the anchor is held between -50 and 50, so 400 becomes 50 and -70 becomes
    // -50.
    EXPECT_EQ(_safe_replay_altitude_anchor("relative", 400.0), 50.0);
    EXPECT_EQ(_safe_replay_altitude_anchor("relative", -70.0), -50.0);
    // Relative mode ignores the altitudes: the 300 has no effect on the anchor of 12.
    EXPECT_EQ(_safe_replay_altitude_anchor("relative", 12.0, std::vector<double>{300.0}), 12.0);
    EXPECT_EQ(_safe_replay_altitude_anchor("relative", std::nullopt), 0.0);
    EXPECT_EQ(_safe_replay_altitude_anchor("relative", NaN), 0.0);
    // Other modes take the first finite altitude, then the anchor, then 0.
    EXPECT_EQ(_safe_replay_altitude_anchor("absolute", 400.0, std::vector<double>{NaN, Inf, 455.0, 460.0}), 455.0);
    // No altitude is finite here, so the anchor is used, and outside relative mode it is not
    // limited to 50.
    EXPECT_EQ(_safe_replay_altitude_anchor("unknown", 400.0, std::vector<double>{NaN}), 400.0);
    EXPECT_EQ(_safe_replay_altitude_anchor("absolute", std::nullopt), 0.0);
}

TEST(ReplayAltitudeFamily, NamesAndAliases) {
    const SensorAliases aliases = {{"PB 123", " Vario Sensor "}, {"PB 004", "PB 004"}};
    // The sensor part stands before the bar and is compared without regard to case or extra
    // blanks. PB 040 and PB 004 have names of their own that need no alias, an alias is trimmed
    // before use, and a bar without blanks around it separates nothing.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"PB 040 | Latitude (°)", "GPS III"},
        {"pb  040 | Höhe (m)", "GPS III"},
        {"PB 004 | Höhe (m)", "Core"},  // an alias naming itself changes nothing
        {"PB 123 | Höhe (m)", "Vario Sensor"},
        {"  GPS III | Speed (km/h)", "GPS III"},
        {"Altitude(m)", ""},  // no sensor part
        {"A|B", ""},
        {"", ""},
    };
    for (const auto& [name, family] : cases) EXPECT_EQ(_replay_column_family_name(name, aliases), family) << name;
}

TEST(ReplayAltitudeVariation, Meaningful) {
    EXPECT_TRUE(_series_has_meaningful_altitude_variation(std::vector<double>{0, 1, 2, 3, 4}));
    EXPECT_FALSE(_series_has_meaningful_altitude_variation(std::vector<double>(10, 5.0)));
    // The span of 20 is wide enough, but three distinct values are too few for a flown profile.
    EXPECT_FALSE(_series_has_meaningful_altitude_variation(std::vector<double>{0, 10, 20, 0, 10, 20}));
    // With 11 evenly spaced values the 5 % and 95 % quantiles lie half a step inside the ends, so
    // the span is nine tenths of the range. Dividing by 0.9 makes it 0.7 here, and the added 1e-9
    // in the next line keeps rounding from taking it below 0.8.
    EXPECT_FALSE(_series_has_meaningful_altitude_variation(ramp(0.0, 0.7 / 0.9, 11)));  // span 0.7
    EXPECT_TRUE(_series_has_meaningful_altitude_variation(ramp(0.0, 0.8 / 0.9 + 1e-9, 11)));
    // NaN and infinity do not count, which leaves three values.
    EXPECT_FALSE(_series_has_meaningful_altitude_variation(std::vector<double>{0, 10, 20, NaN, Inf}));
    EXPECT_FALSE(_series_has_meaningful_altitude_variation({}));
}

TEST(ReplayAltitudeChoice, AbsoluteOnlyColumnFallsBelowThreshold) {
    const auto table = index_of({{"Time_s", ramp(0, 20, 21)}, {"GPS Höhe abs", absolute_gps_height()}});
    const auto altitude = _choose_best_replay_altitude_column(table);
    // The column is turned down but stays in the ranking with its score, so an empty choice does
    // not mean there were no candidates.
    EXPECT_EQ(altitude.column, std::nullopt);
    ASSERT_EQ(altitude.ranked, std::vector<std::string>{"GPS Höhe abs"});
    // The sum is -340. The 160 in it is 0.8 times the span of 200, and the 60 is the bonus for a
    // median above 100.
    EXPECT_NEAR(altitude.scores[0], -780 + 220 + 160 + 60, 1e-9);

    const auto origin = _choose_best_replay_origin_altitude_column(table);
    EXPECT_EQ(origin.column, "GPS Höhe abs");
    // The same column reaches 1300 as origin, where an absolute name earns points instead of
    // costing them. Here the span counts 0.5 times, which gives the 100.
    EXPECT_NEAR(origin.scores[0], 900 + 180 + 100 + 120, 1e-9);
}

TEST(ReplayAltitudeChoice, RelativeAndAbsoluteColumnsSplitTheRoles) {
    const auto table = index_of({
        {"Höhe (m)", ramp(0, 120, 25)},
        {"GPS Höhe abs", absolute_gps_height()},
        {"Vario (m/s)", ramp(-2, 2, 25)},  // no height word: not a candidate
        {"Altitude climb", ramp(0, 120, 25)},
    });
    const auto altitude = _choose_best_replay_altitude_column(table);
    EXPECT_EQ(altitude.column, "Höhe (m)");
    // The first two stand at 606.4 and -173.6: equal values, set apart by their names alone.
    EXPECT_EQ(altitude.ranked, (std::vector<std::string>{"Höhe (m)", "Altitude climb", "GPS Höhe abs"}));
    // relative name 520 + 0.8 x span 108; the climb word costs 260 and the relative name
    EXPECT_NEAR(score_of(altitude, "Höhe (m)"), 520 + 0.8 * 108, 1e-9);
    EXPECT_NEAR(score_of(altitude, "Altitude climb"), -260 + 0.8 * 108, 1e-9);

    // The last argument is the column already used for the profile. It is marked down as origin,
    // so that another column can supply the absolute height.
    const auto origin = _choose_best_replay_origin_altitude_column(table, std::nullopt, std::nullopt, "Höhe (m)");
    EXPECT_EQ(origin.column, "GPS Höhe abs");
    // the preferred relative column: relative name -320, itself -260, span 0.5 x 108
    EXPECT_NEAR(score_of(origin, "Höhe (m)"), -320 - 260 + 0.5 * 108, 1e-9);
}

TEST(ReplayAltitudeChoice, BarometricHeightBeatsTheGpsHeight) {
    // The GPS height scores its GPS word and a larger span, but lags and drifts: a usable
    // barometric height of the same log shows the profile; alone, the GPS height still does.
    const auto baro = ramp(5, 260, 40);
    auto gps = ramp(440, 720, 40);
    // Starts at 0 like a relative height and covers 280 m against 255 m for the barometer, so the
    // larger span speaks for the GPS column.
    for (std::size_t i = 0; i < gps.size(); ++i) gps[i] -= 440.0;  // relative GPS height
    const auto flat = std::vector<double>(40, 12.0);
    const struct {
        const char* what;
        std::vector<std::pair<std::string, std::vector<double>>> columns;
        std::optional<std::string> chosen;
    } cases[] = {
        {"barometer and GPS of one sensor",
         {{"LinkVario | Hoehe (m)", baro}, {"LinkVario | GPS-Hoehe (m)", gps}},
         "LinkVario | Hoehe (m)"},
        {"an alias copying the GPS height counts as GPS",
         {{"LinkVario | Hoehe (m)", baro}, {"LinkVario | GPS-Hoehe (m)", gps}, {"Altitude(m)", gps}},
         "LinkVario | Hoehe (m)"},
        {"GPS_Altitude beside a vario altitude", {{"GPS_Altitude(m)", gps}, {"Vario_Altitude(m)", baro}},
         "Vario_Altitude(m)"},
        {"a barometer that never varies is no profile",
         {{"LinkVario | Hoehe (m)", flat}, {"LinkVario | GPS-Hoehe (m)", gps}},
         "LinkVario | GPS-Hoehe (m)"},
        {"only a GPS height", {{"GPS_Altitude(m)", gps}}, "GPS_Altitude(m)"},
        {"a GPS sensor's own barometer is no GPS height",
         {{"GPS III | Hoehe (m)", baro}, {"GPS III | GPS-Hoehe (m)", gps}},
         "GPS III | Hoehe (m)"},
    };
    for (const auto& c : cases) {
        const auto choice = _choose_best_replay_altitude_column(index_of(c.columns));
        EXPECT_EQ(choice.column, c.chosen) << c.what;
        // Reading the front of an empty ranking would be undefined, so the test stops here first.
        ASSERT_FALSE(choice.ranked.empty()) << c.what;
        EXPECT_EQ(choice.ranked.front(), *c.chosen) << c.what;
        // Names and scores are read by one shared place, so both lists need the same length even
        // where the barometer was preferred.
        EXPECT_EQ(choice.ranked.size(), choice.scores.size()) << c.what;
    }
}

TEST(ReplayClimbFromHeight, OverTheHeightsUpdateSpanNeverFromRowsMillisecondsApart) {
    // A multicopter climbing 1 m/s whose height arrives in 2 m steps every 2 s, on rows that come
    // in bursts 1 ms apart: row by row that reads 2,000 m/s.
    std::vector<double> t, z, speed;
    for (int k = 0; k < 60; ++k) {
        // All seven rows of a group carry the same height; it changes only from one group to the
        // next, every 2 s.
        for (const double dt : {0.0, 0.001, 0.5, 0.501, 1.0, 1.001, 1.5}) {
            t.push_back(2.0 * k + dt);
            z.push_back(2.0 * k);
            speed.push_back(3.0);
        }
    }
    // The span is the time between changes of the height, 2 s, and not the time between rows.
    EXPECT_DOUBLE_EQ(height_update_span_s(t, z), 2.0);
    const auto vario = _climb_rate_from_height(t, z, speed);
    ASSERT_EQ(vario.size(), t.size());
    for (std::size_t i = 0; i < vario.size(); ++i) {
        ASSERT_TRUE(std::isfinite(vario[i])) << i;
        EXPECT_LE(std::fabs(vario[i]), 10.0) << "row " << i;  // the bound of a slow log
        // Near both ends the window has rows on one side only, so the exact rate is asked for in
        // between.
        if (t[i] > 4.0 && t[i] < 114.0) { EXPECT_NEAR(vario[i], 1.0, 0.15) << "t " << t[i]; }
    }
    EXPECT_NEAR(num::median(vario), 1.0, 0.05);

    // A GPS height in a zoom climb of 14 m/s, updated about every second with the jitter of a real
    // receiver, on rows 0.27 s apart: a span of one update catches two steps now and then and reads
    // twice the climb.
    std::vector<double> zt, zz;
    // The five gaps add up to 5.22 s, about 1.04 s for each fix, but single gaps range from 0.80
    // to 1.15 s.
    const double fix_gaps[] = {1.06, 1.08, 0.80, 1.15, 1.13};
    double fix_t = 0.0;
    std::vector<double> fixes;
    for (int k = 0; k < 40; ++k) fixes.push_back(fix_t += fix_gaps[k % 5]);
    for (double row_t = 0.0; row_t < fixes.back(); row_t += 0.27) {
        // Counts the fixes taken up to this row, so the last of them is at place passed - 1. The
        // row at 1.08 s has one fix behind it, taken at 1.06 s, and logs 14 x 1.06 = 14.84 m. Rows
        // before the first fix log 0.
        const auto passed = std::upper_bound(fixes.begin(), fixes.end(), row_t) - fixes.begin();
        zt.push_back(row_t);
        zz.push_back(passed == 0 ? 0.0 : 14.0 * fixes[passed - 1]);
    }
    // A speed of 100 km/h allows up to 27.8 m/s, so the bound does not hide an error around the 14
    // m/s climb.
    const auto zoom = _climb_rate_from_height(zt, zz, std::vector<double>(zt.size(), 100.0));
    for (std::size_t i = 0; i < zoom.size(); ++i)
        if (zt[i] > 5.0 && zt[i] < fixes.back() - 5.0) { EXPECT_NEAR(zoom[i], 14.0, 3.5) << "t " << zt[i]; }

    // The bound is the log's top speed (100 km/h = 27.8 m/s), at least 10 m/s.
    const std::vector<double> secs = {0, 1, 2, 3, 4, 5};
    // Falls 100 m within one second, far more than the top speed allows, so the bound has to act.
    const std::vector<double> dive = {0, 0, 0, -100, -100, -100};
    const auto bounded = _climb_rate_from_height(secs, dive, std::vector<double>(6, 100.0));
    EXPECT_NEAR(*std::min_element(bounded.begin(), bounded.end()), -100.0 / 3.6, 1e-9);
    EXPECT_GE(*std::min_element(bounded.begin(), bounded.end()), -100.0 / 3.6 - 1e-9);
    // Missing heights stay missing; fewer than 2 heights give no rate.
    const auto gaps = _climb_rate_from_height(secs, std::vector<double>{0, NaN, 2, 3, NaN, 5});
    EXPECT_TRUE(std::isnan(gaps[1]));
    // The heights left at 0, 2, 3 and 5 s lie on one line of 1 m/s, so the gaps beside this row
    // must not bend the rate.
    EXPECT_NEAR(gaps[3], 1.0, 1e-9);
    EXPECT_TRUE(std::isnan(_climb_rate_from_height(secs, std::vector<double>{0, NaN, NaN, NaN, NaN, NaN})[0]));
}

TEST(ReplayAltitudeChoice, UnitsOfTheCandidates) {
    // Feet only when nothing is in metres, and then scored in metres: a 120 ft span is 36.576 m.
    const auto feet = index_of({{"Höhe (ft)", ramp(0, 120, 25)}, {"Höhe rate (m/s)", ramp(0, 900, 25)}});
    const auto in_feet = _choose_best_replay_altitude_column(feet);
    EXPECT_EQ(in_feet.column, "Höhe (ft)");
    // The rate column has the larger numbers and a height word in its name, yet its unit keeps it
    // out of the ranking.
    EXPECT_EQ(in_feet.ranked, (std::vector<std::string>{"Höhe (ft)"}));  // a rate is no height
    EXPECT_NEAR(score_of(in_feet, "Höhe (ft)"), 520 + 0.8 * 108 * 0.3048, 1e-9);

    const auto both = index_of({{"Höhe (ft)", ramp(0, 400, 25)}, {"Höhe (m)", ramp(0, 120, 25)}});
    const auto in_metres = _choose_best_replay_altitude_column(both);
    EXPECT_EQ(in_metres.column, "Höhe (m)");
    // The feet column is dropped from the ranking and not only marked down, although its numbers
    // span more.
    EXPECT_EQ(in_metres.ranked, (std::vector<std::string>{"Höhe (m)"}));
    EXPECT_EQ(_choose_best_replay_origin_altitude_column(both).ranked, (std::vector<std::string>{"Höhe (m)"}));
}

TEST(ReplayAltitudeChoice, ValueRules) {
    // Sorted, the three readings set below take the last places of 25. The 95 % quantile falls at
    // place 22.8, between 2 and 2.5, and is 2 + 0.8 x 0.5 = 2.4. The median and the 5 % quantile
    // stay 0.
    std::vector<double> flat_start(25, 0.0);
    flat_start[10] = 2.0;
    flat_start[11] = 3.0;
    flat_start[12] = 2.5;
    const auto table = index_of({
        {"Höhe few", {0, 10, 0, 10, 0, 10}},                       // 2 distinct, median 5
        {"Höhe five", {0, 10, 20, 30, 40, 0, 10, 20, 30, 40}},       // 5 distinct
        {"Höhe narrow", {100, 100.1, 100.2, 100.3, 100.4, 100.5}},  // span below 1 m, median above 100
        {"Höhe ground", flat_start},                            // first and q95 within 3 m
        {"Höhe sparse", {NaN, 50, NaN, 60, Inf, NaN}},              // 2 finite values: not scored
    });
    const auto choice = _choose_best_replay_altitude_column(table);
    // Two distinct values cost 320 and four to six cost 120, while the ramps of 25 values above
    // pay nothing. A median near zero costs another 40.
    EXPECT_NEAR(score_of(choice, "Höhe few"), 520 - 320 + 0.8 * 10 - 40, 1e-9);
    EXPECT_NEAR(score_of(choice, "Höhe five"), 520 - 120 + 0.8 * 40, 1e-9);
    EXPECT_NEAR(score_of(choice, "Höhe narrow"), 520 - 120 + 60, 1e-9);
    // 4 distinct values, q95 = 2.4: span 2.4, median 0, near-zero rule
    EXPECT_NEAR(score_of(choice, "Höhe ground"), 520 - 120 + 0.8 * 2.4 - 40 - 180, 1e-9);
    EXPECT_EQ(choice.ranked.size(), 4u);
    // Its 460 points beat the 432 of "Höhe five": the bonus for a high median is worth more than
    // 0.8 x 40 points of span.
    EXPECT_EQ(choice.column, "Höhe narrow");

    // Only unscored candidates: no choice, the candidates as they stand.
    const auto sparse = index_of({{"Höhe a", {NaN, 1, 2}}, {"Höhe b", {3, NaN, NaN}}});
    const auto none = _choose_best_replay_altitude_column(sparse);
    EXPECT_EQ(none.column, std::nullopt);
    EXPECT_EQ(none.ranked, (std::vector<std::string>{"Höhe a", "Höhe b"}));
    // Here the ranking holds names without scores, so a score may not be read by a name's place
    // unless scores exist.
    EXPECT_TRUE(none.scores.empty());

    EXPECT_EQ(_choose_best_replay_altitude_column(ColumnIndex()).ranked, std::vector<std::string>{});
    EXPECT_EQ(_choose_best_replay_altitude_column(index_of({{"Speed", {1, 2, 3}}})).column, std::nullopt);
}

TEST(ReplayAltitudeChoice, EqualScoresPutTheLaterNameFirst) {
    // All three hold the same values and so score the same. The table order A, B, 9 differs from
    // the expected B, A, 9, which shows that the name decides and not the position.
    const auto table = index_of({{"Höhe A", ramp(0, 50, 20)}, {"Höhe B", ramp(0, 50, 20)}, {"Höhe 9", ramp(0, 50, 20)}});
    const auto choice = _choose_best_replay_altitude_column(table);
    EXPECT_EQ(choice.column, "Höhe B");
    EXPECT_EQ(choice.ranked, (std::vector<std::string>{"Höhe B", "Höhe A", "Höhe 9"}));
    const auto origin = _choose_best_replay_origin_altitude_column(table);
    EXPECT_EQ(origin.ranked, (std::vector<std::string>{"Höhe B", "Höhe A", "Höhe 9"}));
}

TEST(ReplayAltitudeChoice, SensorFamilyOfTheGpsPair) {
    const auto heights = ramp(0, 120, 25);
    // The three height columns hold the same values, so their scores can differ only by the sensor
    // family.
    const auto table = index_of({
        {"PB 040 | Latitude (°)", ramp(48.0, 48.01, 25)},
        {"PB 040 | Longitude (°)", ramp(11.0, 11.01, 25)},
        {"PB 004 | Höhe (m)", heights},
        {"PB 040 | Höhe (m)", heights},
        {"Höhe (m)", heights},
    });
    const std::optional<std::string> lat = "PB 040 | Latitude (°)";
    const std::optional<std::string> lon = "PB 040 | Longitude (°)";
    const double base = 520 + 0.8 * 108;

    const auto choice = _choose_best_replay_altitude_column(table, lat, lon);
    EXPECT_EQ(choice.column, "PB 040 | Höhe (m)");
    // The latitude column belongs to the same sensor and sets the wanted family: 606.4 + 650 =
    // 1256.4. A height of another sensor loses 70.
    EXPECT_NEAR(score_of(choice, "PB 040 | Höhe (m)"), base + 650, 1e-9);
    EXPECT_NEAR(score_of(choice, "PB 004 | Höhe (m)"), base - 70, 1e-9);
    EXPECT_NEAR(score_of(choice, "Höhe (m)"), base, 1e-9);  // no family: neither bonus nor penalty

    // Only the longitude column has a family: it sets the target.
    const auto by_lon = _choose_best_replay_altitude_column(table, "Latitude", lon);
    EXPECT_EQ(by_lon.column, "PB 040 | Höhe (m)");

    // An alias that names the GPS sensor like another sensor moves the bonus there.
    const SensorAliases aliases = {{"PB 040", "Core"}};
    const auto aliased = _choose_best_replay_altitude_column(table, lat, lon, aliases);
    // PB 004 is called Core without any alias. Once PB 040 is called Core too, both belong to the
    // wanted family and both get the bonus.
    EXPECT_NEAR(score_of(aliased, "PB 004 | Höhe (m)"), base + 650, 1e-9);
    EXPECT_NEAR(score_of(aliased, "PB 040 | Höhe (m)"), base + 650, 1e-9);

    // The origin choice takes the preferred column's family first, and marks the column itself.
    const auto origin = _choose_best_replay_origin_altitude_column(table, lat, lon, "PB 004 | Höhe (m)");
    const double origin_base = -320 + 0.5 * 108;
    // The preferred column earns the family bonus and pays for being the preferred one: -266 + 650
    // - 260 = 124. PB 040 is now the other sensor, although the GPS pair comes from it, and drops
    // to -336.
    EXPECT_NEAR(score_of(origin, "PB 004 | Höhe (m)"), origin_base + 650 - 260, 1e-9);
    EXPECT_NEAR(score_of(origin, "PB 040 | Höhe (m)"), origin_base - 70, 1e-9);
}

TEST(ReplayAltitudeIntegration, ClimbRateToAltitude) {
    const std::vector<double> t = {0, 1, 2, 10};
    // The step from 2 to 10 s counts as 5 s only, so a pause in the log cannot add height without
    // limit: 102 + 5 x 1 = 107.
    EXPECT_EQ(_integrate_vario_to_relative_altitude(t, std::vector<double>(4, 1.0), 100.0),
              (std::vector<double>{100, 101, 102, 107}));

    // Gaps: time carried forward (no step), climb rate interpolated; a step back counts 0.
    const std::vector<double> t2 = {0, 1, NaN, 3, 2, 4};
    const std::vector<double> v2 = {NaN, 2, 3, NaN, 5, Inf};
    // climb filled: 2, 2, 3, 4, 5, 5; dt: 0, 1, 0, 2, 0, 2
    EXPECT_EQ(_integrate_vario_to_relative_altitude(t2, v2), (std::vector<double>{0, 2, 2, 10, 10, 20}));

    // No climb rate at all counts as 0; a leading missing time as 0.
    EXPECT_EQ(_integrate_vario_to_relative_altitude(std::vector<double>{NaN, 1, 2}, std::vector<double>(3, NaN), 5.0),
              (std::vector<double>{5, 5, 5}));
    // No rows give no heights; the start height alone does not create a row.
    EXPECT_TRUE(_integrate_vario_to_relative_altitude({}, {}, 5.0).empty());
}

}  // namespace
}  // namespace zorvik
