/*
 * These tests cover how elapsed times are read from texts, typed cells and whole columns, and how
 * a table gains standard time columns from one source column. The source is found by scoring
 * column names and adding the share of readable values; it is then converted to seconds, from
 * which milliseconds, time since the start, a clock text and a sample number follow. Where no
 * column qualifies, the table comes back equal to the input. Small helpers build text columns with
 * gaps and unpack results so that missing cells stay visible.
 */
#include "core/time_utils.hpp"

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace zorvik {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

Column texts(const std::vector<std::optional<std::string>>& values) { return Column::optional_texts(values); }

std::vector<std::optional<std::int64_t>> ints_of(const Column& c) {
    std::vector<std::optional<std::int64_t>> out;
    for (std::size_t r = 0; r < c.size(); ++r) out.push_back(c.int_at(r));
    return out;
}

// A missing cell becomes "<missing>", which keeps it apart from a cell that holds an empty text.
std::vector<std::string> texts_of(const Column& c) {
    std::vector<std::string> out;
    for (std::size_t r = 0; r < c.size(); ++r) out.emplace_back(c.text_at(r).value_or("<missing>"));
    return out;
}

void expect_doubles(const Column& c, const std::vector<double>& expected) {
    // The rows are indexed below, so a wrong size has to end the helper here. ASSERT leaves this
    // function alone; the calling test runs on.
    ASSERT_EQ(c.size(), expected.size());
    const auto got = c.to_doubles();
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // NaN equals nothing, itself included, so an expected gap needs its own check.
        if (std::isnan(expected[i])) EXPECT_TRUE(std::isnan(got[i])) << "row " << i;
        else EXPECT_DOUBLE_EQ(got[i], expected[i]) << "row " << i;
    }
}

// Rows where only the first `readable` of `rows` values give a time.
Column partly_readable(std::size_t rows, std::size_t readable) {
    // Readable cells are "0 s", "1 s" and so on, while "n/a" has no digits and gives no time. With
    // 20 rows and 17 readable the coverage is 0.85.
    std::vector<std::optional<std::string>> v;
    for (std::size_t i = 0; i < rows; ++i) v.emplace_back(i < readable ? fmt::format("{} s", i) : "n/a");
    return texts(v);
}

TEST(ParseElapsedTime, Texts) {
    struct Case {
        const char* text;
        double seconds;
    };
    // Numbers with units are summed and stray words skipped: "x 10s y 5s" is 10 + 5. Two clock
    // pieces are minutes and seconds, three add hours, four are refused. The sign is applied after
    // the sum: "-1:00:30" is -(3600 + 30), and "-0:30" would lose its minus if the sign stayed
    // with the leading zero. A number with an unknown unit, as in "12 kg", is no time at all.
    const Case cases[] = {
        {"1 Std. 5 Min.", 3900},
        {"1h30m", 5400},
        {"250 ms", 0.25},
        {"12:30", 750},
        {"1:02:03", 3723},
        {"1,5", 1.5},
        {"  42 ", 42},
        {"-3.5", -3.5},
        {"2 Stunden 3 Sekunden", 7203},
        {"3 Minuten", 180},
        {"1.5h", 5400},
        {"1,5 h", 5400},
        {"x 10s y 5s", 15},
        {"12:30:", 750},  // empty pieces are dropped
        // Spelled-out milliseconds are milliseconds, not minutes.
        {"250 millisekunden", 0.25},
        {"250 Millisekunde", 0.25},
        {"250 millis", 0.25},
        {"250 milliseconds", 0.25},
        // English minute words, plural too, are minutes; unit words count only as whole words.
        {"5 minutes", 300},
        {"30 mins", 1800},
        {"1 minute 30 sec", 90},
        {"2 Min. 3 Sek.", 123},
        // A leading minus belongs to the whole clock value.
        {"-1:30", -90},
        {"-0:30", -30},
        {"-1:00:30", -3630},
        {"no digits", NaN},
        {"", NaN},
        {"   ", NaN},
        {"1:2:3:4", NaN},
        {"12 kg", NaN},
    };
    for (const auto& c : cases) {
        const double got = parse_elapsed_time_to_seconds(std::string_view(c.text));
        if (std::isnan(c.seconds)) EXPECT_TRUE(std::isnan(got)) << c.text << " -> " << got;
        else EXPECT_DOUBLE_EQ(got, c.seconds) << c.text;
    }
}

