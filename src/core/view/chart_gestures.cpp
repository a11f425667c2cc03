/*
 * Works out what a mouse gesture does to the visible X range, which point or row lies nearest to
 * the pointer, and where and with what text its value box appears. The functions keep no state
 * between calls: each gets the current view, limits or data and returns a new result. The three
 * view functions first order the incoming interval, then compute, then fit the result to the
 * limits, and an empty result means there is no new view to apply. The two nearest lookups either
 * ask a search object given by the caller or scan the points themselves.
 */
#include "core/view/chart_gestures.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "core/datetime.hpp"
#include "core/pynum.hpp"
#include "core/text.hpp"
#include "core/time_utils.hpp"
#include "core/view/time_axis.hpp"

namespace zorvik {

namespace {

// The number reported for a point value that has none.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Turns a reversed view such as (10, 2) into (2, 10). The code after it relies on first <= second,
// both for the sign of the width and as the precondition of std::clamp.
XInterval ordered(XInterval v) { return {std::min(v.first, v.second), std::max(v.first, v.second)}; }

// Moves a view of the same width inside the full limits, then clamps both ends to them.
XInterval keep_inside(double left, double right, XInterval full) {
    // With full limits 0 to 100, a view of -10 to 20 is moved by 10 to become 0 to 30: the width
    // survives, the position gives way.
    if (left < full.first) {
        const double excess = full.first - left;
        left += excess;
        right += excess;
    }
    // Tests the already shifted end. Both callers pass a view narrower than the limits, so this
    // shift does not undo the first one.
    if (right > full.second) {
        const double excess = right - full.second;
        left -= excess;
        right -= excess;
    }
    // For such views the clamp only removes rounding residue from the shifts.
    return {std::clamp(left, full.first, full.second), std::clamp(right, full.first, full.second)};
}

}  // namespace

// Dragging from 8 back to 2 in a view of 5 to 10 gives 5 to 8.
std::optional<XInterval> clamp_zoom_interval(double a, double b, XInterval view) {
    if (!std::isfinite(a) || !std::isfinite(b)) return std::nullopt;
    const XInterval v = ordered(view);
    const double x0 = std::clamp(std::min(a, b), v.first, v.second);
    const double x1 = std::clamp(std::max(a, b), v.first, v.second);
    // A click without a drag, or a drag wholly to one side of the view, leaves both ends on the
    // same value and is dropped here.
    if (!(x1 - x0 > 0)) return std::nullopt;
    return XInterval{x0, x1};
}

// Each call starts from the view at the press, so the caller passes the whole distance dragged,
// not the step since the last mouse move.
std::optional<XInterval> pan_view(XInterval press_view, double pixels, double axis_width_px,
                                  std::optional<XInterval> full) {
    const XInterval v = ordered(press_view);
    const double width = v.second - v.first;
    if (!(width > 0) || !std::isfinite(width) || !std::isfinite(pixels)) return std::nullopt;
    // Dragging right moves the view left, so the curve follows the pointer: 50 of 500 pixels on a
    // view 0 to 10 give -1 to 9. An axis without width counts as one pixel, which avoids a
    // division by zero.
    const double shift = pixels / std::max(axis_width_px, 1.0) * width;
    double left = v.first - shift;
    double right = v.second - shift;
    if (full) {
        const XInterval f = ordered(*full);
        // A view as wide as the limits has nowhere to go and becomes the limits; this also keeps
        // keep_inside to narrower views.
        if (width >= f.second - f.first) return f;
        std::tie(left, right) = keep_inside(left, right, f);
    }
    return XInterval{left, right};
}

std::optional<XInterval> wheel_zoom_view(XInterval view, double anchor, double step, std::optional<XInterval> full) {
    const XInterval v = ordered(view);
    const double width = v.second - v.first;
    if (!(width > 0) || step == 0 || !std::isfinite(step) || !std::isfinite(anchor)) return std::nullopt;
    // One notch changes the width by a factor of 1.2, two by 1.44: a width of 12 becomes 10
    // zooming in and 14.4 zooming out.
    const double scale = std::pow(1.2, std::fabs(step));
    double target = step > 0 ? width / scale : width * scale;
    const XInterval f = full ? ordered(*full) : v;
    const double full_width = f.second - f.first;
    // Not std::clamp, because the lower bound can exceed full_width when that is below 1e-12; the
    // outer min lets full_width win.
    target = std::min(std::max(target, std::max(full_width * 1e-09, 1e-12)), full_width);
    // Keeps the anchor at the same relative place: in a view 0 to 10 with anchor 2, one notch in
    // gives about 0.33 to 8.67, where 2 is still a fifth of the way along.
    const double ratio = std::clamp((anchor - v.first) / width, 0.0, 1.0);
    double left = anchor - ratio * target;
    double right = left + target;
    // At full width the limits are taken as they are, without rounding from the anchor arithmetic.
    if (target >= full_width)
        std::tie(left, right) = f;
    else
        std::tie(left, right) = keep_inside(left, right, f);
    if (std::fabs(left - v.first) <= 1e-15 && std::fabs(right - v.second) <= 1e-15) return std::nullopt;
    return XInterval{left, right};
}

std::optional<NearestPoint> nearest_line_point(std::span<const double> xs, std::span<const double> ys, double px,
                                               double py, double x_span, double y_span,
                                               const LazyPointSearch* search) {
    const std::size_t n = std::min(xs.size(), ys.size());
    // Both spans are cut to the common length first, so search and scan see the same pairs.
    if (search && n > 0) {
        xs = xs.first(n);
        ys = ys.first(n);
        return search->index(xs, ys).nearest(xs, ys, px, py, x_span, y_span);
    }
    std::optional<NearestPoint> best;
    for (std::size_t i = 0; i < n; ++i) {
        if (!std::isfinite(xs[i]) || !std::isfinite(ys[i])) continue;
        // The spans make X and Y comparable and must not be zero. The distance stays squared, so a
        // threshold compared with it has to be squared too.
        const double dx = (xs[i] - px) / x_span;
        const double dy = (ys[i] - py) / y_span;
        const double distance = dx * dx + dy * dy;
        if (!best || distance < best->distance) best = NearestPoint{i, distance};
    }
    return best;
}

std::optional<std::size_t> nearest_shared_row(std::span<const double> shared_x, double x,
                                              const LazyPointSearch* search) {
    // Without this check a NaN would pick the first finite row, because the first candidate is
    // accepted whatever its distance.
    if (!std::isfinite(x)) return std::nullopt;
    if (search) {
        // With no Y values, a Y of 0 and spans of 1, the search is asked for X distance alone.
        const auto nearest = search->index(shared_x, {}).nearest(shared_x, {}, x, 0.0, 1.0, 1.0);
        if (!nearest) return std::nullopt;
        return nearest->index;
    }
    std::optional<std::size_t> best;
    double best_distance = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < shared_x.size(); ++i) {
        if (!std::isfinite(shared_x[i])) continue;
        const double distance = std::fabs(shared_x[i] - x);
        if (!best || distance < best_distance) {
            best = i;
            best_distance = distance;
        }
    }
    return best;
}

