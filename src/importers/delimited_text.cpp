#include "importers/delimited_text.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <fstream>
#include <functional>
#include <thread>
#include <type_traits>
#include <utility>

#include "core/atomic_file.hpp"
#include "core/error.hpp"
#include "core/i18n.hpp"
#include "core/time_utils.hpp"
#include "importers/base_importer.hpp"
#include "importers/text_columns.hpp"

namespace zorvik {

namespace {

std::string decode_failure(TextEncoding encoding) {
    return std::string("'") + encoding_name(encoding) + "' codec can't decode the text";
}

// is_valid_utf8() that passes over ASCII eight bytes at a time and checks only the runs of other
// bytes (an ASCII byte always starts a character, so every run is checked whole).
bool is_valid_utf8_quick(std::string_view s) {
    const char* p = s.data();
    const char* const end = p + s.size();
    while (p < end) {
        // The skipping stops at the first word holding a byte with its top bit set; the byte loops
        // below then find the exact run. Fewer than eight remaining bytes go through those loops
        // too.
        while (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            if (word & 0x8080808080808080ull) break;
            p += 8;
        }
        while (p < end && static_cast<unsigned char>(*p) < 0x80) ++p;
        const char* const run = p;
        while (p < end && static_cast<unsigned char>(*p) >= 0x80) ++p;
        // A character cut short by an ASCII byte or by the end of the text leaves an incomplete
        // run, which fails here.
        if (p > run && !is_valid_utf8(std::string_view(run, static_cast<std::size_t>(p - run)))) return false;
    }
    return true;
}

// ---- separator sniffing -------------------------------------------------------------------

constexpr std::string_view CANDIDATES = ",;\t|";

bool is_candidate(char c) { return CANDIDATES.find(c) != std::string_view::npos; }

// Characters that may border a quoted field: neither word characters (bytes of non-ASCII
// characters count as such), nor line breaks, nor quotes.
bool is_delimiter_char(char c) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x80) return false;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_digit(c) || c == '_') return false;
    return c != '\n' && c != '"' && c != '\'';
}

// A double-quoted field bordered by a delimiter decides first. The three patterns are tried in
// turn and the first that matches anywhere is counted; among the candidates the most frequent
// delimiter wins (the first seen on a tie).
std::optional<char> quoted_field_delimiter(std::string_view s) {
    const std::size_t n = s.size();
    std::vector<char> found;  // delimiters of the matches, in match order
    bool matched = false;

    // Where the opening quote of a field after the delimiter at i stands.
    const auto opening_after = [&](std::size_t i) -> std::optional<std::size_t> {
        // Exactly one space may stand between delimiter and quote; with two, the field does not
        // count.
        if (i + 1 < n && s[i + 1] == '"') return i + 1;
        if (i + 2 < n && s[i + 1] == ' ' && s[i + 2] == '"') return i + 2;
        return std::nullopt;
    };

    // 1: D ?"...."D
    for (std::size_t i = 0; i < n;) {
        if (is_delimiter_char(s[i])) {
            if (const auto q = opening_after(i)) {
                // The field must close with the delimiter that opened it. In a,"x",b the comma at
                // 1 opens, the closing pair is found at 4, and the search goes on at 6.
                const char closing[2] = {'"', s[i]};
                const std::size_t k = s.find(std::string_view(closing, 2), *q + 1);
                if (k != std::string_view::npos) {
                    matched = true;
                    found.push_back(s[i]);
                    // The closing delimiter is used up by the match, so in ,"a","b", the middle
                    // comma cannot open the second field and one match is counted, not two.
                    i = k + 2;
                    continue;
                }
            }
        }
        ++i;
    }
    // 2: line start "...."D ?
    if (!matched) {
        for (std::size_t p = 0; p < n;) {
            if (s[p] == '"' && (p == 0 || s[p - 1] == '\n')) {
                std::size_t k = p + 1;
                // With no delimiter in front to compare with, whatever delimiter character follows
                // a quote closes the field and is the one recorded.
                for (; k + 1 < n; ++k) {
                    if (s[k] == '"' && is_delimiter_char(s[k + 1])) break;
                }
                if (k + 1 < n) {
                    matched = true;
                    found.push_back(s[k + 1]);
                    p = k + 2;
                    // The optional space after the delimiter belongs to the match.
                    if (p < n && s[p] == ' ') ++p;
                    continue;
                }
            }
            ++p;
        }
    }
    // 3: D ?"...." line end
    if (!matched) {
        for (std::size_t i = 0; i < n;) {
            if (is_delimiter_char(s[i])) {
                if (const auto q = opening_after(i)) {
                    std::size_t k = *q + 1;
                    for (; k < n; ++k) {
                        // The end of the sample counts as a line end, so a quoted last field
                        // without a final line break matches too.
                        if (s[k] == '"' && (k + 1 == n || s[k + 1] == '\n')) break;
                    }
                    if (k < n) {
                        matched = true;
                        found.push_back(s[i]);
                        i = k + 1;
                        continue;
                    }
                }
            }
            ++i;
        }
    }

    std::vector<std::pair<char, int>> counts;
    for (char d : found) {
        // Spaces and other punctuation can border quotes as well. They are dropped here, and if
        // nothing else was found the caller goes on to the consistency test.
        if (!is_candidate(d)) continue;
        auto it = std::find_if(counts.begin(), counts.end(), [d](const auto& e) { return e.first == d; });
        if (it == counts.end()) counts.emplace_back(d, 1);
        else ++it->second;
    }
    if (counts.empty()) return std::nullopt;
    auto best = counts.begin();
    for (auto it = counts.begin(); it != counts.end(); ++it)
        if (it->second > best->second) best = it;
    return best->first;
}

