/*
 * Turns a loaded table into the X entries, the Y names and the cut-out rows that the display works
 * on. The candidate passes offer the usable X series under unique labels, one of them is picked as
 * the start, and the active view turns the chosen series into floats, date-times or row positions
 * before one row mask cuts table, X values and row numbers alike. Entries are looked up by their
 * localised label, so the same labels must serve for building the candidates and for searching
 * them. Nothing is kept between calls; even the current day is passed in.
 */
#include "core/view/dataset_view.hpp"

#include <array>
#include <cmath>
#include <numeric>

#include <fmt/format.h>

#include "core/constants.hpp"
#include "core/datetime.hpp"
#include "core/i18n.hpp"
#include "core/pynum.hpp"
#include "core/text.hpp"
#include "core/time_utils.hpp"
#include "core/view/date_text.hpp"
#include "core/view/time_axis.hpp"

namespace zorvik {

namespace {

constexpr std::int64_t MICROS_PER_DAY = 86'400'000'000;

std::string lower_trimmed(std::string_view text) { return to_lower(trim_view(text)); }

// Compares whole names and case-sensitively; the lists used with it are in lower case, so callers
// pass a lowered, trimmed name.
bool one_of(std::string_view name, auto const& names) {
    for (std::string_view candidate : names)
        if (name == candidate) return true;
    return false;
}

bool contains_any(std::string_view name, auto const& parts) {
    for (std::string_view part : parts)
        if (name.find(part) != std::string_view::npos) return true;
    return false;
}

constexpr std::array<std::string_view, 2> DATE_NAMES = {"date", "datum"};
constexpr std::array<std::string_view, 3> TIME_NAMES = {"time", "zeit", "uhrzeit"};
constexpr std::array<std::string_view, 14> TIME_COLUMN_NAMES = {
    "sec",       "time",       "tempo",       "time_s",           "zeit_s",           "seconds",
    "time_ms",   "zeit_ms",    "elapsed_s",   "timestamp",        "elapsed_ms",       "sampleindex",
    "time_from_start_s", "time_from_start_ms"};
// Matched anywhere in the name, so "Update" counts too because it contains "date". That is
// tolerable because a match only allows the attempt to read dates; 80 % of the rows must still
// read.
constexpr std::array<std::string_view, 6> DATE_LIKE_PARTS = {"uhr", "date", "time", "zeit", "datum", "stamp"};
// Compared with the labels exactly as written, and the order is the priority: "Time_s" wins over
// "Time", and "TIME" matches nothing.
constexpr std::array<std::string_view, 14> PREFERRED_X = {
    "Time_from_start_s", "Time_s", "sec", "Sec", "SEC", "seconds", "Seconds", "Time_from_start_ms",
    "Time_ms", "Time_rel", "Zeit", "zeit", "time", "Time"};

// "Zeitstempel" passes through the "zeit" part and "Time_rel" through the prefix, while "Runtime"
// fails all three tests.
bool time_like_column_name(std::string_view name) {
    const std::string lower = lower_trimmed(name);
    return one_of(lower, TIME_COLUMN_NAMES) || lower.starts_with("time_") || lower.find("zeit") != std::string::npos;
}

// Counts from 0, unlike the row_numbers of a view, which count from 1.
Column row_positions(std::size_t n) {
    std::vector<std::int64_t> positions(n);
    std::iota(positions.begin(), positions.end(), std::int64_t{0});
    return Column::ints(std::move(positions));
}

Column as_floats(const Column& numbers) { return numbers.is_float() ? numbers : Column::floats(numbers.to_doubles()); }

// A date-time column's dates alone when every value is at midnight, as a table library writes
// them out as text.
bool dates_only(const Column& column) {
    // Missing cells are passed over, so a column without any present value counts as dates only.
    // One value off midnight makes the whole column keep its times.
    const IntCells micros = column.int_cells();
    for (std::size_t r = 0; r < micros.size(); ++r)
        if (column.is_present(r) && micros[r] % MICROS_PER_DAY != 0) return false;
    return true;
}

// One cell as the text a table library gives for it; none for a missing value.
std::optional<std::string> cell_text(const Column& column, std::size_t row, bool date_only) {
    // Has to come first: the cases below dereference the cell without testing it again.
    if (column.is_missing(row)) return std::nullopt;
    switch (column.kind()) {
        case ColumnKind::Text: return std::string(*column.text_at(row));
        case ColumnKind::Float64: return py_repr(column.number_at(row));
        case ColumnKind::Int64: return fmt::format("{}", *column.int_at(row));
        case ColumnKind::Bool: return *column.int_at(row) ? "True" : "False";
        case ColumnKind::DateTime: {
            const std::string text = format_datetime(*column.int_at(row));
            // Cuts at the first blank, which leaves the date; without a blank, find gives npos and
            // the whole text stays.
            return date_only ? text.substr(0, text.find(' ')) : text;
        }
    }
    return std::nullopt;
}

// The texts trimmed; the same column when nothing needs trimming.
Column trimmed_texts(const Column& column) {
    if (!column.is_text()) {
        std::vector<std::optional<std::string>> texts(column.size());
        // Decided once for the whole column, so that all its cells get the same form, with or
        // without the time.
        const bool date_only = column.is_datetime() && dates_only(column);
        for (std::size_t r = 0; r < column.size(); ++r) texts[r] = cell_text(column, r, date_only);
        return Column::optional_texts(texts);
    }
    const TextCells values = column.text_cells();
    // A first scan that builds nothing. Trimming can only shorten a text, so comparing the lengths
    // is enough to find a change.
    bool changed = false;
    for (const std::string_view v : values) {
        if (!v.empty() && (trim_view(v).size() != v.size())) {
            changed = true;
            break;
        }
    }
    if (!changed) return column;
    TextColumnBuilder out(values.size());
    for (std::size_t r = 0; r < values.size(); ++r) {
        // A missing cell stays missing, whereas a text made of blanks becomes a present, empty
        // text.
        if (column.is_missing(r)) out.push_missing();
        else out.push(trim_view(values[r]));
    }
    return out.finish();
}

// Keeps the labels in the list unique: a label that is already there makes a later add do nothing,
// so the order of the calls decides which series a name gets. It holds only a reference, so the
// list must outlive it.
class CandidateBuilder {
public:
    explicit CandidateBuilder(TimelineCandidates& out) : out_(out) {}

