#pragma once
// The chart's mouse navigation and point values without widgets: the views that a box zoom, an X
// pan and a wheel turn give, the nearest point of a line, the nearest row of the shared X, and
// the texts of a point's X and value.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/view/hidden_ranges.hpp"
#include "core/view/point_search.hpp"
#include "core/view/table_view.hpp"

namespace zorvik {

// A box zoom: the two X ordered and clamped into the view (ordered); none when no width is left.
std::optional<XInterval> clamp_zoom_interval(double a, double b, XInterval view);

// The view of an X pan by `pixels` measured from the press view (ordered, width > 0), kept inside
// the full limits when known; none without a usable press view.
std::optional<XInterval> pan_view(XInterval press_view, double pixels, double axis_width_px,
                                  std::optional<XInterval> full);

// The view after `step` wheel notches (positive zooms in) around `anchor`, kept inside the full
// limits (the current view when there are none); none when nothing changes.
std::optional<XInterval> wheel_zoom_view(XInterval view, double anchor, double step, std::optional<XInterval> full);

// One of the two ways a point lookup ends.
struct PointInfo {
    std::string mode;   // "single" or "multi"
    std::string label;  // the nearest series, or in "multi" the first series with a value
    double x = 0.0;     // display X
    Cell y;             // the line's Y ("single") or the first series' cell ("multi")
    std::vector<std::pair<std::string, Cell>> values;                // "multi": label, cell
    struct Marker {
        std::string label;
        double x = 0.0;
        Cell value;
    };
    std::vector<Marker> markers;                                     // "multi": one per value
};

// The first point of smallest normalised distance among the finite points of a line:
// ((x - px) / x_span)^2 + ((y - py) / y_span)^2. None without a finite point. With a search the
// lookup reads only the blocks that may hold the answer; without one it scans every point.
std::optional<NearestPoint> nearest_line_point(std::span<const double> xs, std::span<const double> ys, double px,
                                               double py, double x_span, double y_span,
                                               const LazyPointSearch* search = nullptr);

// The row whose finite shared X lies nearest to x (the first on a tie); none without one.
std::optional<std::size_t> nearest_shared_row(std::span<const double> shared_x, double x,
                                              const LazyPointSearch* search = nullptr);

// Which side of its point the value box takes (pixels, y downwards): right of and above it by
// `offset`, each axis flipped to the other side when the box would leave the area there and the
// other side leaves less of it outside.
struct BoxSide {
    bool left = false;   // the box ends `offset` left of the point
    bool below = false;  // the box begins `offset` below the point
    bool operator==(const BoxSide&) const = default;
};
BoxSide value_box_side(double point_x, double point_y, double box_width, double box_height, double area_left,
                       double area_top, double area_right, double area_bottom, double offset);

// Where the value box lies (pixels, y downwards): on the side value_box_side picks, then shifted
// into the area so that the whole box shows; a box larger than the area keeps its top-left corner
// at the area's.
struct BoxPlacement {
    BoxSide side;
    double left = 0.0;  // the box's top-left corner
    double top = 0.0;
};
BoxPlacement place_value_box(double point_x, double point_y, double box_width, double box_height, double area_left,
                             double area_top, double area_right, double area_bottom, double offset);


// The number and the text a point value shows: missing "leer"; a value that reads as a number its
// 6-digit general form; any other value its trimmed text ("leer" when empty). NaN for non-numbers.
struct PointValueText {
    double number = 0.0;
    std::string text;
};
PointValueText point_value_text(const Cell& value);

// The X text of a point (display X): mapped back to data X while hidden ranges exist; date-times
// to the second with milliseconds when there is a fraction; a numeric time axis as the adaptive
// time text with the raw value in parentheses when they differ; else the 6-digit general form.
// `view_width` is the width of the visible X range in display units (none: taken from the value).
std::string format_point_x_value(double display_x, const std::vector<HiddenGap>& gaps, bool datetime,
                                 std::optional<double> time_factor, std::optional<double> view_width);

}  // namespace zorvik
