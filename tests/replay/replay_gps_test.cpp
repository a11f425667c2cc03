/*
 * Builds small in-memory tables and checks how GPS columns of a replay are chosen, decoded to
 * decimal degrees and projected to metres. Column names and import metadata lead to a latitude and
 * longitude pair, the raw values of that pair lead to one mode, the mode decodes both columns, and
 * degrees become local x and y. For PowerBox logs the values can overrule the names, so those
 * tests use long columns that vary from row to row, while the name tests get by with two rows. NaN
 * marks a missing row throughout. The tests share no changing state.
 */
#include "replay/replay_gps.hpp"

#include <cmath>
#include <limits>
#include <numbers>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace zorvik {

// GoogleTest finds PrintTo through the namespace of its argument, so this overload stands directly
// in zorvik. In the unnamed namespace below, argument-dependent lookup would miss it.
void PrintTo(const GpsColumnPair& pair, std::ostream* os) {
    *os << "(" << pair.lat.value_or("<none>") << ", " << pair.lon.value_or("<none>") << ")";
}

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Columns keep the order of the argument, and later tests rely on that when they read
// df.numbers(0) as the first column listed. The list is taken by value so that each vector can be
// moved into its column.
Table table_of(std::vector<std::pair<std::string, std::vector<double>>> columns) {
    Table t;
    for (auto& [name, values] : columns) t.append(name, Column::floats(std::move(values)));
    return t;
}

// n values start, start + step, ...
std::vector<double> ramp(std::size_t n, double start, double step) {
    std::vector<double> v(n);
    // Each value comes from its index and not from the one before it, so rounding errors do not
    // add up. ramp(40, 2910000, 37) ends at 2910000 + 39 x 37 = 2911443.
    for (std::size_t i = 0; i < n; ++i) v[i] = start + step * static_cast<double>(i);
    return v;
}

ImportMeta meta_of(std::string format, GpsFlags flags = {},
                   std::vector<std::pair<std::string, std::string>> aliases = {}) {
    ImportMeta meta;
    meta.format = std::move(format);
    meta.gps_flags = std::move(flags);
    meta.powerbox_sensor_aliases = std::move(aliases);
    return meta;
}

// A size mismatch ends this helper before got is indexed beyond its end. The fatal assertion
// returns from the helper alone, so a calling loop still goes on to its next case.
void expect_series(const num::Series& got, const std::vector<double>& want, double tol, const std::string& what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t i = 0; i < want.size(); ++i) {
        if (std::isnan(want[i]))
            EXPECT_TRUE(std::isnan(got[i])) << what << " row " << i << " = " << got[i];
        else
            EXPECT_NEAR(got[i], want[i], tol) << what << " row " << i;
    }
}

// --- decoding --------------------------------------------------------------------------------

TEST(ReplayGpsDecoding, ModeDetection) {
    struct Case {
        std::vector<double> lat, lon;
        std::string_view mode;
    };
    // The first two rows differ in scale: 481234567 reads as 48.1234567° at 10^7, 2910000 as 48.5°
    // at 60,000 to the degree. Columns without a usable number, whether empty or all NaN, give
    // automatic, and so do plain degrees. The two sides need not have equal lengths.
    const std::vector<Case> cases = {
        {{481234567, 481234600}, {115678901, 115678950}, gps_mode::scaled_degrees},
        {{2910000, -2910100}, {690000, 690100}, gps_mode::gps_total_minutes},
        {{48.5, 48.6}, {2500000, 2600000}, gps_mode::scaled_degrees},   // the longitude decides
        {{48.5, 48.6}, {11.5, 11.6}, gps_mode::automatic},
        {{NaN, NaN}, {NaN}, gps_mode::automatic},
        {{}, {}, gps_mode::automatic},
    };
    for (const auto& c : cases) EXPECT_EQ(_detect_gps_mode(c.lat, c.lon), c.mode) << c.lat.size();
}