// Consistency over chunks of ten lines: a candidate qualifies when its most common count per
// line is above 0 and, less the lines with other counts, covers at least 90 % of the lines
// read so far. One qualifying candidate decides at once; of several, "," goes before TAB, TAB
// before ";" and ";" before "|".
std::optional<char> consistent_delimiter(std::string_view s) {
    std::vector<std::string_view> lines;
    for (std::string_view line : split_text_lines(s))
        if (!line.empty()) lines.push_back(line);
    if (lines.empty()) return std::nullopt;

    // Candidates in code point order.
    constexpr std::array<char, 4> order = {'\t', ',', ';', '|'};
    // Per candidate: count per line -> lines, in the order the counts first appeared.
    std::array<std::vector<std::pair<std::size_t, std::size_t>>, 4> frequency;
    std::vector<std::pair<char, std::pair<std::size_t, long long>>> delims;

    const std::size_t chunk = std::min<std::size_t>(10, lines.size());
    std::size_t start = 0;
    std::size_t end = chunk;
    std::size_t iteration = 0;
    while (start < lines.size()) {
        ++iteration;
        for (std::size_t l = start; l < std::min(end, lines.size()); ++l) {
            for (std::size_t c = 0; c < order.size(); ++c) {
                const auto count = static_cast<std::size_t>(std::count(lines[l].begin(), lines[l].end(), order[c]));
                auto& table = frequency[c];
                auto it = std::find_if(table.begin(), table.end(), [count](const auto& e) { return e.first == count; });
                if (it == table.end()) table.emplace_back(count, 1);
                else ++it->second;
            }
        }
        std::vector<std::pair<char, std::pair<std::size_t, long long>>> modes;
        for (std::size_t c = 0; c < order.size(); ++c) {
            const auto& table = frequency[c];
            if (table.size() == 1 && table.front().first == 0) continue;
            auto mode = table.begin();
            std::size_t others = 0;
            for (auto it = table.begin(); it != table.end(); ++it)
                if (it->second > mode->second) mode = it;
            for (auto it = table.begin(); it != table.end(); ++it)
                if (it != mode) others += it->second;
            modes.emplace_back(order[c], std::make_pair(mode->first, static_cast<long long>(mode->second) -
                                                                         static_cast<long long>(others)));
        }
        const double total = static_cast<double>(std::min(chunk * iteration, lines.size()));
        // Steps of 0.01 from 1.0 in double arithmetic: the tenth step lands just below 0.9, so the
        // lowest level tried is 0.91.
        double consistency = 1.0;
        while (delims.empty() && consistency >= 0.9) {
            for (const auto& [ch, mode] : modes) {
                if (mode.first > 0 && mode.second > 0 && static_cast<double>(mode.second) / total >= consistency)
                    delims.emplace_back(ch, mode);
            }
            consistency -= 0.01;
        }
        if (delims.size() == 1) return delims.front().first;
        start = end;
        end += chunk;
    }
    if (delims.empty()) return std::nullopt;
    for (char preferred : {',', '\t', ';', '|'}) {
        for (const auto& d : delims)
            if (d.first == preferred) return preferred;
    }
    return delims.front().first;
}

