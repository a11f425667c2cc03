// The chart without widgets: X numbers, linear curves, plot plot_specs and their colours, the layout
// of several Y axes, the Y rescale pad, the legend's place and the tickers.

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/datetime.hpp"
#include "core/view/chart_model.hpp"
#include "core/view/chart_ticks.hpp"

namespace zorvik {
namespace {

// Stands for a missing value or X in the tables below. It compares unequal even to itself, so
// plain equality checks cannot be used on it.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// NaN equals NaN; numbers to 1e-12.
void expect_series(const std::vector<double>& actual, const std::vector<double>& expected, const std::string& name) {
    // ASSERT leaves only this helper, not the calling test. It has to come first, because the loop
    // indexes both vectors by the expected size.
    ASSERT_EQ(actual.size(), expected.size()) << name;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // A NaN needs its own branch, since the distance check of EXPECT_NEAR would fail even when
        // both sides are NaN.
        if (std::isnan(expected[i]))
            EXPECT_TRUE(std::isnan(actual[i])) << name << " row " << i << " is " << actual[i];
        else
            EXPECT_NEAR(actual[i], expected[i], 1e-12) << name << " row " << i;
    }
}

// X equals the row number here, so the expected slopes in the tables can be read as change per
// row.
std::vector<double> iota_x(std::size_t n) {
    std::vector<double> x(n);
    for (std::size_t i = 0; i < n; ++i) x[i] = static_cast<double>(i);
    return x;
}

// A date and time as a day number, with the time of day as the fraction: 2024-05-01 12:00 is
// 19844.5, and zero microseconds is day 0.
double day_of(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    return day_number_from_micros(to_micros({{year, month, day}, hour, minute, second, 0}));
}

TEST(ChartXNumbers, DateTimesBecomeDayNumbersAndOthersPlainNumbers) {
    // The second list marks which rows hold a value. Rows 1 and 2 both store 0 microseconds, but
    // only row 2 is marked empty, so the first becomes day 0.0 and the second NaN.
    const Column times = Column::datetimes({to_micros({{2024, 5, 1}, 12, 0, 0, 0}), 0, 0}, {1, 1, 0});
    expect_series(_series_to_plot_numbers(times, "datetime"), {19844.5, 0.0, NaN}, "datetime");
    // A numeric column in date-time mode has no dates; a date-time column in numeric mode no numbers.
    expect_series(_series_to_plot_numbers(Column::floats({1.0}), "datetime"), {NaN}, "floats as dates");
    expect_series(_series_to_plot_numbers(times, "numeric"), {NaN, NaN, NaN}, "dates as numbers");
    // Texts are read as numbers where possible; an unreadable text and an empty row both become
    // NaN instead of raising an error.
    expect_series(_series_to_plot_numbers(Column::optional_texts({"2.5", "x", std::nullopt}), "numeric"),
                  {2.5, NaN, NaN}, "texts");
    EXPECT_TRUE(_series_to_plot_numbers(Column::floats({}), "datetime").empty());

    // Day numbers come back to the microsecond, so a time never reads one second early.
    const DateTimeMicros t = to_micros({{2024, 5, 1}, 14, 30, 5, 0});
    EXPECT_EQ(micros_from_day_number(day_number_from_micros(t)), t);
    // A day number that is no number, or lies far beyond any date, gives no time at all.
    EXPECT_FALSE(micros_from_day_number(NaN));
    EXPECT_FALSE(micros_from_day_number(1e300));
}

TEST(ChartLinearCurves, InterpolationTable) {
    // One row of the table: filled is the column with its gaps filled, raw the same column with
    // NaN where no sample was taken. An absent raw makes the test call the form without raw rows.
    struct Case {
        std::string name;
        std::vector<double> x;
        std::vector<double> filled;
        std::optional<std::vector<double>> raw;
        std::vector<double> expected;
    };
    std::vector<double> filled_0_10_20(25);
    std::vector<double> raw_0_10_20(25, NaN);
    std::vector<double> line_0_10_20(25);
    // Samples 1, 11 and 6 at rows 0, 10 and 20. The filled column holds each until the next, while
    // the line climbs 1 per row, falls 0.5 per row and then stays at 6: row 5 gives 6 and row 15
    // gives 11 - 0.5 * 5 = 8.5.
    for (std::size_t r = 0; r < 25; ++r) {
        filled_0_10_20[r] = r < 10 ? 1.0 : (r < 20 ? 11.0 : 6.0);
        line_0_10_20[r] = r <= 10 ? 1.0 + static_cast<double>(r) : (r <= 20 ? 11.0 - 0.5 * static_cast<double>(r - 10) : 6.0);
    }
    raw_0_10_20[0] = 1.0;
    raw_0_10_20[10] = 11.0;
    raw_0_10_20[20] = 6.0;

    // Two cases worked out: with equal X the nodes are (0, 0) and (3, 4), as the second sample at
    // X 0 is passed over, so X 2 gives 4 * 2 / 3 = 2.67. With X in the order 2, 0, 1 the nodes are
    // (0, 0) and (2, 4), so the last row, at X 1, gives 2. The result keeps the row order of the
    // input.
    const std::vector<Case> cases = {
        {"raw nodes at 0, 10, 20; ends held", iota_x(25), filled_0_10_20, raw_0_10_20, line_0_10_20},
        // Without raw rows the nodes are where the filled value changes (and its first value).
        {"changes of the filled values", iota_x(6), {1, 1, 1, 4, 4, 4}, std::nullopt, {1, 2, 3, 4, 4, 4}},
        // Values within the tolerance count as unchanged.
        {"close values are no change", iota_x(4), {1, 1.000001, 3, 3}, std::nullopt, {1, 2, 3, 3}},
        {"one node keeps the steps", iota_x(4), {2, 2, 2, 2}, std::nullopt, {2, 2, 2, 2}},
        {"one raw node keeps the steps", iota_x(3), {5, 5, 5}, std::vector<double>{NaN, 5, NaN}, {5, 5, 5}},
        // Of two samples at the same X the first in row order counts.
        {"equal X: first wins", {0, 0, 2, 3}, {0, 8, 8, 4}, std::vector<double>{0, 8, NaN, 4}, {0, 0, 2.6666666666666665, 4}},
        {"ends held before the first sample", iota_x(5), {7, 7, 7, 9, 9}, std::vector<double>{NaN, NaN, 7, NaN, 9},
         {7, 7, 7, 8, 9}},
        {"rows without value or X are gaps", {0, 1, NaN, 3}, {0, NaN, 2, 6}, std::vector<double>{0, NaN, NaN, 6},
         {0, NaN, NaN, 6}},
        {"nothing to draw comes back", iota_x(2), {NaN, NaN}, std::nullopt, {NaN, NaN}},
        {"nodes in X order", {2, 0, 1}, {4, 0, 9}, std::vector<double>{4, 0, NaN}, {4, 0, 2}},
    };
    for (const Case& c : cases) {
        // The span only views the case's raw vector, which lives in cases for the whole loop.
        const auto result = c.raw ? _build_interpolated_series(c.x, c.filled, std::span<const double>(*c.raw))
                                  : _build_interpolated_series(c.x, c.filled);
        expect_series(result, c.expected, c.name);
    }
}

TEST(ChartLinearCurves, CloseValuesFollowNumpy) {
    // Two gaps count as equal, but a gap never equals a number.
    EXPECT_TRUE(values_close(NaN, NaN));
    EXPECT_FALSE(values_close(NaN, 0.0));
    // Near zero the absolute tolerance of 1e-8 decides: 1e-9 is inside it and 1e-7 is not.
    EXPECT_TRUE(values_close(1e-9, 0.0));
    EXPECT_FALSE(values_close(1e-7, 0.0));
    // For larger numbers the relative tolerance of 1e-5 decides: at 100001 it allows about 1,
    // while at 1.0001 it allows about 0.00001, far less than the difference of 0.0001.
    EXPECT_TRUE(values_close(100000.0, 100001.0));
    EXPECT_FALSE(values_close(1.0, 1.0001));
}

// Four rows with a different trait per column: A has a gap in row 1, B holds decimal-comma texts
// with a gap in row 2, Text has no numbers, and C is constant.
Table spec_rows() {
    Table t;
    t.append("A", Column::floats({1, NaN, 3, 4}));
    t.append("B", Column::optional_texts({"1,5", "2,5", std::nullopt, "4,5"}));
    t.append("Text", Column::texts({"a", "b", "c", "d"}));
    t.append("C", Column::ints({7, 7, 7, 7}));
    return t;
}

TEST(ChartPlotSpecs, DrawableRowsVisibilityAndSkippedColumns) {
    const Table rows = spec_rows();
    const std::vector<double> x = {0, 1, NaN, 3};
    const std::vector<double> display = {10, 11, 12, 13};
    // Only B has an entry; A has none and must come out visible.
    const std::map<std::string, bool> visibility = {{"B", false}};
    PlotSpecInput input;
    // The input holds pointers to the table and to the visibility map, so both must outlive the
    // build call.
    input.rows = &rows;
    input.x_numbers = x;
    input.display_x = display;
    // Missing is not in the table and Text has nothing to draw, so both are left out without an
    // error. The others keep the order asked for here, not the table's order.
    input.y_columns = {"Missing", "B", "Text", "A"};
    input.previous_visibility = &visibility;
    const PlotSpecResult result = _build_plot_specs(input);

    EXPECT_EQ(result.columns, (std::vector<std::string>{"B", "A"}));
    // The checks below index both specs, so a wrong count has to end the test here.
    ASSERT_EQ(result.plot_specs.size(), 2u);
    // Decimal commas read; a row needs a value and a finite X; display X is drawn.
    expect_series(*result.plot_specs[0].x, {10, 11, 13}, "B x");
    expect_series(*result.plot_specs[0].y, {1.5, 2.5, 4.5}, "B y");
    EXPECT_FALSE(result.plot_specs[0].visible);
    // Row 1 of A has no value, and row 2 has the value 3 but no X, which leaves the display
    // positions 10 and 13.
    expect_series(*result.plot_specs[1].x, {10, 13}, "A x");
    EXPECT_TRUE(result.plot_specs[1].visible);
    ASSERT_TRUE(result.shared_x);
    // The shared X keeps all four display positions, including 12, which neither curve draws.
    expect_series(*result.shared_x, display, "shared");

    input.y_columns = {"Text"};
    const PlotSpecResult none = _build_plot_specs(input);
    // When no column can be drawn the result has neither specs nor a shared X.
    EXPECT_TRUE(none.plot_specs.empty());
    EXPECT_FALSE(none.shared_x);
}

TEST(ChartPlotSpecs, LinearModeUsesTheRawColumnAndLineBreaksComeFromTheBuilder) {
    Table rows;
    rows.append("V", Column::floats({0, 0, 0, 6}));
    Table raw;
    raw.append("V", Column::floats({0, NaN, NaN, 6}));
    const std::vector<double> x = iota_x(4);
    PlotSpecInput input;
    input.rows = &rows;
    input.x_numbers = x;
    input.display_x = x;
    input.y_columns = {"V"};
    input.raw_rows = &raw;
    input.linear = true;
    input.build_xy = [](const std::vector<double>& data_x, const std::vector<double>&, const std::vector<double>& v) {
        std::vector<double> bx = data_x, by = v;
        bx.insert(bx.begin() + 2, NaN);
        by.insert(by.begin() + 2, NaN);
        return std::make_pair(bx, by);
    };
    const PlotSpecResult result = _build_plot_specs(input);
    ASSERT_EQ(result.plot_specs.size(), 1u);
    // The raw samples 0 at X 0 and 6 at X 3 make a line rising 2 per row: 0, 2, 4, 6. The
    // builder's break lies between 2 and 4.
    expect_series(*result.plot_specs[0].y, {0, 2, NaN, 4, 6}, "linear with a break");
}

TEST(ChartPlotSpecs, ColourKeptPerNameAcrossDatasetsAndPositions) {
    const Table rows = spec_rows();
    const std::vector<double> x = iota_x(4);
    const auto& cycle = default_plot_color_cycle();
    // The checks below index the cycle and count on ten entries, so another length ends the test
    // here.
    ASSERT_EQ(cycle.size(), 10u);
    PlotSpecInput input;
    input.rows = &rows;
    input.x_numbers = x;
    input.display_x = x;

    // First drawing: the position in the cycle.
    input.y_columns = {"A", "C"};
    std::map<std::string, std::string> stored;
    // The input keeps the address of stored, so the later assignments to stored reach the next
    // build without setting this again.
    input.stored_colors = &stored;
    auto first = _build_plot_specs(input);
    EXPECT_EQ(first.plot_specs[0].color, cycle[0]);
    EXPECT_EQ(first.plot_specs[1].color, cycle[1]);

    // "A" and "B" were both given the first colour in earlier drawings (each alone on a chart).
    // Together the first of them keeps it, even behind a new name at position 0; the repeat and
    // the new name take the first free colours. A remembered colour moves to another position.
    stored = {{"A", cycle[0]}, {"B", cycle[0]}};
    input.y_columns = {"C", "B", "A"};
    // B comes before A in the drawing order, although A comes first in the map, so B keeps
    // cycle[0]. C takes cycle[1], the first free one, and A is left with cycle[2].
    auto second = _build_plot_specs(input);
    EXPECT_EQ(second.plot_specs[0].color, cycle[1]);
    EXPECT_EQ(second.plot_specs[1].color, cycle[0]);
    EXPECT_EQ(second.plot_specs[2].color, cycle[2]);
    stored = {{"A", cycle[4]}};
    input.y_columns = {"C", "A"};
    // A takes its cycle[4] along to position 1, and C gets cycle[0], which nobody holds.
    auto third = _build_plot_specs(input);
    EXPECT_EQ(third.plot_specs[0].color, cycle[0]);
    EXPECT_EQ(third.plot_specs[1].color, cycle[4]);
    stored = {{"A", cycle[0]}, {"B", cycle[0]}};

    // The colour of a line already drawn wins over the stored one.
    input.y_columns = {"C", "B", "A"};
    // An empty answer means that no line is drawn under that label, so B and C still follow the
    // stored and free colours.
    input.drawn_color = [](const std::string& label) -> std::optional<std::string> {
        if (label == "A") return "#123456";
        return std::nullopt;
    };
    // The columns and stored colours are those of the second drawing, where A got cycle[2]; only
    // the drawn line makes the difference.
    EXPECT_EQ(_build_plot_specs(input).plot_specs[2].color, "#123456");

    // Many series: the first ten take the cycle, every further one a colour of its own that
    // stands apart from all before it and from the white background.
    std::vector<PlotSpec> many(60);
    assign_distinct_plot_colors(many);
    for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(many[i].color, cycle[i]) << i;
    for (std::size_t i = 10; i < many.size(); ++i) {
        ASSERT_TRUE(many[i].color) << i;
        EXPECT_GT(plot_color_distance(*many[i].color, "#ffffff"), 15.0) << i << " " << *many[i].color;
        // Each colour is compared with all before it. The demanded distance drops from 15 to 5
        // from the 21st series on, as room between the colours gets scarcer.
        for (std::size_t k = 0; k < i; ++k)
            EXPECT_GT(plot_color_distance(*many[i].color, *many[k].color), i < 20 ? 15.0 : 5.0)
                << i << " " << *many[i].color << " vs " << k << " " << *many[k].color;
    }
    EXPECT_GT(plot_color_distance("#1f77b4", "#ff7f0e"), 50.0);
    // Upper and lower case hex digits name the same colour.
    EXPECT_EQ(plot_color_distance("#1f77b4", "#1F77B4"), 0.0);
    // A colour name is not read as a hex colour and gives distance 0, so it fails any check for a
    // minimum distance.
    EXPECT_EQ(plot_color_distance("blue", "#1f77b4"), 0.0);

    // The position wraps round the ten colours: 12 gives index 2.
    EXPECT_EQ(_default_plot_series_color(12), cycle[2]);
}

// Axes by their measured widths: outward on alternating sides while the margins have room; beyond
// that each shares the place of an earlier axis of its side, in turn; a hidden axis takes no room.
TEST(ChartLayout, MeasuredAxesStackOutwardThenShareInOrder) {
    using Side = AxisSide;
    // A width of 0 stands for a hidden axis. The axes are listed with side and distance from the
    // plot area, and left and right are the margins they need.
    struct Case {
        const char* what;
        std::vector<double> widths;
        double max_margin;
        std::vector<AxisPlacement> axes;
        double left, right;
    };
    // max_margin bounds both margins together. In "beyond the room" the first three axes take 40 +
    // 30 on the left and 50 on the right, 120 of 125. The fourth, 20 wide, would make 140, so it
    // shares the right place at 0, and the margins stay 70 and 50. Sharing on the left starts at
    // the second place, not at 0, as "sharing in turn" shows with 10 and then 20. The first right
    // axis gets its place even when 90 + 50 exceeds 100.
    const std::vector<Case> cases = {
        {"one axis", {40}, 100, {{Side::Left, 0}}, 40, 0},
        {"all fit", {40, 50, 30, 20}, 200, {{Side::Left, 0}, {Side::Right, 0}, {Side::Left, 40}, {Side::Right, 50}}, 70, 70},
        {"a hidden axis", {40, 0, 30, 20}, 200, {{Side::Left, 0}, {Side::Right, 0}, {Side::Left, 40}, {Side::Right, 0}}, 70, 20},
        {"beyond the room",
         {40, 50, 30, 20, 30, 20, 30},
         125,
         {{Side::Left, 0}, {Side::Right, 0}, {Side::Left, 40}, {Side::Right, 0}, {Side::Left, 40}, {Side::Right, 0},
          {Side::Left, 40}},
         70,
         50},
        {"the first right axis always", {90, 50}, 100, {{Side::Left, 0}, {Side::Right, 0}}, 90, 50},
        {"sharing in turn",
         {10, 10, 10, 10, 10, 50, 50, 50, 50},
         60,
         {{Side::Left, 0}, {Side::Right, 0}, {Side::Left, 10}, {Side::Right, 10}, {Side::Left, 20}, {Side::Right, 0},
          {Side::Left, 10}, {Side::Right, 10}, {Side::Left, 20}},
         30,
         20},
    };
    for (const Case& c : cases) {
        const MeasuredAxisLayout layout = measured_multi_y_axis_layout(c.widths, c.max_margin);
        EXPECT_EQ(layout.axes, c.axes) << c.what;
        // The margins are sums of whole numbers, which a double holds exactly, so no tolerance is
        // needed.
        EXPECT_EQ(layout.left_margin, c.left) << c.what;
        EXPECT_EQ(layout.right_margin, c.right) << c.what;
    }
}

TEST(ChartLayout, FractionsAndAxisPlacementForOneTwoThreeAndTwelveSeries) {
    struct Case {
        bool separate;
        std::size_t series;
        double left, right;
    };
    // Without separate axes the count does not matter: twelve series get the same area as one.
    const Case cases[] = {
        {true, 1, 0.08, 0.98}, {true, 2, 0.1, 0.845}, {true, 3, 0.155, 0.845},
        {true, 12, 0.34, 0.58}, {false, 12, 0.08, 0.98}, {true, 0, 0.08, 0.98},
    };
    for (const Case& c : cases) {
        // The function takes the number of axes beyond the first. Zero series is handled apart,
        // because 0 - 1 would wrap round to a huge unsigned number.
        const PlotLayout layout = _apply_plot_layout(c.separate, c.series == 0 ? 0 : c.series - 1);
        EXPECT_NEAR(layout.left, c.left, 1e-12) << c.series << " separate " << c.separate;
        EXPECT_NEAR(layout.right, c.right, 1e-12) << c.series << " separate " << c.separate;
        EXPECT_DOUBLE_EQ(layout.bottom, 0.11);
        EXPECT_DOUBLE_EQ(layout.top, 0.92);
    }

    const std::vector<AxisPlacement> expected = {{AxisSide::Left, 0},    {AxisSide::Right, 0},  {AxisSide::Left, 52},
                                                 {AxisSide::Right, 52},  {AxisSide::Left, 104}, {AxisSide::Right, 104},
                                                 {AxisSide::Left, 156}};
    // Even positions go left and odd ones right, and each further pair moves 52 outward: position
    // 6 is left at 3 * 52 = 156, position 11 right at 5 * 52 = 260.
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(_multi_y_axis_side_and_offset(i), expected[i]) << i;
    EXPECT_EQ(_multi_y_axis_side_and_offset(11), (AxisPlacement{AxisSide::Right, 260}));
}

TEST(ChartRescale, PadsAndTheVisiblePoints) {
    // A constant series: max(5 % of its magnitude, 1.0); otherwise 6 % of the span.
    EXPECT_EQ(_padded_y_limits(5, 5), std::make_pair(4.0, 6.0));
    // 5 % of 200 is 10, which beats the minimum of 1.0; for the constant 5 above it would be only
    // 0.25, so the minimum applies there.
    EXPECT_EQ(_padded_y_limits(-200, -200), std::make_pair(-210.0, -190.0));
    const auto spread = _padded_y_limits(0, 10);
    EXPECT_NEAR(spread.first, -0.6, 1e-12);
    EXPECT_NEAR(spread.second, 10.6, 1e-12);

    const std::vector<double> x = {0, 1, 2, 3, NaN};
    const std::vector<double> y = {5, -1, 9, 100, 1000};
    // The limits are given in reverse and must work all the same: X 1 and 2 lie between 0.5 and
    // 2.5, with the values -1 and 9.
    YExtent in_view(2.5, 0.5);
    in_view.add(x, y);
    EXPECT_EQ(in_view.range(), std::make_pair(-1.0, 9.0));
    // No point inside the view: all finite points.
    YExtent outside(10, 20);
    outside.add(x, y);
    // The value 1000 does not count, because its X is NaN.
    EXPECT_EQ(outside.range(), std::make_pair(-1.0, 100.0));
    // With no points added there is no range at all, not a range of zero.
    EXPECT_FALSE(YExtent(0, 1).range());

    PlotSpec a;
    a.x = std::make_shared<const std::vector<double>>(std::vector<double>{NaN, 3, -2});
    PlotSpec b;
    b.x = std::make_shared<const std::vector<double>>(std::vector<double>{7});
    // The limits span all specs and skip NaN: -2 comes from the first and 7 from the second.
    EXPECT_EQ(_compute_full_plot_xlim({a, b}), std::make_pair(-2.0, 7.0));
    EXPECT_FALSE(_compute_full_plot_xlim({}));
}

TEST(ChartLegend, TheCornerWithTheFewestPoints) {
    // 400 x 300 area, legend 100 x 50, pad 5.
    EXPECT_EQ(best_legend_location({}, 400, 300, 100, 50, 5), LegendLocation::UpperRight);
    // Y grows downward, so small Y values are at the top. The legend would cover X 295 to 395 and
    // Y 5 to 55 in the upper right corner; both points fall inside, and the empty upper left
    // corner is taken.
    const std::vector<PixelPoint> upper_right = {{350, 20}, {380, 40}};
    EXPECT_EQ(best_legend_location(upper_right, 400, 300, 100, 50, 5), LegendLocation::UpperLeft);
    // A line along the top: the lower corners are free.
    std::vector<PixelPoint> top;
    for (int x = 0; x <= 400; x += 10) top.push_back({static_cast<double>(x), 30});
    // Both lower corners are free of points, and the left one wins the tie.
    EXPECT_EQ(best_legend_location(top, 400, 300, 100, 50, 5), LegendLocation::LowerLeft);
    // The origin is the legend's upper left corner: 400 - 100 - 5 = 295 and 300 - 50 - 5 = 245.
    const PixelPoint origin = legend_origin(LegendLocation::LowerRight, 400, 300, 100, 50, 5);
    EXPECT_DOUBLE_EQ(origin.x, 295);
    EXPECT_DOUBLE_EQ(origin.y, 245);
}

TEST(ChartTicks, RoundStepsWithAtMostTheIntervalsAsked) {
    // intervals is the most gaps allowed between ticks, not a number to be met exactly.
    struct Case {
        double lo, hi;
        int intervals;
        std::vector<double> ticks;
        std::vector<std::string> labels;
    };
    // From 0 to 1000 with 8 intervals the step must be at least 125, and the next round one is
    // 200. Labels carry the decimals the step needs: one for 0.2, two for 0.25. In the narrow view
    // a step of 0.2 would leave only the tick 1.0, so 0.1 is used and gives 1.0 and 1.1.
    const std::vector<Case> cases = {
        {0, 1000, 8, {0, 200, 400, 600, 800, 1000}, {"0", "200", "400", "600", "800", "1000"}},
        {-0.1, 1.1, 8, {0, 0.2, 0.4, 0.6, 0.8, 1.0}, {"0.0", "0.2", "0.4", "0.6", "0.8", "1.0"}},
        {0, 1, 4, {0, 0.25, 0.5, 0.75, 1.0}, {"0.00", "0.25", "0.50", "0.75", "1.00"}},
        {-3, 3, 8, {-3, -2, -1, 0, 1, 2, 3}, {"-3", "-2", "-1", "0", "1", "2", "3"}},
        {1.2e6, 1.6e6, 4, {1.2e6, 1.3e6, 1.4e6, 1.5e6, 1.6e6}, {"1.2e+06", "1.3e+06", "1.4e+06", "1.5e+06", "1.6e+06"}},
        // A narrow view still shows two ticks.
        {0.95, 1.15, 1, {1.0, 1.1}, {"1.0", "1.1"}},
    };
    for (const Case& c : cases) {
        const TickStep step = nice_tick_step(c.lo, c.hi, c.intervals);
        const std::vector<double> ticks = ticks_for_step(c.lo, c.hi, step.step);
        // The loop indexes the expected ticks and labels by this count, so it has to match first.
        ASSERT_EQ(ticks.size(), c.ticks.size()) << c.lo << ".." << c.hi;
        for (std::size_t i = 0; i < ticks.size(); ++i) {
            EXPECT_NEAR(ticks[i], c.ticks[i], 1e-9) << c.lo << ".." << c.hi;
            EXPECT_EQ(format_tick_number(ticks[i], step), c.labels[i]) << c.lo << ".." << c.hi;
        }
        EXPECT_LE(static_cast<double>(ticks.size()) - 1.0, std::max(c.intervals, 1)) << c.lo << ".." << c.hi;
    }
    // Rounded to one decimal this is zero, and the label must not read "-0.0".
    EXPECT_EQ(format_tick_number(-0.0001, TickStep{0.5, 1}), "0.0");
    // Time axes: the value times the factor, in the form of the visible span.
    EXPECT_EQ(format_time_tick(600, 1.0, 3600), "10 min");
    // The factor turns milliseconds into seconds: 65000 * 0.001 is 65 s, shown as minutes and
    // seconds.
    EXPECT_EQ(format_time_tick(65000, 0.001, 65000), "01:05");
    EXPECT_EQ(format_time_tick(250, 0.001, 500), "250 ms");
}

// The seconds a time tick text names ("2.5 min", "1:02:05", "01:05", "1.5 s", "250 ms").
double seconds_named(const std::string& text) {
    auto number = [](const std::string& digits) { return std::stod(digits); };
    // The space belongs to the ending, so "250 ms" is never taken for seconds.
    if (text.ends_with(" min")) return number(text.substr(0, text.size() - 4)) * 60.0;
    if (text.ends_with(" ms")) return number(text.substr(0, text.size() - 3)) / 1000.0;
    if (text.ends_with(" s")) return number(text.substr(0, text.size() - 2));
    double total = 0.0;
    std::size_t start = 0;
    while (true) {
        const std::size_t colon = text.find(':', start);
        // Each colon part moves the total up by a factor of 60: "1:02:05" runs 1, 62, 3725. After
        // the last colon the length is huge, and substr cuts it at the end of the text.
        total = total * 60.0 + number(text.substr(start, colon - start));
        if (colon == std::string::npos) return total;
        start = colon + 1;
    }
}

TEST(ChartTicks, ElapsedTimeAxesStepInTimeUnits) {
    // factor turns an axis value into seconds: 1.0 for seconds, 0.001 for milliseconds.
    struct Case {
        double lo, hi, factor;
        std::vector<std::string> labels;
    };
    // Steps follow clock units, not powers of ten. 1000 s in at most 8 intervals needs at least
    // 125 s, so 2 min is too small and 5 min is taken, with the last tick at 15 min. Two hours
    // divide into exactly 8 steps of 15 min, which gives nine ticks.
    const std::vector<Case> cases = {
        {0, 27.5, 1.0, {"00:00", "00:05", "00:10", "00:15", "00:20", "00:25"}},
        {0, 1000, 1.0, {"0 min", "5 min", "10 min", "15 min"}},
        {0, 400, 1.0, {"0 min", "1 min", "2 min", "3 min", "4 min", "5 min", "6 min"}},
        {0, 2'000'000, 0.001, {"0 min", "5 min", "10 min", "15 min", "20 min", "25 min", "30 min"}},
        {0, 5, 1.0, {"0 s", "1 s", "2 s", "3 s", "4 s", "5 s"}},
        {0, 500, 0.001, {"0 ms", "100 ms", "200 ms", "300 ms", "400 ms", "500 ms"}},
        {3600, 3 * 3600, 1.0, {"60 min", "75 min", "90 min", "105 min", "120 min", "135 min", "150 min", "165 min", "180 min"}},
    };
    for (const Case& c : cases) {
        const double step = time_tick_step(c.lo, c.hi, c.factor, 8);
        std::vector<std::string> labels;
        for (double tick : ticks_for_step(c.lo, c.hi, step)) labels.push_back(format_time_tick(tick, c.factor, c.hi - c.lo));
        EXPECT_EQ(labels, c.labels) << c.lo << ".." << c.hi;
    }
    // Over spans from a tenth of a second to two days, in seconds and milliseconds: two to nine
    // ticks, each naming exactly its own time.
    for (double factor : {1.0, 0.001}) {
        // Growing the span by 37 % a time passes through many step sizes and avoids testing only
        // round spans.
        for (double span_s = 0.1; span_s < 2 * 86400.0; span_s *= 1.37) {
            // The view starts at 3.3 s in the axis's own unit, so the first tick cannot simply be
            // the lower limit.
            const double lo = 3.3 / factor;
            const double hi = lo + span_s / factor;
            const std::vector<double> ticks = ticks_for_step(lo, hi, time_tick_step(lo, hi, factor, 8));
            EXPECT_GE(ticks.size(), 2u) << span_s;
            EXPECT_LE(ticks.size(), 9u) << span_s;
            for (double tick : ticks) {
                const std::string text = format_time_tick(tick, factor, hi - lo);
                // Reading the label back catches one that was rounded to too few digits. The
                // tolerance grows with the span, as the tick values do.
                EXPECT_NEAR(seconds_named(text), tick * factor, 1e-9 * std::max(1.0, span_s)) << span_s << " " << text;
            }
        }
    }
}

TEST(ChartTicks, ConciseDateLabelsForMinutesHoursAndDays) {
    // lo and hi are day numbers, and offset is the text beside the axis for the part of the date
    // the labels leave out.
    struct Case {
        std::string name;
        double lo, hi;
        std::vector<std::string> labels;
        std::string offset;
    };
    // A tick that starts a larger unit names that unit: midnight reads "May-02" among hours, the
    // first of a month "May" among days, and January "2024" among months. The offset over midnight
    // names the later day, and with the year already among the labels it is empty.
    const std::vector<Case> cases = {
        {"20 minutes", day_of(2024, 5, 1, 10, 0), day_of(2024, 5, 1, 10, 20),
         {"10:00", "10:05", "10:10", "10:15", "10:20"}, "2024-May-01"},
        {"6 hours", day_of(2024, 5, 1, 8, 0), day_of(2024, 5, 1, 14, 0),
         {"08:00", "09:00", "10:00", "11:00", "12:00", "13:00", "14:00"}, "2024-May-01"},
        {"hours over midnight", day_of(2024, 5, 1, 21, 30), day_of(2024, 5, 2, 2, 10),
         {"22:00", "23:00", "May-02", "01:00", "02:00"}, "2024-May-02"},
        {"5 days", day_of(2024, 4, 29), day_of(2024, 5, 4),
         {"29", "30", "May", "02", "03", "04"}, "2024-May"},
        {"seconds", day_of(2024, 5, 1, 10, 0, 0), day_of(2024, 5, 1, 10, 0, 40),
         {"10:00", "05", "10", "15", "20", "25", "30", "35", "40"}, "2024-May-01 10:00"},
        {"nine months", day_of(2023, 11, 15), day_of(2024, 8, 15),
         {"Dec", "2024", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug"}, ""},
        {"12 minutes", day_of(2024, 5, 1, 10, 1), day_of(2024, 5, 1, 10, 13),
         {"10:02", "10:04", "10:06", "10:08", "10:10", "10:12"}, "2024-May-01"},
        {"14 seconds", day_of(2024, 5, 1, 10, 0, 1), day_of(2024, 5, 1, 10, 0, 15),
         {"02", "04", "06", "08", "10", "12", "14"}, "2024-May-01 10:00"},
    };
    for (const Case& c : cases) {
        const DateTicks ticks = concise_date_ticks(c.lo, c.hi);
        EXPECT_EQ(ticks.labels, c.labels) << c.name;
        EXPECT_EQ(ticks.offset, c.offset) << c.name;
        // The labels are matched to the ticks by position, so the counts must agree.
        EXPECT_EQ(ticks.ticks.size(), ticks.labels.size()) << c.name;
        EXPECT_GE(ticks.ticks.size(), 4u) << c.name;
        EXPECT_LE(ticks.ticks.size(), 10u) << c.name;
    }
    // Every span from 10 s to 2 h gets at least four ticks, each at the time its label names.
    const double start = day_of(2024, 5, 1, 10, 0, 0);
    for (double span_s = 10.0; span_s < 7200.0; span_s *= 1.19) {
        const DateTicks ticks = concise_date_ticks(start, start + span_s / 86400.0);
        EXPECT_GE(ticks.ticks.size(), 4u) << span_s;
        EXPECT_LE(ticks.ticks.size(), 10u) << span_s;
    }
    // The labels were compared above; here the positions are checked too, from 10:02 in steps of
    // two minutes to 10:12.
    const DateTicks twelve = concise_date_ticks(day_of(2024, 5, 1, 10, 1), day_of(2024, 5, 1, 10, 13));
    ASSERT_EQ(twelve.ticks.size(), 6u);
    for (std::size_t i = 0; i < twelve.ticks.size(); ++i)
        EXPECT_NEAR(twelve.ticks[i], day_of(2024, 5, 1, 10, 2 + 2 * static_cast<int>(i)), 1e-9) << twelve.labels[i];
    // Fractions of a second keep as many decimals as every label needs.
    const std::vector<double> halves = {day_of(2024, 5, 1, 10, 0, 1), day_of(2024, 5, 1, 10, 0, 1) + 0.5 / 86400.0,
                                        day_of(2024, 5, 1, 10, 0, 2)};
    // Only the middle tick needs a decimal, but all three get one, so that the labels stay alike:
    // "01.0", not "01".
    EXPECT_EQ(concise_date_labels(halves).labels, (std::vector<std::string>{"01.0", "01.5", "02.0"}));
}

}  // namespace
}  // namespace zorvik