TEST(ParseElapsedTime, CellsOfEveryKind) {
    // Numeric cells are taken as seconds without any conversion.
    EXPECT_DOUBLE_EQ(parse_elapsed_time_to_seconds(Column::floats({2.5}), 0), 2.5);
    EXPECT_TRUE(std::isnan(parse_elapsed_time_to_seconds(Column::floats({NaN}), 0)));
    // The second list marks which cells are present, so the 7 stored here is missing and must not
    // be read.
    EXPECT_TRUE(std::isnan(parse_elapsed_time_to_seconds(Column::ints({7}, {0}), 0)));
    EXPECT_DOUBLE_EQ(parse_elapsed_time_to_seconds(Column::ints({7}), 0), 7.0);
    EXPECT_DOUBLE_EQ(parse_elapsed_time_to_seconds(Column::bools({1}), 0), 1.0);
    // A date-time is a point in time, not a duration, and therefore gives NaN even though the cell
    // is filled.
    EXPECT_TRUE(std::isnan(parse_elapsed_time_to_seconds(Column::datetimes({1'000'000}), 0)));
    EXPECT_TRUE(std::isnan(parse_elapsed_time_to_seconds(texts({std::nullopt}), 0)));
    EXPECT_DOUBLE_EQ(parse_elapsed_time_to_seconds(texts({"0:10"}), 0), 10.0);
}

TEST(CoerceNumericLike, ChoosesBetweenPointAndCommaReading) {
    // The direct reading gets none of the three values and the comma reading two, which is more
    // than half, so the comma reading is used and "x" stays a gap.
    expect_doubles(coerce_numeric_like(texts({"1,5", "2,5", "x"})), {1.5, 2.5, NaN});
    expect_doubles(coerce_numeric_like(texts({" 1.234,5 "})), {1234.5});
    // Both readings complete: the direct one wins.
    expect_doubles(coerce_numeric_like(texts({"1.5", "2.5"})), {1.5, 2.5});
    // The comma reading needs at least half of the values, else the direct reading stays.
    expect_doubles(coerce_numeric_like(texts({"1,5", "x", "y"})), {NaN, NaN, NaN});
    // The direct reading gets just "2"; the comma reading gets two of three cells and leaves a
    // number without a comma as it is.
    expect_doubles(coerce_numeric_like(texts({"1,5", "2", std::nullopt})), {1.5, 2.0, NaN});
    // German dates are not numbers with thousands separators.
    expect_doubles(coerce_numeric_like(texts({"01.05.2024", "02.05.2024"})), {NaN, NaN});
    // An exponent and a sign are understood by the direct reading, and one unreadable cell doesn't
    // discard the others.
    expect_doubles(coerce_numeric_like(texts({"1e3", "-2", "x"})), {1000.0, -2.0, NaN});
    EXPECT_EQ(coerce_numeric_like(texts({})).size(), 0u);
    EXPECT_TRUE(coerce_numeric_like(texts({})).is_float());

    // A numeric column passes through with its type and its missing cells intact, whereas dates
    // below become a float column without a single value.
    const Column ints = Column::ints({1, 2}, {1, 0});
    EXPECT_EQ(coerce_numeric_like(ints), ints);
    const Column dates = coerce_numeric_like(Column::datetimes({0, 1}));
    EXPECT_TRUE(dates.is_float());
    EXPECT_EQ(dates.count_present(), 0u);
}