TEST(ReplayGpsDecoding, ColumnDecodingTable) {
    struct Case {
        std::string what;
        std::vector<double> raw;
        bool lat;
        std::optional<GpsFlag> flag;
        std::string_view mode;
        std::vector<double> want;
    };
    // Total minutes are divided by 60,000, so 2911200 gives 48.52. The non-zero longitudes 90000
    // and 91200 have the median 90600, so that column is divided by 6,000 and gives 15 and 15.2.
    // An out-of-range row becomes NaN by itself, such as 950000000 / 10^7 = 95, and its neighbours
    // keep their values. Flags 2 and 3 negate the result while 0, 1 and decimal leave it, so a
    // southern value with flag 2 turns north.
    const std::vector<Case> cases = {
        {"total minutes latitude", {2910000, 2911200, NaN}, true, {}, gps_mode::gps_total_minutes, {48.5, 48.52, NaN}},
        {"total minutes longitude", {690000, 690600}, false, {}, gps_mode::gps_total_minutes, {11.5, 11.51}},
        // A longitude column whose non-zero median stays below 100,000 is minutes x 100.
        {"minutes x 100 longitude", {90000, 0, 91200}, false, {}, gps_mode::gps_total_minutes, {15.0, 0.0, 15.2}},
        {"scaled latitude", {481234567, -481234567}, true, {}, gps_mode::scaled_degrees, {48.1234567, -48.1234567}},
        {"scaled longitude", {115678901}, false, {}, gps_mode::scaled_degrees, {11.5678901}},
        // 10^7 would give 4.8°, outside the latitude window: the next divisor is taken.
        {"scaled by 10^6", {48123456, 48200000}, true, {}, gps_mode::scaled_degrees, {48.123456, 48.2}},
        {"scaled, one row beyond 90", {481234567, 950000000, 481234600}, true, {}, gps_mode::scaled_degrees,
         {48.1234567, NaN, 48.12346}},
        {"total minutes beyond the limit", {2910000, 6000000}, true, {}, gps_mode::gps_total_minutes, {48.5, NaN}},
        {"auto, degrees x 10^7", {481234567, 481234600}, true, {}, gps_mode::automatic, {48.1234567, 48.12346}},
        {"auto, total minutes", {690000, 0}, true, {}, gps_mode::automatic, {11.5, 0.0}},
        {"auto, value by value", {52.5, 4807.5, NaN, 0.0}, true, {}, gps_mode::automatic, {52.5, 48.125, NaN, 0.0}},
        {"flag 2 turns north to south", {2910000}, true, GpsFlag{std::int64_t{2}}, gps_mode::gps_total_minutes, {-48.5}},
        {"flag 3 turns east to west", {115678901}, false, GpsFlag{std::int64_t{3}}, gps_mode::scaled_degrees,
         {-11.5678901}},
        {"flag 2 on a southern value", {-52.5}, true, GpsFlag{std::int64_t{2}}, gps_mode::automatic, {52.5}},
        {"flag 0", {2910000}, true, GpsFlag{std::int64_t{0}}, gps_mode::gps_total_minutes, {48.5}},
        {"flag 1", {2910000}, true, GpsFlag{std::int64_t{1}}, gps_mode::gps_total_minutes, {48.5}},
        {"flag decimal", {52.5}, true, GpsFlag{std::string("decimal")}, gps_mode::automatic, {52.5}},
        {"empty", {}, true, {}, gps_mode::automatic, {}},
    };
    for (const auto& c : cases)
        expect_series(_convert_gps_series_to_decimal_fast(c.raw, c.lat, c.flag, c.mode), c.want, 1e-9, c.what);
}

TEST(ReplayGpsDecoding, DetectedModeDecodesBothColumns) {
    const std::vector<double> lat = {2910000, 2910600, 2911200};
    const std::vector<double> lon = {690000, 690300, 690600};
    // One mode is detected from the pair and then used for both sides, which keeps them in the
    // same scale: 2910600 / 60000 = 48.51 and 690300 / 60000 = 11.505.
    const std::string mode = _detect_gps_mode(lat, lon);
    expect_series(_convert_gps_series_to_decimal_fast(lat, true, std::nullopt, mode), {48.5, 48.51, 48.52}, 1e-9, "lat");
    expect_series(_convert_gps_series_to_decimal_fast(lon, false, std::nullopt, mode), {11.5, 11.505, 11.51}, 1e-9,
                  "lon");
}

