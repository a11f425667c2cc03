#pragma once
// Turning a column of text cells into numbers: the direct and the decimal-comma reading, the
// shares that choose between them, elapsed times that stay text, and whole numbers.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/pynum.hpp"
#include "core/table.hpp"
#include "core/time_utils.hpp"

namespace zorvik {

// How the numeric reading of text columns treats the decimal mark.
enum class DecimalMark {
    Auto,             // the better of the point and the decimal-comma reading, once one reads 80 %
    Point,            // "." forced
    Comma,            // "," forced
    CommaWhereFound,  // the decimal-comma reading for columns that hold a comma, "." elsewhere
};

// "," -> Comma, "." -> Point, anything else Auto.
DecimalMark decimal_mark_of(std::string_view option);

// Entries of a column held as one value and a count while they are all the same (a column of
// whole numbers has no reading flags to keep, a text column no numbers), as a vector once they
// differ. Reserved room is taken only then.
template <class T, class List = std::vector<T>>
class RunOrList {
public:
    void reserve(std::size_t n) {
        if (listed_ && !out_) items_.reserve(n);
        else reserved_ = n;
    }
    // Before the first entry: once they differ, entries go to `out` (room for all of them), so
    // row ranges read side by side can fill one buffer of the whole column.
    void write_to(T* out) { out_ = out; }
    [[gnu::always_inline]] void push_back(T value) {
        if (!listed_) {
            if (count_ == 0 || same(value, first_)) {
                first_ = value;
                ++count_;
                return;
            }
            to_list();
        }
        if (out_) out_[count_] = value;
        else items_.push_back(value);
        ++count_;
    }
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    T operator[](std::size_t i) const { return listed_ ? (out_ ? out_[i] : items_[i]) : first_; }
    bool listed() const { return listed_; }
    // The entries as a vector, to change or to keep (not for entries written elsewhere).
    List& list() {
        to_list();
        return items_;
    }
    // The frame of the parts joined in order: a run when they all are runs of one value, else a
    // list of all their entries (`shared` when the parts wrote there), filled by move_into().
    void frame_of(const std::vector<const RunOrList*>& parts, List* shared = nullptr) {
        release();
        bool run = true;
        std::size_t total = 0;
        for (const RunOrList* part : parts) {
            total += part->size();
            if (part->empty() || !run) continue;
            if (part->listed_ || (count_ > 0 && !same(part->first_, first_))) run = false;
            else first_ = part->first_;
            count_ += part->count_;
        }
        if (run) return;
        if (shared) items_ = std::move(*shared);
        items_.resize(total);
        count_ = total;
        listed_ = true;
    }
    // Writes the entries at `out` (unless they are there already) and lets go of them.
    void move_into(T* out) {
        if (!listed_) std::fill_n(out, count_, first_);
        else if (!out_) std::copy(items_.begin(), items_.end(), out);
        release();
    }
    // Swapped out, not assigned "{}": that would pick the list assignment and keep the memory.
    void release() {
        List().swap(items_);
        listed_ = false;
        out_ = nullptr;
        count_ = reserved_ = 0;
    }

private:
    static bool same(T a, T b) { return std::memcmp(&a, &b, sizeof(T)) == 0; }
    void to_list() {
        if (listed_) return;
        if (out_) {
            std::fill_n(out_, count_, first_);
        } else {
            items_.reserve(std::max(reserved_, count_));
            items_.assign(count_, first_);
        }
        listed_ = true;
    }

    bool listed_ = false;
    std::size_t count_ = 0;
    std::size_t reserved_ = 0;
    T first_{};
    T* out_ = nullptr;
    List items_;
};

// The normalisation of one column, fed with its cells in row order. Most columns are decided by
// one pass; a column that stays text, or whose chosen reading needs more, asks for the cells
// again, so a caller that reads rows (not columns) can serve all columns with one more pass.
//
//   add() / add_missing() for every cell; then, when begin_decision(name) asks for it,
//   elapsed_cell() for every cell; then, when decide() asks for it, cell() for every cell;
//   then finish(). cell() may be fed in consecutive row ranges side by side (`parts` of them,
//   as told to decide()), each range in row order.
class TextColumnNormalizer {
public:
    // `expected_rows` is only reserved (memory not yet touched costs nothing). Without
    // `gather_kept_texts` a column that stays as it was yields nullopt, for callers that hold the
    // source column.
    explicit TextColumnNormalizer(DecimalMark mark, std::size_t expected_rows = 0, bool gather_kept_texts = true);

