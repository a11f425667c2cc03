/*
 * Holds the columnar data model: typed columns of cells and the table that keeps them under unique
 * names. A column is assembled in a mutable block, sealed so that its whole-number view points at
 * the final buffer, and from then on held as const; operations such as taking rows or filling gaps
 * build a new block or hand back the column they were given. Missing cells are NaN in Float64
 * columns and zeros in a separate mask in the others. Text is collected row by row in builders,
 * whose parts are then joined into one column, on several threads when it is long. The table keeps
 * names and columns in parallel vectors and adds a name index once it is wide enough.
 */
#include "core/table.hpp"

#include "core/parallel.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <variant>

namespace zorvik {

const char* kind_name(ColumnKind kind) {
    switch (kind) {
        case ColumnKind::Float64: return "float64";
        case ColumnKind::Int64: return "Int64";
        case ColumnKind::Bool: return "boolean";
        case ColumnKind::DateTime: return "datetime64[ns]";
        case ColumnKind::Text: return "object";
    }
    // Reached only for a value outside the enumerators, since each of them returns from the
    // switch.
    return "unknown";
}

// The cells of one column. `kind` decides which buffers are in use, and the others stay empty.
// Float64 never uses `valid`: its missing cells are NaN. For the other kinds `valid` is either
// empty or holds exactly one 0 or 1 per row.
struct Column::Data {
    ColumnKind kind = ColumnKind::Float64;
    std::size_t size = 0;
    // The numbers are in one of each pair: the vector a caller handed over, or a buffer made
    // without zeroing.
    std::vector<double> f;
    std::vector<std::int64_t> i;
    FloatBuffer f_fresh;
    IntBuffer i_fresh;
    // An Int64 column kept narrower than eight bytes a cell holds its values in one of these.
    std::variant<std::monostate, CellBuffer<std::int32_t>, CellBuffer<std::int16_t>, CellBuffer<std::uint16_t>,
                 CellBuffer<std::int8_t>, CellBuffer<std::uint8_t>>
        narrow;
    // A view into `i`, `i_fresh` or `narrow`, so those buffers must not be resized or replaced
    // once it is set.
    IntCells cells;  // the whole numbers, wherever they are kept; set by `seal`
    // Text: the cells' bytes one after the other, and where each row starts (size + 1 entries).
    std::unique_ptr<char[]> chars;
    // Row r covers the bytes from starts[r] up to starts[r + 1]. The rows "ab", missing, "c" give
    // 0, 2, 2, 3: a missing row has an empty range, and only `valid` tells it from an empty text.
    std::unique_ptr<std::uint64_t[]> starts;
    std::vector<std::uint8_t> valid;  // empty: all present

    TextCells text() const { return {chars.get(), starts.get(), size}; }
    // At most one of the two buffers is filled; with both empty the result is the empty span of a
    // column without rows.
    std::span<const double> fs() const {
        return f_fresh.empty() ? std::span<const double>(f) : std::span<const double>(f_fresh);
    }

