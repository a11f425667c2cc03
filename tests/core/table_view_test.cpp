/*
 * Checks the steps that turn a dataset into a shown table: picking sample rows, choosing columns,
 * formatting cells and headings, building the normal or transposed form, estimating widths and
 * sorting. Row positions are zero-based and refer to the rows passed in. The builders take chosen
 * columns and positions as arguments, so each step is tested directly with small inputs.
 */
#include "core/view/table_view.hpp"

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/datetime.hpp"
#include "core/view/dataset_view.hpp"

namespace zorvik {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
using Positions = std::vector<std::size_t>;

// Row i lies at i / 10 seconds, so ten rows make one second.
Column ten_hz(std::size_t rows) {
    std::vector<double> t(rows);
    for (std::size_t i = 0; i < rows; ++i) t[i] = static_cast<double>(i) / 10.0;
    return Column::floats(t);
}

// Seconds above 59 simply run on: at_second(140) is 14:02:20. The factor is widened to 64 bits
// before multiplying, since 140 million microseconds fit in an int but larger offsets soon would
// not.
DateTimeMicros at_second(int s) { return to_micros({{2024, 5, 1}, 14, 0, 0, 0}) + std::int64_t{s} * 1'000'000; }

TEST(SampleIndices, TimeStepsAndRowSteps) {
    // 0 .. 99.9 s at 10 Hz, step 10 s: 0, 10, ..., 90 s.
    auto s = _build_sample_indices(ten_hz(1000), 1000, 200, 10, "numeric", "Time_s");
    // This mode means that steps were taken in time. It also applies to a numeric axis whose name
    // marks it as time.
    EXPECT_EQ(s.mode, "datetime");
    EXPECT_EQ(s.positions, (Positions{0, 100, 200, 300, 400, 500, 600, 700, 800, 900}));
    // The point count caps.
    EXPECT_EQ(_build_sample_indices(ten_hz(1000), 1000, 3, 10, "numeric", "Time_s").positions, (Positions{0, 100, 200}));
    // Milliseconds: 100 ms per row, step 1 s.
    std::vector<double> ms(50);
    // Starting at 5000 shows that steps count from the first value, not from zero.
    for (std::size_t i = 0; i < ms.size(); ++i) ms[i] = 5000.0 + 100.0 * static_cast<double>(i);
    EXPECT_EQ(_build_sample_indices(Column::floats(ms), 50, 200, 1, "numeric", "Time_ms").positions,
              (Positions{0, 10, 20, 30, 40}));
    // Not a time axis, and the index axis: every step-th row with the view's mode.
    s = _build_sample_indices(ten_hz(35), 35, 200, 10, "numeric", "Voltage");
    EXPECT_EQ(s.positions, (Positions{0, 10, 20, 30}));
    EXPECT_EQ(s.mode, "numeric");
    // Every second row would give 0, 2 and 4; the point count of 2 cuts the last.
    s = _build_sample_indices(Column::ints({0, 1, 2, 3, 4}), 5, 2, 2, "index", "#");
    EXPECT_EQ(s.positions, (Positions{0, 2}));
    EXPECT_EQ(s.mode, "index");
    // Point count and step below 1 are raised to 1.
    EXPECT_EQ(_build_sample_indices(ten_hz(5), 5, 0, 0, "index", "").positions, (Positions{0}));
    EXPECT_EQ(_build_sample_indices(ten_hz(0), 0, 10, 1, "numeric", "Time_s").mode, "empty");
}

TEST(SampleIndices, GapIsCaughtUpOneRowAtATime) {
    std::vector<DateTimeMicros> t;
    for (int s = 0; s <= 5; ++s) t.push_back(at_second(s));
    for (int s = 100; s <= 140; ++s) t.push_back(at_second(s));
    // After 0 s the threshold is 10 and rises by 10 with each row taken. 100 s passes it and sets
    // 20, 101 s sets 30, and so on until 109 s sets 110. From there time and threshold agree.
    const auto s = _build_sample_indices(Column::datetimes(t), t.size(), 200, 10, "datetime", "");
    EXPECT_EQ(s.mode, "datetime");
    // 0 s, then 100, 101, ... until the threshold (10, 20, ...) meets the time, then every 10 s.
    std::vector<int> seconds;
    for (auto p : s.positions) seconds.push_back(static_cast<int>((t[p] - t[0]) / 1'000'000));
    EXPECT_EQ(seconds, (std::vector<int>{0, 100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 120, 130, 140}));
}

TEST(SampleIndices, BackwardsTimeMissingValuesAndNoTimeline) {
    // Rows whose time lies below the threshold are skipped; missing rows too.
    const auto s = _build_sample_indices(Column::floats({0, 10, 5, kNaN, 20, 15, 30}), 7, 200, 10, "numeric", "Time_s");
    EXPECT_EQ(s.positions, (Positions{0, 1, 4, 6}));
    // Without any usable time, rows are taken one after another up to the point count. The step of
    // 10 is not applied, otherwise only row 0 would remain.
    const auto none = _build_sample_indices(Column::floats({kNaN, kNaN, kNaN}), 3, 2, 10, "numeric", "Time_s");
    EXPECT_EQ(none.positions, (Positions{0, 1}));
    EXPECT_EQ(none.mode, "index");
    const auto no_dates =
        _build_sample_indices(Column::all_missing(ColumnKind::DateTime, 4), 4, 200, 10, "datetime", "");
    EXPECT_EQ(no_dates.positions, (Positions{0, 1, 2, 3}));
    EXPECT_EQ(no_dates.mode, "index");
    // Time that never reaches the threshold after the first row still gives that row.
    EXPECT_EQ(_build_sample_indices(Column::floats({kNaN, 3}), 2, 200, 10, "numeric", "Time_s").positions,
              (Positions{1}));
}

// Only the names matter to the column choice; the values are filler.
Table flight() {
    Table t;
    for (const char* name : {"Date", "Time", "Time_s", "Time_rel", "Voltage", "Current", "SampleIndex"})
        t.append(name, Column::floats({1, 2}));
    return t;
}

TEST(NormalViewColumns, XColumnAndCompanionsGoInFront) {
    const Table t = flight();
    struct Case {
        bool plot_scope;
        std::vector<std::string> selected;
        std::string x;
        std::vector<std::string> expected;
    };
    // Time_rel follows Time_s to the front only if neither is selected already; a selected column
    // keeps its place. The automatic axis brings Date, Time_rel and SampleIndex instead. An
    // unknown x column adds nothing, and an empty selection or a scope other than the plot gives
    // all columns.
    const std::vector<Case> cases{
        {true, {"Current", "Voltage"}, "Time_s", {"Time_s", "Time_rel", "Current", "Voltage"}},
        {true, {"Current", "Time_rel"}, "Time_s", {"Time_s", "Current", "Time_rel"}},
        {true, {"Time_s", "Voltage"}, "Time_s", {"Time_s", "Voltage"}},  // keeps its place
        {true, {"Voltage"}, "Current", {"Current", "Voltage"}},
        {true, {"Voltage"}, "Missing", {"Voltage"}},
        {true, {"Voltage", "Time"}, std::string(AUTO_DATETIME_TOKEN),
         {"Date", "Time_rel", "SampleIndex", "Voltage", "Time"}},
        {true, {}, "Time_s", t.column_names()},
        {false, {"Voltage"}, "Time_s", t.column_names()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(_get_normal_view_columns(t, c.plot_scope, c.selected, c.x), c.expected) << c.x;
}

TEST(NormalViewColumns, ScopeTextsAndTransposedMetrics) {
    // The Spanish text is recognised although the label passed in is English, so a scope text in
    // another language still works.
    EXPECT_TRUE(normal_scope_is_plot("solo valores del gráfico", "chart values only"));
    EXPECT_TRUE(normal_scope_is_plot("nur Diagrammwerte", "x"));
    EXPECT_FALSE(normal_scope_is_plot("all columns", "chart values only"));
    EXPECT_EQ(transpose_scope_from_text("todas las columnas numéricas", "a", "b"), TransposeScope::AllNumeric);
    // Here the text matches only the second label passed in. A text that fits neither scope falls
    // back to all columns, as the next line shows.
    EXPECT_EQ(transpose_scope_from_text("b", "a", "b"), TransposeScope::AllNumeric);
    EXPECT_EQ(transpose_scope_from_text("alle Spalten", "a", "b"), TransposeScope::AllColumns);

    Table t;
    t.append("Name", Column::texts({"a", "b"}));
    t.append("V", Column::floats({1, 2}));
    t.append("N", Column::ints({1, 2}));
    // With nothing selected, the plot scope offers all numeric columns, so the text column "Name"
    // is left out.
    EXPECT_EQ(_get_transposed_base_columns(t, TransposeScope::PlotColumns, {}), (std::vector<std::string>{"V", "N"}));
    EXPECT_EQ(_get_transposed_base_columns(t, TransposeScope::PlotColumns, {"N"}), (std::vector<std::string>{"N"}));
    EXPECT_EQ(_get_transposed_base_columns(t, TransposeScope::AllNumeric, {"N"}), (std::vector<std::string>{"V", "N"}));
    EXPECT_EQ(_get_transposed_base_columns(t, TransposeScope::AllColumns, {}), t.column_names());
}

TEST(CellTexts, CellsAndTimeHeadings) {
    EXPECT_EQ(_format_cell(0.5), "0.5");
    EXPECT_EQ(_format_cell(12.0), "12");
    // Floats are written with six significant digits, and larger values switch to exponent form.
    EXPECT_EQ(_format_cell(1234567.0), "1.23457e+06");
    EXPECT_EQ(_format_cell(kNaN), "");
    EXPECT_EQ(_format_cell(Cell{}), "");
    EXPECT_EQ(_format_cell(std::int64_t{-42}), "-42");
    EXPECT_EQ(_format_cell(std::string("Motor")), "Motor");
    EXPECT_EQ(_format_cell(DateTimeCell{at_second(5) + 250}), "2024-05-01 14:00:05");

    // The second argument is a zero-based position used when there is no time value, so 0 gives t1
    // and 4 gives t5.
    EXPECT_EQ(_format_time_header(Cell{}, 0), "t1");
    EXPECT_EQ(_format_time_header(kNaN, 4), "t5");
    EXPECT_EQ(_format_time_header(DateTimeCell{to_micros({{2024, 5, 1}, 14, 30, 5, 0})}, 0), "01.05 14:30:05");
    // Headings keep one decimal for whole floats, unlike cells, where 12.0 is written as 12.
    // Integers get none.
    EXPECT_EQ(_format_time_header(12.0, 0), "12.0");
    EXPECT_EQ(_format_time_header(12.5, 0), "12.5");
    EXPECT_EQ(_format_time_header(std::int64_t{7}, 0), "7");
}

TEST(ShownTables, NormalKeepsDatasetRowNumbersAndTransposedRepeatsHeadings) {
    Table view;
    view.append("Time_s", Column::floats({10, 10.2, 10.4}));
    view.append("Volt", Column::floats({11.1, kNaN, 11.3}));
    // The positions 0 and 2 pick from the row numbers as well as from the view, so the "#" column
    // shows 101 and 103.
    const auto normal = build_normal_table(view, {101, 102, 103}, {"Time_s", "Volt"}, {0, 2});
    EXPECT_EQ(normal.headings, (std::vector<std::string>{"#", "Time_s", "Volt"}));
    EXPECT_EQ(normal.columns[0], (std::vector<Cell>{std::int64_t{101}, std::int64_t{103}}));

    Table dated;
    dated.append("Volt", Column::floats({1, 2, 3}));
    const Column timeline = Column::datetimes({at_second(0), at_second(0) + 400'000, at_second(1)});
    const auto tr = build_transposed_table(dated, timeline, {"Volt"}, {0, 1, 2}, "Metric");
    // The first two samples are 400 ms apart and get the same heading, because headings stop at
    // seconds. Headings therefore do not identify a column.
    EXPECT_EQ(tr.headings, (std::vector<std::string>{"Metric", "01.05 14:00:00", "01.05 14:00:00", "01.05 14:00:01"}));
    EXPECT_EQ(tr.columns[0], (std::vector<Cell>{std::string("\u25B6 Volt")}));
    EXPECT_EQ(tr.columns[3], (std::vector<Cell>{3.0}));
    // An empty timeline gives no times, so the row positions themselves become the headings.
    const auto by_rows = build_transposed_table(dated, Column::floats({}), {"Volt"}, {0, 2}, "Metric");
    EXPECT_EQ(by_rows.headings, (std::vector<std::string>{"Metric", "0", "2"}));
}

TEST(ShownTables, ColumnWidths) {
    ShownTable t;
    t.headings = {"#", "V", "A long heading text here", "Über"};
    t.columns = {{std::int64_t{1}}, {1.5}, {std::string("x")}, {std::string("ääääääääääää")}};
    // The longest text in a column counts 8 per character plus 18, within the given limits. "#"
    // would need 26 and is raised to 65, and the 24-character heading gives 210. The twelve "ä"
    // count as characters, not bytes, for 114. The float column gets 90, more than its three
    // characters need.
    EXPECT_EQ(_estimate_column_widths(t, 65, 260), (std::vector<int>{65, 90, 24 * 8 + 18, 12 * 8 + 18}));
    EXPECT_EQ(_estimate_column_widths(t, 65, 140)[2], 140);
}

TEST(SortKeys, GroupsAndStabilityBothWays) {
    // Group 0 holds numbers, with a decimal comma accepted, group 1 texts and group 2 blank or
    // missing cells. "nan" and "inf" are treated as text, which keeps values without a usable
    // order out of the numbers.
    EXPECT_EQ(_sort_key("1,5").group, 0);
    EXPECT_EQ(_sort_key("1,5").number, 1.5);
    EXPECT_EQ(_sort_key("nan").group, 1);
    EXPECT_EQ(_sort_key("inf").group, 1);
    EXPECT_EQ(_sort_key("  ").group, 2);
    EXPECT_EQ(_sort_key(std::nullopt).group, 2);
    EXPECT_EQ(_sort_key("ÄB").text, "äb");

    using T = std::optional<std::string>;
    // Equal keys: "b"/"B" and the two "2" rows, which must keep their order both ways.
    const std::vector<T> texts{"b", "10", "", "2", "B", "2,0", std::nullopt, "a", "-1"};
    EXPECT_EQ(sort_order(texts, false), (Positions{8, 3, 5, 1, 7, 0, 4, 2, 6}));
    // Not simply the ascending order backwards: the groups and keys are reversed, but equal keys
    // keep their original order, so row 0 still precedes row 4 and row 3 precedes row 5.
    EXPECT_EQ(sort_order(texts, true), (Positions{2, 6, 0, 4, 7, 1, 3, 5, 8}));
    EXPECT_EQ(sort_heading("Volt", true, false), "Volt \u25B2");
    EXPECT_EQ(sort_heading("Volt", true, true), "Volt \u25BC");
    // A column that is not the sorted one gets no arrow, whatever direction is passed.
    EXPECT_EQ(sort_heading("Volt", false, true), "Volt");
}

}  // namespace
}  // namespace zorvik