    void add(std::string_view cell) {
        // Most cells of a large file are plain decimals; they take this short road.
        double value = 0.0;
        bool has_dot = false;
        bool one_group = false;
        if (!read_plain_decimal(cell, '.', value, has_dot, one_group)) {
            add_general(cell);
            return;
        }
        ++direct_count_;
        ++non_empty_;
        if (has_dot) {
            store(value, DOT_READING, cell);
            ++dot_cells_;
            direct_whole_ = false;
            // The decimal-comma reading takes a "." only between thousands ("1.234").
            if (one_group) ++comma_count_;
            else comma_whole_ = false;
        } else {
            store(value, SAME_READING, cell);
            ++comma_count_;
        }
    }
    void add_missing();
    std::size_t rows() const { return feed_ == Feed::Store ? values_.size() : fed_; }

    // Rows read twice, so that the text need not be held while the numbers are made: a first
    // pass counts (counting(): add() keeps no numbers, only what the decision needs), then the
    // decided column is fed again in row ranges side by side (applying(): apply_cell() for
    // every cell), and finish_applied() joins the ranges. Gives what one pass gives.
    static TextColumnNormalizer counting(DecimalMark mark);
    // `numbers` (and `wholes`, where the decision rereads whole numbers) have room for the
    // range's rows.
    TextColumnNormalizer applying(double* numbers, std::int64_t* wholes) const;
    void apply_cell(std::string_view cell);
    // Whether the decision rereads whole numbers (applying() then wants `wholes`).
    bool rereads_wholes() const { return outcome_ == Outcome::Numbers && reread_wholes_; }
    std::optional<Column> finish_applied(std::vector<TextColumnNormalizer>& ranges, FloatBuffer& numbers,
                                         IntBuffer& wholes);
    // Before add(): the numbers go to `out`, which has room for them (see join()).
    void write_values_to(double* out) { values_.write_to(out); }
    // Both before begin_decision(): the columns of row ranges read side by side, joined in row
    // order: parts[k][c] is column c of the k-th range, each range with `width` columns. The
    // ranges' entries are copied on a thread per range and let go of. With `shared`, the ranges
    // wrote their numbers into shared[c] (write_values_to), each at its first row.
    static std::vector<TextColumnNormalizer> join(std::vector<std::vector<TextColumnNormalizer>>& parts,
                                                  std::size_t width, std::vector<FloatBuffer>* shared = nullptr);

    bool begin_decision(std::string_view name);
    void elapsed_cell(std::optional<std::string_view> cell);
    // In place of elapsed_cell() for cells counted elsewhere (rows read in parts at once):
    // `readable` of them read as elapsed times.
    void add_elapsed(std::size_t readable) { elapsed_ += readable; }
    bool decide(std::size_t parts = 1);
    // `part`: the row range the row belongs to, counted in row order.
    void cell(std::size_t part, std::size_t row, std::optional<std::string_view> cell);
    // Whether cell() may run for different rows at once: the column keeps texts, and each call
    // touches its own row only (given a cell, not nullopt).
    bool cells_independent() const { return outcome_ != Outcome::Numbers; }
    std::optional<Column> finish();

private:
    enum class Outcome { Keep, TrimmedText, Numbers };
    enum : std::uint8_t {
        SAME_READING,   // the direct reading read; the comma reading gives the same value
        DOT_READING,    // the direct reading read; the comma reading differs or reads nothing
        DIRECT_FAILED,  // the value held is the comma reading (NaN when that fails too)
    };

    // [+-]?(d+(.d*)?|.d+), `point` as the decimal mark, with at most 19 digits, a value up to
    // 2^53 and nothing around it, read exactly: the digits as a whole number, divided once by
    // an exact power of ten. `one_group`: 1 to 3 digits, the mark and 3 digits ("1.234").
    static bool read_plain_decimal(std::string_view s, char point, double& value, bool& has_dot, bool& one_group) {
        const char* p = s.data();
        const char* const end = p + s.size();
        if (p == end) return false;
        const bool negative = *p == '-';
        if (negative || *p == '+') ++p;
        std::uint64_t mantissa = 0;
        const char* const digits = p;
        while (p < end && static_cast<unsigned char>(*p - '0') < 10)
            mantissa = mantissa * 10 + static_cast<unsigned>(*p++ - '0');
        const auto int_count = p - digits;
        std::ptrdiff_t frac_count = 0;
        has_dot = p < end && *p == point;
        if (has_dot) {
            const char* const frac = ++p;
            while (p < end && static_cast<unsigned char>(*p - '0') < 10)
                mantissa = mantissa * 10 + static_cast<unsigned>(*p++ - '0');
            frac_count = p - frac;
        }
        const auto total = int_count + frac_count;
        if (p != end || total == 0 || total > 19 || mantissa > (std::uint64_t{1} << 53)) return false;
        one_group = has_dot && int_count >= 1 && int_count <= 3 && frac_count == 3;
        const double v = static_cast<double>(mantissa) / EXACT_POWERS_OF_TEN[static_cast<std::size_t>(frac_count)];
        value = negative ? -v : v;
        return true;
    }