BoxSide value_box_side(double point_x, double point_y, double box_width, double box_height, double area_left,
                       double area_top, double area_right, double area_bottom, double offset) {
    BoxSide side;
    // How far the box sticks out of the area on each choice.
    const double out_right = std::max(0.0, point_x + offset + box_width - area_right);
    const double out_left = std::max(0.0, area_left - (point_x - offset - box_width));
    // In an area 0 to 100, a box 30 wide at point 90 with offset 5 sticks out 25 on the right and
    // nothing on the left, so it flips. On a tie it stays right, and likewise above.
    side.left = out_right > 0.0 && out_left < out_right;
    const double out_top = std::max(0.0, area_top - (point_y - offset - box_height));
    const double out_bottom = std::max(0.0, point_y + offset + box_height - area_bottom);
    side.below = out_top > 0.0 && out_bottom < out_top;
    return side;
}

BoxPlacement place_value_box(double point_x, double point_y, double box_width, double box_height, double area_left,
                             double area_top, double area_right, double area_bottom, double offset) {
    BoxPlacement placed;
    placed.side = value_box_side(point_x, point_y, box_width, box_height, area_left, area_top, area_right, area_bottom,
                                 offset);
    const double left = placed.side.left ? point_x - offset - box_width : point_x + offset;
    const double top = placed.side.below ? point_y + offset : point_y - offset - box_height;
    // The max is applied last so that the area's left edge wins over its right one when the box
    // does not fit. The shift does not change the reported side.
    placed.left = std::max(area_left, std::min(left, area_right - box_width));
    placed.top = std::max(area_top, std::min(top, area_bottom - box_height));
    return placed;
}

