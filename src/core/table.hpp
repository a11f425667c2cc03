#pragma once
// The one column table of the program: ordered, uniquely named columns of equal length.
// Columns are immutable shared buffers, so copying a table or a column costs nothing.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zorvik {

enum class ColumnKind { Float64, Int64, Bool, DateTime, Text };

const char* kind_name(ColumnKind kind);

// Microseconds since 1970-01-01 00:00:00 of a naive local wall clock (no time zone).
using DateTimeMicros = std::int64_t;

class Column;

// An allocator whose resize leaves new numbers unwritten: a long column is then written once, by
// whatever fills it (on several threads), instead of being zeroed on one thread first.
template <class T>
struct UninitAllocator : std::allocator<T> {
    using std::allocator<T>::allocator;
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};
template <class T>
using CellBuffer = std::vector<T, UninitAllocator<T>>;
using FloatBuffer = CellBuffer<double>;
using IntBuffer = CellBuffer<std::int64_t>;

// The cell types an Int64 column can be kept in: a column whose values all fit a narrower type
// (the byte and word columns of a frame log) need not take eight bytes a cell.
template <class T>
concept WholeCell = std::same_as<T, std::int64_t> || std::same_as<T, std::int32_t> ||
                    std::same_as<T, std::int16_t> || std::same_as<T, std::uint16_t> ||
                    std::same_as<T, std::int8_t> || std::same_as<T, std::uint8_t>;

// The whole numbers of a column (Int64 at any width; DateTime micros and Bool 0/1 at eight bytes).
// A cell reads as int64 through []; loops over a whole column go through `visit`, whose callback
// gets a span of the width the column is kept in, so they run at full speed for every width.
class IntCells {
public:
    enum class Width : std::uint8_t { I64, I32, I16, U16, I8, U8 };

    IntCells() = default;
    IntCells(const void* data, std::size_t size, Width width) : data_(data), size_(size), width_(width) {}
    template <WholeCell T>
    explicit IntCells(std::span<const T> cells) : data_(cells.data()), size_(cells.size()), width_(width_of<T>()) {}

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    Width width() const { return width_; }
    std::size_t bytes_per_cell() const;
    const void* data() const { return data_; }  // identifies the buffer

    std::int64_t operator[](std::size_t row) const {
        switch (width_) {
            case Width::I64: return static_cast<const std::int64_t*>(data_)[row];
            case Width::I32: return static_cast<const std::int32_t*>(data_)[row];
            case Width::I16: return static_cast<const std::int16_t*>(data_)[row];
            case Width::U16: return static_cast<const std::uint16_t*>(data_)[row];
            case Width::I8: return static_cast<const std::int8_t*>(data_)[row];
            case Width::U8: return static_cast<const std::uint8_t*>(data_)[row];
        }
        return 0;
    }

    template <class F>
    decltype(auto) visit(F&& f) const {
        switch (width_) {
            case Width::I32: return f(span<std::int32_t>());
            case Width::I16: return f(span<std::int16_t>());
            case Width::U16: return f(span<std::uint16_t>());
            case Width::I8: return f(span<std::int8_t>());
            case Width::U8: return f(span<std::uint8_t>());
            case Width::I64: break;
        }
        return f(span<std::int64_t>());
    }

    template <WholeCell T>
    static constexpr Width width_of() {
        if constexpr (std::same_as<T, std::int64_t>) return Width::I64;
        else if constexpr (std::same_as<T, std::int32_t>) return Width::I32;
        else if constexpr (std::same_as<T, std::int16_t>) return Width::I16;
        else if constexpr (std::same_as<T, std::uint16_t>) return Width::U16;
        else if constexpr (std::same_as<T, std::int8_t>) return Width::I8;
        else return Width::U8;
    }

private:
    template <class T>
    std::span<const T> span() const {
        return {static_cast<const T*>(data_), size_};
    }