    bool has(std::string_view label) const { return out_.index_of(label).has_value(); }
    void add(std::string label, std::string canonical, Column series, std::string source, bool is_column) {
        if (has(label)) return;
        out_.items.push_back(
            {std::move(label), std::move(canonical), std::move(series), std::move(source), is_column});
    }
    void add_column(const std::string& name, Column series) { add(name, name, std::move(series), name, true); }

private:
    TimelineCandidates& out_;
};

// Adds one date-time entry made of a date column and a time column, or nothing when either is
// absent. Each row's two cells are joined with a blank and read as one text. Later matches
// overwrite earlier ones, so with both "Date" and "Datum" in the table the one further right is
// used.
void add_joined_date_time(const Table& df, const TimelineLabels& labels, std::int64_t today, CandidateBuilder& add) {
    std::optional<std::size_t> date_col, time_col;
    for (std::size_t c = 0; c < df.num_columns(); ++c) {
        const std::string lower = lower_trimmed(df.name(c));
        if (one_of(lower, DATE_NAMES)) date_col = c;
        if (one_of(lower, TIME_NAMES)) time_col = c;
    }
    if (!date_col || !time_col) return;
    const Column& date = df.column(*date_col);
    const Column& time = df.column(*time_col);
    // A time column of numbers, or of texts of which at least 80 % read as numbers, holds counts
    // such as 12.5 rather than times of day, so it is not joined to a date.
    if (is_numeric_column(time) || readable_share(coerce_numeric_like(time)) >= 0.8) return;

    const std::size_t n = df.num_rows();
    // With midnight-only dates the time part is dropped; otherwise the joined text would hold two
    // times, the midnight one and the real one.
    const bool date_only = date.is_datetime() && dates_only(date);
    const bool time_only = time.is_datetime() && dates_only(time);
    std::vector<DateTimeMicros> values(n, 0);
    // Rows start as invalid and are marked only after a successful read, so the 0 in `values` is
    // never taken for a date.
    std::vector<std::uint8_t> valid(n, 0);
    std::size_t read = 0;
    std::string joined;
    for (std::size_t r = 0; r < n; ++r) {
        const auto d = cell_text(date, r, date_only);
        const auto t = cell_text(time, r, time_only);
        if (!d || !t) continue;
        joined.assign(*d).append(" ").append(*t);
        if (const auto v = parse_date_text(joined, today)) {
            values[r] = *v;
            valid[r] = 1;
            ++read;
        }
    }
    // A single readable row is enough for the entry; the other rows are missing in it.
    if (read == 0) return;
    add.add(labels.auto_datetime, std::string(AUTO_DATETIME_TOKEN), Column::datetimes(std::move(values), std::move(valid)),
            df.name(*date_col) + " + " + df.name(*time_col), false);
}

}  // namespace

bool is_numeric_column(const Column& column) { return column.is_number() || column.is_bool(); }

double readable_share(const Column& column) {
    // Avoids dividing by zero; the 0 also makes an empty column fail the thresholds used here.
    if (column.empty()) return 0.0;
    return static_cast<double>(column.count_present()) / static_cast<double>(column.size());
}

TimelineLabels timeline_labels(std::string_view lang) {
    // The order must follow the fields of TimelineLabels: all three are strings, so a swap would
    // compile unnoticed.
    return {tr_text("auto_datetime_label", lang), tr_text("index_row_number_label", lang),
            tr_text("index_source_label", lang)};
}

std::string x_label_from_canonical(std::string_view canonical, const TimelineLabels& labels) {
    if (canonical == AUTO_DATETIME_TOKEN) return labels.auto_datetime;
    if (canonical == INDEX_TOKEN) return labels.index_row_number;
    return std::string(canonical);
}

std::optional<std::size_t> TimelineCandidates::index_of(std::string_view label) const {
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i].label == label) return i;
    return std::nullopt;
}

