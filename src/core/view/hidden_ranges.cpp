/*
 * Cuts hidden stretches out of a chart's X axis by squeezing each into a narrow strip, and maps
 * positions between data and display coordinates. The layout step clips and merges the gaps and
 * gives each its display position; the mapping functions depend on the sorted, disjoint gaps it
 * leaves behind. Zoom masks and tick labels first map display positions back to data, then compare
 * or format them. The rest turns range ends and gap lengths into text and pans the visible range
 * within its limits.
 */
#include "core/view/hidden_ranges.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "core/constants.hpp"
#include "core/datetime.hpp"
#include "core/i18n.hpp"
#include "core/pynum.hpp"
#include "core/view/chart_model.hpp"
#include "core/view/time_axis.hpp"

namespace zorvik {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Date-time X values are counted in days, so lengths are scaled by this before being shown as
// durations.
constexpr double kSecondsPerDay = 86'400.0;

XInterval ordered(XInterval v) { return v.first <= v.second ? v : XInterval{v.second, v.first}; }

}  // namespace

std::vector<XInterval> _merge_hidden_gap_intervals(std::vector<XInterval> intervals) {
    std::vector<XInterval> pairs;
    pairs.reserve(intervals.size());
    for (auto [a, b] : intervals) {
        if (!std::isfinite(a) || !std::isfinite(b)) continue;
        pairs.push_back(ordered({a, b}));
    }
    // Sorting by left end lets one pass merge everything, since an interval can then only touch
    // the last merged one.
    std::sort(pairs.begin(), pairs.end());
    std::vector<XInterval> merged;
    for (const auto& [left, right] : pairs) {
        // Zero-length intervals are dropped; after `ordered` no right end is smaller than its
        // left.
        if (right <= left) continue;
        // Touching intervals join too: 1 to 3 and 3 to 5 become 1 to 5.
        if (!merged.empty() && left <= merged.back().second)
            merged.back().second = std::max(merged.back().second, right);
        else
            merged.emplace_back(left, right);
    }
    return merged;
}

// Rewrites `gaps` in place and returns a copy of the result. Without X values, or with fewer than
// two finite ones, there is no span to lay gaps out on and the list is emptied.
std::vector<HiddenGap> _recompute_chart_hidden_gap_layout(std::vector<HiddenGap>& gaps,
                                                          std::optional<std::span<const double>> x_numbers) {
    if (gaps.empty()) return {};
    if (!x_numbers) {
        gaps.clear();
        return {};
    }
    double lo = std::numeric_limits<double>::infinity();
    double hi = -lo;
    std::size_t finite = 0;
    for (double x : *x_numbers) {
        if (!std::isfinite(x)) continue;
        ++finite;
        lo = std::min(lo, x);
        hi = std::max(hi, x);
    }
    if (finite < 2) {
        gaps.clear();
        return {};
    }
    // The floor keeps the widths below positive when all X values are equal; every gap then clips
    // to zero length and is dropped.
    const double full_span = std::max(hi - lo, 1e-12);
    const double min_gap = std::max(full_span * 1e-05, 1e-09);

    std::vector<XInterval> clipped;
    for (const auto& gap : gaps) {
        auto [left, right] = ordered({gap.left, gap.right});
        // Gaps are cut to the data range, so one lying wholly outside shrinks to nothing and is
        // filtered out, as is one with a NaN end.
        left = std::clamp(left, lo, hi);
        right = std::clamp(right, lo, hi);
        if (std::isfinite(left) && std::isfinite(right) && right - left > min_gap) clipped.emplace_back(left, right);
    }

    const double base_width = std::max(full_span * 0.012, min_gap * 6.0);
    std::vector<HiddenGap> laid_out;
    double shift = 0.0;
    for (const auto& [left, right] : _merge_hidden_gap_intervals(std::move(clipped))) {
        const double length = right - left;
        HiddenGap gap;
        gap.left = left;
        gap.right = right;
        // A gap is drawn at 3 % of its length but at least `base_width`, and never wider than it
        // really is. With data from 0 to 100, a gap from 20 to 70 gets max(1.5, 1.2) = 1.5 and is
        // compressed by 48.5; a gap of length 1 keeps its width and is compressed by 0.
        gap.display_width = std::min(length, std::max(std::min(length * 0.03, full_span * 0.03), base_width));
        gap.compressed_by = std::max(length - gap.display_width, 0.0);
        // `shift` is the sum removed by the gaps further left, so each display position already
        // accounts for them.
        gap.display_left = left - shift;
        gap.display_right = gap.display_left + gap.display_width;
        shift += gap.compressed_by;
        laid_out.push_back(gap);
    }
    // The clipped and merged gaps replace the caller's, so parts cut off here don't come back when
    // a later call has wider data.
    gaps = laid_out;
    return laid_out;
}