    const void* data_ = nullptr;
    std::size_t size_ = 0;
    Width width_ = Width::I64;
};

// The cells of a text column: one character buffer and the row starts, so a cell costs its bytes
// and eight more (a string per cell took 32 and a block of its own beyond 15 bytes).
class TextCells {
public:
    TextCells() = default;
    TextCells(const char* chars, const std::uint64_t* starts, std::size_t size)
        : chars_(chars), starts_(starts), size_(size) {}

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // A missing cell reads "".
    std::string_view operator[](std::size_t row) const {
        return {chars_ + starts_[row], static_cast<std::size_t>(starts_[row + 1] - starts_[row])};
    }

    class iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = std::string_view;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = std::string_view;
        iterator() = default;
        iterator(const TextCells* cells, std::size_t row) : cells_(cells), row_(row) {}
        std::string_view operator*() const { return (*cells_)[row_]; }
        iterator& operator++() {
            ++row_;
            return *this;
        }
        iterator operator++(int) {
            iterator old = *this;
            ++row_;
            return old;
        }
        bool operator==(const iterator& other) const { return row_ == other.row_; }

    private:
        const TextCells* cells_ = nullptr;
        std::size_t row_ = 0;
    };
    iterator begin() const { return {this, 0}; }
    iterator end() const { return {this, size_}; }

private:
    const char* chars_ = nullptr;
    const std::uint64_t* starts_ = nullptr;  // size + 1 entries
    std::size_t size_ = 0;
};

// Gathers a text column row by row. Builders filled side by side for consecutive row ranges are
// joined in row order by `join`; each has cache lines of its own, so builders next to each other
// in a vector can be filled on different threads without slowing each other down.
class alignas(64) TextColumnBuilder {
public:
    explicit TextColumnBuilder(std::size_t expected_rows = 0, std::size_t expected_bytes = 0);

    void push(std::string_view text);
    void push_missing();
    std::size_t size() const { return starts_.size() - 1; }

    // One column of the builders' rows in their order; the builders are emptied.
    static Column join(std::vector<TextColumnBuilder>& parts);
    Column finish();

private:
    std::string chars_;
    std::vector<std::uint64_t> starts_{0};
    std::vector<std::uint8_t> valid_;  // empty while every row is present
};

class Column {
public:
    Column();  // an empty Float64 column

    // Missing values: NaN for floats; a validity mask (1 = present) for the other kinds.
    // An empty mask means every value is present.
    static Column floats(std::vector<double> values);
    static Column ints(std::vector<std::int64_t> values, std::vector<std::uint8_t> valid = {});
    // A Float64 or an Int64 column (all present) taking over a buffer made without zeroing.
    static Column from_buffer(FloatBuffer values);
    // An Int64 column kept at the buffer's width (missing cells, where the mask says so, read 0).
    template <WholeCell T>
    static Column from_buffer(CellBuffer<T> values, std::vector<std::uint8_t> valid = {});
    static Column bools(std::vector<std::uint8_t> values, std::vector<std::uint8_t> valid = {});
    static Column datetimes(std::vector<DateTimeMicros> micros, std::vector<std::uint8_t> valid = {});
    static Column texts(const std::vector<std::string>& values, std::vector<std::uint8_t> valid = {});
    static Column optional_ints(const std::vector<std::optional<std::int64_t>>& values);
    static Column optional_texts(const std::vector<std::optional<std::string>>& values);
    static Column all_missing(ColumnKind kind, std::size_t rows);

    ColumnKind kind() const;
    std::size_t size() const;
    bool empty() const { return size() == 0; }

    bool is_float() const { return kind() == ColumnKind::Float64; }
    bool is_int() const { return kind() == ColumnKind::Int64; }
    bool is_bool() const { return kind() == ColumnKind::Bool; }
    bool is_datetime() const { return kind() == ColumnKind::DateTime; }
    bool is_text() const { return kind() == ColumnKind::Text; }
    // Float64 or Int64: what the program counts as a numeric column.
    bool is_number() const { return is_float() || is_int(); }