TEST(FormatRelativeTime, Forms) {
    // 3,723,004 ms is 3,600,000 + 120,000 + 3,000 + 4. Hours don't wrap at 24, negative times are
    // held at zero, and a fraction of a millisecond is cut, so 1500.9 shows as 1.500.
    EXPECT_EQ(format_relative_time_ms(3'723'004), "01:02:03.004");
    EXPECT_EQ(format_relative_time_ms(90'000'000), "25:00:00.000");
    EXPECT_EQ(format_relative_time_ms(-5), "00:00:00.000");
    EXPECT_EQ(format_relative_time_ms(1500.9), "00:00:01.500");
    EXPECT_EQ(format_relative_time_ms(-0.5), "00:00:00.000");
    EXPECT_EQ(format_relative_time_ms(NaN), "");
}

TEST(TimeLikeColumnScore, Names) {
    struct Case {
        const char* name;
        int score;
    };
    // Case and outer blanks don't matter, so " ZEIT " scores like a bare lower-case name. A score
    // of 0 rules a column out however readable its values are; "Altitude" is tried that way
    // further down.
    const Case cases[] = {
        {"time_s", 12}, {"time_ms", 12}, {"uhrzeit", 10}, {" ZEIT ", 10}, {"Time [s]", 6}, {"Dauer", 4},
        {"Altitude", 0}, {"time_speed", 6}, {"Elapsed [ms]", 6}, {"millis", 2}, {"Sekunden", 2},
    };
    for (const auto& c : cases) EXPECT_EQ(_time_like_column_score(c.name), c.score) << c.name;
}

TEST(AugmentElapsedTime, ClockTextColumn) {
    Table t;
    t.append("Zeit", texts({"00:00:01", "00:00:02", "00:00:04"}));
    t.append("Alt", Column::floats({10, 20, 30}));
    const Table out = augment_elapsed_time_columns(t);
    // The new columns go to the front in a fixed order, and the original ones follow in theirs.
    EXPECT_EQ(out.column_names(), (std::vector<std::string>{"Time_s", "Time_ms", "Time_from_start_s",
                                                            "Time_from_start_ms", "Time_rel", "SampleIndex",
                                                            "Zeit", "Alt"}));
    expect_doubles(out.column("Time_s"), {1, 2, 4});
    EXPECT_TRUE(out.column("Time_ms").is_int());
    EXPECT_EQ(ints_of(out.column("Time_ms")), (std::vector<std::optional<std::int64_t>>{1000, 2000, 4000}));
    // The first readable time, 1 s, is the origin and is subtracted from each row.
    expect_doubles(out.column("Time_from_start_s"), {0, 1, 3});
    EXPECT_EQ(ints_of(out.column("Time_from_start_ms")), (std::vector<std::optional<std::int64_t>>{0, 1000, 3000}));
    EXPECT_EQ(texts_of(out.column("Time_rel")),
              (std::vector<std::string>{"00:00:00.000", "00:00:01.000", "00:00:03.000"}));
    EXPECT_EQ(ints_of(out.column("SampleIndex")), (std::vector<std::optional<std::int64_t>>{1, 2, 3}));
    // The source column keeps its name but now holds the parsed seconds in place of the clock
    // texts.
    EXPECT_TRUE(out.column("Zeit").is_float());
    expect_doubles(out.column("Zeit"), {1, 2, 4});
    EXPECT_EQ(out.column("Alt"), t.column("Alt"));
    // The argument is untouched.
    EXPECT_TRUE(t.column("Zeit").is_text());
}

