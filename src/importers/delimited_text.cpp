#include "importers/delimited_text.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <exception>
#include <fstream>
#include <functional>
#include <utility>

#include "core/atomic_file.hpp"
#include "core/error.hpp"
#include "importers/base_importer.hpp"

namespace zorvik {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string decode_failure(TextEncoding encoding) {
    return std::string("'") + encoding_name(encoding) + "' codec can't decode the text";
}

// is_valid_utf8() that passes over ASCII eight bytes at a time and checks only the runs of other
// bytes (an ASCII byte always starts a character, so every run is checked whole).
bool is_valid_utf8_quick(std::string_view s) {
    const char* p = s.data();
    const char* const end = p + s.size();
    while (p < end) {
        while (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            if (word & 0x8080808080808080ull) break;
            p += 8;
        }
        while (p < end && static_cast<unsigned char>(*p) < 0x80) ++p;
        const char* const run = p;
        while (p < end && static_cast<unsigned char>(*p) >= 0x80) ++p;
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
        if (i + 1 < n && s[i + 1] == '"') return i + 1;
        if (i + 2 < n && s[i + 1] == ' ' && s[i + 2] == '"') return i + 2;
        return std::nullopt;
    };

    // 1: D ?"...."D
    for (std::size_t i = 0; i < n;) {
        if (is_delimiter_char(s[i])) {
            if (const auto q = opening_after(i)) {
                const char closing[2] = {'"', s[i]};
                const std::size_t k = s.find(std::string_view(closing, 2), *q + 1);
                if (k != std::string_view::npos) {
                    matched = true;
                    found.push_back(s[i]);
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
                for (; k + 1 < n; ++k) {
                    if (s[k] == '"' && is_delimiter_char(s[k + 1])) break;
                }
                if (k + 1 < n) {
                    matched = true;
                    found.push_back(s[k + 1]);
                    p = k + 2;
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
            modes.emplace_back(order[c], std::make_pair(mode->first,
                                                        static_cast<long long>(mode->second) - static_cast<long long>(others)));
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
        if (static_cast<std::size_t>(end - p) >= separator_.size() && std::string_view(p, separator_.size()) == separator_)
            return p;
        ++p;
    }
}

const char* RowTokenizer::parse_row(const char* p, RowCells& row) const {
    row.clear();
    const char* const end = text_.data() + text_.size();
    const char sep0 = separator_.front();
    for (;;) {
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
                    if (!rewritten) rewritten = &row.store.emplace_back();
                    rewritten->append(segment, q + 1);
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
            if (p > tail) {
                if (!rewritten) rewritten = &row.store.emplace_back(open, close);
                rewritten->append(tail, p);
            }
            row.cells.push_back(rewritten ? std::string_view(*rewritten)
                                          : std::string_view(open, static_cast<std::size_t>(close - open)));
        } else {
            const char* const start = p;
            p = stretch_end(p);
            row.cells.emplace_back(start, static_cast<std::size_t>(p - start));
        }
        if (p < end && *p == sep0) {
            p += separator_.size();
            continue;
        }
        if (p < end) p += (*p == '\r' && p + 1 < end && p[1] == '\n') ? 2 : 1;
        return p;
    }
}

bool RowTokenizer::next(RowCells& row, std::size_t& offset) {
    const char* const base = text_.data();
    const char* const end = base + text_.size();
    const char* p = base + position_;
    while (p < end && (*p == '\n' || *p == '\r')) ++p;  // empty lines
    if (p == end) {
        position_ = text_.size();
        return false;
    }
    offset = static_cast<std::size_t>(p - base);
    position_ = static_cast<std::size_t>(parse_row(p, row) - base);
    return true;
}

void RowTokenizer::row_at(std::size_t offset, RowCells& row) const { parse_row(text_.data() + offset, row); }

std::string_view CellGrid::own(std::string text) {
    store_.push_back(std::move(text));
    return store_.back();
}

void CellGrid::end_row() {
    const std::size_t begin = row_start_.back();
    width_ = std::max(width_, cells_.size() - begin);
    row_start_.push_back(cells_.size());
}

CellGrid read_text_cells(std::string_view text, std::string_view separator, std::optional<std::size_t> max_rows) {
    CellGrid grid;
    RowTokenizer rows(text, separator);
    RowCells row;
    std::size_t offset = 0;
    while ((!max_rows || grid.num_rows() < *max_rows) && rows.next(row, offset)) {
        for (std::string_view cell : row.cells) {
            // Cells kept in the row's store must be copied before the next row replaces them.
            const bool in_text = std::less_equal<>{}(text.data(), cell.data()) &&
                                 std::less_equal<>{}(cell.data(), text.data() + text.size());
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
    return (lf > 0 ? lf : count('\r')) + 1;
}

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

std::size_t incomplete_utf8_tail(std::string_view bytes) {
    for (std::size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
        const auto b = static_cast<unsigned char>(bytes[bytes.size() - back]);
        if ((b & 0xC0) == 0x80) continue;
        const std::size_t need = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        return need > back ? back : 0;
    }
    return 0;
}

std::string read_file_head(const std::string& file_path, std::size_t max_bytes, bool& complete) {
    // Regular files only: a pipe would block the read.
    return read_file_prefix(file_path, max_bytes, &complete);
}

std::optional<DecodedText> read_text_head(const std::string& file_path, std::size_t max_bytes) {
    try {
        bool complete = true;
        std::string bytes = read_file_head(file_path, max_bytes, complete);
        if (!complete) {
            const std::size_t last_break = bytes.find_last_of("\r\n");
            if (last_break != std::string::npos) bytes.resize(last_break + 1);
            else bytes.resize(bytes.size() - incomplete_utf8_tail(bytes));
        }
        return decode_text(bytes);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool has_csv_suffix(const std::string& file_path) { return to_lower(path_file_name(file_path)).ends_with(".csv"); }

std::string_view decode_text_view(std::string_view bytes, TextEncoding encoding, std::string& storage) {
    if (encoding == TextEncoding::Utf8Sig || encoding == TextEncoding::Utf8) {
        std::string_view text = bytes;
        if (encoding == TextEncoding::Utf8Sig && text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
        if (!is_valid_utf8_quick(text)) throw ZorvikError(decode_failure(encoding));
        return text;
    }
    auto decoded = decode_as(bytes, encoding);
    if (!decoded) throw ZorvikError(decode_failure(encoding));
    storage = std::move(*decoded);
    return storage;
}

}  // namespace zorvik