TEST(ReplayGpsDecoding, SingleValuesInAutoMode) {
    struct Case {
        double value;
        bool lat;
        double want;
    };
    // One number can have several readings, and the table pins down which one wins. 4807.5 splits
    // into 48° and 7.5 minutes, and 7.5 / 60 = 0.125. 12030.5 / 6000 would be 2.005, but 120° and
    // 30.5 minutes is preferred. 6075 cannot be split that way, as 75 minutes exceed a degree, so
    // 6075 / 6000 = 1.0125 remains. 4812345 is 48° and 12.345 minutes, or 48.20575°.
    const std::vector<Case> cases = {
        {52.5, true, 52.5},          // decimal degrees stay, not 5° 25'
        {11.3, false, 11.3},
        {4807.5, true, 48.125},      // DDMM.mmmm
        {1130.2, false, 11.0 + 30.2 / 60.0},
        {-52.5, true, -52.5},
        {0.5, true, 0.5},            // only candidates below 1°: the value itself
        {0.0, true, 0.0},
        {90.0, true, 90.0},
        {179.9, false, 179.9},
        {90000, false, 15.0},        // minutes x 100 of a longitude
        {12030.5, false, 120.0 + 30.5 / 60.0},   // DDDMM.mmmm of 60° or more, not 2.005°
        {-6000.0, false, -60.0},
        {17959.99, false, 179.0 + 59.99 / 60.0},
        {130.5, false, 130.5},       // decimal degrees above 60° stay
        {6075.0, false, 6075.0 / 6000.0},  // 75 minutes: no degree-minute reading
        {4812345, true, 48.0 + 12.345 / 60.0},  // DDMMmmm
        {NaN, true, NaN},
        {std::numeric_limits<double>::infinity(), false, NaN},
        {9.0e12, true, NaN},         // nothing decodes: missing, never out of range
    };
    for (const auto& c : cases) {
        const double got = _convert_gps_to_decimal(c.value, c.lat);
        if (std::isnan(c.want))
            EXPECT_TRUE(std::isnan(got)) << c.value << " -> " << got;
        else
            EXPECT_NEAR(got, c.want, 1e-9) << c.value;
    }
    EXPECT_NEAR(_convert_gps_to_decimal(1130.2, false), 11.503333, 1e-6);
    EXPECT_DOUBLE_EQ(_convert_gps_to_decimal(52.5, true, GpsFlag{std::int64_t{2}}), -52.5);
}

// Single values do not follow the column decoder in scaled mode. The column table expects
// 481234567 to become 48.1234567, whereas here 48° and 12.34567 minutes give about 48.2057612.
// Sharing one routine between the two would break one of these expectations.
TEST(ReplayGpsDecoding, SingleValuesInTheExplicitModes) {
    // No caller reaches these with single values, but the choice must stay within the range.
    EXPECT_NEAR(_convert_gps_to_decimal(2910000, true, std::nullopt, gps_mode::gps_total_minutes), 48.5, 1e-12);
    EXPECT_NEAR(_convert_gps_to_decimal(90000, false, std::nullopt, gps_mode::gps_total_minutes), 15.0, 1e-12);
    // Scaled latitudes take the largest candidate of 10° or more: here the DDMMmmmmm reading.
    EXPECT_NEAR(_convert_gps_to_decimal(481234567, true, std::nullopt, gps_mode::scaled_degrees),
                48.0 + 12.34567 / 60.0, 1e-9);
    EXPECT_NEAR(_convert_gps_to_decimal(115678901, false, std::nullopt, gps_mode::scaled_degrees), 11.5678901, 1e-9);
}

