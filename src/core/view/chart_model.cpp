/*
 * Turns table columns into plottable series and works out the chart's colours, margins, axis
 * positions, Y limits and legend place, all as plain numbers without drawing. _build_plot_specs is
 * the main path: it reads each wanted column as numbers, optionally turns steps into slopes, drops
 * rows that cannot be drawn, and finally has assign_distinct_plot_colors settle the colours of all
 * series together. The colour cycle and the generated candidates are constant tables built on
 * first use. YExtent is the one type here that gathers data over several calls: points are added
 * first, then the range is asked for.
 */
#include "core/view/chart_model.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <limits>
#include <numeric>

#include <fmt/format.h>

#include "core/numeric.hpp"
#include "core/time_utils.hpp"

namespace zorvik {

namespace {

// Marks rows without a drawable number, so that results keep one entry per row.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

}  // namespace

// --- X numbers ---------------------------------------------------------------------------------

double day_number_from_micros(DateTimeMicros micros) { return static_cast<double>(micros) / MICROS_PER_DAY; }

std::optional<DateTimeMicros> micros_from_day_number(double days) {
    if (!std::isfinite(days)) return std::nullopt;
    // A day fraction is rarely exact in a double, so the product is rounded to the nearest
    // microsecond; cutting it could lose one on the way back from day_number_from_micros. Half a
    // day gives 43200000000.
    const double micros = std::nearbyint(days * MICROS_PER_DAY);
    // The int64 range, with room for the rounding above.
    if (!(std::fabs(micros) < 9.2e18)) return std::nullopt;
    // Converting a double outside the int64 range is undefined behaviour, so the cast has to stay
    // behind the check.
    return static_cast<DateTimeMicros>(micros);
}

// The result has one number per row of the column, so callers can match it by row index.
std::vector<double> _series_to_plot_numbers(const Column& series, std::string_view mode) {
    const std::size_t n = series.size();
    if (n == 0) return {};
    if (mode == "datetime") {
        std::vector<double> out(n, NaN);
        // A column that holds no date-times gives NaN in every row, not an empty list, to keep the
        // row count.
        if (!series.is_datetime()) return out;
        const IntCells micros = series.int_cells();
        for (std::size_t r = 0; r < n; ++r)
            if (series.is_present(r)) out[r] = day_number_from_micros(micros[r]);
        return out;
    }
    return num::read_numbers(series);
}

// --- linear curves -----------------------------------------------------------------------------

bool values_close(double a, double b) {
    // Two missing values count as equal, so a run of NaN is no change; NaN against a number is
    // one.
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    if (a == b) return true;  // equal infinities
    if (!std::isfinite(a) || !std::isfinite(b)) return false;
    // The relative part scales with b alone, so the order of the arguments can matter. For b =
    // 1000 the tolerance is about 0.01: 1000.005 is close, 1000.02 is not.
    return std::fabs(a - b) <= 1e-08 + 1e-05 * std::fabs(b);
}

std::vector<double> _build_interpolated_series(std::span<const double> x_numbers, std::span<const double> filled,
                                               std::optional<std::span<const double>> raw) {
    const std::size_t n = filled.size();
    // Starts as a copy of the filled values, so each early return hands back the stepped curve as
    // it was.
    std::vector<double> result(filled.begin(), filled.end());
    if (std::none_of(filled.begin(), filled.end(), [](double v) { return !std::isnan(v); })) return result;
    // Raw values are matched by row, so a list of another length is ignored and the changes in the
    // filled values are used.
    const bool use_raw = raw && raw->size() == n;

    // Sample rows: the logged values, or the rows where the filled value changes.
    std::vector<std::size_t> nodes;
    for (std::size_t r = 0; r < n && r < x_numbers.size(); ++r) {
        const double x = x_numbers[r];
        double value;
        if (use_raw) {
            value = (*raw)[r];
            if (std::isnan(value)) continue;
        } else {
            value = filled[r];
            if (std::isnan(value)) continue;
            // Filled values 5, 5, 5, 8, 8 give rows 0 and 3 as nodes. A value logged twice in a
            // row cannot be seen this way; only the raw values show it.
            const bool changed = r == 0 || std::isnan(filled[r - 1]) || !values_close(value, filled[r - 1]);
            if (!changed) continue;
        }
        if (std::isfinite(x) && std::isfinite(value)) nodes.push_back(r);
    }
    // A slope needs two nodes. The same test comes again below, because nodes sharing one X can
    // shrink to a single one.
    if (nodes.size() < 2) return result;

    // By X; of equal X the first in row order.
    std::stable_sort(nodes.begin(), nodes.end(),
                     [&](std::size_t a, std::size_t b) { return x_numbers[a] < x_numbers[b]; });
    std::vector<double> node_x;
    std::vector<double> node_y;
    for (std::size_t r : nodes) {
        // Interpolation needs strictly rising X: two nodes at the same X would mean a division by
        // zero. The stable sort has put the earliest row first, so that one is kept.
        if (!node_x.empty() && node_x.back() == x_numbers[r]) continue;
        node_x.push_back(x_numbers[r]);
        node_y.push_back(use_raw ? (*raw)[r] : filled[r]);
    }
    if (node_x.size() < 2) return result;

    std::vector<double> at_x;
    std::vector<std::size_t> rows;
    for (std::size_t r = 0; r < n; ++r) {
        const double x = r < x_numbers.size() ? x_numbers[r] : NaN;
        // Rows with no filled value, such as those before the first sample, are left out and so
        // stay gaps instead of being bridged.
        if (std::isfinite(x) && !std::isnan(filled[r])) {
            at_x.push_back(x);
            rows.push_back(r);
        }
    }
    // With X 0 to 3, filled values 5, 5, 5, 8 and nodes at X 0 and 3, the rows become 5, 6, 7, 8.
    const std::vector<double> line = num::interp(at_x, node_x, node_y);
    // Clears the stepped values first, so a row without a finite X ends as NaN and does not keep
    // its old step.
    std::fill(result.begin(), result.end(), NaN);
    for (std::size_t i = 0; i < rows.size(); ++i) result[rows[i]] = line[i];
    return result;
}

// --- colours -----------------------------------------------------------------------------------

const std::vector<std::string>& default_plot_color_cycle() {
    // The order matters: a series without a remembered colour is first offered the entry at its
    // own position.
    static const std::vector<std::string> colors = {"#1f77b4", "#ff7f0e", "#2ca02c", "#d62728", "#9467bd",
                                                    "#8c564b", "#e377c2", "#7f7f7f", "#bcbd22", "#17becf"};
    return colors;
}

std::optional<std::string> _default_plot_series_color(std::size_t index) {
    const auto& colors = default_plot_color_cycle();
    if (colors.empty()) return std::nullopt;
    // Wraps around, so index 10 gives the first colour again; assign_distinct_plot_colors resolves
    // such repeats.
    return colors[index % colors.size()];
}

namespace {

// A colour in CIELAB: lightness, green to red, blue to yellow. Straight distances there follow
// perceived difference far better than distances in RGB.
struct Lab {
    double l = 0.0, a = 0.0, b = 0.0;
};

// Takes exactly "#rrggbb" in either letter case and gives channels from 0 to 1. Short forms and
// colour names give none.
std::optional<std::array<double, 3>> parse_hex_color(const std::string& text) {
    if (text.size() != 7 || text[0] != '#') return std::nullopt;
    std::array<double, 3> rgb{};
    for (int i = 0; i < 3; ++i) {
        int value = 0;
        for (int k = 0; k < 2; ++k) {
            // The cast to unsigned char is needed because std::tolower is undefined for negative
            // char values.
            const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[1 + 2 * i + k])));
            const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
            if (digit < 0) return std::nullopt;
            // "1f" becomes 1 * 16 + 15 = 31, which is 31 / 255 or about 0.12 as a channel.
            value = value * 16 + digit;
        }
        rgb[i] = value / 255.0;
    }
    return rgb;
}

