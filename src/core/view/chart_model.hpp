#pragma once
// The chart without widgets: what a series to draw is (PlotSpec), how X values become numbers on
// the chart's axis, the linear curves between logged samples, the colour kept per column name,
// the figure fractions and axis placement of the several-Y-axes layout, the Y rescale and the
// choice of the legend's corner.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/table.hpp"
#include "core/view/point_search.hpp"

namespace zorvik {

// Entries keyed by series label in insertion (drawing) order. A chart holds few series, so a
// lookup walks the list.
template <class V>
class LabelMap {
public:
    using value_type = std::pair<std::string, V>;

    auto begin() { return items_.begin(); }
    auto end() { return items_.end(); }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }
    bool empty() const { return items_.empty(); }
    std::size_t size() const { return items_.size(); }
    void clear() { items_.clear(); }

    V* find(std::string_view label) {
        for (auto& item : items_)
            if (item.first == label) return &item.second;
        return nullptr;
    }
    const V* find(std::string_view label) const { return const_cast<LabelMap*>(this)->find(label); }
    bool contains(std::string_view label) const { return find(label) != nullptr; }
    // Replaces the value in its place, or appends it.
    void assign(std::string label, V value) {
        if (V* existing = find(label))
            *existing = std::move(value);
        else
            items_.emplace_back(std::move(label), std::move(value));
    }

private:
    std::vector<value_type> items_;
};

// One series to draw. The point lists are shared, so a copy (the detached window's, with its own
// visibility) costs nothing.
struct PlotSpec {
    std::string label;                          // the Y column; legend text and key of the maps
    std::shared_ptr<const std::vector<double>> x;  // display X, NaN at line breaks
    std::shared_ptr<const std::vector<double>> y;  // same length
    bool visible = true;
    std::optional<std::string> color;           // "#rrggbb"; none: the chart picks one
    // The nearest-point search over x and y, made at the first lookup and shared by the copies.
    std::shared_ptr<const LazyPointSearch> search = std::make_shared<const LazyPointSearch>();

    std::span<const double> xs() const { return x ? std::span<const double>(*x) : std::span<const double>(); }
    std::span<const double> ys() const { return y ? std::span<const double>(*y) : std::span<const double>(); }
    std::size_t size() const { return x ? x->size() : 0; }
};

// --- X numbers ---------------------------------------------------------------------------------

inline constexpr double MICROS_PER_DAY = 86'400'000'000.0;

// Days since 1970-01-01 of a naive date-time (no time zone is involved).
double day_number_from_micros(DateTimeMicros micros);
// The date-time of a day number, rounded to whole microseconds; none when it is not finite or
// lies outside the representable range.
std::optional<DateTimeMicros> micros_from_day_number(double days);

// The numbers the chart puts on its X axis: mode "datetime" gives day numbers (missing and
// non-date values NaN); every other mode the plain number reading (non-numbers NaN).
std::vector<double> _series_to_plot_numbers(const Column& series, std::string_view mode);

// --- linear curves -----------------------------------------------------------------------------

// numpy's isclose(a, b) with rtol 1e-05, atol 1e-08 and two NaN equal.
bool values_close(double a, double b);

// The linear curve of a forward-filled series: straight lines between the logged samples (the
// raw rows where the raw series has a number, or without a raw series the rows where the filled
// value changes), the end samples held before the first and after the last. Rows without a
// finite X or without a filled value are NaN. With fewer than two samples at distinct X the
// filled values come back unchanged.
std::vector<double> _build_interpolated_series(std::span<const double> x_numbers, std::span<const double> filled,
                                               std::optional<std::span<const double>> raw = std::nullopt);

// --- colours -----------------------------------------------------------------------------------

// The ten colours the chart cycles through.
const std::vector<std::string>& default_plot_color_cycle();
// The cycle's entry at the index modulo its length.
std::optional<std::string> _default_plot_series_color(std::size_t index);
// A colour for one more series once the cycle is used up: of a fixed set of hues in three
// shades, the one farthest (in CIELAB) from every colour taken and from the white background.
std::string generated_plot_color(const std::vector<std::string>& taken);
// The CIELAB distance of two "#rrggbb" colours (0 for a text that is no such colour).
double plot_color_distance(const std::string& a, const std::string& b);

// --- plot series ---------------------------------------------------------------------------------

// Line breaks for hidden X ranges: (data X, display X, values) to (X, values).
using PlotXyBuilder = std::function<std::pair<std::vector<double>, std::vector<double>>(
    const std::vector<double>& data_x, const std::vector<double>& display_x, const std::vector<double>& values)>;

struct PlotSpecInput {
    const Table* rows = nullptr;             // the plotted rows
    std::span<const double> x_numbers;       // X numbers of those rows
    std::span<const double> display_x;       // their display X
    std::vector<std::string> y_columns;      // in selection order
    const Table* raw_rows = nullptr;         // the unfilled rows, row for row, or none
    bool linear = false;
    const std::map<std::string, bool>* previous_visibility = nullptr;
    // Colour of the line already drawn for a label, if any.
    std::function<std::optional<std::string>(const std::string& label)> drawn_color;
    const std::map<std::string, std::string>* stored_colors = nullptr;  // by column name
    PlotXyBuilder build_xy;                  // empty: display X and values unchanged
};