// A flag is either an integer or text. Text yields bits only when it is a whole number once
// surrounding blanks are removed, so 2.0 and decimal yield none. The sign turns when the bit of
// value 2 is set, which holds for 2 and 3 but not for 1.
TEST(ReplayGpsDecoding, FlagBits) {
    EXPECT_EQ(gps_flag_bits(GpsFlag{std::int64_t{3}}), 3);
    EXPECT_EQ(gps_flag_bits(GpsFlag{std::string(" 2 ")}), 2);
    EXPECT_EQ(gps_flag_bits(GpsFlag{std::string("decimal")}), std::nullopt);
    EXPECT_EQ(gps_flag_bits(GpsFlag{std::string("2.0")}), std::nullopt);
    EXPECT_TRUE(gps_flag_turns_sign(GpsFlag{std::string("2")}));
    EXPECT_FALSE(gps_flag_turns_sign(GpsFlag{std::int64_t{1}}));
    EXPECT_FALSE(gps_flag_turns_sign(std::nullopt));

    const ImportMeta meta = meta_of("PowerBox", {{"Lat", std::int64_t{2}}, {"Lon", std::string("decimal")}});
    EXPECT_EQ(replay_gps_flag(meta, "Lat"), GpsFlag{std::int64_t{2}});
    EXPECT_EQ(replay_gps_flag(meta, "Alt"), std::nullopt);
}

// --- pair choice by names ----------------------------------------------------------------------

TEST(ReplayGpsPairChoice, HottDecimalColumnsScoreAndChoice) {
    const ColumnIndex df(table_of({{"GPS_Lat", {48.1, 48.2}},
                                   {"GPS_Lon", {11.1, 11.2}},
                                   {"Latitude(deg)", {48.1, 48.2}},
                                   {"Longitude(deg)", {11.1, 11.2}}}));
    const GpsFlag dec{std::string("decimal")};
    const ImportMeta meta = meta_of("Graupner HoTT Binary",
                                    {{"GPS_Lat", dec}, {"GPS_Lon", dec}, {"Latitude(deg)", dec}, {"Longitude(deg)", dec}});
    // Pairs come out with the latitudes in table order and, for each of them, the longitudes in
    // table order. The comparison by index depends on that, and the size assertion keeps pairs[i]
    // in bounds.
    const auto pairs = score_replay_gps_name_pairs(df, meta);
    ASSERT_EQ(pairs.size(), 4u);
    // Two flagged sides give 2 x 220 = 440. Each name with the word gps adds 40, which makes 440 +
    // 40 + 40 = 520 for the first pair and 480 for the mixed ones.
    const std::vector<std::tuple<std::string, std::string, int>> want = {
        {"GPS_Lat", "GPS_Lon", 520},
        {"GPS_Lat", "Longitude(deg)", 480},
        {"Latitude(deg)", "GPS_Lon", 480},
        {"Latitude(deg)", "Longitude(deg)", 440},
    };
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(pairs[i].lat, std::get<0>(want[i]));
        EXPECT_EQ(pairs[i].lon, std::get<1>(want[i]));
        EXPECT_EQ(pairs[i].score, std::get<2>(want[i])) << pairs[i].lat << " / " << pairs[i].lon;
    }
    EXPECT_EQ(_find_preferred_replay_gps_columns(df, meta), (GpsColumnPair{"GPS_Lat", "GPS_Lon"}));
    EXPECT_EQ(_detect_gps_mode(df.numbers(0), df.numbers(1)), gps_mode::automatic);
}

TEST(ReplayGpsPairChoice, FamiliesAndFlagsOfOneSensor) {
    // Families equal through the alias map; both flagged: every bonus of the table at once.
    const ColumnIndex df(table_of({{"PB 040 | Latitude", {1, 2}}, {"GPS III | Longitude", {1, 2}}}));
    const ImportMeta meta = meta_of("EdgeTX", {{"PB 040 | Latitude", std::int64_t{0}}, {"GPS III | Longitude", std::int64_t{1}}},
                                    {{"PB 040", " GPS III "}});
    const auto pairs = score_replay_gps_name_pairs(df, meta);
    ASSERT_EQ(pairs.size(), 1u);
    // 100 family + 2 x 220 flags + 260 "gps iii" (longitude only) + 40 word gps + 300 flagged family
    EXPECT_EQ(pairs[0].score, 100 + 440 + 260 + 40 + 300);

    // Without flags and alias the two names belong to different families. The 100, the 440 and the
    // 300 fall away, and the score drops from 1140 to 300.
    const ImportMeta no_alias = meta_of("EdgeTX");
    EXPECT_EQ(score_replay_gps_name_pairs(df, no_alias)[0].score, 260 + 40);
}