// Data to display. Points inside a gap are spread evenly over its strip; points outside move left
// by what the gaps before them removed. With the gap 20 to 70 drawn 1.5 wide, 45 becomes 20.75 and
// 80 becomes 31.5. Non-finite values pass through.
double compress_x_value(const std::vector<HiddenGap>& gaps, double x) {
    if (!std::isfinite(x)) return x;
    double shift = 0.0;
    for (const auto& gap : gaps) {
        if (x >= gap.left && x <= gap.right)
            return gap.display_left + (x - gap.left) / std::max(gap.right - gap.left, 1e-12) * gap.display_width;
        if (gap.right < x) shift += gap.compressed_by;
    }
    return x - shift;
}

std::vector<double> _compress_plot_x_values(std::vector<HiddenGap>& gaps, std::span<const double> x_numbers) {
    // The layout must be renewed for these X values first, because the mapping below reads the
    // display fields it sets; it may also empty `gaps`.
    _recompute_chart_hidden_gap_layout(gaps, x_numbers);
    std::vector<double> out(x_numbers.begin(), x_numbers.end());
    if (gaps.empty()) return out;
    for (double& x : out) x = compress_x_value(gaps, x);
    return out;
}

// Inverse of compress_x_value: with the same gap, 31.5 lies past the strip and gets 48.5 back,
// giving 80, while 20.75 lies halfway through the strip and gives 45.
double _display_to_original_x(const std::vector<HiddenGap>& gaps, double d) {
    if (gaps.empty() || !std::isfinite(d)) return d;
    double shift = 0.0;
    for (const auto& gap : gaps) {
        if (d > gap.display_right) {
            shift += gap.compressed_by;
            continue;
        }
        if (d >= gap.display_left)
            return gap.left + (d - gap.display_left) / std::max(gap.display_width, 1e-12) * (gap.right - gap.left);
        // The gaps are in ascending order, so no later one can matter once the position lies left
        // of a strip.
        break;
    }
    return d + shift;
}

std::pair<std::vector<double>, std::vector<double>> _build_plot_xy_arrays(const std::vector<HiddenGap>& gaps,
                                                                          std::span<const double> data_x,
                                                                          std::span<const double> display_x,
                                                                          std::span<const double> values) {
    std::vector<double> xs(display_x.begin(), display_x.end());
    std::vector<double> ys(values.begin(), values.end());
    // Once gaps are handled, the output covers only the shortest of the three inputs.
    const std::size_t n = std::min({data_x.size(), display_x.size(), values.size()});
    if (n < 2 || gaps.empty()) return {xs, ys};
    std::vector<double> out_x;
    std::vector<double> out_y;
    out_x.reserve(n + gaps.size());
    out_y.reserve(n + gaps.size());
    for (std::size_t i = 0; i < n; ++i) {
        out_x.push_back(display_x[i]);
        out_y.push_back(values[i]);
        if (i + 1 == n) break;
        const double a = data_x[i];
        const double b = data_x[i + 1];
        // A pair with a non-finite X can't be tested against the gaps and gets no extra break.
        if (!std::isfinite(a) || !std::isfinite(b)) continue;
        // Tested on data coordinates, where the gaps have their full width: the line is broken
        // when two neighbouring points lie on either side of a gap. This expects the points in
        // ascending X order.
        const bool broken = std::any_of(gaps.begin(), gaps.end(),
                                        [&](const HiddenGap& g) { return a < g.left && b > g.right; });
        if (broken) {
            // The NaN pair separates the two points, so that no segment joins them across the
            // hidden stretch.
            out_x.push_back(kNaN);
            out_y.push_back(kNaN);
        }
    }
    return {out_x, out_y};
}