    bool is_missing(std::size_t row) const;
    bool is_present(std::size_t row) const { return !is_missing(row); }
    std::size_t count_present() const;
    bool has_validity_mask() const;

    // Raw storage; each throws std::logic_error on a column of another kind.
    std::span<const double> f64() const;             // Float64
    IntCells int_cells() const;                      // Int64, DateTime (micros), Bool (0 or 1)
    TextCells text_cells() const;                    // Text (a missing entry reads "")
    std::span<const std::uint8_t> validity() const;  // empty when all present

    // Row access; missing gives NaN / nullopt.
    double number_at(std::size_t row) const;                         // Float64, Int64, Bool; NaN for other kinds
    std::optional<std::int64_t> int_at(std::size_t row) const;       // Int64, Bool, DateTime
    std::optional<std::string_view> text_at(std::size_t row) const;  // Text

    // Numbers of a Float64, Int64 or Bool column as floats (missing -> NaN); other kinds all NaN.
    std::vector<double> to_doubles() const;

    Column take(std::span<const std::size_t> rows) const;
    Column slice(std::size_t begin, std::size_t end) const;

    bool operator==(const Column& other) const;  // same kind, same values, same missing rows

private:
    friend class TextColumnBuilder;
    struct Data;
    explicit Column(std::shared_ptr<Data> data);
    static std::shared_ptr<Data> text_data(std::size_t rows, std::uint64_t bytes);
    const Data& data() const;
    std::shared_ptr<const Data> data_;
};

class Table {
public:
    Table() = default;
    Table(const Table&) = default;
    Table(Table&&) noexcept = default;
    Table& operator=(const Table&) = default;
    Table& operator=(Table&&) noexcept = default;
    ~Table() = default;

    std::size_t num_rows() const { return rows_; }
    std::size_t num_columns() const { return columns_.size(); }
    bool empty() const { return columns_.empty() || rows_ == 0; }

    const std::vector<std::string>& column_names() const { return names_; }
    const std::string& name(std::size_t index) const { return names_.at(index); }
    bool has_column(std::string_view name) const { return find(name).has_value(); }
    std::optional<std::size_t> find(std::string_view name) const;

    const Column& column(std::size_t index) const { return columns_.at(index); }
    const Column& column(std::string_view name) const;  // throws std::out_of_range

    // Each throws std::invalid_argument on a duplicate name or a length that differs from the table's.
    void append(std::string name, Column column);
    void insert(std::size_t position, std::string name, Column column);
    // Replaces the column in its place, or appends it.
    void set(std::string name, Column column);
    void drop(std::string_view name);
    void rename(std::string_view from, std::string to);

    // A table of the given columns in the given order.
    Table select(const std::vector<std::string>& names) const;
    Table take(std::span<const std::size_t> rows) const;
    Table slice(std::size_t begin, std::size_t end) const;

    // A table without columns that still has a row count (a frame with an index only).
    static Table with_rows(std::size_t rows);

    bool operator==(const Table& other) const;

private:
    // Name -> position for wide tables; narrow ones are scanned, which is quicker there.
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    using NameIndex = std::unordered_map<std::string, std::size_t, NameHash, std::equal_to<>>;
    static constexpr std::size_t INDEX_FROM = 16;

    void check_new(const std::string& name, const Column& column) const;
    void reindex_from(std::size_t position);

    std::vector<std::string> names_;
    std::vector<Column> columns_;
    NameIndex index_;  // empty below INDEX_FROM columns
    std::size_t rows_ = 0;
};

// A copy of a number column with each missing value replaced by the last present one before it;
// the column itself when nothing changes (so an unfilled copy shares its buffer). Other kinds come
// back unchanged.
Column forward_filled(const Column& column);

}  // namespace zorvik