Lab to_lab(const std::array<double, 3>& rgb) {
    double linear[3];
    // Undoes the sRGB gamma first, since the matrix below is only valid for linear light.
    for (int i = 0; i < 3; ++i)
        linear[i] = rgb[i] <= 0.04045 ? rgb[i] / 12.92 : std::pow((rgb[i] + 0.055) / 1.055, 2.4);
    // X and Z are divided by the white point, so that white comes out at lightness 100 with a and
    // b near 0.
    const double x = (0.4124 * linear[0] + 0.3576 * linear[1] + 0.1805 * linear[2]) / 0.95047;
    const double y = 0.2126 * linear[0] + 0.7152 * linear[1] + 0.0722 * linear[2];
    const double z = (0.0193 * linear[0] + 0.1192 * linear[1] + 0.9505 * linear[2]) / 1.08883;
    // The straight piece near zero replaces the cube root where its slope would grow without
    // bound.
    const auto f = [](double v) { return v > 0.008856 ? std::cbrt(v) : 7.787 * v + 16.0 / 116.0; };
    return {116.0 * f(y) - 16.0, 500.0 * (f(x) - f(y)), 200.0 * (f(y) - f(z))};
}

double lab_distance(const Lab& p, const Lab& q) {
    return std::sqrt((p.l - q.l) * (p.l - q.l) + (p.a - q.a) * (p.a - q.a) + (p.b - q.b) * (p.b - q.b));
}