// A long log is filled in ranges on several threads; every row must come out as alone.
TEST(AugmentElapsedTime, LongClockLogFillsEveryRow) {
    // Row r holds the clock text for r milliseconds, so the expected value follows from the row
    // number: row 61,234 is "01:01.234". Row 7 is left missing to show that a gap stays in its own
    // row and doesn't shift its neighbours.
    const std::size_t rows = 450'001;
    std::vector<std::optional<std::string>> clock(rows);
    for (std::size_t r = 0; r < rows; ++r)
        clock[r] = r == 7 ? std::nullopt
                          : std::optional<std::string>(fmt::format("{:02}:{:02}.{:03}", r / 60'000, r / 1000 % 60, r % 1000));
    Table t;
    t.append("Zeit", texts(clock));
    const Table out = augment_elapsed_time_columns(t);
    const Column& ms = out.column("Time_ms");
    const Column& rel = out.column("Time_rel");
    const Column& index = out.column("SampleIndex");
    for (std::size_t r = 0; r < rows; ++r) {
        const auto expected = r == 7 ? std::nullopt : std::optional<std::int64_t>(static_cast<std::int64_t>(r));
        // ASSERT stops at the first wrong row; EXPECT could print hundreds of thousands of
        // failures.
        ASSERT_EQ(ms.int_at(r), expected) << r;
        // Row 0 is at 0 ms, so the time since the start equals the row number as well. The
        // value_or lets row 7 be either empty or missing.
        ASSERT_EQ(rel.text_at(r).value_or(""), r == 7 ? "" : format_relative_time_ms(static_cast<std::int64_t>(r))) << r;
        // The sample number counts from 1 and has no gap, not even where the time is missing.
        ASSERT_EQ(index.int_at(r), std::optional<std::int64_t>(static_cast<std::int64_t>(r) + 1)) << r;
    }
}

TEST(AugmentElapsedTime, MillisecondNumberColumnBecomesSeconds) {
    Table t;
    t.append("time_ms", Column::ints({1000, 2000}));
    const Table out = augment_elapsed_time_columns(t);
    // The name makes the values count as milliseconds, and the source is overwritten with seconds
    // although it is still called time_ms. The new Time_ms next to it holds whole milliseconds;
    // column lookup tells the two apart by case.
    expect_doubles(out.column("time_ms"), {1, 2});
    expect_doubles(out.column("Time_s"), {1, 2});
    EXPECT_EQ(ints_of(out.column("Time_ms")), (std::vector<std::optional<std::int64_t>>{1000, 2000}));
}

TEST(AugmentElapsedTime, SourceNamedTimeSServesAsSeconds) {
    Table t;
    t.append("time_s", Column::floats({0.5, 1.0, 1.5}));
    t.append("Alt", Column::floats({1, 2, 3}));
    const Table out = augment_elapsed_time_columns(t);
    // No second seconds column is added, because time_s already fills that role despite its
    // lower-case t. Time_ms goes in front of it and the remaining new columns behind it.
    EXPECT_EQ(out.column_names(), (std::vector<std::string>{"Time_ms", "time_s", "Time_from_start_s",
                                                            "Time_from_start_ms", "Time_rel", "SampleIndex",
                                                            "Alt"}));
    EXPECT_EQ(ints_of(out.column("Time_ms")), (std::vector<std::optional<std::int64_t>>{500, 1000, 1500}));
}

TEST(AugmentElapsedTime, ExistingStandardColumnsKeepPlaceAndValues) {
    Table t;
    t.append("Zeit", Column::floats({1, 2}));
    t.append("Time_ms", Column::texts({"a", "b"}));  // no time, so not the source
    const Table out = augment_elapsed_time_columns(t);
    // Zeit is the source here. The existing Time_ms is neither moved nor recomputed, even though
    // its texts are no times, so a caller's own data under a standard name survives.
    EXPECT_EQ(out.column_names(), (std::vector<std::string>{"Time_s", "Zeit", "Time_from_start_s",
                                                            "Time_from_start_ms", "Time_rel", "SampleIndex",
                                                            "Time_ms"}));
    EXPECT_EQ(out.column("Time_ms"), t.column("Time_ms"));
}

TEST(AugmentElapsedTime, GapsAndTimesBeforeTheFirst) {
    Table t;
    // Eight of the ten cells are readable. That is a coverage of exactly 0.8, the least that is
    // accepted, so making one more cell unreadable would leave the table without new columns.
    t.append("Zeit", texts({"n/a", "5", "3", std::nullopt, "6.0625", "7", "8", "9", "10", "11"}));
    const Table out = augment_elapsed_time_columns(t);
    // The origin is the first readable value, 5, not the smallest one, so the later 3 gives -2.
    expect_doubles(out.column("Time_from_start_s"), {NaN, 0, -2, NaN, 1.0625, 2, 3, 4, 5, 6});
    // 6.0625 s -> 6062.5 ms, a tie that goes to the even neighbour.
    EXPECT_EQ(ints_of(out.column("Time_ms"))[4], 6062);
    // 1.0625 s is 1062.5 ms, again a tie, and 1062 is the even side.
    EXPECT_EQ(ints_of(out.column("Time_from_start_ms"))[4], 1062);
    const auto rel = ints_of(out.column("Time_from_start_ms"));
    EXPECT_FALSE(rel[0].has_value());
    EXPECT_EQ(rel[2], -2000);
    const auto rel_text = texts_of(out.column("Time_rel"));
    EXPECT_EQ(rel_text[0], "");  // an empty text, not a missing one
    // The number column keeps the -2000, but the clock text has no negative form and shows zero.
    EXPECT_EQ(rel_text[2], "00:00:00.000");
}

TEST(AugmentElapsedTime, CoverageAndReadableCount) {
    {
        Table t;
        t.append("Dauer", partly_readable(100, 80));
        // 80 readable cells of 100 are enough; with 79, as in the next block, the table must come
        // back equal to the input.
        EXPECT_TRUE(augment_elapsed_time_columns(t).has_column("Time_s"));
    }
    {
        Table t;
        t.append("Dauer", partly_readable(100, 79));
        EXPECT_EQ(augment_elapsed_time_columns(t), t);
    }
    {
        Table t;  // full coverage, but one value is not a time base
        t.append("Zeit", texts({"00:00:01"}));
        EXPECT_EQ(augment_elapsed_time_columns(t), t);
    }
    {
        Table t;  // no time-like name
        t.append("Altitude", Column::floats({1, 2, 3}));
        EXPECT_EQ(augment_elapsed_time_columns(t), t);
    }
    EXPECT_EQ(augment_elapsed_time_columns(Table{}), Table{});
}

TEST(AugmentElapsedTime, TieBreaks) {
    // All score 4 with full coverage: the shorter name wins, then the later lower-case name,
    // then the first of two equal lower-case names.
    Table t;
    // All four rank 4 + 10 = 14. "zeitx gesamt" drops out by length, "dauer" sorts before "zeitx",
    // and of the two spellings of that name ZEITX stands first in the table, so 5 and 6 are used.
    t.append("zeitx gesamt", texts({"1", "2"}));
    t.append("dauer", texts({"3", "4"}));
    t.append("ZEITX", texts({"5", "6"}));
    t.append("zeitx", texts({"7", "8"}));
    const Table out = augment_elapsed_time_columns(t);
    expect_doubles(out.column("Time_s"), {5, 6});
    // Conversion to float gives away which column was chosen; the losers must still hold text.
    EXPECT_TRUE(out.column("ZEITX").is_float());
    EXPECT_TRUE(out.column("zeitx").is_text());
    EXPECT_TRUE(out.column("dauer").is_text());
}

TEST(AugmentElapsedTime, CoverageRankRoundsHalfToEven) {
    {
        // 0.85 -> 8: "Dauer [s]" ranks 6 + 8 = 14, level with "dauer" (4 + 10); the shorter wins.
        Table t;
        // 17 of 20 is 8.5 tenths, a tie that goes to 8. Rounded up, "Dauer [s]" would reach 15 and
        // win.
        t.append("Dauer [s]", partly_readable(20, 17));
        t.append("dauer", partly_readable(20, 20));
        EXPECT_TRUE(augment_elapsed_time_columns(t).column("dauer").is_float());
        EXPECT_TRUE(augment_elapsed_time_columns(t).column("Dauer [s]").is_text());
    }
    {
        // 0.95 -> 10: "Dauer lang" ranks 14 and beats the shorter "dauer" at 0.9 (13).
        Table t;
        // 19 of 20 is 9.5 tenths and goes to 10. If the fraction were cut, both names would stand
        // at 13 and the shorter one would win.
        t.append("Dauer lang", partly_readable(20, 19));
        t.append("dauer", partly_readable(20, 18));
        EXPECT_TRUE(augment_elapsed_time_columns(t).column("Dauer lang").is_float());
        EXPECT_TRUE(augment_elapsed_time_columns(t).column("dauer").is_text());
    }
}

}  // namespace
}  // namespace zorvik