// The pointer leads into `items` and is valid only until that vector changes or goes away.
const TimelineCandidate* TimelineCandidates::find(std::string_view label) const {
    const auto index = index_of(label);
    return index ? &items[*index] : nullptr;
}

std::vector<std::string> TimelineCandidates::labels() const {
    std::vector<std::string> out;
    out.reserve(items.size());
    for (const auto& item : items) out.push_back(item.label);
    return out;
}

// The result is never empty, because the last pass adds the row number even for a table without
// columns. Columns sharing a name yield one entry.
TimelineCandidates prepare_timeline_candidates(const Table& df, const TimelineLabels& labels, std::int64_t today) {
    TimelineCandidates out;
    CandidateBuilder add(out);

    // 1. Date and time columns joined, when the time is no number.
    add_joined_date_time(df, labels, today, add);

    // 2. Date-times, and texts that read as numbers (30 %) or as date-times (80 %).
    for (std::size_t c = 0; c < df.num_columns(); ++c) {
        const std::string& name = df.name(c);
        const Column& column = df.column(c);
        if (column.is_datetime()) {
            add.add_column(name, column);
        } else if (column.is_text() && !add.has(name)) {
            Column numbers = coerce_numeric_like(column);
            // Numbers are tried before dates and need little: 3 readable cells of 10 make the
            // column numeric, with the other 7 missing.
            if (readable_share(numbers) >= 0.3) {
                add.add_column(name, std::move(numbers));
                continue;
            }
            Column dates = texts_to_datetimes(column, today);
            // 8 of 10 cells must read as dates. A column that fails here as well is left to the
            // fourth pass, which adds it as text.
            if (readable_share(dates) >= 0.8) add.add_column(name, std::move(dates));
        }
    }

    // 3. Numeric columns named like a time.
    for (std::size_t c = 0; c < df.num_columns(); ++c) {
        const Column& column = df.column(c);
        if (is_numeric_column(column) && time_like_column_name(df.name(c))) add.add_column(df.name(c), column);
    }

    // 4. Everything else: numbers as they are, the rest as trimmed texts.
    for (std::size_t c = 0; c < df.num_columns(); ++c) {
        const std::string& name = df.name(c);
        // add would reject the name anyway; testing here spares the conversion to trimmed texts.
        if (add.has(name)) continue;
        const Column& column = df.column(c);
        add.add_column(name, is_numeric_column(column) ? column : trimmed_texts(column));
    }

    // 5. The row number.
    add.add(labels.index_row_number, std::string(INDEX_TOKEN), row_positions(df.num_rows()), labels.index_source, false);
    return out;
}

