/*
 * Generates flights whose height, climb rate and speed are known formulas, then checks which
 * manoeuvres are detected in them and how these are written out. A FlightShape goes through
 * flight_table, which samples loop_height and loop_speed row by row into a Table, and that table
 * is handed to the detector, the record builder or the payload builder. Since each loop's start,
 * middle and end are known in advance, the tests compare results with them directly. The file name
 * passed along selects the fixed reference entries, so those tests use level flights to keep
 * detected loops out.
 */
#include "exports/maneuvers.hpp"

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/atomic_file.hpp"
#include "core/datetime.hpp"
#include "core/json_io.hpp"
#include "support/test_support.hpp"

namespace zorvik {
namespace {

// A loop flown into the synthetic flight: height rises by `gain` and falls back as one cosine
// period, the speed drops from the cruise speed to `top_speed` at the top.
struct LoopShape {
    double start_s = 40.0;
    double duration_s = 18.0;
    double gain_m = 150.0;
    double top_speed_kmh = 60.0;
};

// The defaults give 100 s at 8 rows per second, so 801 rows spaced 0.125 s apart. The spacing is
// exact in binary, which keeps the row times free of rounding.
struct FlightShape {
    double duration_s = 100.0;
    double rate_hz = 8.0;
    double base_height_m = 60.0;
    double cruise_kmh = 150.0;
    std::vector<LoopShape> loops;
    // When false, the vario column is left out of the table and the climb rate has to come from
    // the height.
    bool with_vario = true;
};

// Height offset of the loops at time t: the cosine hump, plus a shallow dive before the entry and
// a shallow climb after the exit, so the loop's bottoms are the lowest points around it.
double loop_height(const std::vector<LoopShape>& loops, double t, double* rate) {
    double z = 0.0;
    double dz = 0.0;
    // The offsets of all loops are summed, so with neighbouring loops the dive before one can lie
    // on top of the hump of the other. Between loops ending at 48 s and starting at 50 s, the
    // rates of +0.5 and -0.5 m/s cancel.
    for (const LoopShape& l : loops) {
        const double end = l.start_s + l.duration_s;
        if (t >= l.start_s && t <= end) {
            const double w = 2.0 * std::numbers::pi / l.duration_s;
            // Zero at both ends and the full gain in the middle: with the default loop at 49 s the
            // cosine is -1, so the offset is 150 * 2 / 2 = 150 m.
            z += l.gain_m * (1.0 - std::cos(w * (t - l.start_s))) / 2.0;
            // The derivative of the line above, so the vario column agrees with the height column.
            dz += l.gain_m * w * std::sin(w * (t - l.start_s)) / 2.0;
        } else if (t < l.start_s && t > l.start_s - 10.0) {
            // Falls from 5 m to 0 m over the ten seconds before the entry, at 0.5 m/s.
            z += 0.5 * (l.start_s - t);
            dz -= 0.5;
        } else if (t > end && t < end + 10.0) {
            z += 0.5 * (t - end);
            dz += 0.5;
        } else {
            // Matches the 5 m at the outer ends of the dive and the climb, so the height has no
            // step there. A flight with one loop therefore cruises at 65 m, not 60 m.
            z += 5.0;
        }
    }
    if (rate) *rate = dz;
    return z;
}

// Unlike the heights, speeds are not summed: the first loop that contains t decides. At the middle
// of the default loop this gives 150 - 90 * 2 / 2 = 60 km/h, and at both ends it is back at the
// cruise speed.
double loop_speed(const std::vector<LoopShape>& loops, double cruise, double t) {
    for (const LoopShape& l : loops) {
        if (t >= l.start_s && t <= l.start_s + l.duration_s) {
            const double w = 2.0 * std::numbers::pi / l.duration_s;
            return cruise - (cruise - l.top_speed_kmh) * (1.0 - std::cos(w * (t - l.start_s))) / 2.0;
        }
    }
    return cruise;
}

Table flight_table(const FlightShape& flight) {
    // The extra row puts a sample on the end time itself when duration times rate is whole.
    // Otherwise the cast cuts off the fraction and the last row lies before the end.
    const auto rows = static_cast<std::size_t>(flight.duration_s * flight.rate_hz) + 1;
    std::vector<double> t(rows), x(rows), y(rows), z(rows), v(rows), vario(rows);
    for (std::size_t i = 0; i < rows; ++i) {
        // Taken from the index instead of adding up a step, so no error builds up over long
        // flights.
        t[i] = static_cast<double>(i) / flight.rate_hz;
        double rate = 0.0;
        z[i] = flight.base_height_m + loop_height(flight.loops, t[i], &rate);
        vario[i] = rate;
        v[i] = loop_speed(flight.loops, flight.cruise_kmh, t[i]);
        // The ground track runs on at a constant 40 m/s even inside a loop. Only height, climb
        // rate and the speed column carry the manoeuvre.
        x[i] = t[i] * 40.0;
        y[i] = 0.0;
    }
    Table table;
    table.append("time_s", Column::floats(t));
    table.append("x_m", Column::floats(x));
    table.append("y_m", Column::floats(y));
    table.append("z_m", Column::floats(z));
    table.append("speed_kmh", Column::floats(v));
    if (flight.with_vario) table.append("vario_ms", Column::floats(vario));
    return table;
}

Table level_flight(double duration_s) {
    FlightShape flight;
    flight.duration_s = duration_s;
    return flight_table(flight);
}

TEST(Maneuvers, WindowRowsAtEightRowsPerSecond) {
    // 1.0 / 0.125 is 8 rows, which is even and becomes 9. In the same way 12 becomes 13 and 6
    // becomes 7.
    EXPECT_EQ(maneuver_window_rows(1.0, 0.125), 9u);
    EXPECT_EQ(maneuver_window_rows(1.5, 0.125), 13u);
    EXPECT_EQ(maneuver_window_rows(0.75, 0.125), 7u);
    // Kept within 3..81 and odd.
    EXPECT_EQ(maneuver_window_rows(0.1, 0.125), 3u);
    // 10 / 0.02 would be 500 rows, so the upper limit decides.
    EXPECT_EQ(maneuver_window_rows(10.0, 0.02), 81u);
    // 2.5 rows round half to even, then become odd.
    EXPECT_EQ(maneuver_window_rows(0.3125, 0.125), 3u);
}

// The common part is measured against the shorter of the two windows, and exactly 35 percent
// already counts. For 0..10 and 6.5..20 the common part is 3.5 and the shorter window 10, while
// 2..3 inside 0..10 shares 1 of 1.
TEST(Maneuvers, OverlapRuleAtThirtyFivePercentOfTheShorterWindow) {
    struct Case {
        double a0, a1, s, e;
        bool overlap;
    };
    const Case cases[] = {
        {0, 10, 6.5, 20, true},   // 3.5 of 10
        {0, 10, 6.6, 20, false},  // 3.4 of 10
        {0, 10, 10, 20, false},   // touching
        {0, 10, 2, 3, true},      // inside
        {0, 10, 5, 5, false},     // empty window has no common part
        {5, 5, 0, 10, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(maneuver_windows_overlap(c.a0, c.a1, c.s, c.e), c.overlap)
            << c.a0 << ".." << c.a1 << " vs " << c.s << ".." << c.e;
}

TEST(Maneuvers, DetectsAGeneratedLoopWithItsWindowAndPeak) {
    FlightShape flight;
    flight.loops = {LoopShape{}};
    // The same loop has to come out with the same window and peak whether the climb rate is given
    // or derived.
    for (bool with_vario : {true, false}) {
        SCOPED_TRACE(with_vario ? "vario column" : "climb rate from the height");
        flight.with_vario = with_vario;
        const auto list = _build_unity_export_maneuvers(flight_table(flight), "");
        // Stops the test here on a wrong count, because the next line would otherwise index an
        // empty list.
        ASSERT_EQ(list.size(), 1u);
        const ManeuverRecord& m = list[0];
        EXPECT_EQ(m.id, "AUTO-LOOP-001");
        EXPECT_EQ(m.type, "loop");
        // The 1.5 s smoothing moves the lowest points of the bottoms by about half a second outward.
        EXPECT_NEAR(m.start_time_s, 40.0, 0.75);
        // The loop lasts from 40 s to 40 + 18 = 58 s and peaks halfway at 49 s. The ends may be
        // off by six rows, the peak by less than two.
        EXPECT_NEAR(m.end_time_s, 58.0, 0.75);
        ASSERT_TRUE(m.peak_time_s.has_value());
        EXPECT_NEAR(*m.peak_time_s, 49.0, 0.2);
        EXPECT_EQ(m.rotations, 1);
        EXPECT_EQ(m.rotation_deg, 360.0);
        EXPECT_GE(m.confidence, 0.86);
        EXPECT_LE(m.confidence, 0.97);
        EXPECT_EQ(m.source, "auto_loop_height_vario_speed_v3");
        EXPECT_EQ(m.label, "Looping-Kandidat automatisch");
        // Written at 3 decimals.
        EXPECT_EQ(m.start_time_s, std::round(m.start_time_s * 1000.0) / 1000.0);
    }
}

TEST(Maneuvers, SmallerGainGivesAVerticalArc) {
    FlightShape flight;
    // Only the gain changes. 100 m lies between the 60 m that is rejected elsewhere and the
    // default 150 m that counts as a full loop.
    flight.loops = {LoopShape{.gain_m = 100.0}};
    const auto list = _build_unity_export_maneuvers(flight_table(flight), "");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].type, "vertical_arc");
    EXPECT_EQ(list[0].rotation_deg, 210.0);
    EXPECT_EQ(list[0].label, "Vertikalbogen-Kandidat automatisch");
    EXPECT_TRUE(list[0].peak_time_s.has_value());
}

TEST(Maneuvers, FlightsWithoutALoopGiveNothing) {
    struct Case {
        const char* what;
        Table table;
    };
    FlightShape low;
    // The top reaches -120 + 150 = 30 m. The gain is still the full 150 m, so the height above
    // ground level zero is the only thing that differs from a detected loop.
    low.base_height_m = -120.0;  // the top stays below 40 m
    low.loops = {LoopShape{}};
    FlightShape shallow;
    shallow.loops = {LoopShape{.gain_m = 60.0}};
    FlightShape slow_top;  // speed hardly drops: a climb-and-dive, no loop
    // Height and climb rate are those of a detected loop, but the speed drops by just 5 km/h, from
    // 150 to 145.
    slow_top.loops = {LoopShape{.top_speed_kmh = 145.0}};
    FlightShape loop;
    loop.loops = {LoopShape{}};
    Table no_speed = flight_table(loop);
    no_speed.drop("speed_kmh");

    const Case cases[] = {
        {"level flight", level_flight(100.0)},
        {"below 40 m", flight_table(low)},
        {"gain under 80 m", flight_table(shallow)},
        {"no speed drop at the top", flight_table(slow_top)},
        {"no speed column", no_speed},
        {"79 rows", flight_table(loop).slice(0, 79)},
        {"empty table", Table{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(_build_unity_export_maneuvers(c.table, "").empty());
    }
}

TEST(Maneuvers, UnsortedAndRepeatedRowsDoNotChangeTheResult) {
    FlightShape flight;
    flight.loops = {LoopShape{}};
    const Table table = flight_table(flight);
    std::vector<std::size_t> order;
    // Counts down from the last row to row 0. Testing before the decrement lets the unsigned index
    // stop without wrapping around.
    for (std::size_t i = table.num_rows(); i-- > 0;) {
        order.push_back(i);
        // The repeated row is a full copy, so it makes no difference which of the two is kept.
        if (i % 7 == 0) order.push_back(i);  // the same time twice
    }
    EXPECT_EQ(_build_unity_export_maneuvers(table.take(order), ""),
              _build_unity_export_maneuvers(table, ""));
}

TEST(Maneuvers, LoopsFarApartAreNumberedAndCloseOnesFormOneCluster) {
    FlightShape apart;
    apart.duration_s = 160.0;
    // The loops end at 48 s and start at 100 s, which leaves 52 s between them, enough for two
    // separate records.
    apart.loops = {LoopShape{.start_s = 30.0}, LoopShape{.start_s = 100.0}};
    const auto two = _build_unity_export_maneuvers(flight_table(apart), "");
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].id, "AUTO-LOOP-001");
    EXPECT_EQ(two[1].id, "AUTO-LOOP-002");
    EXPECT_NEAR(two[0].start_time_s, 30.0, 0.75);
    EXPECT_NEAR(two[1].start_time_s, 100.0, 0.75);

    // Two loops back to back: the gap between them is far below 8 s, one survives.
    const std::vector<LoopShape> close = {LoopShape{.start_s = 30.0}, LoopShape{.start_s = 50.0, .gain_m = 130.0}};
    FlightShape flight;
    flight.duration_s = 120.0;
    flight.loops = close;
    const Table table = flight_table(flight);
    // An empty function as the second argument sets no limit on the time range.
    const auto chosen = detect_loop_candidates(table, {});
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_NEAR(chosen[0].start_s, 30.0, 0.75);
    // The second loop is a candidate of its own once the first is out of range.
    const auto second = detect_loop_candidates(table, [](double start, double) { return start > 45.0; });
    // The rule turns away the loop starting near 30 s. The remaining one runs from 50 s to 68 s,
    // so its peak is expected at 59 s.
    ASSERT_EQ(second.size(), 1u);
    EXPECT_NEAR(second[0].peak_s, 59.0, 0.5);
}

TEST(Maneuvers, DetectorHonoursTheTimeRangeRule) {
    FlightShape flight;
    flight.loops = {LoopShape{}};
    const Table table = flight_table(flight);
    std::vector<ManeuverProposal> offered;
    _detect_unity_loop_maneuvers(
        table, [&](const ManeuverProposal& m) { offered.push_back(m); },
        [](double start, double) { return start > 45.0; });
    // The only loop starts near 40 s and fails the rule. The list is still empty afterwards, so
    // the next count belongs to the second call alone.
    EXPECT_TRUE(offered.empty());
    _detect_unity_loop_maneuvers(
        table, [&](const ManeuverProposal& m) { offered.push_back(m); }, {});
    ASSERT_EQ(offered.size(), 1u);
    EXPECT_FALSE(offered[0].allow_overlap);
}

TEST(Maneuvers, F16ReferenceLoopOnlyWhenNoDetectedLoopCoversIt) {
    const std::string name = "C:/Logs/F-16_17_31_12_03_TELE.txt";
    // Level flight reaching 470 s: the fallback loop is added.
    {
        const auto list = _build_unity_export_maneuvers(level_flight(470.0), name);
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].id, "PB-F16-M001-FALLBACK");
        EXPECT_EQ(list[0].type, "loop");
        EXPECT_EQ(list[0].start_time_s, 446.0);
        EXPECT_EQ(list[0].end_time_s, 464.8);
        // Halfway between 446.0 and 464.8.
        EXPECT_EQ(list[0].peak_time_s, 455.4);
        EXPECT_EQ(list[0].confidence, 0.9);
        EXPECT_EQ(list[0].source, "manual_reference_powerbox_f16_sidecar_fallback");
        EXPECT_EQ(list[0].label, "Looping-Kandidat Referenz");
    }
    // The time range must reach 463.8 s (end 464.8 minus the 1 s margin).
    EXPECT_EQ(_build_unity_export_maneuvers(level_flight(463.875), name).size(), 1u);
    // Both lengths fall on row times. The log accepted above ends 0.075 s past the limit of 463.8
    // s, this one 0.3 s before it.
    EXPECT_TRUE(_build_unity_export_maneuvers(level_flight(463.5), name).empty());
    // A different file gets nothing.
    EXPECT_TRUE(_build_unity_export_maneuvers(level_flight(470.0), "C:/Logs/F-16_other.txt").empty());