std::string sniff_sample(std::string_view text, bool text_is_complete) {
    // 4096 characters; continuation bytes of UTF-8 do not start one.
    std::size_t bytes = 0;
    std::size_t chars = 0;
    while (bytes < text.size()) {
        if ((static_cast<unsigned char>(text[bytes]) & 0xC0) != 0x80) {
            // Stops where character 4097 begins, so the sample ends on a whole character.
            if (chars == 4096) break;
            ++chars;
        }
        ++bytes;
    }
    std::string_view sample = text.substr(0, bytes);
    if (bytes < text.size() || !text_is_complete) {
        // The last line of a cut sample is a fragment; its counts would mislead.
        const std::size_t last_break = sample.find_last_of("\r\n");
        if (last_break != std::string_view::npos && last_break > 0) sample = sample.substr(0, last_break);
    }
    // CR LF and lone CR become LF, because the quoted-field patterns know LF alone as a line end
    // and would take a CR for a delimiter character.
    std::string normalised;
    normalised.reserve(sample.size());
    for (std::size_t i = 0; i < sample.size(); ++i) {
        if (sample[i] == '\r') {
            normalised.push_back('\n');
            if (i + 1 < sample.size() && sample[i + 1] == '\n') ++i;
        } else {
            normalised.push_back(sample[i]);
        }
    }
    return normalised;
}

// Quoted fields are the stronger sign and go first, then regular counts per line. A text in which
// neither finds a candidate, such as a single column of numbers, is read with ",".
std::string sniff_impl(std::string_view text, bool text_is_complete) {
    const std::string sample = sniff_sample(text, text_is_complete);
    if (const auto quoted = quoted_field_delimiter(sample)) return std::string(1, *quoted);
    if (const auto consistent = consistent_delimiter(sample)) return std::string(1, *consistent);
    return ",";
}

}  // namespace

// ---- rows ------------------------------------------------------------------------------------

RowTokenizer::RowTokenizer(std::string_view text, std::string_view separator)
    : text_(text), separator_(separator.empty() ? std::string_view(",") : separator) {
    // The table marks the bytes at which an unquoted stretch may end. Of a longer separator only
    // the first byte is marked; stretch_end compares the rest.
    special_[static_cast<unsigned char>('\n')] = true;
    special_[static_cast<unsigned char>('\r')] = true;
    special_[static_cast<unsigned char>(separator_.front())] = true;
}

// The end of an unquoted stretch: a line end or a whole separator.
[[gnu::always_inline]] inline const char* RowTokenizer::stretch_end(const char* p) const {
    const char* const end = text_.data() + text_.size();
    const char sep0 = separator_.front();
    for (;;) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        // Eight bytes at a time: a byte equal to one of the three marks shows as its high bit in
        // `hit`; the lowest one set is the first mark (later ones may be false alarms).
        constexpr std::uint64_t ones = 0x0101010101010101ull;
        constexpr std::uint64_t highs = 0x8080808080808080ull;
        const std::uint64_t sep_bytes = ones * static_cast<unsigned char>(sep0);
        while (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            const std::uint64_t a = word ^ sep_bytes;
            const std::uint64_t b = word ^ (ones * '\n');
            const std::uint64_t c = word ^ (ones * '\r');
            const std::uint64_t hit = ((a - ones) & ~a) | ((b - ones) & ~b) | ((c - ones) & ~c);
            if ((hit & highs) != 0) {
                p += std::countr_zero(hit & highs) / 8;
                break;
            }
            p += 8;
        }
#endif
        while (p < end && !special_[static_cast<unsigned char>(*p)]) ++p;
        if (p == end || *p != sep0 || separator_.size() == 1) return p;
        if (static_cast<std::size_t>(end - p) >= separator_.size() &&
            std::string_view(p, separator_.size()) == separator_)
            return p;
        ++p;
    }
}

namespace {

// Only how many cells a row has: for a pass that sizes the work before the cells are read.
struct CellCount {
    std::size_t count = 0;
    void clear() { count = 0; }
    std::size_t size() const { return count; }
};

}  // namespace