TEST(ReplayGpsPairChoice, Tiers) {
    // A flagged pair beats a better-scored unflagged one.
    {
        // Both calls below use the same table, so the flags alone move the choice from the GPS III
        // pair to the plain names, whatever the scores are.
        const ColumnIndex df(table_of({{"GPS III | Lat", {1, 2}}, {"GPS III | Lon", {1, 2}}, {"Lat", {1, 2}}, {"Lon", {1, 2}}}));
        const ImportMeta meta = meta_of("EdgeTX", {{"Lat", std::string("decimal")}, {"Lon", std::string("decimal")}});
        EXPECT_EQ(_find_preferred_replay_gps_columns(df, meta), (GpsColumnPair{"Lat", "Lon"}));
        EXPECT_EQ(_find_preferred_replay_gps_columns(df, meta_of("EdgeTX")),
                  (GpsColumnPair{"GPS III | Lat", "GPS III | Lon"}));
    }
    // Without flags, pairs free of "liva" come first even when a "liva" pair scores higher.
    {
        const ColumnIndex df(table_of({{"GPS III LiVa | Lat", {1, 2}}, {"GPS III LiVa | Lon", {1, 2}}, {"Lat", {1, 2}},
                                       {"Lon", {1, 2}}}));
        EXPECT_EQ(_find_preferred_replay_gps_columns(df, meta_of("EdgeTX")), (GpsColumnPair{"Lat", "Lon"}));
    }
    // Only "liva" pairs: the best of all; equal scores keep the first pair.
    {
        // Both latitudes score alike with the one longitude, so table order decides. A comparison
        // that let an equal score replace the best one would pick LiVa2 Lat.
        const ColumnIndex df(table_of({{"LiVa Lat", {1, 2}}, {"LiVa2 Lat", {1, 2}}, {"LiVa Lon", {1, 2}}}));
        EXPECT_EQ(_find_preferred_replay_gps_columns(df, meta_of("EdgeTX")), (GpsColumnPair{"LiVa Lat", "LiVa Lon"}));
    }
}

TEST(ReplayGpsPairChoice, CandidatesAndMissingSides) {
    Table t = table_of({{"Lat/Lon", {1, 2}}, {"Longitude", {1, 2}}});
    // table_of makes number columns only, so the text column is appended by hand. Its name looks
    // like a latitude, and its type keeps it out.
    t.append("Latitude text", Column::texts({"north", "south"}));
    const ColumnIndex df(t);
    // A name that reads both ways is a latitude; text columns take no part.
    EXPECT_EQ(_find_preferred_replay_gps_columns(df, meta_of("EdgeTX")), (GpsColumnPair{"Lat/Lon", "Longitude"}));

    const ColumnIndex only_lat(table_of({{"Latitude", {1, 2}}, {"Speed", {1, 2}}}));
    EXPECT_EQ(_find_preferred_replay_gps_columns(only_lat, meta_of("EdgeTX")), GpsColumnPair{});
    EXPECT_EQ(_find_preferred_replay_gps_columns(ColumnIndex{}, meta_of("PowerBox")), GpsColumnPair{});
}

// --- PowerBox recovery -------------------------------------------------------------------------

constexpr std::size_t kRows = 40;

// Latitudes near 48.5° and longitudes near 11.5° as total minutes x 1000, varying per row.
std::vector<double> raw_lat() { return ramp(kRows, 2910000, 37); }
std::vector<double> raw_lon() { return ramp(kRows, 690000, 53); }