std::string hex_of(double r, double g, double b) {
    // Clamping before rounding keeps each channel within 0 to 255 and so within two hex digits.
    const auto byte = [](double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); };
    return fmt::format("#{:02x}{:02x}{:02x}", byte(r), byte(g), byte(b));
}

// Hues every 5 degrees in a dark, a full and a light shade; none pale enough to fade into the
// background.
const std::vector<std::pair<std::string, Lab>>& generated_color_candidates() {
    // Built once, on the first call: 3 shades of 72 hues make 216 candidates with their Lab
    // values, so later calls only compare distances.
    static const std::vector<std::pair<std::string, Lab>> candidates = [] {
        std::vector<std::pair<std::string, Lab>> out;
        const std::pair<double, double> shades[] = {{0.85, 0.55}, {0.9, 0.85}, {0.55, 0.8}};  // saturation, value
        for (const auto& [saturation, value] : shades)
            for (int hue = 0; hue < 360; hue += 5) {
                // HSV to RGB: h runs from 0 to below 6, one unit per sixth of the colour wheel. At
                // hue 30, h is 0.5, so red gets c and green half of it; m then lifts all three
                // channels to the wanted value.
                const double h = hue / 60.0;
                const double c = value * saturation;
                const double x = c * (1.0 - std::fabs(std::fmod(h, 2.0) - 1.0));
                const double m = value - c;
                double r = 0, g = 0, b = 0;
                if (h < 1) r = c, g = x;
                else if (h < 2) r = x, g = c;
                else if (h < 3) g = c, b = x;
                else if (h < 4) g = x, b = c;
                else if (h < 5) r = x, b = c;
                else r = c, b = x;
                const std::string hex = hex_of(r + m, g + m, b + m);
                // Lab is computed from the rounded hex text, so distances hold for the colour that
                // is handed out. hex_of gives a form that parse_hex_color accepts, which makes the
                // dereference valid.
                out.emplace_back(hex, to_lab(*parse_hex_color(hex)));
            }
        return out;
    }();
    return candidates;
}

}  // namespace

double plot_color_distance(const std::string& a, const std::string& b) {
    const auto p = parse_hex_color(a);
    const auto q = parse_hex_color(b);
    // An unreadable colour gives 0, the same answer as two equal colours.
    if (!p || !q) return 0.0;
    return lab_distance(to_lab(*p), to_lab(*q));
}

std::string generated_plot_color(const std::vector<std::string>& taken) {
    // White counts as taken from the start, so a colour close to a white background loses.
    std::vector<Lab> used{to_lab({1.0, 1.0, 1.0})};
    // Taken colours that are not "#rrggbb" are skipped and have no influence on the choice.
    for (const std::string& color : taken)
        if (const auto rgb = parse_hex_color(color)) used.push_back(to_lab(*rgb));
    const std::string* best = nullptr;
    double best_distance = -1.0;
    for (const auto& [hex, lab] : generated_color_candidates()) {
        // Each candidate is rated by its closest taken colour and the highest rating wins: with
        // closest distances of 12, 30 and 25 the second is chosen.
        double nearest = std::numeric_limits<double>::infinity();
        for (const Lab& other : used) nearest = std::min(nearest, lab_distance(lab, other));
        // Strictly greater, so the earliest candidate wins a tie and the same taken list gives the
        // same colour again.
        if (nearest > best_distance) {
            best_distance = nearest;
            best = &hex;
        }
    }
    return best ? *best : std::string("#000000");
}

// --- plot series ---------------------------------------------------------------------------------