template <class Row>
const char* RowTokenizer::scan_row(const char* p, Row& row, std::size_t max_cells) const {
    constexpr bool keep = std::is_same_v<Row, RowCells>;
    row.clear();
    const char* const end = text_.data() + text_.size();
    const char* const row_start = p;
    const char sep0 = separator_.front();
    for (;;) {
        if (static_cast<std::size_t>(p - row_start) > MAX_ROW_BYTES)
            throw ZorvikError(tr_text("err_file_no_usable_data"));
        if (p < end && *p == '"') {
            const char* const open = ++p;
            const char* segment = open;
            const char* close = end;
            std::string* rewritten = nullptr;
            for (;;) {
                const auto* q = static_cast<const char*>(std::memchr(p, '"', static_cast<std::size_t>(end - p)));
                if (q == nullptr) {
                    // No closing quote: the field runs to the end of the text.
                    if (rewritten) rewritten->append(segment, end);
                    p = close = end;
                    break;
                }
                if (q + 1 < end && q[1] == '"') {
                    if constexpr (keep) {
                        if (!rewritten) rewritten = &row.store.emplace_back();
                        rewritten->append(segment, q + 1);
                    }
                    p = segment = q + 2;
                    continue;
                }
                if (rewritten) rewritten->append(segment, q);
                close = q;
                p = q + 1;
                break;
            }
            // Text after the closing quote belongs to the field, quotes included.
            const char* const tail = p;
            p = stretch_end(p);
            if constexpr (keep) {
                if (p > tail) {
                    if (!rewritten) rewritten = &row.store.emplace_back(open, close);
                    rewritten->append(tail, p);
                }
                row.cells.push_back(rewritten ? std::string_view(*rewritten)
                                              : std::string_view(open, static_cast<std::size_t>(close - open)));
            } else {
                ++row.count;
            }
        } else {
            const char* const start = p;
            p = stretch_end(p);
            if constexpr (keep) row.cells.emplace_back(start, static_cast<std::size_t>(p - start));
            else ++row.count;
        }
        if (static_cast<std::size_t>(p - row_start) > MAX_ROW_BYTES || row.size() > MAX_ROW_CELLS)
            throw ZorvikError(tr_text("err_file_no_usable_data"));
        if (row.size() >= max_cells) return p;
        if (p < end && *p == sep0) {
            p += separator_.size();
            continue;
        }
        if (p < end) p += (*p == '\r' && p + 1 < end && p[1] == '\n') ? 2 : 1;
        return p;
    }
}

const char* RowTokenizer::parse_row(const char* p, RowCells& row, std::size_t max_cells) const {
    return scan_row(p, row, max_cells);
}

const char* RowTokenizer::next_row_start() {
    const char* const base = text_.data();
    const char* const end = base + text_.size();
    const char* p = base + position_;
    while (p < end && (*p == '\n' || *p == '\r')) ++p;  // empty lines
    // A row belongs to the part in which it starts: one starting before end_ is read to its own
    // end, even beyond end_, and one starting at or after it is left to the next part.
    if (p == end || static_cast<std::size_t>(p - base) >= end_) {
        position_ = static_cast<std::size_t>(p - base);
        return nullptr;
    }
    return p;
}

// Moves on through the same positions as next(), so the two can be mixed on one tokenizer, each
// call taking one row.
bool RowTokenizer::next_count(std::size_t& cells) {
    const char* const p = next_row_start();
    if (p == nullptr) return false;
    CellCount row;
    position_ = static_cast<std::size_t>(scan_row(p, row, SIZE_MAX) - text_.data());
    cells = row.count;
    return true;
}

bool RowTokenizer::next(RowCells& row, std::size_t& offset) {
    const char* const p = next_row_start();
    if (p == nullptr) return false;
    // The offset is that of the row's first byte, after skipped line ends, and is what row_at()
    // expects.
    offset = static_cast<std::size_t>(p - text_.data());
    position_ = static_cast<std::size_t>(parse_row(p, row) - text_.data());
    return true;
}

// Leaves the tokenizer's position alone, so rows can be read in whatever order the caller needs.
void RowTokenizer::row_at(std::size_t offset, RowCells& row) const { parse_row(text_.data() + offset, row); }

void RowTokenizer::row_at(std::size_t offset, RowCells& row, std::size_t max_cells) const {
    parse_row(text_.data() + offset, row, max_cells);
}

// The returned view points into store_, which must keep its strings in place while more are added;
// otherwise the cells handed out before would lose their text.
std::string_view CellGrid::own(std::string text) {
    store_.push_back(std::move(text));
    return store_.back();
}

void CellGrid::end_row() {
    // The last entry of row_start_ is where the current row began, so the list must hold a first
    // entry before any row is ended. Rows may differ in length; width_ keeps the longest.
    const std::size_t begin = row_start_.back();
    width_ = std::max(width_, cells_.size() - begin);
    row_start_.push_back(cells_.size());
}

CellGrid read_text_cells(std::string_view text, std::string_view separator, std::optional<std::size_t> max_rows) {
    CellGrid grid;
    RowTokenizer rows(text, separator);
    RowCells row;
    std::size_t offset = 0;
    // The limit is tested first, so no row beyond it is read. Blank lines are skipped by the
    // tokenizer and do not count towards it.
    while ((!max_rows || grid.num_rows() < *max_rows) && rows.next(row, offset)) {
        for (std::string_view cell : row.cells) {
            // Cells kept in the row's store must be copied before the next row replaces them.
            const bool in_text = std::less_equal<>{}(text.data(), cell.data()) &&
                                 std::less_equal<>{}(cell.data(), text.data() + text.size());
            // Cells found in the text stay views of it, so the text must outlive the grid. An
            // empty cell at the very end points just behind the last byte, which the test above
            // still takes as inside.
            grid.add_cell(in_text ? cell : grid.own(std::string(cell)));
        }
        grid.end_row();
    }
    return grid;
}