std::optional<std::size_t> preferred_x_index(const TimelineCandidates& candidates,
                                             std::optional<std::string_view> preferred_canonical,
                                             const TimelineLabels& labels) {
    if (candidates.empty()) return std::nullopt;
    if (preferred_canonical) {
        // The stored value is language-independent, so it is turned into the current label first.
        // A column that this table lacks falls through to the usual names.
        if (const auto index = candidates.index_of(x_label_from_canonical(*preferred_canonical, labels))) return index;
    }
    // These names come before the joined entry: a table with "Date" and "Time" starts on "Time",
    // one with a joinable "Datum" and "Uhrzeit" on the joined date and time.
    for (std::string_view name : PREFERRED_X)
        if (const auto index = candidates.index_of(name)) return index;
    if (const auto index = candidates.index_of(labels.auto_datetime)) return index;
    if (const auto index = candidates.index_of("SampleIndex")) return index;
    if (const auto index = candidates.index_of(labels.index_row_number)) return index;
    return std::size_t{0};
}

std::vector<std::string> filter_y_columns(const Table& df, std::string_view search, bool numeric_only,
                                          std::optional<std::string_view> x_column) {
    const std::string query = lower_trimmed(search);
    auto build = [&](bool numeric_test) {
        std::vector<std::string> shown;
        for (std::size_t c = 0; c < df.num_columns(); ++c) {
            const std::string& name = df.name(c);
            if (x_column && !x_column->empty() && name == *x_column) continue;
            if (numeric_test && !is_numeric_column(df.column(c))) continue;
            if (!query.empty() && to_lower(name).find(query) == std::string::npos) continue;
            shown.push_back(name);
        }
        return shown;
    };
    std::vector<std::string> shown = build(numeric_only);
    // Only the numeric test is dropped; the search text and the X column still apply. A search
    // that hits text columns alone therefore shows them.
    if (numeric_only && shown.empty()) shown = build(false);
    return shown;
}

std::string format_y_list_entry(std::string_view name) {
    std::string entry(Y_LIST_PAD_PREFIX);
    entry.append(name);
    return entry;
}

std::string parse_y_list_entry(std::string_view entry) {
    // Removes one prefix at most, so a name that itself begins with the prefix survives the round
    // trip, and an unpadded name passes unchanged.
    if (entry.starts_with(Y_LIST_PAD_PREFIX)) entry.remove_prefix(Y_LIST_PAD_PREFIX.size());
    return std::string(entry);
}

std::string join_names(const std::vector<std::string>& names, std::size_t limit) {
    std::string out;
    for (std::size_t i = 0; i < names.size() && i < limit; ++i) {
        if (i) out += ", ";
        out += names[i];
    }
    return out;
}

