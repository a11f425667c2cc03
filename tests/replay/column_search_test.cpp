/*
 * Checks how columns of a recorded table are matched to replay roles, from the raw column name to
 * the diagnostics text a user reads. The search tests build a small Table, wrap it in a
 * ColumnIndex and ask for a column by token sets; matching works on normalised names and, unless
 * told otherwise, on columns that read as numbers. The diagnostics tests fill a ReplayProbe by
 * hand, so they check the wording apart from the search. The current language is state shared
 * between tests: German is expected at the start, and a test that switches has to leave German
 * behind.
 */
#include "replay/column_search.hpp"

#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/i18n.hpp"

namespace zorvik {
namespace {

// Stands for a missing value in a float column.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

Column floats(std::vector<double> v) { return Column::floats(std::move(v)); }
Column ones(std::size_t n) { return Column::floats(std::vector<double>(n, 1.0)); }

// The order of the pairs becomes the column order of the table, which the search tests rely on.
// The pairs are taken by value so that their columns can be moved into the table.
Table table_of(std::vector<std::pair<std::string, Column>> columns) {
    Table t;
    for (auto& [name, column] : columns) t.append(name, std::move(column));
    return t;
}

// A text column of n values: `numbers` of them read as a number (text `number`), the rest "x".
Column texts_with(std::size_t n, std::size_t numbers, const std::string& number = "1.5") {
    // The numbers fill the front of the column, so the share is exact: n = 100 and numbers = 30
    // give 30 %.
    std::vector<std::string> v(n, "x");
    for (std::size_t i = 0; i < numbers; ++i) v[i] = number;
    return Column::texts(std::move(v));
}

// For tests that switch the language. German is restored after each of them, even when an
// assertion failed, so that tests expecting German text do not depend on the order in which they
// run.
class InLanguage : public ::testing::Test {
protected:
    void TearDown() override { set_current_language("de"); }
};

TEST(ReplayColumnNames, Normalisation) {
    // Each pair is a raw name and its key. Umlauts become two letters, other accents are dropped,
    // and a run of punctuation or blanks becomes one space with none left at the ends: "PB 040 |
    // 08/5" gives "pb 040 08 5". Letters without an ASCII form vanish, so a Cyrillic name ends as
    // the empty key.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"GPS-Höhe (m)", "gps hoehe m"},
        {"HÃ¶he", "hoehe"},  // read as Latin-1: repaired before lower-casing
        {"GrÃ¶ÃŸe Ã¼ber NN", "groesse ueber nn"},
        {"Temp Â°C", "temp c"},
        {"Kurs (°)", "kurs"},
        {"Längengrad", "laengengrad"},
        {"HÖHE", "hoehe"},
        {"Straße", "strasse"},
        {"é", "e"},
        {"Vitesse sol (km/h)", "vitesse sol km h"},
        {"Time_from_start_s", "time from start s"},
        {"GPS III | Latitude (°)", "gps iii latitude"},
        {"PB 040 | 08/5", "pb 040 08 5"},
        {"  Speed\t [km/h] ", "speed km h"},
        {"Ａｌｔｉｔｕｄｅ", "altitude"},  // compatibility forms fold to ASCII
        {"Высота", ""},
        {"", ""},
    };
    for (const auto& [name, key] : cases) EXPECT_EQ(_normalize_replay_key(name), key) << name;
}

TEST(ReplayColumnNames, LatitudeAndLongitudeWords) {
    struct Case {
        const char* name;
        bool latitude;
        bool longitude;
    };
    // The words have to stand alone in the normalised key. "GPS_Lat" matches because the
    // underscore turns into a space, while "Lon2" stays one word and fails. The two tests are
    // independent of each other, so "Lat/Lon" passes both and a caller cannot take one match as
    // ruling out the other.
    const std::vector<Case> cases = {
        {"Breitengrad [°]", true, false},
        {"GPS_Lat", true, false},
        {"Latitude(deg)", true, false},
        {"GPS III | Breitengr.", true, false},
        {"Plateau", false, false},  // "lat" only inside a word
        {"Latency", false, false},
        {"Längengrad", false, true},
        {"Langengrad", false, true},
        {"GPS_Lon", false, true},
        {"Long", false, true},
        {"Longitude (°)", false, true},
        {"Lon2", false, false},
        {"Belong", false, false},
        {"Lat/Lon", true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(_is_replay_latitude_key(c.name), c.latitude) << c.name;
        EXPECT_EQ(_is_replay_longitude_key(c.name), c.longitude) << c.name;
    }
    // The fallback search by the token (lat) still finds a substring.
    EXPECT_EQ(_find_replay_column(ColumnIndex(table_of({{"Plateau", ones(3)}})), replay_tokens::latitude), "Plateau");
}

TEST(ReplayNumericLike, ThirtyPercentOfTheTestedValues) {
    struct Case {
        const char* what;
        Column column;
        bool numeric_like;
    };
    // Three numbers and seven missing values are 3 of 10, exactly the 30 % that is still accepted.
    // If missing values were left out of the count, both this column and the next one would reach
    // 100 %, and the case with two numbers could not fail.
    std::vector<std::optional<std::string>> three_of_ten(10);
    three_of_ten[0] = "1";
    three_of_ten[4] = "2";
    three_of_ten[9] = "3";
    std::vector<std::optional<std::string>> two_of_ten(three_of_ten);
    two_of_ten[9].reset();
    // The type decides first for some columns: floats count as numeric-like even when no value is
    // present, and date-times do not although they are built from numbers. An empty text column
    // has nothing to test and is refused.
    const std::vector<Case> cases = {
        {"30 of 100", texts_with(100, 30), true},
        {"29 of 100", texts_with(100, 29), false},
        {"missing values count as tested", Column::optional_texts(three_of_ten), true},
        {"2 of 10 with 8 missing", Column::optional_texts(two_of_ten), false},
        {"decimal commas in 60 of 100", texts_with(100, 60, "1,5"), true},
        // The decimal-comma reading is taken only when it reads at least half of the values.
        {"decimal commas in 30 of 100", texts_with(100, 30, "1,5"), false},
        {"floats, all missing", floats({NaN, NaN}), true},
        {"whole numbers", Column::optional_ints({std::nullopt, 3}), true},
        {"true/false", Column::bools({1, 0}), true},
        {"date-times", Column::datetimes({0, 1}), false},
        {"empty texts", Column::texts({}), false},
    };
    // The full and the fast test have to agree here because these columns are short enough for the
    // fast one to read them whole.
    for (const auto& c : cases) {
        EXPECT_EQ(_replay_series_is_numeric_candidate(c.column), c.numeric_like) << c.what;
        EXPECT_EQ(_series_is_numeric_candidate_fast(c.column), c.numeric_like) << c.what;
    }
}

// The fast test may answer differently from the full one on long columns. The two patterns below
// are built to make them disagree, which proves that the stride is really used.
TEST(ReplayNumericLike, FastTestUsesEveryKthValueOfLongColumns) {
    // 10,000 values: every 8th value is tested, the first 1,200 of them.
    std::vector<std::string> on_sample(10'000, "x"), off_sample(10'000, "2.5");
    // Rows 0, 8, 16 and so on are the ones the fast test looks at. That is 1,250 rows, of which
    // the last 50, from row 9,600 on, lie beyond the first 1,200 samples.
    for (std::size_t i = 0; i < 10'000; i += 8) {
        on_sample[i] = "2.5";
        off_sample[i] = "x";
    }
    const Column numbers_on_sample = Column::texts(on_sample);  // 12.5 % numbers overall
    // The samples are numbers throughout, so the fast test sees 100 %, while the full test sees
    // 1,250 of 10,000 and stays below 30 %.
    EXPECT_TRUE(_series_is_numeric_candidate_fast(numbers_on_sample));
    EXPECT_FALSE(_replay_series_is_numeric_candidate(numbers_on_sample));
    const Column numbers_off_sample = Column::texts(off_sample);  // 87.5 % numbers overall
    // The reverse pattern: the samples hold nothing but "x", although seven of eight values are
    // numbers.
    EXPECT_FALSE(_series_is_numeric_candidate_fast(numbers_off_sample));
    EXPECT_TRUE(_replay_series_is_numeric_candidate(numbers_off_sample));

    // Only the first 1,200 sampled values count: 360 numbers among them are 30 %, among all 1,250
    // rows at the stride they would be 28.8 %.
    std::vector<std::string> edge(10'000, "x");
    // The last number lands in row 8 * 359 = 2,872, well inside the sampled part, so all 360 are
    // counted.
    for (std::size_t j = 0; j < 360; ++j) edge[8 * j] = "1";
    EXPECT_TRUE(_series_is_numeric_candidate_fast(Column::texts(edge)));

    // Up to 2,500 values the whole column is tested.
    std::vector<std::string> short_column(2'500, "x");
    // This sets 313 of 2,500 values, about 12.5 %. A stride of 8 would meet numbers alone and
    // accept the column; reading it whole refuses it.
    for (std::size_t i = 0; i < 2'500; i += 8) short_column[i] = "2.5";
    EXPECT_FALSE(_series_is_numeric_candidate_fast(Column::texts(short_column)));
}

TEST(ReplayColumnSearch, TokenSetOrderBeatsColumnOrder) {
    // "Geschw Notiz" stands first and matches by name but holds no numbers, and "Speed" stands
    // before "Geschwindigkeit". A search that went by column order alone would return one of these
    // two.
    const ColumnIndex index(table_of({
        {"Geschw Notiz", texts_with(4, 0)},
        {"Speed", ones(4)},
        {"Geschwindigkeit", ones(4)},
    }));
    // A token set is tried against the whole table before the next set gets its turn, so the set
    // that matches "Geschwindigkeit" wins over the later one that matches "Speed".
    EXPECT_EQ(_find_replay_column(index, replay_tokens::speed), "Geschwindigkeit");
    // Columns that are not numeric-like are skipped unless asked otherwise.
    EXPECT_EQ(_find_replay_column(index, {{"geschw"}}), "Geschwindigkeit");
    // With the numeric requirement switched off, a single token set falls back to table order and
    // the text column comes first.
    EXPECT_EQ(_find_replay_column(index, {{"geschw"}}, false), "Geschw Notiz");
    // No match is an empty optional, not an empty name.
    EXPECT_EQ(_find_replay_column(index, replay_tokens::course), std::nullopt);
    // Candidates keep the table order.
    EXPECT_EQ(_find_replay_candidates(index, replay_tokens::speed), (std::vector<std::string>{"Speed", "Geschwindigkeit"}));
    // The same switch applies to candidates. Their order differs from the preference of the single
    // search: the first candidate is not necessarily the column that _find_replay_column picks.
    EXPECT_EQ(_find_replay_candidates(index, replay_tokens::speed, false),
              (std::vector<std::string>{"Geschw Notiz", "Speed", "Geschwindigkeit"}));
    // An index without a table is valid and finds nothing.
    EXPECT_EQ(_find_replay_column(ColumnIndex(), replay_tokens::speed), std::nullopt);
}

TEST(ReplayColumnSearch, CandidatesStopAtTheLimit) {
    Table t;
    // Seven columns match, two more than the default limit lets through.
    for (char i = '1'; i <= '7'; ++i) t.append(std::string("Höhe ") + i, ones(2));
    const ColumnIndex index(t);
    EXPECT_EQ(_find_replay_candidates(index, replay_tokens::probe_altitude),
              (std::vector<std::string>{"Höhe 1", "Höhe 2", "Höhe 3", "Höhe 4", "Höhe 5"}));
    // A limit of 0 still yields the first match, so it cannot be used to ask for no candidates.
    EXPECT_EQ(_find_replay_candidates(index, replay_tokens::probe_altitude, true, 0), (std::vector<std::string>{"Höhe 1"}));
    EXPECT_EQ(_find_replay_candidates(index, replay_tokens::probe_altitude, true, 20).size(), 7u);
}

TEST(ReplayColumnSearch, QualityColumnsByWordStart) {
    // The word only has to start with a quality term, which is why "TQly" counts. "xlqi" has the
    // term inside the word, "LQI text" is not numeric-like and "RSSI" is no quality name, so these
    // three drop out.
    const ColumnIndex index(table_of({
        {"RX LQI", ones(3)},
        {"TQly", ones(3)},
        {"Link_Quality", ones(3)},
        {"xlqi", ones(3)},
        {"LQI text", texts_with(3, 0)},
        {"RSSI", ones(3)},
    }));
    EXPECT_EQ(_find_replay_quality_columns(index), (std::vector<std::string>{"RX LQI", "TQly", "Link_Quality"}));
    // Inside a longer word "lqi" is no link-quality word, but the token sets find it.
    const ColumnIndex inner(table_of({{"RSSI", ones(3)}, {"xlqi", ones(3)}}));
    EXPECT_TRUE(_find_replay_quality_columns(inner).empty());
    // The token search matches substrings, so a caller can still reach a column that the stricter
    // word test leaves out.
    EXPECT_EQ(_find_replay_column(inner, replay_tokens::tql), "xlqi");
}

TEST(ReplayColumnSearch, QualityMinimumOverUsableColumns) {
    const ColumnIndex index(table_of({
        {"LQI 1", floats({90, NaN, 40, NaN})},
        {"LQI 2", floats({NaN, NaN, NaN, NaN})},
        {"LQI 3", floats({70, NaN, 60, 10})},
    }));
    // A requested column that is missing from the table or has no value at all is skipped without
    // an error. One usable source remains, and the minimum then repeats that column.
    const auto one = _build_replay_quality_min_series(index, {"LQI 2", "LQI 1", "Gone"});
    EXPECT_EQ(one.usable, (std::vector<std::string>{"LQI 1"}));
    ASSERT_EQ(one.minimum.size(), 4u);
    EXPECT_EQ(one.minimum[0], 90);
    EXPECT_TRUE(std::isnan(one.minimum[1]));
    // The second series keeps one entry per row even with a single source, so its length can be
    // relied on; the entry checked here is NaN.
    ASSERT_EQ(one.second.size(), 4u);
    EXPECT_TRUE(std::isnan(one.second[0]));
    // The number is put into a fixed text, so one source also reads "Quellen".
    EXPECT_EQ(replay_quality_min_label(one.usable.size()), "LQI-Minimum (1 Quellen)");

    // The usable names follow the order of the request, not the order of the table.
    const auto two = _build_replay_quality_min_series(index, {"LQI 3", "LQI 1"});
    EXPECT_EQ(two.usable, (std::vector<std::string>{"LQI 3", "LQI 1"}));
    // Row by row: min(70, 90) is 70, and min(60, 40) is 40. In row 3 one source is missing and the
    // other gives 10, so a gap does not spoil the minimum. Row 1 is missing in both and stays NaN.
    EXPECT_EQ(two.minimum[0], 70);
    EXPECT_TRUE(std::isnan(two.minimum[1]));
    EXPECT_EQ(two.minimum[2], 40);
    EXPECT_EQ(two.minimum[3], 10);

    // Without a usable source the minimum still has the table's four rows, now filled with NaN. It
    // is empty only when the index itself has no rows, as in the next call.
    const auto none = _build_replay_quality_min_series(index, {"LQI 2"});
    EXPECT_TRUE(none.usable.empty());
    ASSERT_EQ(none.minimum.size(), 4u);
    EXPECT_TRUE(std::isnan(none.minimum[3]));
    const auto empty = _build_replay_quality_min_series(ColumnIndex(), {"LQI 1"});
    EXPECT_TRUE(empty.minimum.empty() && empty.second.empty() && empty.usable.empty());
}

TEST(ReplayManualMappingRule, ResolvesEachRole) {
    const Table t = table_of({{"Zeit", ones(1)}, {"Breite", ones(1)}});
    // The roles cover the kinds of entry a mapping can hold: a real column, the marker for no
    // column, a column the table lacks, an empty text and the marker for automatic choice.
    // "course_col" is left out on purpose to test an absent role.
    const ReplayManualMapping mapping = {
        {"time_col", "Zeit"}, {"lat_col", "__NONE__"}, {"lon_col", "Gone"}, {"alt_col", ""}, {"speed_col", "__AUTO__"},
    };
    const std::optional<std::string> automatic = "Auto";
    EXPECT_EQ(_resolve_replay_mapping_choice(mapping, "time_col", automatic, t), "Zeit");
    // An explicit "none" has to beat the automatic choice. It is the one entry here that turns an
    // existing automatic column into no column.
    EXPECT_EQ(_resolve_replay_mapping_choice(mapping, "lat_col", automatic, t), std::nullopt);
    EXPECT_EQ(_resolve_replay_mapping_choice(mapping, "lon_col", automatic, t), "Auto");  // column not in the table
    EXPECT_EQ(_resolve_replay_mapping_choice(mapping, "alt_col", automatic, t), "Auto");
    EXPECT_EQ(_resolve_replay_mapping_choice(mapping, "speed_col", automatic, t), "Auto");
    EXPECT_EQ(_resolve_replay_mapping_choice(mapping, "course_col", automatic, t), "Auto");
    // Falling back hands on the automatic result as it is, including the case that nothing was
    // found.
    EXPECT_EQ(_resolve_replay_mapping_choice(mapping, "course_col", std::nullopt, t), std::nullopt);
}

TEST_F(InLanguage, MappingDescriptionInRoleOrder) {
    // The course comes first here, yet the description puts the latitude first: the order is that
    // of the roles. An entry left on automatic is not a manual choice and does not appear.
    const ReplayManualMapping mapping = {{"course_col", "Kurs"}, {"lat_col", "__NONE__"}, {"time_col", "__AUTO__"}};
    EXPECT_EQ(_describe_replay_manual_mapping(mapping), "Breitengrad=Nicht verwenden; Kurs / Heading=Kurs");
    set_current_language("en");
    // Labels and the "do not use" text follow the language, while the column name "Kurs" is data
    // and stays untranslated.
    EXPECT_EQ(_describe_replay_manual_mapping(mapping), "Latitude=Do not use; Course / heading=Kurs");
    EXPECT_EQ(_describe_replay_manual_mapping({}), "");
}

TEST_F(InLanguage, DiagnosticsWithManualMapping) {
    set_current_language("en");
    ReplayProbe probe;
    probe.time_col = "Zeit";
    probe.time_candidates = {"Zeit"};
    // A longitude without a latitude: the longitude line reports a find, but the pair needs both
    // and stays "not found", listing the half that has candidates.
    probe.lon_col = "GPS_Lon";
    probe.lon_candidates = {"GPS_Lon"};
    probe.speed_col = "Speed";
    // The blank name is dropped from the list, so no empty entry appears between the commas.
    probe.alt_candidates = {"Höhe", " ", "Baro"};
    // The mapping is printed as a heading and does not change the findings below it, which come
    // from the probe.
    const ReplayManualMapping mapping = {{"time_col", "Zeit"}, {"lat_col", "__NONE__"}};
    EXPECT_EQ(_build_replay_diagnostics_text(probe, mapping),
              "Manual mapping: Time axis=Zeit; Latitude=Do not use\n"
              "\n"
              "Time axis: found (Zeit)\n"
              "GPS pair: not found | Candidates: Lon: GPS_Lon\n"
              "Latitude: not found | Candidates: none\n"
              "Longitude: found (GPS_Lon)\n"
              "Speed: found (Speed)\n"
              "Course / heading: not found | Candidates: none\n"
              "Altitude: not found | Candidates: Höhe, Baro");
}

TEST_F(InLanguage, DiagnosticsWithLatitudeCandidatesOnlyAndAReason) {
    ReplayProbe probe;
    // The empty name has to disappear from both the pair line and the latitude line.
    probe.lat_candidates = {"GPS_Lat", "", "Lat 2"};
    // A reason replaces the mapping as heading, followed by the same blank line. The German text
    // says "Latitude" here, whereas the mapping description says "Breitengrad", so the two label
    // sets must be kept apart when a translation is edited.
    EXPECT_EQ(_build_replay_diagnostics_text(probe, {}, "Grund"),
              "Replay-Prüfung: Grund\n"
              "\n"
              "Zeitachse: nicht gefunden | Kandidaten: keine\n"
              "GPS-Paar: nicht gefunden | Kandidaten: Lat: GPS_Lat, Lat 2\n"
              "Latitude: nicht gefunden | Kandidaten: GPS_Lat, Lat 2\n"
              "Longitude: nicht gefunden | Kandidaten: keine\n"
              "Geschwindigkeit: nicht gefunden | Kandidaten: keine\n"
              "Kurs / Heading: nicht gefunden | Kandidaten: keine\n"
              "Höhe: nicht gefunden | Kandidaten: keine");

    // With both halves present the pair is found and names the two columns joined by " + ".
    probe.lat_col = "GPS_Lat";
    probe.lon_col = "GPS_Lon";
    set_current_language("es");
    const std::string text = _build_replay_diagnostics_text(probe, {});
    EXPECT_NE(text.find("\nPar GPS: encontrado (GPS_Lat + GPS_Lon)\n"), std::string::npos) << text;
}

TEST_F(InLanguage, DiagnosticsWithNothingFound) {
    set_current_language("es");
    // With neither a mapping nor a reason there is no heading and no blank line: the text begins
    // with the time axis.
    EXPECT_EQ(_build_replay_diagnostics_text(ReplayProbe{}, {}),
              "Eje temporal: no encontrado | Candidatos: ninguno\n"
              "Par GPS: no encontrado | Candidatos: ninguno\n"
              "Latitud: no encontrado | Candidatos: ninguno\n"
              "Longitud: no encontrado | Candidatos: ninguno\n"
              "Velocidad: no encontrado | Candidatos: ninguno\n"
              "Rumbo / heading: no encontrado | Candidatos: ninguno\n"
              "Altura: no encontrado | Candidatos: ninguno");
}

TEST(ReplayColumnIndex, KeysAndNumbersAreComputedOnce) {
    const ColumnIndex index(table_of({{"GPS-Höhe (m)", Column::texts({"12.5", "x"})}}));
    EXPECT_EQ(index.key(0), "gps hoehe m");
    const auto& first = index.numbers(0);
    // Equal addresses show that the second call returns the stored vector and does not parse the
    // column again.
    EXPECT_EQ(&first, &index.numbers(0));
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0], 12.5);
    EXPECT_TRUE(std::isnan(first[1]));
    EXPECT_TRUE(index.numeric_fast(0));  // 1 of 2 values read
    // The lookup takes the original name, not the normalised key.
    EXPECT_EQ(index.find("GPS-Höhe (m)"), 0u);
}

}  // namespace
}  // namespace zorvik

namespace zorvik {
namespace {

TEST(ReplayUnits, ReadFromTheName) {
    // Degrees per radian, 180 / pi.
    constexpr double RAD = 57.29577951308232;
    // "own" means that the values are already in the unit the replay works in; otherwise "factor"
    // multiplies them into it and "from" names the source unit. For example 1 kn is 1.852 km/h,
    // and 1 ft/min is 0.3048 m / 60 s = 0.00508 m/s. An unknown unit is taken as the plain meaning
    // for a speed but refused for a climb rate.
    const struct {
        const char* name;
        ReplayQuantity quantity;
        bool usable, own;
        double factor;
        const char* from;
    } cases[] = {
        {"Roll(rad)", ReplayQuantity::angle, true, false, RAD, "rad"},
        {"Roll(deg)", ReplayQuantity::angle, true, true, 1.0, ""},
        {"Sensor | GPS-Kurs (°)", ReplayQuantity::angle, true, true, 1.0, ""},
        {"GPS-Kurs (Â°)", ReplayQuantity::angle, true, true, 1.0, ""},   // mis-decoded degree sign
        {"Course [deg]", ReplayQuantity::angle, true, true, 1.0, ""},
        {"Roll", ReplayQuantity::angle, true, true, 1.0, ""},            // no unit: the replay's own
        {"Yaw rate (°/s)", ReplayQuantity::angle, false, true, 1.0, ""},  // a rate is no angle
        {"Yaw (m)", ReplayQuantity::angle, false, true, 1.0, ""},
        {"Speed(kmh)", ReplayQuantity::speed, true, true, 1.0, ""},
        {"Ground speed (km/h)", ReplayQuantity::speed, true, true, 1.0, ""},
        {"Sensor | PitotSpeed (m/s)", ReplayQuantity::speed, true, false, 3.6, "m/s"},
        {"GPS speed(knots)", ReplayQuantity::speed, true, false, 1.852, "kn"},
        {"GPS speed (kn)", ReplayQuantity::speed, true, false, 1.852, "kn"},
        {"Speed (mph)", ReplayQuantity::speed, true, false, 1.609344, "mph"},
        {"Speed (V)", ReplayQuantity::speed, false, true, 1.0, ""},
        {"Speed (furlongs)", ReplayQuantity::speed, true, true, 1.0, ""},  // unknown: plain meaning
        {"Vario (m/s)", ReplayQuantity::climb_rate, true, true, 1.0, ""},
        {"Vario", ReplayQuantity::climb_rate, true, true, 1.0, ""},
        {"Vario (ft/min)", ReplayQuantity::climb_rate, true, false, 0.00508, "ft/min"},
        {"Sensor | Hoehe (m)", ReplayQuantity::climb_rate, false, true, 1.0, ""},  // a height
        {"Vario (furlongs)", ReplayQuantity::climb_rate, false, true, 1.0, ""},
        {"Altitude(m)", ReplayQuantity::altitude, true, true, 1.0, ""},
        {"Alt (ft)", ReplayQuantity::altitude, true, false, 0.3048, "ft"},
        {"Alt (m/s)", ReplayQuantity::altitude, false, true, 1.0, ""},
    };
    for (const auto& c : cases) {
        const ReplayUnit u = read_replay_unit(c.name, c.quantity);
        EXPECT_EQ(u.usable, c.usable) << c.name;
        // An unusable column has no meaningful conversion, so the remaining fields of such a row
        // are not compared.
        if (!c.usable) continue;
        EXPECT_EQ(u.own, c.own) << c.name;
        EXPECT_DOUBLE_EQ(u.factor, c.factor) << c.name;
        EXPECT_EQ(u.from, c.from) << c.name;
        EXPECT_EQ(u.converted(), !c.own) << c.name;
    }
}

TEST(ReplayUnits, SearchPrefersTheReplaysUnitThenConverts) {
    // Builds a numeric table from the names alone, so that name, unit and order decide the result
    // and the values play no part.
    const auto pick = [](std::vector<std::string> names, const TokenSets& tokens, ReplayQuantity q) {
        Table t;
        for (const auto& name : names) t.append(name, ones(3));
        return _find_replay_column_in_unit(ColumnIndex(t), tokens, q);
    };
    using Q = ReplayQuantity;
    // Two rules interact here. Between names of equal standing a column in the replay's own unit
    // wins, as "Speed" does over "GPS speed (m/s)". Ground speed before air speed weighs more:
    // "GPS speed(knots)" is taken and converted although "Airspeed (km/h)" would need no
    // conversion.
    const struct {
        std::vector<std::string> names;
        const TokenSets& tokens;
        ReplayQuantity quantity;
        std::optional<std::string> expected;
        double factor;
    } cases[] = {
        // An importer puts the radian column before its degree alias.
        {{"Roll(rad)", "Roll(deg)"}, replay_tokens::roll, Q::angle, "Roll(deg)", 1.0},
        {{"Yaw(rad)"}, replay_tokens::yaw, Q::angle, "Yaw(rad)", 57.29577951308232},
        {{"Yaw rate (°/s)", "Yaw"}, replay_tokens::yaw, Q::angle, "Yaw", 1.0},
        // A height never serves as the climb rate, however its name matches.
        {{"LinkVario | Hoehe (m)", "LinkVario | Vario (m/s)"}, replay_tokens::vario, Q::climb_rate,
         "LinkVario | Vario (m/s)", 1.0},
        {{"LinkVario | Hoehe (m)"}, replay_tokens::vario, Q::climb_rate, std::nullopt, 1.0},
        // Ground speed before air speed, own unit before a converted one.
        {{"LinkVario | PitotSpeed (m/s)", "LinkVario | GPS-Speed (m/s)", "Ground speed (km/h)"}, replay_tokens::speed,
         Q::speed, "Ground speed (km/h)", 1.0},
        {{"LinkVario | PitotSpeed (m/s)", "LinkVario | GPS-Speed (m/s)"}, replay_tokens::speed, Q::speed,
         "LinkVario | GPS-Speed (m/s)", 3.6},
        {{"Airspeed (km/h)", "GPS speed(knots)"}, replay_tokens::speed, Q::speed, "GPS speed(knots)", 1.852},
        {{"LinkVario | PitotSpeed (m/s)"}, replay_tokens::speed, Q::speed, "LinkVario | PitotSpeed (m/s)", 3.6},
        // A name without unit keeps its place in the search order.
        {{"Speed", "Geschwindigkeit (km/h)"}, replay_tokens::speed, Q::speed, "Geschwindigkeit (km/h)", 1.0},
        {{"GPS speed (m/s)", "Speed"}, replay_tokens::speed, Q::speed, "Speed", 1.0},
    };
    for (const auto& c : cases) {
        const ReplayUnitColumn got = pick(c.names, c.tokens, c.quantity);
        EXPECT_EQ(got.column, c.expected) << c.names.front();
        // The factor has a meaning only with a column, so the row that expects none does not
        // compare it.
        if (got.column) { EXPECT_DOUBLE_EQ(got.unit.factor, c.factor) << *got.column; }
    }
}

TEST(ReplayUnits, DiagnosticsNameTheConvertedColumnInEveryLanguage) {
    ReplayProbe probe;
    probe.time_col = "Time_s";
    // The role key selects the translated label; the column name and both units are printed as
    // given. The factor is not part of the text.
    probe.unit_conversions.push_back({"roll_col", "Roll(rad)", "rad", "°", 57.29577951308232, ""});
    probe.unit_conversions.push_back({"speed_col", "Sensor | PitotSpeed (m/s)", "m/s", "km/h", 3.6, ""});
    const struct {
        const char* language;
        const char* roll;
        const char* speed;
    } cases[] = {
        {"de", "Einheit umgerechnet: Rollwinkel = Roll(rad) (rad → °)",
         "Einheit umgerechnet: Geschwindigkeit = Sensor | PitotSpeed (m/s) (m/s → km/h)"},
        {"en", "Unit converted: Roll = Roll(rad) (rad → °)",
         "Unit converted: Speed = Sensor | PitotSpeed (m/s) (m/s → km/h)"},
        {"es", "Unidad convertida: Alabeo = Roll(rad) (rad → °)",
         "Unidad convertida: Velocidad = Sensor | PitotSpeed (m/s) (m/s → km/h)"},
    };
    for (const auto& c : cases) {
        set_current_language(c.language);
        const std::string text = _build_replay_diagnostics_text(probe, {});
        // The conversions close the text in the order they were added, with no line break after
        // the last one.
        const std::string tail = std::string("\n") + c.roll + "\n" + c.speed;
        EXPECT_TRUE(text.ends_with(tail)) << text;
    }
    // This test does not use the InLanguage fixture, so it has to restore German itself after the
    // loop has ended in Spanish. The last check also needs it, because it looks for a German word.
    set_current_language("de");
    probe.unit_conversions.clear();
    EXPECT_EQ(_build_replay_diagnostics_text(probe, {}).find("Einheit"), std::string::npos);
}

}  // namespace
}  // namespace zorvik