TEST(ReplayGpsRecovery, ShiftedLatitudeChannel) {
    // The latitude sits in the undefined channel 08/5, the longitude in the column named as the
    // latitude; the named longitude channel stays empty.
    const Table t = table_of({{"PB 040 | 08/5", raw_lat()},
                              {"GPS III | Latitude (°)", raw_lon()},
                              {"GPS III | Longitude (°)", std::vector<double>(kRows, 0.0)},
                              {"PB 040 | 08/6", ramp(kRows, 12, 0.1)}});
    // The flags below sit on the two named columns, and the recovered pair has to win all the
    // same. A choice by names would take the longitude column that holds only zeros.
    const GpsColumnPair want{"PB 040 | 08/5", "GPS III | Latitude (°)"};
    for (const auto& aliases : {std::vector<std::pair<std::string, std::string>>{{"PB 040", "GPS III"}},
                                std::vector<std::pair<std::string, std::string>>{}}) {
        const ImportMeta meta = meta_of("PowerBox Telemetry", {{"GPS III | Latitude (°)", std::int64_t{0}},
                                                               {"GPS III | Longitude (°)", std::int64_t{1}}},
                                        aliases);
        const ColumnIndex df(t);
        EXPECT_EQ(_find_powerbox_shifted_gps_pair(df, meta), want);
        EXPECT_EQ(_find_preferred_replay_gps_columns(df, meta), want);
    }

    // The recovered pair decodes to the positions.
    const ColumnIndex df(t);
    const std::string mode = _detect_gps_mode(df.numbers(0), df.numbers(1));
    EXPECT_EQ(mode, gps_mode::gps_total_minutes);
    EXPECT_NEAR(_convert_gps_series_to_decimal_fast(df.numbers(0), true, std::nullopt, mode)[0], 48.5, 1e-12);
    EXPECT_NEAR(_convert_gps_series_to_decimal_fast(df.numbers(1), false, std::nullopt, mode)[0], 11.5, 1e-12);
}

TEST(ReplayGpsRecovery, ShiftedChannelOfTheCoreSensor) {
    const Table t = table_of({{"PB 004 | 08/5", raw_lat()},
                              {"Core | Latitude", raw_lon()},
                              {"Core | Longitude", std::vector<double>(kRows, 0.0)}});
    EXPECT_EQ(_find_powerbox_shifted_gps_pair(ColumnIndex(t), meta_of("POWERBOX")),
              (GpsColumnPair{"PB 004 | 08/5", "Core | Latitude"}));

    // When both named channels would do, the named longitude is tried first.
    const Table both = table_of({{"PB 004 | 08/5", raw_lat()},
                                 {"Core | Latitude", raw_lon()},
                                 {"Core | Longitude", ramp(kRows, 700000, 61)}});
    EXPECT_EQ(_find_powerbox_shifted_gps_pair(ColumnIndex(both), meta_of("POWERBOX")),
              (GpsColumnPair{"PB 004 | 08/5", "Core | Longitude"}));
}

TEST(ReplayGpsRecovery, UndefinedChannelsScoredAgainstNamedChannels) {
    // No "08/5" channel: every undefined channel is scored with every named one; the channel of
    // the GPS sensor outranks the one of an unknown sensor holding the same values.
    const Table t = table_of({{"PB 012 | 01/1", raw_lat()},
                              {"PB 040 | 08/7", raw_lat()},
                              {"GPS III | Latitude", raw_lon()},
                              {"GPS III | Longitude", std::vector<double>(kRows, 0.0)}});
    // The two undefined channels hold identical values and PB 012 stands first in the table, so
    // neither values nor order can favour PB 040. The preference comes from its sensor name.
    EXPECT_EQ(_find_powerbox_shifted_gps_pair(ColumnIndex(t), meta_of("PowerBox")),
              (GpsColumnPair{"PB 040 | 08/7", "GPS III | Latitude"}));
    // The longitude in an undefined channel, the latitude under a named one.
    const Table lon_shifted = table_of({{"GPS III | Latitude", std::vector<double>(kRows, 0.0)},
                                        {"GPS III | Longitude", raw_lat()},
                                        {"PB 040 | 09/2", raw_lon()}});
    // The undefined channel now takes the longitude side, so the search has to try such channels
    // in both roles. The column named as the longitude then supplies the latitude.
    EXPECT_EQ(_find_powerbox_shifted_gps_pair(ColumnIndex(lon_shifted), meta_of("PowerBox")),
              (GpsColumnPair{"GPS III | Longitude", "PB 040 | 09/2"}));
}