PlotSpecResult _build_plot_specs(const PlotSpecInput& input) {
    PlotSpecResult result;
    // Without a table the result stays empty; shared_x is unset then too.
    if (!input.rows) return result;
    const Table& rows = *input.rows;
    const std::size_t n = rows.num_rows();

    for (const std::string& name : input.y_columns) {
        if (!rows.has_column(name)) continue;
        const Column& column = rows.column(name);
        std::vector<double> values = coerce_numeric_like(column).to_doubles();
        if (input.linear) {
            // Raw rows are used only when they have this column and as many rows as the table,
            // since both are matched by index.
            std::optional<std::vector<double>> raw;
            if (input.raw_rows && input.raw_rows->has_column(name) && input.raw_rows->num_rows() == n)
                raw = coerce_numeric_like(input.raw_rows->column(name)).to_doubles();
            values = raw ? _build_interpolated_series(input.x_numbers, values, std::span<const double>(*raw))
                         : _build_interpolated_series(input.x_numbers, values);
        }

        std::vector<double> data_x;
        std::vector<double> display_x;
        std::vector<double> drawn;
        for (std::size_t r = 0; r < n && r < input.x_numbers.size(); ++r) {
            // Missing values and rows without a finite X are dropped from all three lists at once,
            // which keeps them parallel. An infinite value passes this test.
            if (std::isnan(values[r]) || !std::isfinite(input.x_numbers[r])) continue;
            data_x.push_back(input.x_numbers[r]);
            display_x.push_back(r < input.display_x.size() ? input.display_x[r] : input.x_numbers[r]);
            drawn.push_back(values[r]);
        }
        // A column with nothing to draw gets no series, so the result can hold fewer entries than
        // y_columns. columns and plot_specs grow together and share their index.
        if (drawn.empty()) continue;

        PlotSpec plot_spec;
        plot_spec.label = name;
        if (input.build_xy) {
            auto [x, y] = input.build_xy(data_x, display_x, drawn);
            plot_spec.x = std::make_shared<const std::vector<double>>(std::move(x));
            plot_spec.y = std::make_shared<const std::vector<double>>(std::move(y));
        } else {
            plot_spec.x = std::make_shared<const std::vector<double>>(std::move(display_x));
            plot_spec.y = std::make_shared<const std::vector<double>>(std::move(drawn));
        }

        // The colour reported by drawn_color wins over the stored one. A series with neither stays
        // without a colour until all series are known.
        if (input.drawn_color) plot_spec.color = input.drawn_color(name);
        if (!plot_spec.color && input.stored_colors) {
            const auto it = input.stored_colors->find(name);
            if (it != input.stored_colors->end()) plot_spec.color = it->second;
        }

        plot_spec.visible = true;
        if (input.previous_visibility) {
            const auto it = input.previous_visibility->find(name);
            if (it != input.previous_visibility->end()) plot_spec.visible = it->second;
        }

        // Set once, from the first series that is drawn, and with every row of the display X; it
        // therefore keeps the table's row numbers, unlike a series' own filtered X.
        if (!result.shared_x) result.shared_x.emplace(input.display_x.begin(), input.display_x.end());
        result.columns.push_back(name);
        result.plot_specs.push_back(std::move(plot_spec));
    }
    // Runs after the loop because a new series must avoid the remembered colours of later ones
    // too.
    assign_distinct_plot_colors(result.plot_specs);
    return result;
}

// Example: three series with no colour, "#1f77b4" and "#1f77b4" again. The second keeps its
// colour; the first finds its own cycle entry taken and gets "#ff7f0e"; the third, a repeat, gets
// "#2ca02c".
void assign_distinct_plot_colors(std::vector<PlotSpec>& plot_specs) {
    // The remembered colours (already in `color`) first, in drawing order, so that a new column
    // never pushes a remembered one off its colour; a repeat and every new column are given
    // colours afterwards.
    std::vector<std::string> taken;
    auto is_taken = [&](const std::string& color) {
        return std::find(taken.begin(), taken.end(), color) != taken.end();
    };
    std::vector<bool> remembered(plot_specs.size(), false);
    std::vector<bool> settled(plot_specs.size(), false);
    for (std::size_t i = 0; i < plot_specs.size(); ++i) {
        if (!plot_specs[i].color) continue;
        remembered[i] = true;
        // Colours are compared as text, so the same colour in other letter case counts as a
        // different one.
        if (is_taken(*plot_specs[i].color)) continue;
        taken.push_back(*plot_specs[i].color);
        settled[i] = true;
    }
    const auto& cycle = default_plot_color_cycle();
    for (std::size_t i = 0; i < plot_specs.size(); ++i) {
        if (settled[i]) continue;
        std::optional<std::string> color;
        const auto own = _default_plot_series_color(i);
        // Only a new series is offered the entry of its own position; a repeat goes straight to
        // the first free one.
        if (!remembered[i] && own && !is_taken(*own)) color = own;
        for (std::size_t k = 0; !color && k < cycle.size(); ++k)
            if (!is_taken(cycle[k])) color = cycle[k];
        // More series than the cycle holds: a colour far from all those taken.
        if (!color) color = generated_plot_color(taken);
        plot_specs[i].color = color;
        // Recorded at once, so that the next series in this loop avoids it as well.
        if (color) taken.push_back(*color);
    }
}

