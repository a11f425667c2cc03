/*
 * Follows a table from raw columns to what a chart shows. Texts are read as dates or numbers, the
 * columns become an ordered list of timeline candidates, one of them is preselected as the X axis,
 * and get_active_view turns the chosen one into a timeline with its mode and the matching rows. An
 * optional zoom callback then narrows these rows. The filter for Y columns and the formatting of
 * list entries are checked on their own. Shares of readable values, 30 % for numbers or 80 % for
 * dates for instance, and column names decide how a text column is treated, so the row counts in
 * the test tables are deliberate.
 */
#include "core/view/dataset_view.hpp"

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/constants.hpp"
#include "core/datetime.hpp"
#include "core/view/date_text.hpp"

namespace zorvik {
namespace {

// Also the date given to texts that hold a time of day alone, so expected values can name 1 May
// 2024.
const std::int64_t TODAY = days_from_civil({2024, 5, 1});

// Built once on first use and kept for the whole run, so the returned reference stays valid. The
// expected labels below are therefore the German ones.
const TimelineLabels& de_labels() {
    static const TimelineLabels labels = timeline_labels("de");
    return labels;
}

// Omitted parts are zero, so at(2024, 5, 1) is midnight, which is also how a date without a time
// is read.
DateTimeMicros at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int us = 0) {
    return to_micros({{y, mo, d}, h, mi, s, us});
}

Column texts(std::vector<std::string> values) { return Column::texts(std::move(values)); }

// Shortcut for tests that check which candidates exist and in what order, but not their series.
std::vector<std::string> labels_of(const Table& df) {
    return prepare_timeline_candidates(df, de_labels(), TODAY).labels();
}

TEST(DateText, ReadsTheListedFormsAndNothingElse) {
    struct Case {
        const char* text;
        std::optional<DateTimeMicros> value;
    };
    // With slashes and the year last, the month comes first unless the first number is above 12:
    // 05/01/2024 is 1 May, 13/01/2024 is 13 January, and 13/13/2024 fits neither reading.
    // Impossible calendar days and times are rejected, not rolled over, so 29.02.2023 gives no
    // value.
    const std::vector<Case> cases = {
        {"2024-05-01", at(2024, 5, 1)},
        {"2024-5-1", at(2024, 5, 1)},
        {"2024-05-01T14:30:05", at(2024, 5, 1, 14, 30, 5)},
        {"2024-05-01 14:30", at(2024, 5, 1, 14, 30)},
        {" 2024-05-01 14:30:05.25 ", at(2024, 5, 1, 14, 30, 5, 250000)},
        {"2024-05-01 14:30:05.1234567", at(2024, 5, 1, 14, 30, 5, 123456)},  // cut to microseconds
        {"01.05.2024", at(2024, 5, 1)},                                      // day first
        {"1.5.2024 7:05:00", at(2024, 5, 1, 7, 5)},
        {"2024/05/01", at(2024, 5, 1)},
        {"2024/05/01 23:59:59", at(2024, 5, 1, 23, 59, 59)},
        {"05/01/2024", at(2024, 5, 1)},                                      // month first
        {"13/01/2024", at(2024, 1, 13)},                                     // day first above 12
        {"14:30:05", at(2024, 5, 1, 14, 30, 5)},                             // on the day of the load
        {"9:05", at(2024, 5, 1, 9, 5)},
        {"29.02.2024", at(2024, 2, 29)},
        {"29.02.2023", std::nullopt},
        {"2024-13-01", std::nullopt},
        {"32.01.2024", std::nullopt},
        {"13/13/2024", std::nullopt},
        {"24:00:00", std::nullopt},
        {"12:60", std::nullopt},
        {"01.05.2024T14:30", std::nullopt},  // "T" only in the ISO form
        {"2024-05-01 14", std::nullopt},
        {"2024-05-01 14:30:05.", std::nullopt},
        {"2024-05-01Z", std::nullopt},
        {"01.05.24", std::nullopt},
        {"2024", std::nullopt},
        {"12.5", std::nullopt},
        {"abc", std::nullopt},
        {"", std::nullopt},
    };
    // The quotes in the failure message make leading and trailing spaces visible.
    for (const auto& c : cases) EXPECT_EQ(parse_date_text(c.text, TODAY), c.value) << "'" << c.text << "'";
}

TEST(TimelineCandidates, DateAndTimeTextsAreJoinedFirst) {
    Table df;
    df.append("Datum", texts({"2024-05-01", "2024-05-01", "2024-05-02"}));
    // The times pass midnight between the second and third row, which tells the joined series from
    // the time column alone.
    df.append("Uhrzeit", texts({"23:59:58", "23:59:59", "00:00:01"}));
    df.append("Spannung", Column::floats({7.4, 7.3, 7.2}));
    const TimelineCandidates candidates = prepare_timeline_candidates(df, de_labels(), TODAY);
    EXPECT_EQ(candidates.labels(), (std::vector<std::string>{"[Automatisch] Datum + Zeit", "Datum", "Uhrzeit",
                                                             "Spannung", "[Index] Zeilennummer"}));
    const TimelineCandidate& joined = candidates.items[0];
    EXPECT_EQ(joined.canonical, AUTO_DATETIME_TOKEN);
    // The joined entry is computed from two columns and has no table column of its own; source
    // names both.
    EXPECT_FALSE(joined.is_column);
    EXPECT_EQ(joined.source, "Datum + Uhrzeit");
    // Each row combines its own date and time, so the third value, on 2 May, is later than the
    // second.
    EXPECT_EQ(joined.series, Column::datetimes({at(2024, 5, 1, 23, 59, 58), at(2024, 5, 1, 23, 59, 59),
                                                at(2024, 5, 2, 0, 0, 1)}));
    EXPECT_TRUE(candidates.items[1].series.is_datetime());
    // Taken alone, the times all get the day of the load: the third value, 00:00:01, falls back to
    // the start of 1 May and the series runs backwards.
    EXPECT_EQ(candidates.items[2].series, Column::datetimes({at(2024, 5, 1, 23, 59, 58), at(2024, 5, 1, 23, 59, 59),
                                                             at(2024, 5, 1, 0, 0, 1)}));
    const TimelineCandidate& index = candidates.items.back();
    EXPECT_EQ(index.canonical, INDEX_TOKEN);
    EXPECT_EQ(index.source, "Index");
    // Positions start at 0 here, whereas the row_numbers of an ActiveView start at 1.
    EXPECT_EQ(index.series, Column::ints({0, 1, 2}));

    // Day-first dates join as well, and on their own they are date-times, not numbers.
    Table dotted;
    dotted.append("Datum", texts({"01.05.2024", "02.05.2024"}));
    dotted.append("Uhrzeit", texts({"10:00:00", "10:00:01"}));
    const TimelineCandidates day_first = prepare_timeline_candidates(dotted, de_labels(), TODAY);
    EXPECT_EQ(day_first.items[0].series, Column::datetimes({at(2024, 5, 1, 10), at(2024, 5, 2, 10, 0, 1)}));
    EXPECT_EQ(day_first.items[1].series, Column::datetimes({at(2024, 5, 1), at(2024, 5, 2)}));
}

TEST(TimelineCandidates, NumericTimeOfDayIsNoJoinedEntry) {
    Table df;
    df.append("Datum", texts({"01.05.2024", "01.05.2024"}));
    df.append("Spannung", Column::floats({7.4, 7.3}));
    df.append("Uhrzeit", Column::floats({10.0, 10.5}));
    // Uhrzeit moves ahead of Spannung although it was appended later, because its name suggests a
    // time. Without texts for the time of day there is no joined entry at the front.
    EXPECT_EQ(labels_of(df), (std::vector<std::string>{"Datum", "Uhrzeit", "Spannung", "[Index] Zeilennummer"}));

    // Seconds as texts that read as numbers are numeric-like too.
    Table as_text;
    as_text.append("date", texts({"2024-05-01", "2024-05-01"}));
    // "10,5" uses a decimal comma and still counts as a number.
    as_text.append("Time", texts({"10", "10,5"}));
    EXPECT_EQ(labels_of(as_text), (std::vector<std::string>{"date", "Time", "[Index] Zeilennummer"}));
}

TEST(TimelineCandidates, PassesDecideOrderAndSeries) {
    // Ten rows make every value worth 10 %, so the text columns can be placed exactly on either
    // side of the limits.
    Table df;
    df.append("Volt", Column::floats({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    df.append("Time_ms", Column::ints({0, 10, 20, 30, 40, 50, 60, 70, 80, 90}));
    df.append("Stamp", Column::datetimes(std::vector<DateTimeMicros>(10, at(2024, 5, 1))));
    df.append("Label", texts({" a ", "b", "c", "d", "e", "f", "g", "h", "i", "j"}));
    df.append("Armed", Column::bools({0, 1, 1, 1, 1, 1, 1, 1, 1, 0}));
    df.append("Zeitraum", Column::floats(std::vector<double>(10, 1.0)));
    // Three of ten texts read as numbers, which is enough for a numeric column; the next column
    // has two and stays text.
    df.append("30pct", texts({"1.5", "2.5", "3.5", "x", "x", "x", "x", "x", "x", "x"}));
    df.append("20pct", texts({"1.5", "2.5", "x", "x", "x", "x", "x", "x", "x", "x"}));
    // Eight dates outweigh the two numbers, so the column becomes date-times and the two numbers
    // count as missing.
    df.append("dates", texts({"1.5", "2.5", "2024-05-01", "2024-05-01", "2024-05-01", "2024-05-01", "2024-05-01",
                              "2024-05-01", "2024-05-01", "2024-05-01"}));
    const TimelineCandidates candidates = prepare_timeline_candidates(df, de_labels(), TODAY);
    // Date-time columns and converted texts come first, then time-like names, then the rest, and
    // the row number last. Within each of these groups the table's order is kept, so 30pct stands
    // before dates.
    EXPECT_EQ(candidates.labels(), (std::vector<std::string>{"Stamp", "30pct", "dates", "Time_ms", "Zeitraum", "Volt",
                                                             "Label", "Armed", "20pct", "[Index] Zeilennummer"}));
    EXPECT_TRUE(candidates.find("30pct")->series.is_float());
    // The seven unreadable texts stay in the series as missing values, which keeps it as long as
    // the table.
    EXPECT_EQ(candidates.find("30pct")->series.count_present(), 3u);
    EXPECT_TRUE(candidates.find("dates")->series.is_datetime());
    // Numeric columns are passed on unchanged; integers are not turned into floats at this stage.
    EXPECT_EQ(candidates.find("Time_ms")->series, df.column("Time_ms"));
    // Texts that stay texts lose their outer spaces.
    EXPECT_EQ(candidates.find("Label")->series.text_at(0), "a");
    EXPECT_TRUE(candidates.find("20pct")->series.is_text());
    EXPECT_TRUE(candidates.find("Armed")->series.is_bool());
}

TEST(TimelineCandidates, EmptyTableHasTheRowNumberOnly) {
    EXPECT_EQ(labels_of(Table{}), (std::vector<std::string>{"[Index] Zeilennummer"}));
    // A column without rows is still offered, so the list depends on the columns and not on the
    // data in them.
    Table no_rows;
    no_rows.append("Text", texts({}));
    EXPECT_EQ(labels_of(no_rows), (std::vector<std::string>{"Text", "[Index] Zeilennummer"}));
}

TEST(PreferredX, FirstUsualTimeColumnElseFirstEntry) {
    struct Case {
        std::vector<std::string> columns;
        std::optional<std::string> preferred;
        std::string chosen;
    };
    // A preferred name wins if it exists; "Missing" falls through to the usual names. These have a
    // ranking of their own: Time_from_start_s beats Time_s although it comes later in the table.
    // If no usual name is present, the row number is taken, as the first two columns are then
    // ordinary measurements.
    const std::vector<Case> cases = {
        {{"Volt", "Time_s", "Time_from_start_s"}, std::nullopt, "Time_from_start_s"},
        {{"Volt", "Time_s", "Time_from_start_s"}, "Time_s", "Time_s"},
        {{"Volt", "Time_s"}, "Missing", "Time_s"},
        {{"Volt", "Sec", "seconds"}, std::nullopt, "Sec"},
        {{"Volt", "Time_rel", "Zeit"}, std::nullopt, "Time_rel"},
        {{"Volt", "SampleIndex"}, std::nullopt, "SampleIndex"},
        {{"Volt", "Strom"}, std::nullopt, "[Index] Zeilennummer"},
        {{"Volt", "Strom"}, std::string(INDEX_TOKEN), "[Index] Zeilennummer"},
    };
    for (const auto& c : cases) {
        Table df;
        for (const auto& name : c.columns) df.append(name, Column::floats({1.0, 2.0}));
        const TimelineCandidates candidates = prepare_timeline_candidates(df, de_labels(), TODAY);
        const auto preferred = c.preferred ? std::optional<std::string_view>(*c.preferred) : std::nullopt;
        const auto index = preferred_x_index(candidates, preferred, de_labels());
        // Fatal, because the index is dereferenced on the next line.
        ASSERT_TRUE(index.has_value());
        // The second column name identifies the case in a failure message; each case has at least
        // two.
        EXPECT_EQ(candidates.items[*index].label, c.chosen) << c.columns[1];
    }

    // The joined date and time wins over the row number.
    Table joined;
    joined.append("Datum", texts({"01.05.2024"}));
    joined.append("Uhrzeit", texts({"10:00:00"}));
    auto candidates = prepare_timeline_candidates(joined, de_labels(), TODAY);
    // Tokens are compared with the canonical name, not with the translated label, so a preference
    // works in any display language.
    EXPECT_EQ(candidates.items[*preferred_x_index(candidates, std::string_view(AUTO_DATETIME_TOKEN), de_labels())].label,
              "[Automatisch] Datum + Zeit");
    EXPECT_EQ(candidates.items[*preferred_x_index(candidates, std::nullopt, de_labels())].label,
              "[Automatisch] Datum + Zeit");
    // With no candidates there is no index to return, not even 0.
    EXPECT_FALSE(preferred_x_index(TimelineCandidates{}, std::nullopt, de_labels()).has_value());
}

TEST(YFilter, SearchNumericOnlyAndTheXColumn) {
    Table df;
    df.append("Time_s", Column::floats({0.0}));
    df.append("Voltage", Column::floats({7.4}));
    df.append("RX VOLT", Column::ints({5}));
    df.append("Volt text", texts({"n/a"}));
    df.append("Mode", texts({"A"}));
    df.append("Armed", Column::bools({1}));
    using Names = std::vector<std::string>;
    struct Case {
        std::string search;
        bool numeric_only;
        std::optional<std::string> x;
        Names shown;
    };
    // The search ignores letter case and outer spaces and matches any part of a name. With
    // numeric_only set, text columns drop out of the matches, as Volt text does. An empty X name
    // leaves nothing out, and results keep the table's order.
    const std::vector<Case> cases = {
        {"", false, std::nullopt, {"Time_s", "Voltage", "RX VOLT", "Volt text", "Mode", "Armed"}},
        {"volt", false, "Time_s", {"Voltage", "RX VOLT", "Volt text"}},
        {"  VoLt ", false, std::nullopt, {"Voltage", "RX VOLT", "Volt text"}},
        {"volt", true, std::nullopt, {"Voltage", "RX VOLT"}},
        {"", true, "Time_s", {"Voltage", "RX VOLT", "Armed"}},  // true/false counts as numeric
        {"mode", true, std::nullopt, {"Mode"}},                 // nothing numeric matches: all that match
        {"volt", false, "Voltage", {"RX VOLT", "Volt text"}},   // the X column is left out
        {"", false, "", {"Time_s", "Voltage", "RX VOLT", "Volt text", "Mode", "Armed"}},
        {"xyz", true, std::nullopt, {}},
    };
    for (const auto& c : cases) {
        const auto x = c.x ? std::optional<std::string_view>(*c.x) : std::nullopt;
        EXPECT_EQ(filter_y_columns(df, c.search, c.numeric_only, x), c.shown) << "'" << c.search << "'";
    }
}

TEST(YListEntries, PrefixAddedAndStripped) {
    EXPECT_EQ(format_y_list_entry("Volt"), std::string(Y_LIST_PAD_PREFIX) + "Volt");
    // Only the pad prefix is removed. A space that belongs to the column name survives the round
    // trip, otherwise the column could not be found again.
    EXPECT_EQ(parse_y_list_entry(format_y_list_entry(" Volt")), " Volt");
    EXPECT_EQ(parse_y_list_entry("Volt"), "Volt");
    EXPECT_EQ(join_names({"a", "b", "c"}), "a, b, c");
    // The second argument limits how many names are joined, and nothing marks the cut.
    EXPECT_EQ(join_names({"a", "b", "c"}, 2), "a, b");
}

// Four rows of mixed columns for get_active_view, each row worth 25 %. The columns differ in type,
// name and share of readable values, the three things that decide the mode.
class ActiveViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        df.append("Time_ms", Column::ints({0, 10, 20, 30}));
        df.append("Uhrzeit", texts({"10:00:00", "10:00:01", "10:00:02", "10:00:03"}));
        df.append("Mode", texts({"A", "B", "C", "D"}));
        df.append("Volt", Column::floats({7.4, NAN, NAN, NAN}));
        df.append("Speed", texts({"1", "x", "x", "x"}));
        df.append("Notes_s", texts({"1", "2", "x", "x"}));
        df.append("Timer", texts({"10:00:00", "10:00:01", "10:00:02", "later"}));
        // Has to come after the appends; find() in the tests looks up these prepared series, not
        // the raw columns.
        candidates = prepare_timeline_candidates(df, de_labels(), TODAY);
    }
    // A null zoom asks for the full range. An unknown label makes find() return null, which the
    // view treats as no choice and answers with row positions.
    ActiveView view_of(const std::string& label, const ZoomMaskFn* zoom = nullptr) {
        return get_active_view(&df, candidates.find(label), de_labels(), TODAY, zoom);
    }
    Table df;
    TimelineCandidates candidates;
};

TEST_F(ActiveViewTest, ModesByTheSeriesAndItsName) {
    struct Case {
        std::string label;
        std::string mode;
        std::string x_label;
    };
    // Notes_s has two numbers in four texts, 50 %, so the candidates already made it numeric.
    // Timer has three readable times in four, 75 %, and stays text, which gives row positions. The
    // row-number entry itself is an integer series and therefore numeric, not index.
    const std::vector<Case> cases = {
        {"Time_ms", "numeric", "Time_ms"},
        {"Uhrzeit", "datetime", "Uhrzeit"},  // a date-time candidate
        {"Mode", "index", "[Index] Zeilennummer"},
        {"Volt", "numeric", "Volt"},         // numeric even with few readable values
        {"Notes_s", "numeric", "Notes_s"},   // texts read as numbers by the candidates
        {"Timer", "index", "[Index] Zeilennummer"},  // 75 % dates is too few
        {"[Index] Zeilennummer", "numeric", "[Index] Zeilennummer"},
    };
    for (const auto& c : cases) {
        // Checked first because a mistyped label would silently produce the row-position view and
        // could pass for an index case.
        ASSERT_NE(candidates.find(c.label), nullptr) << c.label;
        const ActiveView view = view_of(c.label);
        EXPECT_EQ(view.mode, c.mode) << c.label;
        EXPECT_EQ(view.x_label, c.x_label) << c.label;
        EXPECT_EQ(view.range_text, FULL_RANGE_TOKEN);
        EXPECT_EQ(view.df.num_rows(), 4u);
        EXPECT_EQ(view.timeline.size(), 4u);
    }
    // Numeric mode turns the integer column into floats, while index mode below keeps integer
    // positions from 0.
    EXPECT_EQ(view_of("Time_ms").timeline, Column::floats({0, 10, 20, 30}));
    EXPECT_EQ(view_of("Mode").timeline, Column::ints({0, 1, 2, 3}));
    EXPECT_EQ(view_of("Speed").mode, "index");  // 25 % numbers and no time-axis name
}

TEST_F(ActiveViewTest, TextsNamedLikeDatesBecomeDateTimes) {
    Table stamps;
    // Four of the five texts are dates, 80 %, which is enough together with the name; the "x"
    // becomes a missing value in the timeline.
    stamps.append("Log stamp", texts({"2024-05-01 10:00:00", "2024-05-01 10:00:01", "x", "2024-05-01 10:00:03",
                                      "2024-05-01 10:00:04"}));
    // All five texts are dates, yet the name does not suggest a time, so the view does not try
    // them and uses row positions.
    stamps.append("Comment", texts({"2024-05-01", "2024-05-01", "2024-05-01", "2024-05-01", "2024-05-01"}));
    // Bypass the candidates' own date reading: the view reads texts on its own.
    const TimelineCandidate stamp{"Log stamp", "Log stamp", stamps.column("Log stamp"), "Log stamp", true};
    const TimelineCandidate comment{"Comment", "Comment", stamps.column("Comment"), "Comment", true};
    const ActiveView by_name = get_active_view(&stamps, &stamp, de_labels(), TODAY);
    EXPECT_EQ(by_name.mode, "datetime");
    EXPECT_EQ(by_name.timeline.count_present(), 4u);
    EXPECT_EQ(get_active_view(&stamps, &comment, de_labels(), TODAY).mode, "index");
}

TEST_F(ActiveViewTest, WithoutDatasetOrChoice) {
    const ActiveView none = get_active_view(nullptr, nullptr, de_labels(), TODAY);
    EXPECT_EQ(none.mode, "leer");
    EXPECT_EQ(none.x_label, "[Index] Zeilennummer");
    EXPECT_EQ(none.range_text, FULL_RANGE_TOKEN);
    EXPECT_TRUE(none.row_numbers.empty());

    // A table without a chosen X column is still shown, over its row positions and in numeric
    // mode.
    const ActiveView nothing_chosen = get_active_view(&df, nullptr, de_labels(), TODAY);
    EXPECT_EQ(nothing_chosen.mode, "numeric");
    EXPECT_EQ(nothing_chosen.x_label, "[Index] Zeilennummer");

    // A series of another length falls back to the row positions.
    const TimelineCandidate short_one{"Time_ms", "Time_ms", Column::floats({1.0}), "Time_ms", true};
    const ActiveView fallback = get_active_view(&df, &short_one, de_labels(), TODAY);
    EXPECT_EQ(fallback.x_label, "[Index] Zeilennummer");
    EXPECT_EQ(fallback.timeline, Column::floats({0, 1, 2, 3}));
}

TEST_F(ActiveViewTest, FullViewSharesRowsAndZoomTakesTheMask) {
    const ActiveView full = view_of("Time_ms");
    EXPECT_EQ(full.df, df);
    EXPECT_EQ(full.row_numbers, (std::vector<std::int64_t>{1, 2, 3, 4}));

    // Copies of what the callback receives, kept as strings because its arguments are views that
    // need not outlive the call.
    std::string seen_mode, seen_label;
    const ZoomMaskFn zoom = [&](const Column& timeline, std::string_view mode, std::string_view label) {
        seen_mode = mode;
        seen_label = label;
        // One byte per timeline row, where 1 keeps the row. Setting positions 1 and 2 keeps the
        // values 10 and 20.
        std::vector<std::uint8_t> rows(timeline.size(), 0);
        rows[1] = rows[2] = 1;
        return ZoomMask{rows, "10 – 20"};
    };
    const ActiveView zoomed = view_of("Time_ms", &zoom);
    EXPECT_EQ(seen_mode, "numeric");
    EXPECT_EQ(seen_label, "Time_ms");
    EXPECT_EQ(zoomed.range_text, "10 – 20");
    // Row numbers still refer to the full table after zooming, so positions 1 and 2 appear as 2
    // and 3.
    EXPECT_EQ(zoomed.row_numbers, (std::vector<std::int64_t>{2, 3}));
    EXPECT_EQ(zoomed.timeline, Column::floats({10, 20}));
    // The mask cuts every part alike: timeline, row numbers and table columns stay aligned row by
    // row.
    EXPECT_EQ(zoomed.df.column("Mode"), texts({"B", "C"}));

    // A missing mask means that nothing is cut, which differs from a mask of zeros.
    const ZoomMaskFn not_zoomed = [](const Column&, std::string_view, std::string_view) {
        return ZoomMask{std::nullopt, std::string(FULL_RANGE_TOKEN)};
    };
    EXPECT_EQ(view_of("Time_ms", &not_zoomed).row_numbers.size(), 4u);

    // The return type must be written out: a body that only throws would be deduced as void and
    // would not fit ZoomMaskFn.
    const ZoomMaskFn broken = [](const Column&, std::string_view, std::string_view) -> ZoomMask {
        throw ActiveRangeError("inverted range");
    };
    // The error reaches the caller; the view does not fall back to the full range by itself.
    EXPECT_THROW(view_of("Time_ms", &broken), ActiveRangeError);
}

}  // namespace
}  // namespace zorvik