    // A detected loop covering the window replaces the reference.
    FlightShape flight;
    flight.duration_s = 480.0;
    // Exactly the reference window, as 446 + 18.8 = 464.8. The flight goes on to 480 s so that the
    // climb after the exit is also in the table.
    flight.loops = {LoopShape{.start_s = 446.0, .duration_s = 18.8}};
    const auto list = _build_unity_export_maneuvers(flight_table(flight), name);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].id, "AUTO-LOOP-001");
}

TEST(Maneuvers, Ask21RollMarkersWithinTheTimeRange) {
    const std::string name = "ask-21-2025-08-24-17-35-31.csv";
    const auto all = _build_unity_export_maneuvers(level_flight(200.0), name);
    ASSERT_EQ(all.size(), 6u);
    const char* ids[] = {"ETHOS-ASK21-M001", "ETHOS-ASK21-M002", "ETHOS-ASK21-M003",
                         "ETHOS-ASK21-M004", "ETHOS-ASK21-M005", "ETHOS-ASK21-M006"};
    for (std::size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i].id, ids[i]);
    EXPECT_EQ(all[0].type, "roll_left");
    EXPECT_EQ(all[1].type, "roll_right");
    EXPECT_EQ(all[1].start_time_s, 94.1);
    EXPECT_EQ(all[1].end_time_s, 96.6);
    EXPECT_EQ(all[1].confidence, 0.74);
    EXPECT_EQ(all[1].label, "Rollen-Kandidat 2");
    EXPECT_EQ(all[1].source, "manual_reference_ethos_ask21_sidecar");
    EXPECT_FALSE(all[1].peak_time_s.has_value());

    // A log ending at 100 s keeps the markers that end by 101 s.
    const auto part = _build_unity_export_maneuvers(level_flight(100.0), std::string("/x/ASK-21-2025-08-24-17-35-31.CSV"));
    // This name is in upper case and has another folder in front, yet it still selects the
    // markers. The second marker ends at 96.6 s and so fits.
    ASSERT_EQ(part.size(), 2u);
    EXPECT_EQ(part[1].id, "ETHOS-ASK21-M002");

    // Without a readable time range every window passes.
    Table no_time;
    // A table with heights but no time column, so there is no range to compare the windows with.
    no_time.append("z_m", Column::floats({1.0, 2.0}));
    EXPECT_EQ(_build_unity_export_maneuvers(no_time, name).size(), 6u);
}