std::optional<std::pair<double, double>> _compute_full_plot_xlim(const std::vector<PlotSpec>& plot_specs) {
    double lo = std::numeric_limits<double>::infinity();
    double hi = -std::numeric_limits<double>::infinity();
    // Hidden series count too, so the full X range does not depend on what is currently shown.
    for (const PlotSpec& plot_spec : plot_specs)
        for (double x : plot_spec.xs())
            if (std::isfinite(x)) {
                lo = std::min(lo, x);
                hi = std::max(hi, x);
            }
    // Fails only when no finite X was seen. A single X gives lo equal to hi, a range without
    // width.
    if (!(lo <= hi)) return std::nullopt;
    return std::make_pair(lo, hi);
}

// --- layout ------------------------------------------------------------------------------------

PlotLayout _apply_plot_layout(bool separate, std::size_t extra_axes) {
    PlotLayout layout;
    // Margins are fractions of the figure width. Three extra axes take one step left and two
    // right, giving 0.155 and 0.79. The caps 0.34 and 0.58 leave the plot at least 0.24 of the
    // width.
    if (separate && extra_axes > 0) {
        const double n = static_cast<double>(extra_axes);
        const double left_steps = std::floor(n / 2.0);
        const double right_steps = std::floor((n + 1.0) / 2.0);
        layout.left = std::min(0.1 + 0.055 * left_steps, 0.34);
        layout.right = std::max(0.9 - 0.055 * right_steps, 0.58);
    }
    return layout;
}

AxisPlacement _multi_y_axis_side_and_offset(std::size_t index) {
    if (index == 0) return {AxisSide::Left, 0.0};
    // Odd axes go right and even ones left: axis 1 sits at offset 0 on the right, 2 one step out
    // on the left, 3 one step out on the right. The left side starts at one step because the main
    // axis holds its edge.
    if (index % 2 == 1)
        return {AxisSide::Right, static_cast<double>((index - 1) / 2) * MULTI_Y_AXIS_STEP_POINTS};
    return {AxisSide::Left, static_cast<double>(index / 2) * MULTI_Y_AXIS_STEP_POINTS};
}

MeasuredAxisLayout measured_multi_y_axis_layout(const std::vector<double>& widths, double max_margin) {
    MeasuredAxisLayout layout;
    if (widths.empty()) return layout;
    layout.axes.push_back({AxisSide::Left, 0.0});
    layout.left_margin = widths[0];
    // The axes placed outward on each side (index into layout.axes), and how many shared so far.
    std::vector<std::size_t> placed_left, placed_right;
    std::size_t shared_left = 0, shared_right = 0;
    for (std::size_t i = 1; i < widths.size(); ++i) {
        const AxisSide side = _multi_y_axis_side_and_offset(i).side;
        // One running sum serves twice: it is the offset of the next axis on this side and, at the
        // end, the margin of the side.
        double& used = side == AxisSide::Left ? layout.left_margin : layout.right_margin;
        const bool first_of_side = side == AxisSide::Right && placed_right.empty();
        // Widths 50, 40, 40, 40 with a maximum of 130 place three axes; the fourth would need 170
        // and shares the place of axis 1. The first axis on the right gets a place even beyond the
        // maximum.
        if (layout.left_margin + layout.right_margin + widths[i] <= max_margin || widths[i] <= 0.0 || first_of_side) {
            layout.axes.push_back({side, used});
            used += widths[i];
            (side == AxisSide::Left ? placed_left : placed_right).push_back(i);
            continue;
        }
        // No room left: over an earlier axis of its side, the main axis only when there is no other.
        std::vector<std::size_t> places = side == AxisSide::Left ? placed_left : placed_right;
        std::size_t& turn = side == AxisSide::Left ? shared_left : shared_right;
        // Can only happen on the left, as the first right axis is always placed.
        if (places.empty()) places = {0};
        // A copy, not a reference: push_back on the same vector may move its elements. The turn
        // counter spreads sharing axes evenly over the places of their side.
        const AxisPlacement place = layout.axes[places[turn % places.size()]];
        layout.axes.push_back(place);
        ++turn;
    }
    return layout;
}

