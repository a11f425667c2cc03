#pragma once
// Turning a column of text cells into numbers: the direct and the decimal-comma reading, the
// shares that choose between them, elapsed times that stay text, and whole numbers.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
        values_.push_back(value);
        ++direct_count_;
        ++non_empty_;
        if (has_dot) {
            flags_.push_back(DOT_READING);
            ++dot_cells_;
            direct_whole_ = false;
            // The decimal-comma reading takes a "." only between thousands ("1.234").
            if (one_group) ++comma_count_;
            else comma_whole_ = false;
        } else {
            flags_.push_back(SAME_READING);
            ++comma_count_;
        }
    }
    void add_missing();
    std::size_t rows() const { return values_.size(); }
    // The cells fed to `later` follow this column's (for rows read in parts at once); both are
    // still before begin_decision().
    void append(TextColumnNormalizer&& later);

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
        static constexpr double powers[20] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,
                                              1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19};
        const char* p = s.data();
        const char* const end = p + s.size();
        if (p == end) return false;
        const bool negative = *p == '-';
        if (negative || *p == '+') ++p;
        std::uint64_t mantissa = 0;
        const char* const digits = p;
        while (p < end && static_cast<unsigned char>(*p - '0') < 10) mantissa = mantissa * 10 + static_cast<unsigned>(*p++ - '0');
        const auto int_count = p - digits;
        std::ptrdiff_t frac_count = 0;
        has_dot = p < end && *p == point;
        if (has_dot) {
            const char* const frac = ++p;
            while (p < end && static_cast<unsigned char>(*p - '0') < 10) mantissa = mantissa * 10 + static_cast<unsigned>(*p++ - '0');
            frac_count = p - frac;
        }
        const auto total = int_count + frac_count;
        if (p != end || total == 0 || total > 19 || mantissa > (std::uint64_t{1} << 53)) return false;
        one_group = has_dot && int_count >= 1 && int_count <= 3 && frac_count == 3;
        const double v = static_cast<double>(mantissa) / powers[frac_count];
        value = negative ? -v : v;
        return true;
    }

    void add_general(std::string_view cell);

    DecimalMark mark_;
    bool gather_;
    // The direct reading where it reads, else the comma reading; the flags say where the other
    // reading differs, so the chosen one is completed at those cells only.
    std::vector<double> values_;
    std::vector<std::uint8_t> flags_;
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
    std::vector<std::vector<std::size_t>> readable(part_count, std::vector<std::size_t>(wanting.size()));
    each_row(wanting, part_count, [&](std::size_t k, std::size_t, std::size_t w, std::string_view cell) {
        if (!std::isnan(parse_elapsed_time_to_seconds(cell))) ++readable[k][w];
    });
    for (std::size_t w = 0; w < wanting.size(); ++w) {
        std::size_t sum = 0;
        for (const auto& part : readable) sum += part[w];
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