// None means that the view covers the full range. The tolerance is a millionth of the full width
// (taken as at least 1), so rounding in the view limits doesn't count as a zoom.
std::optional<XInterval> visible_range_of(XInterval view, XInterval full) {
    const auto [left, right] = ordered(view);
    const auto [full_left, full_right] = ordered(full);
    const double eps = std::max(std::abs(full_right - full_left), 1.0) * 1e-06;
    if (left <= full_left + eps && right >= full_right - eps) return std::nullopt;
    return XInterval{left, right};
}

std::vector<std::uint8_t> zoom_row_mask(std::span<const double> x_numbers, double left, double right) {
    std::vector<std::uint8_t> mask(x_numbers.size(), 0);
    for (std::size_t i = 0; i < x_numbers.size(); ++i) {
        const double x = x_numbers[i];
        // Both ends belong to the range; rows with a non-finite X are never in it.
        mask[i] = std::isfinite(x) && x >= left && x <= right ? 1 : 0;
    }
    return mask;
}

ZoomMask zoom_mask_for_numbers(std::span<const double> x_numbers, std::optional<XInterval> visible_display,
                               const std::vector<HiddenGap>& gaps, std::string_view mode,
                               std::optional<double> time_factor, std::string_view lang) {
    if (!visible_display) return {std::nullopt, std::string(FULL_RANGE_TOKEN)};
    XInterval range = ordered(*visible_display);
    // The visible range comes in display coordinates but the rows hold data values, so both ends
    // are mapped back before masking.
    if (!gaps.empty())
        range = ordered({_display_to_original_x(gaps, range.first), _display_to_original_x(gaps, range.second)});
    // In "datetime" mode this throws DayNumberRangeError when an end is no representable date.
    const auto [start, end] = range_end_texts(range.first, range.second, mode, time_factor);
    return {zoom_row_mask(x_numbers, range.first, range.second),
            tr_text("range_between", lang, {{"start", start}, {"end", end}})};
}

DateTimeMicros datetime_from_day_number(double days) {
    if (auto micros = micros_from_day_number(days)) return *micros;
    throw DayNumberRangeError("day number out of the date range: " + py_repr(days));
}

std::string day_number_text_seconds(double days) {
    const auto t = split_micros(datetime_from_day_number(days));
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", t.date.year, t.date.month, t.date.day, t.hour, t.minute,
                       t.second);
}

std::string day_number_text_minutes(double days) {
    const auto t = split_micros(datetime_from_day_number(days));
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}", t.date.year, t.date.month, t.date.day, t.hour, t.minute);
}

std::pair<std::string, std::string> range_end_texts(double left, double right, std::string_view mode,
                                                    std::optional<double> time_factor) {
    if (mode == "datetime") return {day_number_text_seconds(left), day_number_text_seconds(right)};
    if (time_factor) {
        // Both ends are formatted with the same span in seconds, the width of the range itself.
        const double span = (right - left) * *time_factor;
        return {_format_auto_time_seconds(left * *time_factor, span),
                _format_auto_time_seconds(right * *time_factor, span)};
    }
    return {format_g(left), format_g(right)};
}

std::pair<std::string, std::string> hidden_range_end_texts(double left, double right, bool datetime,
                                                           std::optional<double> time_factor, double full_span) {
    if (datetime) return {day_number_text_seconds(left), day_number_text_seconds(right)};
    if (time_factor) {
        // Unlike range_end_texts, the span passed on is that of the full range, not the distance
        // between the two ends.
        const double span = full_span * *time_factor;
        return {_format_auto_time_seconds(left * *time_factor, span),
                _format_auto_time_seconds(right * *time_factor, span)};
    }
    return {format_g(left), format_g(right)};
}

namespace {

// A length of time as a duration: from 1 s to 3 min in seconds with one decimal ("19.9 s"), never
// in the clock form "00:19" that reads like a time of day; shorter and longer ones as the
// adaptive time text (milliseconds, minutes).
std::string duration_text(double seconds) {
    if (seconds >= 1.0 && seconds < 180.0) {
        std::string number = format_fixed(seconds, 1);
        // Whole seconds lose their decimal: "5.0" becomes "5 s".
        if (number.ends_with(".0")) number.resize(number.size() - 2);
        return number + " s";
    }
    return _format_auto_time_seconds(seconds, seconds);
}

}  // namespace