TEST(ReplayGpsRecovery, SwappedNames) {
    // The column named as latitude holds values near 11°, the one named as longitude near 48°.
    const Table t = table_of({{"Speed", ramp(kRows, 20, 1)},
                              {"GPS III | Latitude", raw_lon()},
                              {"GPS III | Longitude", raw_lat()}});
    const ColumnIndex df(t);
    // The pair lists the latitude first, so the column named Longitude stands in front. Read as
    // labelled, the values would give 11.5° north and 48.5° east.
    const GpsColumnPair swapped{"GPS III | Longitude", "GPS III | Latitude"};
    EXPECT_EQ(_find_powerbox_shifted_gps_pair(df, meta_of("PowerBox")), swapped);
    EXPECT_EQ(_find_preferred_replay_gps_columns(df, meta_of("PowerBox")), swapped);
    // Other logs are never reinterpreted.
    EXPECT_EQ(_find_powerbox_shifted_gps_pair(df, meta_of("EdgeTX")), GpsColumnPair{});
    EXPECT_EQ(_find_preferred_replay_gps_columns(df, meta_of("EdgeTX")),
              (GpsColumnPair{"GPS III | Latitude", "GPS III | Longitude"}));

    // Named channels of two sensors pair up only when the alias map makes them one family.
    const ColumnIndex two(table_of({{"PB 021 | Latitude", raw_lon()}, {"GPS III | Longitude", raw_lat()}}));
    // The values fit a swap here too, but without an alias the columns count as two sensors, whose
    // readings must not be mixed into one position.
    EXPECT_EQ(_find_powerbox_shifted_gps_pair(two, meta_of("PowerBox")), GpsColumnPair{});
    EXPECT_EQ(_find_powerbox_shifted_gps_pair(two, meta_of("PowerBox", {}, {{"PB 021", "GPS III"}})),
              (GpsColumnPair{"GPS III | Longitude", "PB 021 | Latitude"}));
}

TEST(ReplayGpsRecovery, ImplausibleValuesFallBackToNames) {
    // Latitudes near 10°, longitudes near 100°: outside both windows, every score is -1.
    const Table t = table_of({{"GPS III | Latitude", ramp(kRows, 10.0, 0.001)},
                              {"GPS III | Longitude", ramp(kRows, 100.0, 0.001)},
                              {"PB 040 | 08/5", ramp(kRows, 10.5, 0.001)}});
    const ColumnIndex df(t);
    // The format has to be PowerBox here, so that the empty result comes from rejected values and
    // not from a search that did not run.
    const ImportMeta meta = meta_of("PowerBox");
    EXPECT_EQ(_find_powerbox_shifted_gps_pair(df, meta), GpsColumnPair{});
    EXPECT_EQ(_find_preferred_replay_gps_columns(df, meta), (GpsColumnPair{"GPS III | Latitude", "GPS III | Longitude"}));
    EXPECT_NEAR(_convert_gps_series_to_decimal_fast(df.numbers(1), false)[5], 100.005, 1e-12);
}