struct PlotSpecResult {
    std::vector<PlotSpec> plot_specs;
    std::vector<std::string> columns;        // the columns that got a plot_spec, in order
    std::optional<std::vector<double>> shared_x;  // display X of all rows; none without a plot_spec
};

// One plot_spec per selected column that the rows have and that has a drawable row (a number at a
// finite X). Each keeps the colour of its drawn line or its stored colour unless another series
// of the chart has it already; then, like a column drawn for the first time, it is given a colour
// no other series of the chart has (its position's in the cycle when that is free).
PlotSpecResult _build_plot_specs(const PlotSpecInput& input);

// Colours for the series in drawing order: the colours they hold (remembered) kept where no
// earlier series holds the same; the rest take their position's colour of the cycle when free,
// else the first free one (a repeat of a remembered colour takes the first free one).
void assign_distinct_plot_colors(std::vector<PlotSpec>& plot_specs);

// Smallest and largest finite X of all plot_specs, hidden ones included.
std::optional<std::pair<double, double>> _compute_full_plot_xlim(const std::vector<PlotSpec>& plot_specs);

// --- layout ------------------------------------------------------------------------------------

// Edges of the main axes as fractions of the figure, measured from its left and bottom.
struct PlotLayout {
    double left = 0.08;
    double right = 0.98;
    double bottom = 0.11;
    double top = 0.92;
    bool operator==(const PlotLayout&) const = default;
};

// The slanted X labels raise the bottom edge to this fraction.
inline constexpr double SLANTED_LABELS_BOTTOM = 0.2;

// Separate Y axes with extra axes widen the margins in steps of 0.055 per side.
PlotLayout _apply_plot_layout(bool separate, std::size_t extra_axes);

enum class AxisSide { Left, Right };

struct AxisPlacement {
    AxisSide side = AxisSide::Left;
    double offset_points = 0.0;  // how far the spine moves outward
    bool operator==(const AxisPlacement&) const = default;
};

inline constexpr double MULTI_Y_AXIS_STEP_POINTS = 52.0;

// Index 0 is the main axis (left, 0); odd indices go right, even ones left, each side stepping
// outward by 52 points: right 0, left 52, right 52, left 104 ...
AxisPlacement _multi_y_axis_side_and_offset(std::size_t index);

// Separate Y axes laid out by their measured widths (pixels; 0 for an axis not shown): the main
// axis (index 0) on the left at offset 0, then the others on the sides of
// _multi_y_axis_side_and_offset, each outside the ones before it on its side, while the two
// margins together stay within `max_margin` (the first right axis always gets its room). An axis
// beyond that shares the place of an earlier axis on its side (the first, then the next, in
// order; on the left the main axis' when there is no other).
struct MeasuredAxisLayout {
    std::vector<AxisPlacement> axes;  // offset_points holds pixels here
    double left_margin = 0.0;         // room the left axes take
    double right_margin = 0.0;
};
MeasuredAxisLayout measured_multi_y_axis_layout(const std::vector<double>& widths, double max_margin);

// --- Y rescale ---------------------------------------------------------------------------------

// Collects the finite points of one axis' visible lines: those inside the X view, and all of
// them as the fallback when none lies inside.
class YExtent {
public:
    YExtent(double view_left, double view_right);
    void add(std::span<const double> x, std::span<const double> y);
    void add_point(double x, double y) {
        if (!std::isfinite(x) || !std::isfinite(y)) return;
        any_ = true;
        all_min_ = std::min(all_min_, y);
        all_max_ = std::max(all_max_, y);
        if (x >= lo_ && x <= hi_) {
            any_in_ = true;
            in_min_ = std::min(in_min_, y);
            in_max_ = std::max(in_max_, y);
        }
    }
    bool has_points_in_view() const { return any_in_; }
    // (min, max) of the points inside the view, else of all points; none without points.
    std::optional<std::pair<double, double>> range() const;

private:
    double lo_, hi_;
    double in_min_, in_max_, all_min_, all_max_;
    bool any_in_ = false, any_ = false;
};

// 6 % of the span on each side; a flat range gets max(5 % of |max|, 1.0).
std::pair<double, double> _padded_y_limits(double min, double max);

// The automatic view of a data range: 5 % margins; a single value widened by `flat_pad`.
std::pair<double, double> auto_view_limits(double min, double max, double flat_pad);

// --- legend ------------------------------------------------------------------------------------

// Candidate places of the legend, tried in this order; the first with the fewest points wins.
enum class LegendLocation { UpperRight, UpperLeft, LowerLeft, LowerRight, Right, CenterLeft, CenterRight,
                            LowerCenter, UpperCenter, Center };

struct PixelPoint {
    double x = 0.0;
    double y = 0.0;
};

// Top-left corner of the legend box inside an area of `area_width` x `area_height` pixels (y
// downwards) at a location, `pad` pixels from the edges.
PixelPoint legend_origin(LegendLocation location, double area_width, double area_height, double legend_width,
                         double legend_height, double pad);

// The location whose box covers the fewest of the points (pixel positions inside the area).
LegendLocation best_legend_location(std::span<const PixelPoint> points, double area_width, double area_height,
                                    double legend_width, double legend_height, double pad);

}  // namespace zorvik