// Works in three steps: settle the X series, derive the mode and the final X values from it, then
// ask `zoom` for a mask and cut. An ActiveRangeError from `zoom` or from the length check reaches
// the caller.
ActiveView get_active_view(const Table* df, const TimelineCandidate* chosen, const TimelineLabels& labels,
                           std::int64_t today, const ZoomMaskFn* zoom) {
    ActiveView view;
    if (!df) {
        view.timeline = Column::floats({});
        view.mode = "leer";
        view.x_label = labels.index_row_number;
        view.range_text = std::string(FULL_RANGE_TOKEN);
        return view;
    }
    const std::size_t n = df->num_rows();
    view.x_label = chosen ? chosen->label : labels.index_row_number;
    Column series;
    // A candidate whose length differs from the table cannot be paired with its rows, so row
    // positions and their label replace it.
    if (chosen && chosen->series.size() == n) {
        series = chosen->series;
    } else {
        series = row_positions(n);
        view.x_label = labels.index_row_number;
    }

    if (series.is_datetime()) {
        view.mode = "datetime";
        view.timeline = series;
    } else {
        const std::string name = lower_trimmed(view.x_label);
        const Column numbers = coerce_numeric_like(series);
        const double share = readable_share(numbers);
        const bool time_axis = share >= 0.5 && _is_numeric_time_axis_name(view.x_label);
        // The same 30 % as in the candidate passes, so a text column that became numeric there
        // stays numeric here.
        if (time_axis || share >= 0.3) {
            view.mode = "numeric";
            view.timeline = as_floats(numbers);
        } else if (contains_any(name, DATE_LIKE_PARTS) && !is_numeric_column(series)) {
            Column dates = texts_to_datetimes(series, today);
            if (readable_share(dates) >= 0.8) {
                view.mode = "datetime";
                view.timeline = std::move(dates);
            }
        }
        // An empty mode means that no case above matched, including date-like names whose texts
        // read too rarely.
        if (view.mode.empty()) {
            // Reached by a numeric column with under 30 % of its values present, or with no rows
            // at all: it keeps its own values instead of turning into row positions.
            if (is_numeric_column(series)) {
                view.mode = "numeric";
                view.timeline = as_floats(numbers);
            } else {
                // Texts that are neither numbers nor dates: plotted over their row positions.
                view.mode = "index";
                view.timeline = row_positions(n);
                view.x_label = labels.index_row_number;
            }
        }
    }

    view.range_text = std::string(FULL_RANGE_TOKEN);
    std::optional<std::vector<std::uint8_t>> mask;
    // Tests the pointer and then the function in it, since calling an empty std::function throws.
    if (zoom && *zoom) {
        ZoomMask zoomed = (*zoom)(view.timeline, view.mode, view.x_label);
        // The loop below reads the mask at every row of the dataset, so a shorter one would be
        // read past its end.
        if (zoomed.rows && zoomed.rows->size() != n) throw ActiveRangeError("row mask length differs from the data");
        mask = std::move(zoomed.rows);
        view.range_text = zoomed.range_text.empty() ? std::string(FULL_RANGE_TOKEN) : std::move(zoomed.range_text);
    }

    if (!mask) {
        view.df = *df;
        view.row_numbers.resize(n);
        std::iota(view.row_numbers.begin(), view.row_numbers.end(), std::int64_t{1});
        return view;
    }
    std::vector<std::size_t> rows;
    for (std::size_t r = 0; r < n; ++r)
        if ((*mask)[r]) rows.push_back(r);
    // The same row list cuts the table and the X values, so index i means the same row in both and
    // in row_numbers. A mask without any set flag gives an empty view.
    view.df = df->take(rows);
    view.timeline = view.timeline.take(rows);
    view.row_numbers.reserve(rows.size());
    // Numbers refer to the whole dataset: kept rows 0 and 2 become 1 and 3.
    for (std::size_t r : rows) view.row_numbers.push_back(static_cast<std::int64_t>(r) + 1);
    return view;
}

}  // namespace zorvik
