#pragma once
// The table tab without widgets: which rows are sampled, which columns are shown, how cells and
// time headings read, column widths, and the stable sort by a shown column.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/constants.hpp"
#include "core/table.hpp"

namespace zorvik {

// DEFAULT_TRANSPOSE_POINTS, DEFAULT_TRANSPOSE_STEP_SECONDS and TRANSPOSE_SECONDS_OPTIONS: core/constants.hpp.
inline constexpr std::array<int, 7> TRANSPOSE_POINT_OPTIONS{25, 50, 100, 200, 300, 500, 1000};

// --- sampling ----------------------------------------------------------------------------------

struct SampleIndices {
    std::vector<std::size_t> positions;
    std::string mode;  // "empty", "index", "datetime" (time steps) or the view's mode (row steps)
};

// Rows of the view to show: by a threshold that grows one step per taken row over the elapsed
// seconds of a date-time or numeric time axis, else every step-th row.
SampleIndices _build_sample_indices(const Column& timeline, std::size_t row_count, std::int64_t point_count,
                                    std::int64_t step_seconds, std::string_view mode, std::string_view x_label);

// --- columns -----------------------------------------------------------------------------------

enum class TransposeScope { PlotColumns, AllNumeric, AllColumns };

// The choices as shown; recognised in the current language (its texts given) and in all three.
bool normal_scope_is_plot(std::string_view text, std::string_view current_plot_text);
TransposeScope transpose_scope_from_text(std::string_view text, std::string_view current_plot_text,
                                         std::string_view current_numeric_text);

// Columns of the normal table: the X column (and its companions) in front of the base columns.
std::vector<std::string> _get_normal_view_columns(const Table& source, bool plot_scope,
                                                  const std::vector<std::string>& selected_y,
                                                  std::string_view x_label);
// Metric columns of the transposed table, from the whole dataset.
std::vector<std::string> _get_transposed_base_columns(const Table& dataset, TransposeScope scope,
                                                      const std::vector<std::string>& selected_y);

// --- the shown table ---------------------------------------------------------------------------

struct DateTimeCell {
    DateTimeMicros micros = 0;
    bool operator==(const DateTimeCell&) const = default;
};
// One value of the shown table; monostate is missing. Transposed columns mix kinds.
using Cell = std::variant<std::monostate, double, std::int64_t, bool, DateTimeCell, std::string>;

Cell cell_of(const Column& column, std::size_t row);

// Headings by position (transposed headings can repeat); every column as long as the others.
struct ShownTable {
    std::vector<std::string> headings;
    std::vector<std::vector<Cell>> columns;
    std::size_t num_rows() const { return columns.empty() ? 0 : columns.front().size(); }
    std::size_t num_columns() const { return columns.size(); }
    bool empty() const { return columns.empty() || num_rows() == 0; }
};

// "#" with the 1-based dataset rows, then the chosen columns of the sampled rows.
ShownTable build_normal_table(const Table& view, const std::vector<std::int64_t>& row_numbers,
                              const std::vector<std::string>& columns, const std::vector<std::size_t>& positions);
// One row per metric ("▶ " + name under the metric heading), one column per sampled point headed
// by _format_time_header of its timeline value (the row position without a timeline).
ShownTable build_transposed_table(const Table& view, const Column& timeline, const std::vector<std::string>& metrics,
                                  const std::vector<std::size_t>& positions, std::string_view metric_heading);

// Missing: ""; floats with 6 significant digits; others their plain text.
std::string _format_cell(const Cell& value);
// Missing: "t<position + 1>"; date-times "DD.MM HH:MM:SS"; floats shortest with a decimal.
std::string _format_time_header(const Cell& value, std::size_t position);

// Pixel widths by column position from the first 100 rows.
std::vector<int> _estimate_column_widths(const ShownTable& table, int first_col_width = 100, int max_width = 220);

// Numbers (a "," read as ".") in group 0, other texts in group 1 by their lower-case form, blank
// in group 2.
struct SortKey {
    int group = 2;
    double number = 0.0;
    std::string text;
};
SortKey _sort_key(std::optional<std::string_view> text);
// Row order for a sort by these cell texts; equal keys keep their order in both directions.
std::vector<std::size_t> sort_order(const std::vector<std::optional<std::string>>& texts, bool reverse);

// Heading with the sort arrow: " ▲" ascending, " ▼" descending.
std::string sort_heading(std::string_view name, bool sorted, bool reverse);

}  // namespace zorvik