std::string _format_hidden_gap_duration(double length, bool datetime, std::optional<double> time_factor) {
    if (!std::isfinite(length) || length <= 0.0) return "-";
    // A length of 0.0005 days is 43.2 seconds and reads "43.2 s".
    if (datetime) return duration_text(length * kSecondsPerDay);
    if (time_factor) return duration_text(length * *time_factor);
    return format_g(length);
}

std::string _format_raw_time_value(double value, std::optional<double> time_factor) {
    // The number is shown unscaled; the factor only picks the unit, and without one it is seconds.
    return format_g(value) + (time_factor && *time_factor < 1.0 ? " ms" : " s");
}

namespace {

double tick_span_seconds(const std::vector<HiddenGap>& gaps, double value, double factor,
                         std::optional<XInterval> visible) {
    // `visible` is in display coordinates, so its ends are mapped back to count the hidden time
    // too. `value` is already a data position, and its distance from zero stands in when no finite
    // visible span is known.
    if (visible) {
        const double a = _display_to_original_x(gaps, visible->first);
        const double b = _display_to_original_x(gaps, visible->second);
        const double span = std::abs(b - a) * factor;
        if (std::isfinite(span)) return span;
    }
    return std::abs(value) * factor;
}

}  // namespace

std::string _format_chart_x_tick(const std::vector<HiddenGap>& gaps, double value, bool datetime,
                                 std::optional<double> time_factor, std::optional<XInterval> visible) {
    const double x = _display_to_original_x(gaps, value);
    if (datetime) {
        // An axis can place ticks beyond the representable dates; those get an empty label instead
        // of an exception.
        try {
            return day_number_text_minutes(x);
        } catch (const DayNumberRangeError&) {
            return {};
        }
    }
    if (!std::isfinite(x)) return {};
    if (time_factor) return _format_auto_time_seconds(x * *time_factor, tick_span_seconds(gaps, x, *time_factor, visible));
    return format_g(x);
}

std::string _format_auto_time_tick(double value, std::optional<double> time_factor, std::optional<XInterval> visible) {
    if (!time_factor) return format_g(value);
    if (!std::isfinite(value)) return {};
    // This axis has no gaps, so the empty list makes the mapping back leave the visible range as
    // it is.
    return _format_auto_time_seconds(value * *time_factor, tick_span_seconds({}, value, *time_factor, visible));
}

// Moves the view by a quarter of its width times `direction`, negative to the left. In a full
// range of 0 to 100, the view 10 to 30 moved left becomes 5 to 25. A view that already covers the
// full range has nowhere to go and gives a default RangeShift.
RangeShift shift_range(XInterval view, XInterval full, int direction) {
    const auto [left, right] = ordered(view);
    const auto [full_left, full_right] = ordered(full);
    const double full_span = std::max(full_right - full_left, 0.0);
    const double span = std::max(right - left, 0.0);
    const double eps = std::max(full_span, 1.0) * 1e-09;
    if (full_span <= eps || span >= full_span - eps) return {};
    const double step = std::max(span * 0.25, eps);
    double new_left = left + direction * step;
    double new_right = right + direction * step;
    // Past an edge, both ends are pushed back by the same amount, which keeps the zoom width: 2 to
    // 22 moved left gives -3 to 17, then 0 to 20.
    if (new_left < full_left) {
        const double excess = full_left - new_left;
        new_left += excess;
        new_right += excess;
    }
    if (new_right > full_right) {
        const double excess = new_right - full_right;
        new_left -= excess;
        new_right -= excess;
    }
    new_left = std::clamp(new_left, full_left, full_right);
    new_right = std::clamp(new_right, full_left, full_right);
    // A view already at the edge is pushed back to where it was, which is how AtEdge is
    // recognised; the unchanged view is returned with it.
    if (std::abs(new_left - left) <= eps && std::abs(new_right - right) <= eps)
        return {RangeShiftOutcome::AtEdge, {left, right}};
    return {RangeShiftOutcome::Shifted, {new_left, new_right}};
}

}  // namespace zorvik
