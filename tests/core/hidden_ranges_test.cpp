/*
 * Checks how hidden x ranges are squeezed into narrow bands and how the values drawn around them
 * move. The layout call cleans the caller's list of gaps in place and fills in their display
 * fields; compress_x_value and _display_to_original_x then work from that same list, so the layout
 * has to run first. On a data span of 1000 a long range becomes a band 12 wide, and that number
 * runs through the expected values. Later tests cover row masks, range texts, tick texts and view
 * shifts.
 */
#include "core/view/hidden_ranges.hpp"

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include <algorithm>

#include "core/constants.hpp"
#include "core/datetime.hpp"
#include "core/view/chart_model.hpp"

namespace zorvik {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Each point is computed from lo rather than by adding step again and again, so rounding errors do
// not pile up. hi belongs to the grid when a point lands on it: grid(0, 1000, 1) has 1001 points.
// step must be positive, or the loop does not end.
std::vector<double> grid(double lo, double hi, double step) {
    std::vector<double> xs;
    for (int k = 0; lo + k * step <= hi; ++k) xs.push_back(lo + k * step);
    return xs;
}

// Sets only the two ends; the display fields keep their defaults until the layout fills them.
std::vector<HiddenGap> user_gaps(std::initializer_list<XInterval> ranges) {
    std::vector<HiddenGap> gaps;
    for (auto [l, r] : ranges) gaps.push_back(HiddenGap{.left = l, .right = r});
    return gaps;
}

TEST(HiddenGapLayout, OneRangeShrinksToItsBand) {
    const auto xs = grid(0, 1000, 1);
    auto gaps = user_gaps({{200, 600}});
    const auto display = _compress_plot_x_values(gaps, xs);
    ASSERT_EQ(gaps.size(), 1u);
    EXPECT_DOUBLE_EQ(gaps[0].display_left, 200);
    // The band takes 1.2 % of the span, 0.012 * 1000 = 12, so 400 units shrink to 12 and
    // compressed_by is 388.
    EXPECT_DOUBLE_EQ(gaps[0].display_right, 212);
    EXPECT_DOUBLE_EQ(gaps[0].display_width, 12);
    EXPECT_DOUBLE_EQ(gaps[0].compressed_by, 388);
    // Inside the range x moves in proportion: 400 is halfway through 200 to 600, so it lands
    // halfway through the band, at 200 + 6. Past the range the saved length is subtracted, 700 -
    // 388 = 312, and before it nothing moves.
    EXPECT_DOUBLE_EQ(display[400], 206);
    EXPECT_DOUBLE_EQ(display[700], 312);
    EXPECT_DOUBLE_EQ(display[100], 100);
    // With one second per unit, 400 units are 400 / 60 = 6.67 minutes.
    EXPECT_EQ(_format_hidden_gap_duration(gaps[0].right - gaps[0].left, false, 1.0), "6.67 min");
}

TEST(HiddenGapLayout, TwoRangesShiftEverythingAfterThem) {
    const auto xs = grid(0, 1000, 1);
    auto gaps = user_gaps({{500, 700}, {100, 200}});  // any order
    const auto display = _compress_plot_x_values(gaps, xs);
    ASSERT_EQ(gaps.size(), 2u);
    // The layout sorts the gaps, so index 0 is now 100 to 200. It saves 88, which puts the second
    // band at 500 - 88 = 412; that one saves 188, so 800 ends up at 800 - 88 - 188 = 524.
    EXPECT_DOUBLE_EQ(gaps[0].display_left, 100);
    EXPECT_DOUBLE_EQ(gaps[0].display_right, 112);
    EXPECT_DOUBLE_EQ(gaps[1].display_left, 412);
    EXPECT_DOUBLE_EQ(gaps[1].display_right, 424);
    EXPECT_DOUBLE_EQ(display[300], 212);
    EXPECT_DOUBLE_EQ(display[600], 418);
    EXPECT_DOUBLE_EQ(display[800], 524);
    // The way back adds what was saved, as in 212 + 88 = 300; 418 is the middle of the second band
    // and gives the middle of 500 to 700.
    EXPECT_DOUBLE_EQ(_display_to_original_x(gaps, 418), 600);
    EXPECT_DOUBLE_EQ(_display_to_original_x(gaps, 212), 300);
    EXPECT_DOUBLE_EQ(_display_to_original_x(gaps, 524), 800);
}

TEST(HiddenGapLayout, ClipsDropsAndEmpties) {
    const auto xs = grid(0, 1000, 1);
    // Clipped to the data; a sliver below the minimum vanishes; a range outside the data vanishes.
    auto gaps = user_gaps({{900, 5000}, {10, 10.001}, {2000, 3000}});
    _recompute_chart_hidden_gap_layout(gaps, xs);
    ASSERT_EQ(gaps.size(), 1u);
    EXPECT_EQ(gaps[0].left, 900);
    EXPECT_EQ(gaps[0].right, 1000);
    // Short range: the band keeps 1.2 % of the full span, a range shorter than that keeps its length.
    gaps = user_gaps({{0, 5}});
    _recompute_chart_hidden_gap_layout(gaps, xs);
    // The range is shorter than the band of 12, so fitting it to the band would stretch it; it
    // keeps its 5 units and saves nothing.
    EXPECT_DOUBLE_EQ(gaps[0].display_width, 5);
    EXPECT_DOUBLE_EQ(gaps[0].compressed_by, 0);

    // A single finite value gives no span to lay out, and absent values are treated alike: the
    // result is empty and the caller's gaps are cleared too.
    gaps = user_gaps({{1, 2}});
    const std::vector<double> one{5.0, kNaN};
    EXPECT_TRUE(_recompute_chart_hidden_gap_layout(gaps, one).empty());
    EXPECT_TRUE(gaps.empty());
    gaps = user_gaps({{1, 2}});
    EXPECT_TRUE(_recompute_chart_hidden_gap_layout(gaps, std::nullopt).empty());
    EXPECT_TRUE(gaps.empty());
}

TEST(HiddenGapLayout, MergesTouchingAndOverlapping) {
    // 300 to 200 is turned round and joins 190 to 250, giving 190 to 300. Ranges that only touch
    // at 150 merge as well. The one of zero length and the one with a NaN end are dropped.
    EXPECT_EQ(_merge_hidden_gap_intervals({{300, 200}, {100, 150}, {150, 180}, {190, 250}, {5, 5}, {kNaN, 1}}),
              (std::vector<XInterval>{{100, 180}, {190, 300}}));
    auto gaps = user_gaps({{200, 400}, {300, 600}});
    _recompute_chart_hidden_gap_layout(gaps, grid(0, 1000, 1));
    ASSERT_EQ(gaps.size(), 1u);
    EXPECT_EQ(gaps[0].left, 200);
    EXPECT_EQ(gaps[0].right, 600);
}

TEST(HiddenGapLayout, InverseUndoesCompressionEverywhere) {
    // A fixed seed keeps the points the same in each run. They may lie up to 50 beyond the data on
    // both sides, so the shift out there is tested too.
    std::mt19937_64 gen(7);
    std::uniform_real_distribution<double> u(-50, 1050);
    // 100 to 180 and 500 to 900 shrink to 12 each, while 300 to 301 is shorter than a band and
    // keeps its length.
    auto gaps = user_gaps({{100, 180}, {300, 301}, {500, 900}});
    const auto xs = grid(0, 1000, 0.5);
    _recompute_chart_hidden_gap_layout(gaps, xs);
    double previous = -1e300;
    for (int i = 0; i < 5000; ++i) {
        const double x = u(gen);
        const double d = compress_x_value(gaps, x);
        // In the last band 400 units share 12, so the way back enlarges a rounding error about 33
        // times; the tolerance has to leave room for that.
        EXPECT_NEAR(_display_to_original_x(gaps, d), x, 1e-9 * std::max(1.0, std::abs(x))) << x;
    }
    for (double x : xs) {  // increasing, so the data order never changes
        const double d = compress_x_value(gaps, x);
        EXPECT_GE(d, previous);
        previous = d;
    }
    EXPECT_TRUE(std::isnan(_display_to_original_x(gaps, kNaN)));
    EXPECT_TRUE(std::isinf(compress_x_value(gaps, INFINITY)));
}

TEST(HiddenGapLines, BreakOnlyAcrossAnEmptyRange) {
    auto gaps = user_gaps({{200, 600}});
    // No sample lies between 150 and 650, so a plain line would run straight across the hidden 200
    // to 600.
    const std::vector<double> data_x{0, 100, 150, 650, 700, kNaN, 800};
    _recompute_chart_hidden_gap_layout(gaps, grid(0, 1000, 1));
    std::vector<double> display;
    for (double x : data_x) display.push_back(compress_x_value(gaps, x));
    const std::vector<double> values{1, 2, 3, 4, 5, 6, 7};
    const auto [xs, ys] = _build_plot_xy_arrays(gaps, data_x, display, values);
    // One NaN pair goes in at index 3, which makes 8 points of 7 and moves the value 4 to index 4.
    // The NaN already in data_x adds no second break.
    ASSERT_EQ(xs.size(), 8u);
    EXPECT_TRUE(std::isnan(xs[3]) && std::isnan(ys[3]));
    EXPECT_EQ(ys[4], 4);
    // A sample inside the range joins both sides within the band: no break.
    const std::vector<double> inside{150, 400, 650};
    std::vector<double> inside_display;
    for (double x : inside) inside_display.push_back(compress_x_value(gaps, x));
    EXPECT_EQ(_build_plot_xy_arrays(gaps, inside, inside_display, std::vector<double>{1, 2, 3}).first.size(), 3u);
    // No hidden range: unchanged.
    EXPECT_EQ(_build_plot_xy_arrays({}, data_x, display, values).first.size(), data_x.size());
}

TEST(ActiveRange, WholeDataWithinEpsCountsAsFull) {
    // No value means the full range. On a span of 1000 an end that is off by 0.0005 still counts
    // as full, while 0.01 is a real zoom and comes back unchanged.
    EXPECT_FALSE(visible_range_of({0.0005, 999.9995}, {0, 1000}));
    EXPECT_FALSE(visible_range_of({1000, -5}, {1000, 0}));  // ends in any order
    EXPECT_EQ(visible_range_of({0.01, 1000}, {0, 1000}), (XInterval{0.01, 1000}));
    // A span below 1 uses 1 for eps.
    EXPECT_FALSE(visible_range_of({0.0000005, 0.1}, {0, 0.1}));
    // Both ends belong to the range, and a NaN row is left out.
    EXPECT_EQ(zoom_row_mask(std::vector<double>{1, 2, 3, kNaN, 4}, 2, 3), (std::vector<std::uint8_t>{0, 1, 1, 0, 0}));
}

TEST(ActiveRange, MaskOfACompressedViewCoversItsDataRange) {
    const auto xs = grid(0, 1000, 1);
    auto gaps = user_gaps({{200, 600}});
    _recompute_chart_hidden_gap_layout(gaps, xs);
    // The view comes in display units with its ends swapped. 206 goes back to 400 and 312 to 700,
    // and rows are picked by their original values: 400 to 700 with both ends makes 301 rows.
    const auto mask = zoom_mask_for_numbers(xs, XInterval{312, 206}, gaps, "numeric", std::nullopt, "en");
    EXPECT_EQ(mask.range_text, "400 to 700");
    ASSERT_TRUE(mask.rows);
    EXPECT_EQ(std::count(mask.rows->begin(), mask.rows->end(), 1), 301);
    EXPECT_EQ((*mask.rows)[400], 1);
    EXPECT_EQ((*mask.rows)[700], 1);
    EXPECT_EQ((*mask.rows)[701], 0);
    EXPECT_EQ(zoom_mask_for_numbers(xs, XInterval{0, 10}, {}, "numeric", 0.001, "de").range_text, "0 ms bis 10 ms");
    // Without a view there is no mask, so absent rows stand for the full range and not for an
    // empty one.
    const auto full = zoom_mask_for_numbers(xs, std::nullopt, gaps, "numeric", std::nullopt);
    EXPECT_FALSE(full.rows);
    EXPECT_EQ(full.range_text, FULL_RANGE_TOKEN);
}

TEST(ActiveRange, RangeTextByMode) {
    const double day = day_number_from_micros(to_micros({{2024, 5, 1}, 14, 30, 5, 0}));
    const double later = day_number_from_micros(to_micros({{2024, 5, 1}, 14, 40, 0, 0}));
    EXPECT_EQ(range_end_texts(day, later, "datetime", std::nullopt),
              (std::pair<std::string, std::string>{"2024-05-01 14:30:05", "2024-05-01 14:40:00"}));
    // 100 / 60 = 1.67 and 500 / 60 = 8.33. Without a factor the ends print as plain numbers with
    // six significant digits.
    EXPECT_EQ(range_end_texts(100, 500, "numeric", 1.0), (std::pair<std::string, std::string>{"1.67 min", "8.33 min"}));
    EXPECT_EQ(range_end_texts(0.5, 1234567, "numeric", std::nullopt),
              (std::pair<std::string, std::string>{"0.5", "1.23457e+06"}));
    // A day number far outside the calendar throws, and so does NaN.
    EXPECT_THROW(range_end_texts(1e12, 1e12 + 1, "datetime", std::nullopt), DayNumberRangeError);
    EXPECT_THROW(datetime_from_day_number(kNaN), DayNumberRangeError);
}

TEST(ActiveRange, DayNumbersRoundToMicroseconds) {
    // 14:30:05 as a day number is not exact; truncation would print 14:30:04.
    for (int second = 0; second < 60; ++second) {
        const auto micros = to_micros({{2024, 5, 1}, 14, 30, second, 0});
        EXPECT_EQ(datetime_from_day_number(day_number_from_micros(micros)), micros) << second;
    }
    const auto t = to_micros({{2024, 5, 1}, 14, 30, 5, 250});
    EXPECT_EQ(datetime_from_day_number(day_number_from_micros(t)), t);
}

TEST(ActiveRange, TickAndDurationTexts) {
    auto gaps = user_gaps({{200, 600}});
    _recompute_chart_hidden_gap_layout(gaps, grid(0, 1000, 1));
    // A tick sits in display units, so 312 is labelled with its data value 700. Where
    // range_end_texts throws for a day number out of range, a tick label is just empty.
    EXPECT_EQ(_format_chart_x_tick(gaps, 312, false, std::nullopt, std::nullopt), "700");
    EXPECT_EQ(_format_chart_x_tick(gaps, kNaN, false, std::nullopt, std::nullopt), "");
    EXPECT_EQ(_format_chart_x_tick(gaps, 1e15, true, std::nullopt, std::nullopt), "");
    EXPECT_EQ(_format_hidden_gap_duration(0, false, std::nullopt), "-");
    EXPECT_EQ(_format_hidden_gap_duration(kNaN, true, std::nullopt), "-");
    EXPECT_EQ(_format_hidden_gap_duration(2.5, false, std::nullopt), "2.5");
    // Durations read as durations, never as a clock time.
    struct Duration {
        double length;
        bool datetime;
        std::optional<double> factor;
        std::string text;
    };
    // The factor is seconds per unit: 19900 * 0.001 = 19.9 s. With datetime set the length is in
    // days, so 65.0 / 86400.0 is 65 s. 179.94 still reads in seconds, while 3725 / 60 = 62.08
    // reads as 62 min.
    for (const Duration& d : std::vector<Duration>{{19.9, false, 1.0, "19.9 s"},
                                                   {19900, false, 0.001, "19.9 s"},
                                                   {65.0 / 86400.0, true, std::nullopt, "65 s"},
                                                   {179.94, false, 1.0, "179.9 s"},
                                                   {5, false, 1.0, "5 s"},
                                                   {0.25, false, 1.0, "250 ms"},
                                                   {3725, false, 1.0, "62 min"}})
        EXPECT_EQ(_format_hidden_gap_duration(d.length, d.datetime, d.factor), d.text) << d.length;
    // The unit follows the factor here, so 1500 stays in ms and does not become 1.5 s.
    EXPECT_EQ(_format_raw_time_value(1500, 0.001), "1500 ms");
    EXPECT_EQ(_format_raw_time_value(12.5, 1.0), "12.5 s");
    EXPECT_EQ(_format_auto_time_tick(kNaN, 1.0, std::nullopt), "");
    EXPECT_EQ(_format_auto_time_tick(0.25, std::nullopt, std::nullopt), "0.25");
}

TEST(ActiveRange, ShiftByAQuarterInsideTheLimits) {
    const XInterval full{0, 100};
    // The step is a quarter of the view: 20 / 4 = 5, so 40 to 60 moves to 45 to 65.
    auto r = shift_range({40, 60}, full, +1);
    EXPECT_EQ(r.outcome, RangeShiftOutcome::Shifted);
    EXPECT_EQ(r.view, (XInterval{45, 65}));
    // A whole step to the left would start at -3; the view stops at the limit and keeps its width
    // of 20.
    r = shift_range({2, 22}, full, -1);
    EXPECT_EQ(r.view, (XInterval{0, 20}));
    // A view already at the limit stays put. One that fills the full range, or a full range
    // without length, leaves no room to move and asks for a zoom first.
    EXPECT_EQ(shift_range({0, 20}, full, -1).outcome, RangeShiftOutcome::AtEdge);
    EXPECT_EQ(shift_range({0, 100}, full, +1).outcome, RangeShiftOutcome::ZoomRequired);
    EXPECT_EQ(shift_range({0, 0}, {5, 5}, +1).outcome, RangeShiftOutcome::ZoomRequired);
}

}  // namespace
}  // namespace zorvik