PointValueText point_value_text(const Cell& value) {
    static const std::string EMPTY = "leer";
    if (std::holds_alternative<std::monostate>(value)) return {NaN, EMPTY};
    if (const auto* x = std::get_if<double>(&value)) {
        if (std::isnan(*x)) return {NaN, EMPTY};
        return {*x, format_g(*x, 6)};
    }
    if (const auto* i = std::get_if<std::int64_t>(&value)) {
        const double number = static_cast<double>(*i);
        return {number, format_g(number, 6)};
    }
    if (const auto* b = std::get_if<bool>(&value)) {
        const double number = *b ? 1.0 : 0.0;
        return {number, format_g(number, 6)};
    }
    if (const auto* text = std::get_if<std::string>(&value)) {
        // A one-row column gives the text the same number reading as imported columns, so "1,5"
        // shows as 1.5. The cell is judged alone, without its column's other rows.
        const Column numbers = coerce_numeric_like(Column::texts({*text}));
        const double number = numbers.number_at(0);
        if (numbers.is_present(0) && !std::isnan(number))
            return {number, format_g(number, 6)};
        const std::string trimmed = trim(*text);
        return {NaN, trimmed.empty() ? EMPTY : trimmed};
    }
    const std::string shown = trim(_format_cell(value));
    return {NaN, shown.empty() ? EMPTY : shown};
}

std::string format_point_x_value(double display_x, const std::vector<HiddenGap>& gaps, bool datetime,
                                 std::optional<double> time_factor, std::optional<double> view_width) {
    double value = display_x;
    if (!gaps.empty()) value = _display_to_original_x(gaps, value);
    if (datetime) {
        try {
            const DateTimeMicros micros = datetime_from_day_number(value);
            const CivilDateTime t = split_micros(micros);
            std::string text = fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", t.date.year, t.date.month,
                                           t.date.day, t.hour, t.minute, t.second);
            // Milliseconds are cut, not rounded: 123987 microseconds show as .123.
            if (t.microsecond != 0) text += fmt::format(".{:03}", t.microsecond / 1000);
            return text;
        } catch (const std::exception&) {
            // falls through to the number
        }
    }
    if (time_factor && std::isfinite(value)) {
        const double factor = *time_factor;
        // The factor turns axis units into seconds: with 0.001, a value of 90000 is 90 s and a
        // view 5000 wide spans 5 s. The span is handed on with the value to choose the time text.
        const double span = (view_width && std::isfinite(*view_width)) ? std::fabs(*view_width) * factor
                                                                       : std::fabs(value) * factor;
        const std::string human = _format_auto_time_seconds(value * factor, span);
        const std::string raw = _format_raw_time_value(value, time_factor);
        if (!human.empty()) return human == raw ? human : human + " (" + raw + ")";
    }
    return format_g(value, 6);
}

}  // namespace zorvik