TEST(ReplayGpsRecovery, PlausibilityScore) {
    const auto score = [](std::vector<double> lat, std::vector<double> lon) {
        const ColumnIndex df(table_of({{"a", std::move(lat)}, {"b", std::move(lon)}}));
        return powerbox_gps_plausibility(df, 0, 1);
    };
    // rows + 260 + 160 (latitude above longitude) + 2 x 120 (both move)
    EXPECT_EQ(score(raw_lat(), raw_lon()), 40 + 260 + 160 + 240);
    // A duplicated channel: raw and decoded values equal in every row.
    const auto same = ramp(kRows, 30.0, 0.01);
    // The 160 is absent because neither side is higher. The sum is -1860, so a score can lie far
    // below the -1 that marks a rejected pair, and a test for -1 alone would let this one through.
    EXPECT_EQ(score(same, same), 40 + 260 + 240 - 2400);
    // Equal in 31 of 40 rows: more than 75 %, not more than 98 %.
    auto mostly = same;
    // Nine of 40 rows are raised, so 31 / 40 = 77.5 % stay equal and the smaller deduction of 1000
    // applies. The raised rows also put the latitude above the longitude, which brings the 160
    // back. The total is -300.
    for (std::size_t i = 0; i < 9; ++i) mostly[i] += 0.5;
    EXPECT_EQ(score(mostly, same), 40 + 260 + 160 + 240 - 1000);
    // Too few rows, a frozen side, zero fixes that leave too few rows, the longitude window.
    EXPECT_EQ(score(ramp(19, 48, 0.01), ramp(19, 11, 0.01)), -1);
    EXPECT_EQ(score(raw_lat(), std::vector<double>(kRows, 690000)), -1);
    auto lat = ramp(25, 48, 0.01), lon = ramp(25, 11, 0.01);
    // Rows with zero on both sides do not count as positions: 25 - 6 = 19, which was too few above
    // as well.
    for (std::size_t i = 0; i < 6; ++i) lat[i] = lon[i] = 0.0;
    EXPECT_EQ(score(lat, lon), -1);
    EXPECT_EQ(score(ramp(kRows, 48, 0.01), ramp(kRows, 0.2, 0.001)), -1);
    // Missing values are left out; long columns are sampled down to 1,200 rows.
    auto gappy = ramp(kRows + 5, 48, 0.01);
    for (std::size_t i = 0; i < 5; ++i) gappy[i] = NaN;
    EXPECT_EQ(score(gappy, ramp(kRows + 5, 11, 0.01)), 40 + 260 + 160 + 240);
    EXPECT_EQ(score(ramp(3000, 48, 0.0001), ramp(3000, 11, 0.0001)), 1200 + 260 + 160 + 240);
}

// --- projection ----------------------------------------------------------------------------------

TEST(ReplayGpsProjection, MetresAroundTheFirstFix) {
    // Row 0 has a longitude but no latitude, so row 1 becomes the origin. An origin taken from row
    // 0 would turn every y into NaN.
    const auto xy = _latlon_to_local_xy(std::vector<double>{NaN, 48.0, 48.001, 48.0, NaN},
                                        std::vector<double>{11.0, 11.0, 11.0, 11.001, 11.5});
    EXPECT_TRUE(std::isnan(xy.x[0]) && std::isnan(xy.y[0]));
    EXPECT_DOUBLE_EQ(xy.x[1], 0.0);
    EXPECT_DOUBLE_EQ(xy.y[1], 0.0);
    // A thousandth of a degree is about 111.32 m northwards. Eastwards the distance shrinks with
    // the cosine of the latitude, so at 48° the same step is about 74.49 m.
    EXPECT_NEAR(xy.y[2], 111.32, 0.005);
    EXPECT_DOUBLE_EQ(xy.x[2], 0.0);
    EXPECT_NEAR(xy.x[3], 111.3195 * std::cos(48.0 * std::numbers::pi / 180.0), 0.001);
    EXPECT_TRUE(std::isnan(xy.x[4]) && std::isnan(xy.y[4]));

    // One complete position is not enough: row 0 has both values and still comes out as NaN.
    const auto single = _latlon_to_local_xy(std::vector<double>{48.0, NaN}, std::vector<double>{11.0, 11.1});
    EXPECT_TRUE(std::isnan(single.x[0]) && std::isnan(single.y[0]));
}

TEST(ReplayGpsProjection, TrackAcrossTheAntimeridian) {
    const std::vector<double> lat = {0.0, 0.0, 0.0, 0.0};
    const std::vector<double> lon = {179.999, -179.999, 179.998, -180.0};
    const auto xy = _latlon_to_local_xy(lat, lon);
    const double metres_per_milli_degree = 111.3195;
    // The plain difference -179.999 - 179.999 is -359.998° and has to be wrapped to +0.002°, or
    // the track would jump around the globe. The third row lies 0.001° west of the first and -180
    // lies 0.001° east of it, so each row is measured from the origin and not from the row before.
    EXPECT_NEAR(xy.x[1], 2 * metres_per_milli_degree, 0.01);
    EXPECT_NEAR(xy.x[2], -metres_per_milli_degree, 0.01);
    EXPECT_NEAR(xy.x[3], metres_per_milli_degree, 0.01);
    for (const double y : xy.y) EXPECT_DOUBLE_EQ(y, 0.0);
}

}  // namespace
}  // namespace zorvik