    // Once the buffers are in place (moving a vector keeps its cells where they are).
    void seal() {
        // These two kinds have no whole numbers to view; `fs` and `text` build their views on each
        // call.
        if (kind == ColumnKind::Float64 || kind == ColumnKind::Text) return;
        // Index 0 is the monostate, meaning the values are at full width in `i` or `i_fresh`.
        if (narrow.index() != 0) {
            std::visit(
                [&]<class B>(const B& values) {
                    // The visitor is compiled for each alternative, and the monostate has no
                    // `value_type` or cells, so its branch must drop out at compile time.
                    if constexpr (!std::is_same_v<B, std::monostate>)
                        cells = IntCells(std::span<const typename B::value_type>(values));
                },
                narrow);
        } else {
            cells = i_fresh.empty() ? IntCells(std::span<const std::int64_t>(i))
                                    : IntCells(std::span<const std::int64_t>(i_fresh));
        }
    }
};

std::size_t IntCells::bytes_per_cell() const {
    switch (width_) {
        case Width::I64: return 8;
        case Width::I32: return 4;
        case Width::I16:
        case Width::U16: return 2;
        case Width::I8:
        case Width::U8: return 1;
    }
    return 8;
}

namespace {

// A mask that marks every row present is dropped, so "all present" has one form.
std::vector<std::uint8_t> normalised_mask(std::vector<std::uint8_t> valid, std::size_t size) {
    // An empty mask already means "all present", whatever the number of rows, so it skips the
    // length check.
    if (valid.empty()) return valid;
    if (valid.size() != size) throw std::invalid_argument("validity mask length differs from the values");
    // Any non-zero mark becomes 1. Counting present rows and searching for the first present one
    // compare with exactly 1 and rely on this.
    for (auto& v : valid) v = v ? 1 : 0;
    if (std::all_of(valid.begin(), valid.end(), [](std::uint8_t v) { return v == 1; })) return {};
    return valid;
}

}  // namespace

// A text column's buffers, not yet written (fresh pages are touched once, by the writer).
std::shared_ptr<Column::Data> Column::text_data(std::size_t rows, std::uint64_t bytes) {
    // Only starts[0] is set here. The caller must write starts[1] to starts[rows] and exactly
    // `bytes` bytes of text before the column is read, because the rest of both buffers is
    // uninitialised.
    auto d = std::make_shared<Data>();
    d->kind = ColumnKind::Text;
    d->size = rows;
    d->chars = std::make_unique_for_overwrite<char[]>(static_cast<std::size_t>(bytes));
    d->starts = std::make_unique_for_overwrite<std::uint64_t[]>(rows + 1);
    d->starts[0] = 0;
    return d;
}

// A Float64 column with no rows. It needs no sealing, as that kind has no whole-number view.
Column::Column() : data_(std::make_shared<const Data>()) {}

// The step from mutable to const data. Sealing comes first because it writes `cells`; moving the
// pointer afterwards leaves the Data object, and so the view into it, where it was.
Column::Column(std::shared_ptr<Data> data) {
    data->seal();
    data_ = std::move(data);
}

const Column::Data& Column::data() const { return *data_; }

// Takes no mask: a NaN among the values is itself the mark of a missing cell.
Column Column::floats(std::vector<double> values) {
    auto d = std::make_shared<Data>();
    d->kind = ColumnKind::Float64;
    d->size = values.size();
    d->f = std::move(values);
    return Column(std::move(d));
}

Column Column::from_buffer(FloatBuffer values) {
    auto d = std::make_shared<Data>();
    d->kind = ColumnKind::Float64;
    d->size = values.size();
    d->f_fresh = std::move(values);
    return Column(std::move(d));
}

template <WholeCell T>
Column Column::from_buffer(CellBuffer<T> values, std::vector<std::uint8_t> valid) {
    auto d = std::make_shared<Data>();
    d->kind = ColumnKind::Int64;
    d->size = values.size();
    // The size is read before `values` is moved away below. A mask of the wrong length throws
    // here.
    d->valid = normalised_mask(std::move(valid), values.size());
    // Missing cells are set to 0 whatever the caller left in them. Without a mask `valid` is empty
    // and the loop does nothing.
    for (std::size_t r = 0; r < d->valid.size(); ++r)
        if (!d->valid[r]) values[r] = 0;
    // Eight-byte values have a buffer of their own; each narrower width goes into the variant,
    // which is how `seal` recognises it.
    if constexpr (std::is_same_v<T, std::int64_t>) d->i_fresh = std::move(values);
    else d->narrow = std::move(values);
    return Column(std::move(d));
}

// The template's body is in this source file, so other sources can link only against the widths
// instantiated here. A new cell width needs a line here and an alternative in `narrow`.
template Column Column::from_buffer(CellBuffer<std::int64_t>, std::vector<std::uint8_t>);
template Column Column::from_buffer(CellBuffer<std::int32_t>, std::vector<std::uint8_t>);
template Column Column::from_buffer(CellBuffer<std::int16_t>, std::vector<std::uint8_t>);
template Column Column::from_buffer(CellBuffer<std::uint16_t>, std::vector<std::uint8_t>);
template Column Column::from_buffer(CellBuffer<std::int8_t>, std::vector<std::uint8_t>);
template Column Column::from_buffer(CellBuffer<std::uint8_t>, std::vector<std::uint8_t>);

Column Column::ints(std::vector<std::int64_t> values, std::vector<std::uint8_t> valid) {
    auto d = std::make_shared<Data>();
    d->kind = ColumnKind::Int64;
    d->size = values.size();
    d->valid = normalised_mask(std::move(valid), values.size());
    d->i = std::move(values);
    for (std::size_t r = 0; r < d->valid.size(); ++r)
        if (!d->valid[r]) d->i[r] = 0;
    return Column(std::move(d));
}

// Bools are widened to eight-byte 0 or 1, so they share the whole-number view with Int64 and
// DateTime. Any non-zero input counts as true.
Column Column::bools(std::vector<std::uint8_t> values, std::vector<std::uint8_t> valid) {
    auto d = std::make_shared<Data>();
    d->kind = ColumnKind::Bool;
    d->size = values.size();
    d->valid = normalised_mask(std::move(valid), values.size());
    d->i.resize(values.size());
    for (std::size_t r = 0; r < values.size(); ++r) d->i[r] = values[r] ? 1 : 0;
    for (std::size_t r = 0; r < d->valid.size(); ++r)
        if (!d->valid[r]) d->i[r] = 0;
    return Column(std::move(d));
}

// A missing time is stored as 0, which is also a possible value, so a reader of the raw cells has
// to consult the mask.
Column Column::datetimes(std::vector<DateTimeMicros> micros, std::vector<std::uint8_t> valid) {
    auto d = std::make_shared<Data>();
    d->kind = ColumnKind::DateTime;
    d->size = micros.size();
    d->valid = normalised_mask(std::move(valid), micros.size());
    d->i = std::move(micros);
    for (std::size_t r = 0; r < d->valid.size(); ++r)
        if (!d->valid[r]) d->i[r] = 0;
    return Column(std::move(d));
}

// Works in two passes, because the byte buffer is allocated once at its exact size: the first adds
// up the lengths of the present texts, the second copies them.
Column Column::texts(const std::vector<std::string>& values, std::vector<std::uint8_t> valid) {
    valid = normalised_mask(std::move(valid), values.size());
    const auto present = [&](std::size_t r) { return valid.empty() || valid[r]; };
    std::uint64_t bytes = 0;
    for (std::size_t r = 0; r < values.size(); ++r)
        if (present(r)) bytes += values[r].size();
    auto d = text_data(values.size(), bytes);
    std::uint64_t at = 0;
    for (std::size_t r = 0; r < values.size(); ++r) {
        if (present(r)) {
            std::copy(values[r].begin(), values[r].end(), d->chars.get() + at);
            at += values[r].size();
        }
        // Written for missing rows too, repeating the previous offset. Text the caller supplied
        // under a missing mark is thereby left out.
        d->starts[r + 1] = at;
    }
    d->valid = std::move(valid);
    return Column(std::move(d));
}

Column Column::optional_ints(const std::vector<std::optional<std::int64_t>>& values) {
    std::vector<std::int64_t> v(values.size());
    std::vector<std::uint8_t> valid(values.size());
    for (std::size_t r = 0; r < values.size(); ++r) {
        // When each value is present the mask comes out as all ones and `ints` drops it.
        valid[r] = values[r].has_value();
        v[r] = values[r].value_or(0);
    }
    return ints(std::move(v), std::move(valid));
}

Column Column::optional_texts(const std::vector<std::optional<std::string>>& values) {
    TextColumnBuilder out(values.size());
    for (const auto& value : values) {
        if (value) out.push(*value);
        else out.push_missing();
    }
    return out.finish();
}

Column Column::all_missing(ColumnKind kind, std::size_t rows) {
    std::vector<std::uint8_t> none(rows, 0);
    switch (kind) {
        case ColumnKind::Float64: return floats(std::vector<double>(rows, std::nan("")));
        case ColumnKind::Int64: return ints(std::vector<std::int64_t>(rows), std::move(none));
        case ColumnKind::Bool: return bools(std::vector<std::uint8_t>(rows), std::move(none));
        case ColumnKind::DateTime: return datetimes(std::vector<DateTimeMicros>(rows), std::move(none));
        case ColumnKind::Text: {
            // No text bytes, so each of the rows + 1 offsets has to be 0; `text_data` sets only
            // the first.
            auto d = text_data(rows, 0);
            std::fill(d->starts.get(), d->starts.get() + rows + 1, std::uint64_t{0});
            d->valid = normalised_mask(std::move(none), rows);
            return Column(std::move(d));
        }
    }
    throw std::logic_error("unknown column kind");
}

ColumnKind Column::kind() const { return data().kind; }
std::size_t Column::size() const { return data().size; }
bool Column::has_validity_mask() const { return !data().valid.empty(); }

// For Float64 the cell itself decides; for the other kinds an empty mask means that nothing is
// missing.
bool Column::is_missing(std::size_t row) const {
    const Data& d = data();
    if (row >= d.size) throw std::out_of_range("row out of range");
    if (d.kind == ColumnKind::Float64) return std::isnan(d.fs()[row]);
    return !d.valid.empty() && !d.valid[row];
}

std::size_t Column::count_present() const {
    const Data& d = data();
    if (d.kind == ColumnKind::Float64)
        return static_cast<std::size_t>(
            std::count_if(d.fs().begin(), d.fs().end(), [](double v) { return !std::isnan(v); }));
    if (d.valid.empty()) return d.size;
    return static_cast<std::size_t>(std::count(d.valid.begin(), d.valid.end(), std::uint8_t{1}));
}

// The span borrows the column's buffer and stays usable only while a column sharing that data is
// alive. The same holds for the two cell views and the mask below.
std::span<const double> Column::f64() const {
    if (kind() != ColumnKind::Float64) throw std::logic_error("column is not Float64");
    return data().fs();
}

IntCells Column::int_cells() const {
    if (kind() != ColumnKind::Int64 && kind() != ColumnKind::DateTime && kind() != ColumnKind::Bool)
        throw std::logic_error("column holds no whole numbers");
    return data().cells;
}

TextCells Column::text_cells() const {
    if (kind() != ColumnKind::Text) throw std::logic_error("column is not Text");
    return data().text();
}

// Empty when nothing is missing, but also for a Float64 column that has NaN cells, so it cannot
// answer whether such a column has gaps.
std::span<const std::uint8_t> Column::validity() const { return data().valid; }

// DateTime and Text cells give NaN even when present. Whole numbers beyond 2^53 in size may be
// rounded by the conversion to double.
double Column::number_at(std::size_t row) const {
    const Data& d = data();
    if (row >= d.size) throw std::out_of_range("row out of range");
    switch (d.kind) {
        case ColumnKind::Float64: return d.fs()[row];
        case ColumnKind::Int64:
        case ColumnKind::Bool: return is_missing(row) ? std::nan("") : static_cast<double>(d.cells[row]);
        default: return std::nan("");
    }
}

// Bool cells come back as 0 or 1 and DateTime cells as their microsecond count; Float64 and Text
// give nothing rather than a converted value.
std::optional<std::int64_t> Column::int_at(std::size_t row) const {
    const Data& d = data();
    if (row >= d.size) throw std::out_of_range("row out of range");
    if (d.kind == ColumnKind::Float64 || d.kind == ColumnKind::Text) return std::nullopt;
    if (is_missing(row)) return std::nullopt;
    return d.cells[row];
}

std::optional<std::string_view> Column::text_at(std::size_t row) const {
    const Data& d = data();
    if (row >= d.size) throw std::out_of_range("row out of range");
    if (d.kind != ColumnKind::Text || is_missing(row)) return std::nullopt;
    return d.text()[row];
}

std::vector<double> Column::to_doubles() const {
    const Data& d = data();
    if (d.kind == ColumnKind::Float64) return std::vector<double>(d.fs().begin(), d.fs().end());
    // Starts out all NaN, so missing rows need no write, and DateTime and Text columns come back
    // as NaN throughout.
    std::vector<double> out(d.size, std::nan(""));
    if (d.kind == ColumnKind::Int64 || d.kind == ColumnKind::Bool) {
        d.cells.visit([&](auto values) {
            if (d.valid.empty()) {
                for (std::size_t r = 0; r < d.size; ++r) out[r] = static_cast<double>(values[r]);
            } else {
                for (std::size_t r = 0; r < d.size; ++r)
                    if (d.valid[r]) out[r] = static_cast<double>(values[r]);
            }
        });
    }
    return out;
}

// Builds a column from the given rows in the given order. A row may be named more than once: {2,
// 0, 2} yields three cells. The indices are checked up front, since the loops below read the
// buffers without a check.
Column Column::take(std::span<const std::size_t> rows) const {
    const Data& d = data();
    for (std::size_t r : rows)
        if (r >= d.size) throw std::out_of_range("row out of range");
    std::shared_ptr<Data> out;
    if (d.kind == ColumnKind::Text) {
        const TextCells cells = d.text();
        std::uint64_t bytes = 0;
        // Missing cells add nothing, as their range is empty. A repeated row is counted each time,
        // because its bytes are also copied each time.
        for (std::size_t r : rows) bytes += cells[r].size();
        out = text_data(rows.size(), bytes);
        std::uint64_t at = 0;
        for (std::size_t k = 0; k < rows.size(); ++k) {
            const std::string_view cell = cells[rows[k]];
            std::copy(cell.begin(), cell.end(), out->chars.get() + at);
            at += cell.size();
            out->starts[k + 1] = at;
        }
    } else {
        out = std::make_shared<Data>();
        out->kind = d.kind;
        out->size = rows.size();
    }
    if (d.kind == ColumnKind::Float64) {
        out->f.reserve(rows.size());
        for (std::size_t r : rows) out->f.push_back(d.fs()[r]);
    } else if (d.kind != ColumnKind::Text) {
        // At the width of the source: a narrow column's rows stay narrow.
        d.cells.visit([&]<class T>(std::span<const T> values) {
            // Bool and DateTime cells are eight bytes wide and take this branch together with
            // full-width Int64.
            if constexpr (std::is_same_v<T, std::int64_t>) {
                out->i.reserve(rows.size());
                for (std::size_t r : rows) out->i.push_back(values[r]);
            } else {
                CellBuffer<T> picked(rows.size());
                for (std::size_t k = 0; k < rows.size(); ++k) picked[k] = values[rows[k]];
                out->narrow = std::move(picked);
            }
        });
    }
    if (!d.valid.empty()) {
        std::vector<std::uint8_t> valid;
        valid.reserve(rows.size());
        for (std::size_t r : rows) valid.push_back(d.valid[r]);
        // The mask disappears when the chosen rows all happen to be present.
        out->valid = normalised_mask(std::move(valid), rows.size());
    }
    return Column(std::move(out));
}

// Out-of-range bounds are clamped rather than refused: with 5 rows, slice(3, 9) gives rows 3 and
// 4, while slice(7, 9) and slice(4, 2) give an empty column. The cells are copied, not viewed.
Column Column::slice(std::size_t begin, std::size_t end) const {
    end = std::min(end, size());
    begin = std::min(begin, end);
    std::vector<std::size_t> rows(end - begin);
    for (std::size_t k = 0; k < rows.size(); ++k) rows[k] = begin + k;
    return take(rows);
}

// Compares contents, not storage: an Int64 column kept in narrow cells equals one with the same
// values at full width. Two missing cells count as equal, so NaN matches NaN here, unlike in a
// plain comparison of doubles.
bool Column::operator==(const Column& other) const {
    if (data_ == other.data_) return true;
    const Data& a = data();
    const Data& b = other.data();
    if (a.kind != b.kind || a.size != b.size) return false;
    for (std::size_t r = 0; r < a.size; ++r) {
        bool ma = is_missing(r), mb = other.is_missing(r);
        if (ma != mb) return false;
        if (ma) continue;
        switch (a.kind) {
            case ColumnKind::Float64:
                if (a.fs()[r] != b.fs()[r]) return false;
                break;
            case ColumnKind::Text:
                if (a.text()[r] != b.text()[r]) return false;
                break;
            default:
                if (a.cells[r] != b.cells[r]) return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------------

TextColumnBuilder::TextColumnBuilder(std::size_t expected_rows, std::size_t expected_bytes) {
    // One entry more than the rows, for the offset at which the first row starts.
    starts_.reserve(expected_rows + 1);
    chars_.reserve(expected_bytes);
}

void TextColumnBuilder::push(std::string_view text) {
    chars_.append(text);
    starts_.push_back(chars_.size());
    // The mask exists only once a row has been missing; until then an empty one stands for "all
    // present so far".
    if (!valid_.empty()) valid_.push_back(1);
}

void TextColumnBuilder::push_missing() {
    // The first missing row creates the mask with a 1 for each earlier row, so "a", "b", missing
    // gives 1, 1, 0. This has to come before the new offset is added, while the row count still
    // covers only the earlier rows.
    if (valid_.empty()) valid_.assign(size(), 1);
    starts_.push_back(chars_.size());
    valid_.push_back(0);
}

Column TextColumnBuilder::finish() {
    // The builder moves itself into a list of one part and is reset, so it can be filled again
    // afterwards.
    std::vector<TextColumnBuilder> one;
    one.push_back(std::move(*this));
    *this = TextColumnBuilder();
    return join(one);
}

// Concatenates the parts in order and leaves each of them empty. A first pass works out at which
// row and byte each part begins, so the copies do not depend on one another and may run in any
// order.
Column TextColumnBuilder::join(std::vector<TextColumnBuilder>& parts) {
    std::size_t rows = 0;
    std::uint64_t bytes = 0;
    bool any_missing = false;
    std::vector<std::size_t> first_row;
    std::vector<std::uint64_t> first_byte;
    for (const auto& part : parts) {
        first_row.push_back(rows);
        first_byte.push_back(bytes);
        rows += part.size();
        bytes += part.chars_.size();
        any_missing = any_missing || !part.valid_.empty();
    }
    auto d = Column::text_data(rows, bytes);
    if (any_missing) d->valid.resize(rows);
    // Each part copied on a thread of its own when the column is long: fresh pages cost most.
    const auto copy = [&](std::size_t k) {
        TextColumnBuilder& part = parts[k];
        std::copy(part.chars_.begin(), part.chars_.end(), d->chars.get() + first_byte[k]);
        std::uint64_t* starts = d->starts.get() + first_row[k];
        // Offsets within a part are shifted by the bytes before it. If the first part has 2 rows
        // and 5 bytes, an offset of 3 after the second part's first row is stored as 8 in
        // starts[3]. Entry 0 is skipped because it is the last entry of the part before, or the 0
        // set by `text_data`, so no two threads write the same entry.
        for (std::size_t r = 1; r <= part.size(); ++r) starts[r] = first_byte[k] + part.starts_[r];
        if (any_missing) {
            auto valid = d->valid.begin() + static_cast<std::ptrdiff_t>(first_row[k]);
            // A part without missing rows has no mask, but the joined one needs its ones as soon
            // as another part has a gap.
            if (part.valid_.empty()) std::fill_n(valid, part.size(), std::uint8_t{1});
            else std::copy(part.valid_.begin(), part.valid_.end(), valid);
        }
        // Releases the part's memory as soon as it is copied, which keeps the peak below two full
        // copies when the parts run one after the other.
        part = TextColumnBuilder();
    };
    if (rows >= 100'000 && parts.size() > 1) run_parts(parts.size(), copy);
    else
        for (std::size_t k = 0; k < parts.size(); ++k) copy(k);
    d->valid = normalised_mask(std::move(d->valid), rows);
    return Column(std::move(d));
}

// ---------------------------------------------------------------------------------------------

std::optional<std::size_t> Table::find(std::string_view name) const {
    // The index is either empty, in a table with few columns, or holds each name; a miss in a
    // filled index is therefore final.
    if (!index_.empty()) {
        const auto it = index_.find(name);
        if (it == index_.end()) return std::nullopt;
        return it->second;
    }
    for (std::size_t k = 0; k < names_.size(); ++k)
        if (names_[k] == name) return k;
    return std::nullopt;
}

// The positions from `position` on changed (or the table grew wide enough to want an index).
void Table::reindex_from(std::size_t position) {
    // Below the threshold a linear search is used, and the index is cleared so that `find` does
    // not consult outdated positions.
    if (names_.size() < INDEX_FROM) {
        index_.clear();
        return;
    }
    if (index_.empty()) {
        // A new index needs the names before `position` as well. In an existing one those entries
        // are still right, and only the later columns have shifted.
        position = 0;
        index_.reserve(names_.size());
    }
    for (std::size_t k = position; k < names_.size(); ++k) index_.insert_or_assign(names_[k], k);
}

const Column& Table::column(std::string_view name) const {
    auto k = find(name);
    if (!k) throw std::out_of_range("no column named '" + std::string(name) + "'");
    return columns_[*k];
}

void Table::check_new(const std::string& name, const Column& column) const {
    if (has_column(name)) throw std::invalid_argument("duplicate column name '" + name + "'");
    if (!columns_.empty() && column.size() != rows_)
        throw std::invalid_argument("column '" + name + "' has another length than the table");
}

void Table::append(std::string name, Column column) { insert(columns_.size(), std::move(name), std::move(column)); }

void Table::insert(std::size_t position, std::string name, Column column) {
    // Checked before anything is changed, so a duplicate name or a wrong length leaves the table
    // as it was.
    check_new(name, column);
    if (columns_.empty()) {
        // A table with a row count but no columns keeps that count.
        if (rows_ != 0 && column.size() != rows_)
            throw std::invalid_argument("column '" + name + "' has another length than the table");
        rows_ = column.size();
    }
    // A position past the end appends.
    position = std::min(position, columns_.size());
    names_.insert(names_.begin() + static_cast<std::ptrdiff_t>(position), std::move(name));
    columns_.insert(columns_.begin() + static_cast<std::ptrdiff_t>(position), std::move(column));
    reindex_from(position);
}

// Replaces a column where it stands, which leaves order and index untouched, or appends it when
// the name is new.
void Table::set(std::string name, Column column) {
    auto k = find(name);
    if (!k) {
        append(std::move(name), std::move(column));
        return;
    }
    if (column.size() != rows_ && columns_.size() > 1)
        throw std::invalid_argument("column '" + name + "' has another length than the table");
    // A sole column may be replaced by one of another length, and the table's row count follows
    // it.
    if (columns_.size() == 1) rows_ = column.size();
    columns_[*k] = std::move(column);
}

// An unknown name is ignored. Dropping the last column keeps the row count, so the next column
// inserted must match it unless it is 0.
void Table::drop(std::string_view name) {
    auto k = find(name);
    if (!k) return;
    // Has to come before the name is erased from `names_`, where the key is read; `reindex_from`
    // only overwrites entries and would leave this one behind.
    if (!index_.empty()) index_.erase(names_[*k]);
    names_.erase(names_.begin() + static_cast<std::ptrdiff_t>(*k));
    columns_.erase(columns_.begin() + static_cast<std::ptrdiff_t>(*k));
    reindex_from(*k);
}

void Table::rename(std::string_view from, std::string to) {
    auto k = find(from);
    if (!k) throw std::out_of_range("no column named '" + std::string(from) + "'");
    if (from == to) return;
    if (has_column(to)) throw std::invalid_argument("duplicate column name '" + to + "'");
    if (!index_.empty()) {
        index_.erase(names_[*k]);
        // Copies the new name into the index, because `to` is still needed for `names_` below. The
        // position does not change, so no other entry is touched.
        index_.emplace(to, *k);
    }
    names_[*k] = std::move(to);
}

Table Table::select(const std::vector<std::string>& names) const {
    // Starting with the row count keeps it even when `names` is empty. An unknown name throws from
    // `column`, a repeated one from `append`.
    Table out = with_rows(rows_);
    for (const auto& n : names) out.append(n, column(n));
    return out;
}

Table Table::take(std::span<const std::size_t> rows) const {
    Table out = with_rows(rows.size());
    for (std::size_t k = 0; k < columns_.size(); ++k) out.append(names_[k], columns_[k].take(rows));
    return out;
}

Table Table::slice(std::size_t begin, std::size_t end) const {
    // Clamped here as well as in the columns, so that the row count set below agrees with the
    // lengths of the sliced columns.
    end = std::min(end, rows_);
    begin = std::min(begin, end);
    Table out = with_rows(end - begin);
    for (std::size_t k = 0; k < columns_.size(); ++k) out.append(names_[k], columns_[k].slice(begin, end));
    return out;
}

Table Table::with_rows(std::size_t rows) {
    Table t;
    t.rows_ = rows;
    return t;
}

bool Table::operator==(const Table& other) const {
    return rows_ == other.rows_ && names_ == other.names_ && columns_ == other.columns_;
}

// Replaces each gap by the last present value before it; gaps before the first value stay. NaN, 1,
// NaN, 2, NaN becomes NaN, 1, 1, 2, 2. Only float columns and whole-number columns with a mask are
// filled; others come back as they are.
Column forward_filled(const Column& column) {
    if (column.is_float()) {
        const auto v = column.f64();
        auto first = std::find_if(v.begin(), v.end(), [](double x) { return !std::isnan(x); });
        // With no gap after the first present value there is nothing to carry. An all-missing
        // column ends here too, since `first` is then the end.
        if (std::find_if(first, v.end(), [](double x) { return std::isnan(x); }) == v.end()) return column;
        std::vector<double> out(v.begin(), v.end());
        double last = std::nan("");
        for (double& x : out) {
            if (std::isnan(x)) x = last;
            else last = x;
        }
        return Column::floats(std::move(out));
    }
    if (column.is_int() && column.has_validity_mask()) {
        const auto valid_in = column.validity();
        const auto first = std::find(valid_in.begin(), valid_in.end(), std::uint8_t{1});
        if (std::find(first, valid_in.end(), std::uint8_t{0}) == valid_in.end()) return column;
        // At the column's own width: a carried value fits where it came from.
        return column.int_cells().visit([&]<class T>(std::span<const T> v) {
            CellBuffer<T> values(v.begin(), v.end());
            std::vector<std::uint8_t> valid(values.size(), 0);
            // Empty until the first present row, so leading gaps keep their 0 in the new mask.
            std::optional<T> last;
            for (std::size_t i = 0; i < values.size(); ++i) {
                if (valid_in[i]) {
                    last = values[i];
                    valid[i] = 1;
                } else if (last) {
                    values[i] = *last;
                    valid[i] = 1;
                }
            }
            // If no leading gap is left, the mask is all ones and `from_buffer` drops it.
            return Column::from_buffer(std::move(values), std::move(valid));
        });
    }
    return column;
}

}  // namespace zorvik