// --- Y rescale ---------------------------------------------------------------------------------

YExtent::YExtent(double view_left, double view_right)
    : lo_(std::min(view_left, view_right)),
      hi_(std::max(view_left, view_right)),
      in_min_(std::numeric_limits<double>::infinity()),
      in_max_(-std::numeric_limits<double>::infinity()),
      all_min_(std::numeric_limits<double>::infinity()),
      all_max_(-std::numeric_limits<double>::infinity()) {}

void YExtent::add(std::span<const double> x, std::span<const double> y) {
    const std::size_t n = std::min(x.size(), y.size());
    for (std::size_t i = 0; i < n; ++i) add_point(x[i], y[i]);
}

std::optional<std::pair<double, double>> YExtent::range() const {
    // The range kept for the view comes first; when it has no points, the range over all points
    // stands in.
    if (any_in_) return std::make_pair(in_min_, in_max_);
    if (any_) return std::make_pair(all_min_, all_max_);
    return std::nullopt;
}

std::pair<double, double> _padded_y_limits(double min, double max) {
    const double span = max - min;
    // A range of 0 to 10 becomes -0.6 to 10.6. A flat line gets 5 % of its value but at least 1:
    // 100 gives 95 to 105, and 0 gives -1 to 1.
    const double pad = span < 1e-12 ? std::max(0.05 * std::fabs(max), 1.0) : 0.06 * span;
    return {min - pad, max + pad};
}

std::pair<double, double> auto_view_limits(double min, double max, double flat_pad) {
    const double span = max - min;
    // Written as a negated test so that a NaN span also takes the flat padding.
    if (!(span > 0.0)) return {min - flat_pad, max + flat_pad};
    return {min - 0.05 * span, max + 0.05 * span};
}

// --- legend ------------------------------------------------------------------------------------

PixelPoint legend_origin(LegendLocation location, double area_width, double area_height, double legend_width,
                         double legend_height, double pad) {
    const double left = pad;
    // Pixels from the top-left corner, y downwards. An area 200 wide with a legend of 60 and a pad
    // of 5 gives 135 here and 70 for the centre.
    const double right = area_width - pad - legend_width;
    const double center_x = (area_width - legend_width) / 2.0;
    const double top = pad;
    const double bottom = area_height - pad - legend_height;
    const double center_y = (area_height - legend_height) / 2.0;
    switch (location) {
        case LegendLocation::UpperRight: return {right, top};
        case LegendLocation::UpperLeft: return {left, top};
        case LegendLocation::LowerLeft: return {left, bottom};
        case LegendLocation::LowerRight: return {right, bottom};
        case LegendLocation::Right: return {right, center_y};
        case LegendLocation::CenterLeft: return {left, center_y};
        case LegendLocation::CenterRight: return {right, center_y};
        case LegendLocation::LowerCenter: return {center_x, bottom};
        case LegendLocation::UpperCenter: return {center_x, top};
        case LegendLocation::Center: return {center_x, center_y};
    }
    // Reached only for a value outside the enumerators; it keeps a defined result on that path.
    return {right, top};
}

LegendLocation best_legend_location(std::span<const PixelPoint> points, double area_width, double area_height,
                                    double legend_width, double legend_height, double pad) {
    // The order is the preference: on equal counts the earlier place stays. CenterRight has the
    // same origin as Right and comes after it, so it is never the one chosen.
    static constexpr LegendLocation order[] = {
        LegendLocation::UpperRight,  LegendLocation::UpperLeft,   LegendLocation::LowerLeft,
        LegendLocation::LowerRight,  LegendLocation::Right,       LegendLocation::CenterLeft,
        LegendLocation::CenterRight, LegendLocation::LowerCenter, LegendLocation::UpperCenter,
        LegendLocation::Center};
    LegendLocation best = order[0];
    std::size_t best_count = std::numeric_limits<std::size_t>::max();
    for (LegendLocation location : order) {
        const PixelPoint origin = legend_origin(location, area_width, area_height, legend_width, legend_height, pad);
        // Counts the curve points the legend would cover, those on its border included.
        std::size_t count = 0;
        for (const PixelPoint& p : points)
            if (p.x >= origin.x && p.x <= origin.x + legend_width && p.y >= origin.y && p.y <= origin.y + legend_height)
                ++count;
        if (count < best_count) {
            best_count = count;
            best = location;
            // No later place can cover fewer than zero points, so the remaining passes over all
            // points are saved.
            if (count == 0) break;
        }
    }
    return best;
}

}  // namespace zorvik