std::size_t row_count_bound(std::string_view text) {
    const auto count = [text](char c) {
        std::size_t n = 0;
        const char* p = text.data();
        const char* const end = p + text.size();
        while ((p = static_cast<const char*>(std::memchr(p, c, static_cast<std::size_t>(end - p)))) != nullptr) {
            ++n;
            ++p;
        }
        return n;
    };
    // Rows end at LF or CR LF as a rule; only a text without LF is counted by its CR.
    const std::size_t lf = count('\n');
    // The extra one is for a last row without a line end: "a\nb" has one LF and gives 2. Line ends
    // inside quotes and blank lines are counted as well, so the result can exceed the number of
    // rows; it serves to reserve room.
    return (lf > 0 ? lf : count('\r')) + 1;
}

// Quotes mean nothing here: a line end within a quoted field splits it. Empty lines are kept, but
// a final line end adds none: "a\r\n\nb" gives "a", "" and "b", and "a\n" gives "a" alone.
std::vector<std::string_view> split_text_lines(std::string_view text, std::size_t max_lines) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size() && lines.size() < max_lines) {
        std::size_t end = start;
        while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
        lines.push_back(text.substr(start, end - start));
        if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ++end;
        start = end + 1;
    }
    return lines;
}

std::string sniff_separator(std::string_view text, bool text_is_complete) { return sniff_impl(text, text_is_complete); }

std::string read_file_head(const std::string& file_path, std::size_t max_bytes, bool& complete) {
    // Regular files only: a pipe would block the read.
    return read_file_prefix(file_path, max_bytes, &complete);
}

