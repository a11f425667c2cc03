#pragma once
// The dataset view state without widgets: the X-axis candidates of a table, the preferred X, the
// Y-list filter and the active view (the rows and X values that the chart, the table and the data
// overview show).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/table.hpp"

namespace zorvik {

// Language-independent values of the two X entries that are no column.
inline constexpr std::string_view AUTO_DATETIME_TOKEN = "__AUTO_DATETIME__";
inline constexpr std::string_view INDEX_TOKEN = "__INDEX__";

// What the program counts as numeric: floats, whole numbers and true/false.
bool is_numeric_column(const Column& column);

// Present values divided by the rows; 0 for an empty column.
double readable_share(const Column& column);

// The localised texts of the candidates that are no column.
struct TimelineLabels {
    std::string auto_datetime;     // auto_datetime_label
    std::string index_row_number;  // index_row_number_label
    std::string index_source;      // index_source_label
};
TimelineLabels timeline_labels(std::string_view lang);

// The canonical value turned into the label shown in that language: the two tokens become their
// labels, anything else stays.
std::string x_label_from_canonical(std::string_view canonical, const TimelineLabels& labels);

struct TimelineCandidate {
    std::string label;      // shown in the X list
    std::string canonical;  // AUTO_DATETIME_TOKEN, INDEX_TOKEN or the column name
    Column series;          // the dataset's length
    std::string source;     // the column(s) it comes from
    bool is_column = true;  // false for the joined date and time and for the row number
};

struct TimelineCandidates {
    std::vector<TimelineCandidate> items;

    bool empty() const { return items.empty(); }
    std::size_t size() const { return items.size(); }
    std::optional<std::size_t> index_of(std::string_view label) const;
    const TimelineCandidate* find(std::string_view label) const;
    std::vector<std::string> labels() const;
};

// The candidates in five passes (first pass to add a label wins): the joined date and time
// column, date-time and readable text columns, numeric time columns, every other column, the
// row number. `today` (days since 1970-01-01) is the day a time of day alone falls on.
TimelineCandidates prepare_timeline_candidates(const Table& df, const TimelineLabels& labels, std::int64_t today);

// The entry the X list starts on: the preferred canonical X when it is an entry, else the first
// of the usual time columns, else the first entry; none without entries.
std::optional<std::size_t> preferred_x_index(const TimelineCandidates& candidates,
                                             std::optional<std::string_view> preferred_canonical,
                                             const TimelineLabels& labels);

// The Y-list columns in table order: without `x_column`, without non-numeric ones when
// `numeric_only` (unless that leaves nothing), and only those whose lower-case name contains the
// trimmed, lower-case search text.
std::vector<std::string> filter_y_columns(const Table& df, std::string_view search, bool numeric_only,
                                          std::optional<std::string_view> x_column);

// Y-list entries carry Y_LIST_PAD_PREFIX before the name.
std::string format_y_list_entry(std::string_view name);
std::string parse_y_list_entry(std::string_view entry);

// The selected names joined by ", ", or the empty text for none.
std::string join_names(const std::vector<std::string>& names, std::size_t limit = SIZE_MAX);

struct ActiveView {
    Table df;                              // the rows of the view
    Column timeline;                       // their X values: floats, date-times or row positions
    std::vector<std::int64_t> row_numbers; // 1-based rows in the dataset
    std::string mode;                      // "datetime", "numeric", "index"; "leer" without a dataset
    std::string x_label;
    std::string range_text;                // FULL_RANGE_TOKEN or the chart's range text
};

// The rows inside the chart's visible X range (one flag per row; none: every row) and its text.
struct ZoomMask {
    std::optional<std::vector<std::uint8_t>> rows;
    std::string range_text;
};
// Asked with the view's X values, mode and label. May throw ActiveRangeError.
using ZoomMaskFn = std::function<ZoomMask(const Column& timeline, std::string_view mode, std::string_view x_label)>;

// The chart's visible range cannot give a row mask.
class ActiveRangeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The view over the chosen candidate (none: the X list shows nothing). Without `zoom` every row
// is in the view. A full view shares the dataset's columns.
ActiveView get_active_view(const Table* df, const TimelineCandidate* chosen, const TimelineLabels& labels,
                           std::int64_t today, const ZoomMaskFn* zoom = nullptr);

}  // namespace zorvik
