/*
 * Prepares table contents for display, from the choice of rows and columns to cell texts, widths
 * and sort order. _build_sample_indices picks row positions and the column functions pick names;
 * both feed build_normal_table or build_transposed_table, which copy the values into typed cells
 * column by column. Formatting happens later, when _format_cell turns a cell into text, while time
 * headings are formatted as the transposed table is built. Sorting works on texts, not on cells,
 * and returns an order without moving anything. The functions share no state, and positions must
 * be valid rows of the columns they are used with.
 */
#include "core/view/table_view.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/datetime.hpp"
#include "core/pynum.hpp"
#include "core/text.hpp"
#include "core/view/dataset_view.hpp"
#include "core/view/time_axis.hpp"

namespace zorvik {

namespace {

bool contains(const std::vector<std::string>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

std::vector<std::size_t> first_positions(std::size_t count) {
    std::vector<std::size_t> out(count);
    for (std::size_t i = 0; i < count; ++i) out[i] = i;
    return out;
}

// Rows in order whose elapsed seconds reach the threshold, which grows one step per taken row.
std::vector<std::size_t> threshold_walk(const std::vector<std::optional<double>>& elapsed, std::size_t points,
                                        double step) {
    std::vector<std::size_t> taken;
    // The threshold moves by one step per taken row and does not jump to the row's own time. With
    // step 1 and times 0, 0.4, 1, 5, 5.1 the rows at 0, 1, 5 and 5.1 are taken: after a gap, rows
    // follow closely until the threshold has caught up.
    double threshold = 0.0;
    for (std::size_t i = 0; i < elapsed.size() && taken.size() < points; ++i) {
        if (!elapsed[i]) continue;
        // The small tolerance keeps a time that rounding left just under a whole step from being
        // passed over.
        if (*elapsed[i] + 1e-09 >= threshold) {
            taken.push_back(i);
            threshold += step;
        }
    }
    if (taken.empty()) taken.push_back(0);
    return taken;
}

// Gives a finite number or none, so the callers need no NaN check. Text is parsed with the nan and
// inf spellings switched off, and date-times are refused rather than read as their raw integer.
std::optional<double> number_of(const Column& column, std::size_t row) {
    if (column.is_missing(row)) return std::nullopt;
    if (column.is_text()) {
        NumberSyntax syntax;
        syntax.nan_inf = false;
        auto v = parse_number(*column.text_at(row), syntax);
        return v && std::isfinite(*v) ? v : std::nullopt;
    }
    if (column.is_datetime()) return std::nullopt;
    const double v = column.number_at(row);
    return std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
}

// Counts every byte except UTF-8 continuation bytes (10xxxxxx), so "gráfico" gives 7 although it
// takes 8 bytes. This keeps accented texts from widening a column too much.
std::size_t code_points(std::string_view text) {
    std::size_t n = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

std::string datetime_seconds_text(DateTimeMicros micros) {
    const auto t = split_micros(micros);
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", t.date.year, t.date.month, t.date.day, t.hour, t.minute,
                       t.second);
}

}  // namespace

// Returns the row positions together with the mode that was really applied: "datetime" for a walk
// by elapsed seconds, "index" when the timeline had no usable value, "empty" without rows, else
// the given mode.
SampleIndices _build_sample_indices(const Column& timeline, std::size_t row_count, std::int64_t point_count,
                                    std::int64_t step_seconds, std::string_view mode, std::string_view x_label) {
    if (row_count == 0) return {{}, "empty"};
    // Zero or negative requests become 1. For the step this also matters to the last loop, which
    // would not advance with a step of 0.
    const auto points = static_cast<std::size_t>(std::max<std::int64_t>(point_count, 1));
    const std::int64_t step = std::max<std::int64_t>(step_seconds, 1);
    // The timeline may be shorter than the table; rows past its end are never read.
    const std::size_t rows = std::min(row_count, timeline.size());

    if (mode == "datetime") {
        std::vector<std::optional<double>> elapsed(rows);
        std::optional<DateTimeMicros> first;
        for (std::size_t i = 0; i < rows; ++i) {
            if (!timeline.is_datetime() || timeline.is_missing(i)) continue;
            const DateTimeMicros t = *timeline.int_at(i);
            if (!first) first = t;
            // The subtraction is done on whole microseconds before the conversion to double, so
            // large absolute dates cost no precision. A row earlier than the first one gets a
            // negative value and is passed over by the walk.
            elapsed[i] = static_cast<double>(t - *first) / 1e6;
        }
        // Fallback without any usable time: the leading rows one after another, with the step
        // ignored.
        if (!first) return {first_positions(std::min(points, row_count)), "index"};
        return {threshold_walk(elapsed, points, static_cast<double>(step)), "datetime"};
    }
    if (mode == "numeric" && _is_numeric_time_axis_name(x_label)) {
        std::vector<std::optional<double>> values(rows);
        std::optional<double> first;
        for (std::size_t i = 0; i < rows; ++i) {
            values[i] = number_of(timeline, i);
            if (values[i] && !first) first = values[i];
        }
        if (!first) return {first_positions(std::min(points, row_count)), "index"};
        const std::string label = to_lower(trim(x_label));
        // Brings the axis to seconds, the unit of the step. With a label ending in "_ms", a first
        // value of 500 and a later 2500 give (2500 - 500) * 0.001 = 2 seconds.
        const double factor = label.ends_with("_ms") ? 0.001 : 1.0;
        for (auto& v : values)
            if (v) v = (*v - *first) * factor;
        // Reported as "datetime" although the axis is numeric, because the rows were chosen by
        // elapsed seconds in the same way.
        return {threshold_walk(values, points, static_cast<double>(step)), "datetime"};
    }
    // Here the step counts rows, not seconds: 20 rows, step 5 and 3 points give positions 0, 5 and
    // 10.
    std::vector<std::size_t> positions;
    for (std::size_t i = 0; i < row_count && positions.size() < points; i += static_cast<std::size_t>(step))
        positions.push_back(i);
    return {positions, std::string(mode)};
}

// The fixed texts are accepted beside the current one, so a choice made before a language switch
// is still understood.
bool normal_scope_is_plot(std::string_view text, std::string_view current_plot_text) {
    return text == current_plot_text || text == "nur Diagrammwerte" || text == "chart values only" ||
           text == "solo valores del gráfico";
}

// The plot text is tested first and anything unrecognised means all columns, so an unknown text
// hides nothing.
TransposeScope transpose_scope_from_text(std::string_view text, std::string_view current_plot_text,
                                         std::string_view current_numeric_text) {
    if (normal_scope_is_plot(text, current_plot_text)) return TransposeScope::PlotColumns;
    if (text == current_numeric_text || text == "alle numerischen Spalten" || text == "all numeric columns" ||
        text == "todas las columnas numéricas")
        return TransposeScope::AllNumeric;
    return TransposeScope::AllColumns;
}

std::vector<std::string> _get_normal_view_columns(const Table& source, bool plot_scope,
                                                  const std::vector<std::string>& selected_y,
                                                  std::string_view x_label) {
    // A plot scope without selected curves falls back to the full column list instead of an empty
    // table.
    std::vector<std::string> base = plot_scope && !selected_y.empty() ? selected_y : source.column_names();
    std::vector<std::string> front;
    // The X column is put in front only when the base lacks it, so no heading appears twice. With
    // base "U" and X "Time_s" in a table that has Time_rel, the result is Time_s, Time_rel, U.
    if (source.has_column(x_label) && !contains(base, x_label)) {
        front.emplace_back(x_label);
        const bool time_x = x_label == "Time_s" || x_label == "Time_ms" || x_label == "Time_from_start_s" ||
                            x_label == "Time_from_start_ms";
        if (time_x && source.has_column("Time_rel") && !contains(base, "Time_rel")) front.emplace_back("Time_rel");
    } else if (x_label == AUTO_DATETIME_TOKEN) {
        for (std::string_view name : {"Date", "Time", "Time_rel", "Time_from_start_s", "Time_from_start_ms", "SampleIndex"})
            if (source.has_column(name) && !contains(base, name) && !contains(front, name)) front.emplace_back(name);
    }
    front.insert(front.end(), base.begin(), base.end());
    return front;
}

std::vector<std::string> _get_transposed_base_columns(const Table& dataset, TransposeScope scope,
                                                      const std::vector<std::string>& selected_y) {
    // Plot scope without a selection does not return here; it passes the next test too and ends
    // with the numeric columns, unlike the normal view, which then shows everything.
    if (scope == TransposeScope::PlotColumns && !selected_y.empty()) return selected_y;
    if (scope == TransposeScope::AllColumns) return dataset.column_names();
    std::vector<std::string> numeric;
    for (std::size_t i = 0; i < dataset.num_columns(); ++i)
        if (dataset.column(i).is_number()) numeric.push_back(dataset.name(i));
    return numeric;
}

Cell cell_of(const Column& column, std::size_t row) {
    // Floats are returned before the missing test, so a NaN stays a double cell. _format_cell and
    // _format_time_header therefore check for NaN as well as for the empty state.
    if (column.is_float()) return column.f64()[row];
    if (column.is_missing(row)) return std::monostate{};
    switch (column.kind()) {
        case ColumnKind::Int64: return *column.int_at(row);
        case ColumnKind::Bool: return *column.int_at(row) != 0;
        case ColumnKind::DateTime: return DateTimeCell{*column.int_at(row)};
        case ColumnKind::Text: return std::string(*column.text_at(row));
        // Already handled above; the case is listed so that the switch names each kind.
        case ColumnKind::Float64: break;
    }
    return std::monostate{};
}

ShownTable build_normal_table(const Table& view, const std::vector<std::int64_t>& row_numbers,
                              const std::vector<std::string>& columns, const std::vector<std::size_t>& positions) {
    ShownTable out;
    out.headings.push_back("#");
    std::vector<Cell> numbers;
    numbers.reserve(positions.size());
    // The "#" column shows the given row number, so a filtered view can keep its source numbering.
    // Without an entry the position counted from 1 is used: position 4 shows 5.
    for (std::size_t p : positions)
        numbers.emplace_back(p < row_numbers.size() ? Cell(row_numbers[p]) : Cell(static_cast<std::int64_t>(p + 1)));
    out.columns.push_back(std::move(numbers));
    for (const auto& name : columns) {
        const Column& column = view.column(name);
        std::vector<Cell> cells;
        cells.reserve(positions.size());
        for (std::size_t p : positions) cells.push_back(cell_of(column, p));
        out.headings.push_back(name);
        out.columns.push_back(std::move(cells));
    }
    return out;
}

ShownTable build_transposed_table(const Table& view, const Column& timeline, const std::vector<std::string>& metrics,
                                  const std::vector<std::size_t>& positions, std::string_view metric_heading) {
    ShownTable out;
    out.headings.emplace_back(metric_heading);
    std::vector<Cell> names;
    for (const auto& m : metrics) names.emplace_back("\u25B6 " + m);
    out.columns.push_back(std::move(names));
    // p selects the row in the data, while k is the place among the sampled columns and only
    // serves to number headings without a time.
    for (std::size_t k = 0; k < positions.size(); ++k) {
        const std::size_t p = positions[k];
        // An empty timeline gives the row position itself, counted from 0, as the heading.
        const Cell time = timeline.empty() ? Cell(static_cast<std::int64_t>(p)) : cell_of(timeline, p);
        out.headings.push_back(_format_time_header(time, k));
        std::vector<Cell> cells;
        cells.reserve(metrics.size());
        for (const auto& m : metrics) cells.push_back(cell_of(view.column(m), p));
        out.columns.push_back(std::move(cells));
    }
    return out;
}

std::string _format_cell(const Cell& value) {
    struct Visitor {
        std::string operator()(std::monostate) const { return {}; }
        std::string operator()(double x) const { return std::isnan(x) ? std::string() : format_g(x, 6); }
        std::string operator()(std::int64_t x) const { return fmt::format("{}", x); }
        std::string operator()(bool x) const { return x ? "True" : "False"; }
        std::string operator()(const DateTimeCell& x) const { return datetime_seconds_text(x.micros); }
        std::string operator()(const std::string& x) const { return x; }
    };
    return std::visit(Visitor{}, value);
}

std::string _format_time_header(const Cell& value, std::size_t position) {
    // Both forms of a missing value occur, since cell_of keeps NaN as a double. The replacement
    // counts from 1, so the first sampled column becomes "t1".
    const bool missing = std::holds_alternative<std::monostate>(value) ||
                         (std::holds_alternative<double>(value) && std::isnan(std::get<double>(value)));
    if (missing) return fmt::format("t{}", position + 1);
    if (const auto* dt = std::get_if<DateTimeCell>(&value)) {
        const auto t = split_micros(dt->micros);
        return fmt::format("{:02}.{:02} {:02}:{:02}:{:02}", t.date.day, t.date.month, t.hour, t.minute, t.second);
    }
    // Uses py_repr instead of the shortened form of ordinary cells, so that close time values are
    // less likely to end up with the same heading.
    if (const auto* x = std::get_if<double>(&value)) return py_repr(*x);
    return _format_cell(value);
}

std::vector<int> _estimate_column_widths(const ShownTable& table, int first_col_width, int max_width) {
    std::vector<int> widths;
    widths.reserve(table.num_columns());
    // Only the first 100 rows are measured, which bounds the cost on long tables; a longer text
    // further down does not widen its column.
    const std::size_t rows = std::min<std::size_t>(table.num_rows(), 100);
    for (std::size_t c = 0; c < table.num_columns(); ++c) {
        if (c == 0) {
            widths.push_back(first_col_width);
            continue;
        }
        std::size_t length = code_points(table.headings[c]);
        for (std::size_t r = 0; r < rows && r < table.columns[c].size(); ++r)
            length = std::max(length, code_points(_format_cell(table.columns[c][r])));
        // Eight units per character plus 18: 12 characters give 114, while 5 give 58 and are
        // raised to 90 below. The cap on the length keeps the product within int.
        const auto estimate = static_cast<int>(std::min<std::size_t>(length, 100000)) * 8 + 18;
        // The upper limit is applied last, so a max_width under 90 wins over the minimum.
        widths.push_back(std::min(std::max(estimate, 90), max_width));
    }
    return widths;
}

SortKey _sort_key(std::optional<std::string_view> text) {
    if (!text || trim_view(*text).empty()) return {};
    std::string dotted(*text);
    // A decimal comma counts as a point, so "3,5" sorts as 3.5. Only this copy is changed; a text
    // that is no number keeps its commas in the key.
    std::replace(dotted.begin(), dotted.end(), ',', '.');
    NumberSyntax syntax;
    syntax.nan_inf = false;
    syntax.underscores = true;
    // Finite numbers form group 0 and sort before the texts of group 1, so "10" comes after "2"
    // and not before it.
    if (auto v = parse_number(dotted, syntax); v && std::isfinite(*v)) return {0, *v, {}};
    return {1, 0.0, to_lower(*text)};
}

namespace {

bool key_less(const SortKey& a, const SortKey& b) {
    if (a.group != b.group) return a.group < b.group;
    if (a.group == 0) return a.number < b.number;
    if (a.group == 1) return a.text < b.text;
    // Keys of any other group, such as the default key of a blank text, compare as equal and keep
    // their original order.
    return false;
}

}  // namespace

std::vector<std::size_t> sort_order(const std::vector<std::optional<std::string>>& texts, bool reverse) {
    std::vector<SortKey> keys;
    keys.reserve(texts.size());
    for (const auto& t : texts) keys.push_back(_sort_key(t ? std::optional<std::string_view>(*t) : std::nullopt));
    std::vector<std::size_t> order = first_positions(texts.size());
    // Descending order swaps the arguments instead of reversing the result, so equal keys keep
    // their row order in both directions. Groups are turned round too: "b", "2", "10" give 1, 2, 0
    // ascending and 0, 2, 1 descending.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return reverse ? key_less(keys[b], keys[a]) : key_less(keys[a], keys[b]);
    });
    return order;
}

std::string sort_heading(std::string_view name, bool sorted, bool reverse) {
    std::string out(name);
    // The arrow is added to a copy of the name, so the plain name must be passed in each time or
    // arrows would pile up.
    if (sorted) out += reverse ? " \u25BC" : " \u25B2";
    return out;
}

}  // namespace zorvik