std::optional<DecodedText> read_text_head(const std::string& file_path, std::size_t max_bytes) {
    try {
        bool complete = true;
        std::string bytes = read_file_head(file_path, max_bytes, complete);
        if (!complete) bytes.resize(whole_lines_of_cut(bytes).size());
        return decode_text(bytes);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool has_csv_suffix(const std::string& file_path) { return to_lower(path_file_name(file_path)).ends_with(".csv"); }

bool looks_binary(std::string_view bytes) {
    // One NUL byte within the first TEXT_PROBE_BYTES is enough. UTF-16 text made of ASCII
    // characters holds such bytes too and is therefore taken as binary.
    return std::memchr(bytes.data(), '\0', std::min(bytes.size(), TEXT_PROBE_BYTES)) != nullptr;
}

// ---- decoding once --------------------------------------------------------------------------

namespace {

bool any_high_byte(std::string_view bytes) {
    bool high = false;
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    for (; end - p >= 8 && !high; p += 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        high = (word & 0x8080808080808080ull) != 0;
    }
    for (; p < end && !high; ++p) high = static_cast<unsigned char>(*p) >= 0x80;
    return high;
}

// Whether `found` holds for any of the pieces of `text`; a large text is looked through in
// parts at once.
bool found_in_parts(std::string_view text, bool (*found)(std::string_view)) {
    // The text is cut at arbitrary bytes, so `found` has to be a test on single bytes; a sequence
    // lying across a cut would be missed.
    const std::size_t parts = parallel_parts(text.size());
    if (parts == 1) return found(text);
    // Bytes instead of vector<bool>, whose neighbouring flags share a word and cannot be written
    // from several threads at once.
    std::vector<std::uint8_t> hits(parts, 0);
    run_parts(parts, [&](std::size_t k) {
        // The end of one part is computed like the beginning of the next, so there is no gap or
        // overlap: 10 bytes in 4 parts are cut at 2, 5 and 7.
        const std::size_t begin = text.size() * k / parts;
        hits[k] = found(text.substr(begin, text.size() * (k + 1) / parts - begin)) ? 1 : 0;
    });
    return std::find(hits.begin(), hits.end(), 1) != hits.end();
}

}  // namespace

TextAttempts::TextAttempts(std::string_view bytes) : bytes_(bytes) {
    bom_ = bytes.starts_with("\xEF\xBB\xBF");
    ascii_ = !found_in_parts(bytes, any_high_byte);
    if (!ascii_) {
        // Windows-1252 and Latin-1 differ only in the bytes 0x80 to 0x9F. Without such bytes both
        // readings give the same text, which same_as() makes use of.
        c1_controls_ = found_in_parts(bytes, [](std::string_view piece) {
            return std::any_of(piece.begin(), piece.end(), [](char c) {
                const auto b = static_cast<unsigned char>(c);
                return b >= 0x80 && b < 0xA0;
            });
        });
    }
}

std::string_view TextAttempts::text(std::size_t k) {
    const TextEncoding encoding = ENCODINGS.at(k);
    if (encoding == TextEncoding::Utf8Sig || encoding == TextEncoding::Utf8) {
        std::string_view text = bytes_;
        // Plain UTF-8 keeps the mark as a character of the text, so with a mark the two UTF-8
        // readings differ.
        if (encoding == TextEncoding::Utf8Sig && bom_) text.remove_prefix(3);
        // The mark is valid UTF-8, so both readings stand or fall together.
        if (!utf8_valid_) utf8_valid_ = ascii_ || is_valid_utf8_quick(bytes_);
        // The verdict is stored after the first check, so asking for the other UTF-8 reading does
        // not scan the bytes again.
        if (!*utf8_valid_) throw ZorvikError(decode_failure(encoding));
        storage_.clear();
        return last_ = text;
    }
    // ASCII bytes mean the same in all these encodings, so the input itself serves as the text.
    if (ascii_) {
        storage_.clear();
        return last_ = bytes_;
    }
    // The previous decoded text is given up before the next is made, to avoid holding two of them.
    // Views returned by earlier calls may point into it, so a view should be used only until the
    // next call.
    storage_.clear();
    storage_.shrink_to_fit();
    auto decoded = decode_as(bytes_, encoding);
    if (!decoded) throw ZorvikError(decode_failure(encoding));
    storage_ = std::move(*decoded);
    return last_ = storage_;
}

std::optional<std::size_t> TextAttempts::same_as(std::size_t k) const {
    // Names an earlier attempt that gave the same text, so a caller can skip repeating it. The
    // results 0 and 2 are places in ENCODINGS and hold as long as Utf8Sig stands first and Cp1252
    // third; a new order there needs new numbers here.
    switch (ENCODINGS.at(k)) {
        case TextEncoding::Utf8Sig: return std::nullopt;
        case TextEncoding::Utf8: return bom_ ? std::nullopt : std::optional<std::size_t>(0);
        case TextEncoding::Cp1252: return ascii_ ? std::optional<std::size_t>(0) : std::nullopt;
        case TextEncoding::Latin1:
            if (ascii_) return 0;
            return c1_controls_ ? std::nullopt : std::optional<std::size_t>(2);
    }
    return std::nullopt;
}

std::string TextAttempts::take_text() {
    // Decoded text is moved out, and a view of the input bytes has to be copied. After the move
    // last_ has no text behind it, so text() must be called before text is taken again.
    if (!storage_.empty() && last_.data() == storage_.data()) return std::move(storage_);
    return std::string(last_);
}

// ---- parts ------------------------------------------------------------------------------------

std::size_t parallel_parts(std::size_t bytes, std::size_t part_bytes) {
    const std::size_t part = std::max<std::size_t>(part_bytes, 1);
    if (bytes < 2 * part) return 1;
    const std::size_t cores = std::thread::hardware_concurrency();
    return std::clamp<std::size_t>(bytes / part, 1, std::clamp<std::size_t>(cores, 2, 8));
}

std::vector<std::pair<std::size_t, std::size_t>> row_chunks(std::string_view text, std::string_view separator,
                                                            std::size_t from, std::size_t parts) {
    std::vector<std::pair<std::size_t, std::size_t>> out;
    const std::size_t size = text.size();
    if (from >= size) return out;
    parts = std::max<std::size_t>(parts, 1);
    const std::size_t step = (size - from) / parts + 1;
    std::vector<std::size_t> starts{from};
    const bool quoted = found_in_parts(text.substr(from), [](std::string_view piece) {
        return std::memchr(piece.data(), '"', piece.size()) != nullptr;
    });
    if (!quoted) {
        // Without quotes every line end ends a row: a part begins after the run of line ends
        // that follows its target.
        for (std::size_t k = 1; k < parts; ++k) {
            std::size_t p = std::max(from + k * step, starts.back() + 1);
            while (p < size && text[p] != '\n' && text[p] != '\r') ++p;
            while (p < size && (text[p] == '\n' || text[p] == '\r')) ++p;
            if (p >= size) break;
            starts.push_back(p);
        }
    } else {
        // A quoted field may hold line ends: the rows are found as the tokenizer reads them.
        RowTokenizer tokenizer(text, separator);
        tokenizer.seek(from);
        RowCells row;
        std::size_t offset = 0;
        std::size_t target = from + step;
        while (starts.size() < parts && tokenizer.next(row, offset)) {
            if (offset >= target) {
                if (offset > starts.back()) starts.push_back(offset);
                target = offset + step;
            }
        }
    }
    for (std::size_t k = 0; k < starts.size(); ++k)
        out.emplace_back(starts[k], k + 1 < starts.size() ? starts[k + 1] : size);
    return out;
}

namespace {

bool is_break_char(char c) { return c == '\n' || c == '\r'; }

// Line ends in the run of CR/LF characters that ends right before `pos` (CR LF counts once).
std::size_t line_ends_before(std::string_view text, std::size_t pos) {
    std::size_t start = pos;
    while (start > 0 && is_break_char(text[start - 1])) --start;
    std::size_t count = 0;
    for (std::size_t i = start; i < pos; ++i) {
        // "a\r\n\r\nb" has two line ends before b, not four.
        if (text[i] == '\r' && i + 1 < pos && text[i + 1] == '\n') ++i;
        ++count;
    }
    return count;
}

}  // namespace

std::vector<RowRef> find_rows(std::string_view text, std::string_view separator, std::size_t from,
                              bool keep_blank_lines, const std::function<bool(std::span<const std::string_view>)>& keep,
                              std::size_t part_bytes) {
    const auto chunks =
        row_chunks(text, separator, from, parallel_parts(text.size() - std::min(from, text.size()), part_bytes));
    std::vector<std::vector<RowRef>> parts(chunks.size());
    run_parts(chunks.size(), [&](std::size_t k) {
        RowTokenizer tokenizer(text, separator);
        tokenizer.seek(chunks[k].first, chunks[k].second);
        RowCells row;
        std::size_t offset = 0;
        // Gathered in a vector of the thread's own: the parts' vectors side by side would share
        // cache lines, and every row moves its end.
        std::vector<RowRef> out;
        out.reserve(row_count_bound(text.substr(chunks[k].first, chunks[k].second - chunks[k].first)));
        bool first = k == 0;  // the file's first row
        while (tokenizer.next(row, offset)) {
            if (keep_blank_lines) {
                // The first line end before a row closes the row before it; the others are blank
                // lines.
                std::size_t blanks = line_ends_before(text, offset);
                if (!first && blanks > 0) --blanks;
                for (std::size_t b = 0; b < blanks; ++b) out.push_back({offset, 0});
            }
            first = false;
            if (keep && !keep(row.cells)) continue;
            out.push_back({offset, static_cast<std::uint32_t>(std::min<std::size_t>(row.size(), UINT32_MAX))});
        }
        parts[k] = std::move(out);
    });
    std::size_t total = 0;
    for (const auto& part : parts) total += part.size();
    std::vector<RowRef> rows;
    rows.reserve(total + 1);
    for (auto& part : parts) {
        rows.insert(rows.end(), part.begin(), part.end());
        std::vector<RowRef>().swap(part);
    }
    if (keep_blank_lines) {
        std::size_t trailing = line_ends_before(text, text.size());
        if (!rows.empty() && trailing > 0) --trailing;
        for (std::size_t b = 0; b < trailing; ++b) rows.push_back({text.size(), 0});
    }
    return rows;
}

namespace {

std::string_view layout_cell(const RowCells& row, const RowLayout& layout, std::size_t c) {
    // The layout says which cell of the row feeds column c. No entry, or a row too short for it,
    // gives an empty cell.
    const auto& index = layout[c];
    return index && *index < row.size() ? row.cells[*index] : std::string_view{};
}

}  // namespace

// The rows are read twice: counted (with the elapsed times of the time-like columns), decided,
// then made into columns while the text goes. A text held in memory is read as fast this way as
// in one pass that keeps the cells to look at again, and a mapped file need not stay next to all
// its numbers.
std::vector<Column> normalize_row_columns(std::string_view text, std::string_view separator,
                                          std::span<const RowRef> rows, const std::vector<std::string>& names,
                                          const std::function<const RowLayout&(std::uint32_t)>& layout_of,
                                          const RowPassHooks& hooks, std::size_t part_bytes) {
    const std::size_t width = names.size();
    const std::size_t n = rows.size();
    const std::size_t part_count = std::max<std::size_t>(1, std::min(parallel_parts(text.size(), part_bytes), n));
    const auto range = [&](std::size_t k) { return std::pair{n * k / part_count, n * (k + 1) / part_count}; };
    std::vector<std::size_t> time_like;
    for (std::size_t c = 0; c < width; ++c)
        if (_time_like_column_score(names[c]) > 0) time_like.push_back(c);
    // Each part's counts on cache lines of their own (64 bytes apart at least).
    const std::size_t stride = time_like.size() + 8;
    std::vector<std::size_t> elapsed(part_count * stride, 0);

    std::vector<std::vector<TextColumnNormalizer>> parts(part_count);
    run_parts(part_count, [&](std::size_t k) {
        std::vector<TextColumnNormalizer> columns(width, TextColumnNormalizer::counting(DecimalMark::Auto));
        RowTokenizer tokenizer(text, separator);
        RowCells row;
        for (std::size_t r = range(k).first; r < range(k).second; ++r) {
            if (rows[r].cells == 0) {
                for (auto& column : columns) column.add({});
                continue;
            }
            tokenizer.row_at(rows[r].offset, row);
            const RowLayout& layout = layout_of(rows[r].cells);
            for (std::size_t c = 0; c < width; ++c) columns[c].add(layout_cell(row, layout, c));
            for (std::size_t t = 0; t < time_like.size(); ++t)
                if (!std::isnan(parse_elapsed_time_to_seconds(layout_cell(row, layout, time_like[t]))))
                    ++elapsed[k * stride + t];
        }
        parts[k] = std::move(columns);
    });
    std::vector<TextColumnNormalizer> decided = TextColumnNormalizer::join(parts, width);
    parts.clear();
    for (std::size_t c = 0; c < width; ++c) {
        if (!decided[c].begin_decision(names[c])) continue;
        const std::size_t t =
            static_cast<std::size_t>(std::find(time_like.begin(), time_like.end(), c) - time_like.begin());
        std::size_t sum = 0;
        for (std::size_t k = 0; k < part_count; ++k) sum += elapsed[k * stride + t];
        decided[c].add_elapsed(sum);
    }
    for (auto& column : decided) column.decide();

    // The numbers of every part go straight to one buffer per column (written once, by the part).
    std::vector<FloatBuffer> numbers(width);
    std::vector<IntBuffer> wholes(width);
    for (std::size_t c = 0; c < width; ++c) {
        numbers[c].resize(n);
        if (decided[c].rereads_wholes()) wholes[c].resize(n);
    }
    // Handed back a megabyte or more at a time, each part within its own rows.
    constexpr std::size_t RELEASE_STEP = 1u << 20;
    std::vector<std::vector<TextColumnNormalizer>> made(part_count);
    run_parts(part_count, [&](std::size_t k) {
        const auto [begin, end] = range(k);
        std::vector<TextColumnNormalizer> columns;
        columns.reserve(width);
        for (std::size_t c = 0; c < width; ++c)
            columns.push_back(
                decided[c].applying(numbers[c].data() + begin, wholes[c].empty() ? nullptr : wholes[c].data() + begin));
        RowTokenizer tokenizer(text, separator);
        RowCells row;
        const char* released = begin < n ? text.data() + rows[begin].offset : nullptr;
        for (std::size_t r = begin; r < end; ++r) {
            const char* const at = text.data() + rows[r].offset;
            if (hooks.release && at - released >= static_cast<std::ptrdiff_t>(RELEASE_STEP)) {
                hooks.release(released, at);
                released = at;
            }
            if (rows[r].cells == 0) {
                for (auto& column : columns) column.apply_cell({});
                continue;
            }
            tokenizer.row_at(rows[r].offset, row);
            const RowLayout& layout = layout_of(rows[r].cells);
            for (std::size_t c = 0; c < width; ++c) columns[c].apply_cell(layout_cell(row, layout, c));
            if (hooks.each_row) hooks.each_row(r, row);
        }
        made[k] = std::move(columns);
    });

    std::vector<Column> out;
    out.reserve(width);
    std::vector<TextColumnNormalizer> ranges;
    for (std::size_t c = 0; c < width; ++c) {
        ranges.clear();
        for (auto& part : made) ranges.push_back(std::move(part[c]));
        std::optional<Column> column = decided[c].finish_applied(ranges, numbers[c], wholes[c]);
        out.push_back(column ? std::move(*column) : Column::texts(std::vector<std::string>(n)));
        decided[c] = TextColumnNormalizer(DecimalMark::Auto);
        FloatBuffer().swap(numbers[c]);
    }
    return out;
}

// For the two UTF-8 encodings the result is a view of `bytes` and `storage` is left untouched; for
// the others it is a view of `storage`. The caller must keep both alive, and unchanged, as long as
// the view is used.
std::string_view decode_text_view(std::string_view bytes, TextEncoding encoding, std::string& storage) {
    if (encoding == TextEncoding::Utf8Sig || encoding == TextEncoding::Utf8) {
        std::string_view text = bytes;
        if (encoding == TextEncoding::Utf8Sig && text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
        // Checked after the mark is removed; text that is not valid UTF-8 throws, so the caller
        // can try another encoding.
        if (!is_valid_utf8_quick(text)) throw ZorvikError(decode_failure(encoding));
        return text;
    }
    auto decoded = decode_as(bytes, encoding);
    if (!decoded) throw ZorvikError(decode_failure(encoding));
    storage = std::move(*decoded);
    return storage;
}

}  // namespace zorvik