TEST(Maneuvers, FileKeysInOrderAndWrittenAtomically) {
    FlightShape flight;
    flight.duration_s = 200.0;
    // The flight is long enough for all six roll markers, and the loop comes late enough to sort
    // behind them.
    flight.loops = {LoopShape{.start_s = 140.0}};
    ManeuverFileContext ctx;
    ctx.current_file = "/logs/ask-21-2025-08-24-17-35-31.csv";
    ctx.language_code = "es";
    // The 123456 microseconds must vanish in the output, which stops at whole seconds.
    ctx.exported_at = to_micros({{2025, 8, 24}, 18, 5, 9, 123456});
    const auto payload = _build_unity_maneuver_sidecar_payload(flight_table(flight), ctx);

    std::vector<std::string> top, meta_keys;
    for (const auto& [k, v] : payload.items()) top.push_back(k);
    // Compared as lists, so a changed order of the keys fails as well as a missing key.
    EXPECT_EQ(top, (std::vector<std::string>{"meta", "maneuvers"}));
    const auto& meta = payload["meta"];
    for (const auto& [k, v] : meta.items()) meta_keys.push_back(k);
    EXPECT_EQ(meta_keys, (std::vector<std::string>{"app", "sourceFile", "exportedAt", "languageCode",
                                                   "sidecarType", "version", "detector", "maneuverCount"}));
    EXPECT_EQ(meta["app"], "PowerBox Zorvik");
    EXPECT_EQ(meta["sourceFile"], ctx.current_file);
    EXPECT_EQ(meta["exportedAt"], "2025-08-24T18:05:09");
    EXPECT_EQ(meta["languageCode"], "es");
    EXPECT_EQ(meta["sidecarType"], "csv_zorvik_replay_maneuvers");
    EXPECT_EQ(meta["version"], 2);
    EXPECT_EQ(meta["detector"], "auto_loop_height_vario_speed_v3");

    const auto& list = payload["maneuvers"];
    ASSERT_EQ(list.size(), 7u);
    EXPECT_EQ(meta["maneuverCount"], 7);
    // Ordered by start: the six rolls, then the detected loop.
    EXPECT_EQ(list[0]["id"], "ETHOS-ASK21-M001");
    EXPECT_EQ(list[6]["id"], "AUTO-LOOP-001");
    std::vector<std::string> loop_keys, roll_keys;
    for (const auto& [k, v] : list[6].items()) loop_keys.push_back(k);
    for (const auto& [k, v] : list[0].items()) roll_keys.push_back(k);
    const std::vector<std::string> keys = {"id", "type", "startTimeS", "endTimeS", "rotations",
                                           "rotationDeg", "confidence", "source", "label"};
    EXPECT_EQ(roll_keys, keys);
    auto with_peak = keys;
    // The peak is the last key and is left out entirely when there is none, as with the rolls,
    // rather than written as null.
    with_peak.push_back("peakTimeS");
    EXPECT_EQ(loop_keys, with_peak);

    testing::TempDir dir;
    const auto path = write_maneuver_file(dir.path(), payload);
    EXPECT_EQ(path, dir.path() / "flight_replay_maneuvers.json");
    const std::string text = read_file_bytes(path);
    EXPECT_EQ(text, dump_json(payload));
    // Rotations are written as an integer and degrees with a decimal point, so the number types
    // are part of the format.
    EXPECT_NE(text.find("\"rotations\": 1,"), std::string::npos);
    EXPECT_NE(text.find("\"rotationDeg\": 360.0,"), std::string::npos);
    EXPECT_NE(text.find("\n  \"maneuvers\": ["), std::string::npos);
}

TEST(Maneuvers, EmptyListStillGivesAFile) {
    ManeuverFileContext ctx;
    ctx.language_code = "";
    const auto payload = _build_unity_maneuver_sidecar_payload(Table{}, ctx);
    EXPECT_EQ(payload["meta"]["maneuverCount"], 0);
    EXPECT_EQ(payload["meta"]["sourceFile"], "");
    // An empty language code falls back to German.
    EXPECT_EQ(payload["meta"]["languageCode"], "de");
    // The length of a time such as 2025-08-24T18:05:09: ten characters of date, the T and eight of
    // time.
    EXPECT_EQ(payload["meta"]["exportedAt"].get<std::string>().size(), 19u);
    ASSERT_TRUE(payload["maneuvers"].is_array());
    EXPECT_TRUE(payload["maneuvers"].empty());
    EXPECT_NE(dump_json(payload).find("\"maneuvers\": []"), std::string::npos);
}

}  // namespace
}  // namespace zorvik