    void add_general(std::string_view cell);
    void add_counts(const TextColumnNormalizer& later);

    // Whole numbers below 2^53 are exact as doubles, and a text below it reads below it.
    static constexpr double EXACT_WHOLE_LIMIT = 9007199254740992.0;
    enum class Feed { Store, Count, Apply };
    [[gnu::always_inline]] void store(double value, std::uint8_t flag, std::string_view cell) {
        if (feed_ == Feed::Store) {
            values_.push_back(value);
            flags_.push_back(flag);
            return;
        }
        ++fed_;
        if (feed_ == Feed::Count) {
            if (std::fabs(value) >= EXACT_WHOLE_LIMIT) {
                huge_ = true;
                huge_direct_ = huge_direct_ || flag != DIRECT_FAILED;
            }
            return;
        }
        apply(value, flag, cell);
    }
    void apply(double value, std::uint8_t flag, std::string_view cell);

    DecimalMark mark_;
    bool gather_;
    // The direct reading where it reads, else the comma reading; the flags say where the other
    // reading differs, so the chosen one is completed at those cells only.
    RunOrList<double, FloatBuffer> values_;
    RunOrList<std::uint8_t> flags_;
    std::size_t direct_count_ = 0;
    std::size_t comma_count_ = 0;
    std::size_t comma_stored_ = 0;
    std::size_t dot_cells_ = 0;
    std::size_t non_empty_ = 0;
    bool direct_whole_ = true;
    bool comma_whole_ = true;
    bool any_comma_ = false;

    bool wants_elapsed_ = false;
    std::size_t elapsed_ = 0;
    Outcome outcome_ = Outcome::Keep;
    bool use_comma_ = false;
    bool whole_ = false;
    bool reread_wholes_ = false;
    std::vector<std::int64_t> wholes_;
    std::vector<TextColumnBuilder> text_parts_;
    std::size_t text_rows_ = 0;

    Feed feed_ = Feed::Store;
    std::size_t fed_ = 0;       // cells counted or applied
    bool huge_ = false;         // a value held reaches EXACT_WHOLE_LIMIT
    bool huge_direct_ = false;  // ... one the direct reading gave
    bool fix_dots_ = false;     // applying: the comma reading for cells the direct one read with a "."
    std::int64_t* wholes_out_ = nullptr;
    bool wholes_failed_ = false;  // applying: a whole number beyond 64 bits
};

// The passes after the first over columns [first, end): the elapsed-time count, the decision,
// then the cells of the columns that keep texts, each one more pass over the rows through
// `each_row(wanting, parts, f)`, which calls f(part, row, w, cell) for the w-th wanted column.
// The elapsed times are counted per part and added up; columns whose cells depend on each other
// get theirs in one part.
template <class NameOf, class EachRow>
void finish_column_passes(std::vector<TextColumnNormalizer>& columns, std::size_t first, std::size_t end,
                          std::size_t part_count, const NameOf& name_of, const EachRow& each_row) {
    std::vector<std::size_t> wanting;
    for (std::size_t c = first; c < end; ++c)
        if (columns[c].begin_decision(name_of(c))) wanting.push_back(c);
    // Each part's counts on cache lines of their own (64 bytes apart at least): they change with
    // every cell.
    const std::size_t stride = wanting.size() + 8;
    std::vector<std::size_t> readable(part_count * stride);
    each_row(wanting, part_count, [&](std::size_t k, std::size_t, std::size_t w, std::string_view cell) {
        if (!std::isnan(parse_elapsed_time_to_seconds(cell))) ++readable[k * stride + w];
    });
    for (std::size_t w = 0; w < wanting.size(); ++w) {
        std::size_t sum = 0;
        for (std::size_t k = 0; k < part_count; ++k) sum += readable[k * stride + w];
        columns[wanting[w]].add_elapsed(sum);
    }
    std::vector<std::size_t> independent;
    std::vector<std::size_t> serial;
    for (std::size_t c = first; c < end; ++c)
        if (columns[c].decide(part_count)) (columns[c].cells_independent() ? independent : serial).push_back(c);
    each_row(independent, part_count, [&](std::size_t k, std::size_t r, std::size_t w, std::string_view cell) {
        columns[independent[w]].cell(k, r, cell);
    });
    each_row(serial, 1, [&](std::size_t, std::size_t r, std::size_t w, std::string_view cell) {
        columns[serial[w]].cell(0, r, cell);
    });
}

}  // namespace zorvik
