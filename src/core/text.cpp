/*
 * Text helpers built on utf8proc, without shared mutable state. The code point loops step through
 * their input with next_codepoint, which moves on by at least one byte, so damaged text cannot
 * stall them; each caller then decides whether an invalid byte is kept, dropped, replaced or makes
 * the call fail. Decoding to UTF-8 runs from the strictest encoding to the one that accepts any
 * byte. The trimming functions measure spaces at both ends and cut views, copying only where a
 * string is returned.
 */
#include "core/text.hpp"

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include <utf8proc.h>

namespace zorvik {
namespace {

// to_u32 writes this for an invalid byte and append_utf8 for a value UTF-8 cannot carry, so a
// round trip through UTF-32 does not bring damaged bytes back.
constexpr char32_t kReplacement = 0xFFFD;

// One step through UTF-8: the code point and its length, or cp < 0 and length 1 for a byte that
// does not start a valid sequence.
struct Step {
    utf8proc_int32_t cp;
    std::size_t length;
};

// Needs pos < s.size(), as the byte there is read at once. After a bad byte the walk resumes at
// the very next one: E2 82 41 gives two invalid steps and then 'A', so a truncated character never
// swallows the text after it.
Step next_codepoint(std::string_view s, std::size_t pos) {
    const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(s.data() + pos);
    const auto remaining = static_cast<utf8proc_ssize_t>(s.size() - pos);
    if (*p < 0x80) return {static_cast<utf8proc_int32_t>(*p), 1};
    utf8proc_int32_t cp = -1;
    const utf8proc_ssize_t n = utf8proc_iterate(p, remaining, &cp);
    if (n <= 0 || cp < 0) return {-1, 1};
    return {cp, static_cast<std::size_t>(n)};
}

void append_utf8(std::string& out, char32_t cp) {
    // Has to come before the cast to a signed type, and keeps surrogates out of the output, which
    // therefore stays valid UTF-8.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
    utf8proc_uint8_t buf[4];
    const auto n = utf8proc_encode_char(static_cast<utf8proc_int32_t>(cp), buf);
    out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
}

template <typename Map>
std::string map_codepoints(std::string_view s, Map map) {
    std::string out;
    // Only a first guess: a case mapping may change the byte length, as "İ" (two bytes) to "i"
    // (one).
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const Step st = next_codepoint(s, i);
        if (st.cp < 0) {
            // The raw byte goes out as it is; append_utf8 would take it for a code point and turn
            // E9 into the two bytes C3 A9.
            out.push_back(s[i]);
        } else {
            append_utf8(out, static_cast<char32_t>(map(st.cp)));
        }
        i += st.length;
    }
    return out;
}

using SpacePredicate = bool (*)(char32_t);

// Counts bytes, not code points, and stops on a character boundary. An invalid byte counts as text
// and ends the prefix.
std::size_t space_prefix(std::string_view s, SpacePredicate is_space = is_space_codepoint) {
    std::size_t i = 0;
    while (i < s.size()) {
        const Step st = next_codepoint(s, i);
        if (st.cp < 0 || !is_space(static_cast<char32_t>(st.cp))) break;
        i += st.length;
    }
    return i;
}

// Length of s without its trailing white space. Scans forward because UTF-8 cannot be decoded
// backwards reliably when invalid bytes are present.
std::size_t without_space_suffix(std::string_view s, SpacePredicate is_space = is_space_codepoint) {
    if (s.empty()) return 0;
    const auto last = static_cast<unsigned char>(s.back());
    // An ASCII byte is a whole character by itself, so a text ending in a non-space one needs no
    // scan.
    if (last < 0x80 && !is_space(last)) return s.size();
    std::size_t end = 0;
    for (std::size_t i = 0; i < s.size();) {
        const Step st = next_codepoint(s, i);
        i += st.length;
        // i is already past the current character, so end lands just behind the latest non-space.
        // For "a b" plus two spaces it goes 1, then 3, and stays 3: inner spaces are kept.
        if (st.cp < 0 || !is_space(static_cast<char32_t>(st.cp))) end = i;
    }
    return end;
}

// Windows-1252 at 0x80..0x9F; 0 marks the five bytes the codec leaves undefined.
// clang-format off
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};
// clang-format on

}  // namespace

std::string to_lower(std::string_view utf8) {
    return map_codepoints(utf8, [](utf8proc_int32_t cp) { return utf8proc_tolower(cp); });
}

std::string to_upper(std::string_view utf8) {
    // utf8proc maps "ß" to "ẞ"; Unicode's simple mapping, which Python's per-character data
    // follows, leaves it alone.
    return map_codepoints(utf8, [](utf8proc_int32_t cp) { return cp == 0xDF ? cp : utf8proc_toupper(cp); });
}

bool is_space_codepoint(char32_t cp) {
    if (cp < 0x80) return cp == ' ' || (cp >= 0x09 && cp <= 0x0D) || (cp >= 0x1C && cp <= 0x1F);
    // These are a control, a line separator and a paragraph separator, so the Zs test below would
    // miss them.
    if (cp == 0x85 || cp == 0x2028 || cp == 0x2029) return true;
    if (cp > 0x10FFFF) return false;
    return utf8proc_category(static_cast<utf8proc_int32_t>(cp)) == UTF8PROC_CATEGORY_ZS;
}

std::string_view trim_view(std::string_view utf8) { return trim_view_if(utf8, is_space_codepoint); }

// The result points into the caller's bytes and must not outlive them. With the prefix gone first,
// a text of spaces only is already empty when the suffix is measured.
std::string_view trim_view_if(std::string_view utf8, bool (*is_space)(char32_t)) {
    utf8.remove_prefix(space_prefix(utf8, is_space));
    return utf8.substr(0, without_space_suffix(utf8, is_space));
}

std::string trim(std::string_view utf8) { return std::string(trim_view(utf8)); }

std::string trim_left(std::string_view utf8) { return std::string(utf8.substr(space_prefix(utf8))); }

std::string trim_right(std::string_view utf8) { return std::string(utf8.substr(0, without_space_suffix(utf8))); }

std::string ascii_fold(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    // NFKD would also reorder combining marks, but those are never ASCII, so decomposing each code
    // point on its own and keeping the ASCII part gives the same text.
    std::vector<utf8proc_int32_t> buf(32);
    // COMPAT also splits compatibility characters: "ﬁ" gives "fi", and "½" gives "12" because its
    // fraction slash is not ASCII and is dropped.
    const auto options = static_cast<utf8proc_option_t>(UTF8PROC_DECOMPOSE | UTF8PROC_COMPAT);
    for (std::size_t i = 0; i < utf8.size();) {
        const Step st = next_codepoint(utf8, i);
        i += st.length;
        if (st.cp < 0) continue;
        if (st.cp < 0x80) {
            out.push_back(static_cast<char>(st.cp));
            continue;
        }
        int boundclass = UTF8PROC_BOUNDCLASS_START;
        auto n =
            utf8proc_decompose_char(st.cp, buf.data(), static_cast<utf8proc_ssize_t>(buf.size()), options, &boundclass);
        // utf8proc returns the length it needs even when the buffer is too short, so the call is
        // repeated with enough room. A negative n is an error; the loop below then does not run
        // and the character adds nothing.
        if (n > static_cast<utf8proc_ssize_t>(buf.size())) {
            buf.resize(static_cast<std::size_t>(n));
            boundclass = UTF8PROC_BOUNDCLASS_START;
            n = utf8proc_decompose_char(st.cp, buf.data(), n, options, &boundclass);
        }
        for (utf8proc_ssize_t k = 0; k < n; ++k) {
            if (buf[static_cast<std::size_t>(k)] >= 0 && buf[static_cast<std::size_t>(k)] < 0x80)
                out.push_back(static_cast<char>(buf[static_cast<std::size_t>(k)]));
        }
    }
    return out;
}

std::size_t codepoint_count(std::string_view utf8) {
    std::size_t count = 0;
    // Steps exactly as to_u32 does, so the count equals the length of that result.
    for (std::size_t i = 0; i < utf8.size(); ++count) i += next_codepoint(utf8, i).length;
    return count;
}

std::u32string to_u32(std::string_view utf8) {
    std::u32string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const Step st = next_codepoint(utf8, i);
        out.push_back(st.cp < 0 ? kReplacement : static_cast<char32_t>(st.cp));
        i += st.length;
    }
    return out;
}

std::string from_u32(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t cp : text) append_utf8(out, cp);
    return out;
}

bool is_valid_utf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        // ASCII always starts a character: passed over eight bytes at a time.
        while (bytes.size() - i >= 8) {
            std::uint64_t word;
            std::memcpy(&word, bytes.data() + i, 8);
            // The mask tests the top bit of all eight bytes at once, whatever the byte order. On a
            // hit i stays put, and the single step below deals with the next character before
            // words are tried again.
            if (word & 0x8080808080808080ull) break;
            i += 8;
        }
        // Sixteen ASCII bytes are used up by two words; without this test next_codepoint would
        // read past the end.
        if (i == bytes.size()) break;
        const Step st = next_codepoint(bytes, i);
        if (st.cp < 0) return false;
        i += st.length;
    }
    return true;
}

const char* encoding_name(TextEncoding encoding) {
    switch (encoding) {
        case TextEncoding::Utf8Sig: return "utf-8-sig";
        case TextEncoding::Utf8: return "utf-8";
        case TextEncoding::Cp1252: return "cp1252";
        case TextEncoding::Latin1: return "latin1";
    }
    return "utf-8";
}

std::optional<std::string> decode_as(std::string_view bytes, TextEncoding encoding) {
    switch (encoding) {
        case TextEncoding::Utf8Sig:
            // Plain Utf8 skips this, so there a leading mark stays in the text as U+FEFF.
            if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
            [[fallthrough]];
        case TextEncoding::Utf8:
            if (!is_valid_utf8(bytes)) return std::nullopt;
            return std::string(bytes);
        case TextEncoding::Cp1252:
        case TextEncoding::Latin1: {
            const bool cp1252 = encoding == TextEncoding::Cp1252;
            std::size_t high = 0;
            for (char c : bytes) high += static_cast<unsigned char>(c) >> 7;
            std::string out;
            // Room for the worst case, since the writes through o are unchecked: an ASCII byte
            // stays one byte and a high byte becomes at most three. The bytes 61 80 in cp1252 get
            // 2 + 2 * 1 = 4 and fill them with 61 E2 82 AC.
            out.resize(bytes.size() + 2 * high);
            char* o = out.data();
            const char* p = bytes.data();
            const char* const end = p + bytes.size();
            while (p < end) {
                // ASCII is the same in all three encodings: copied eight bytes at a time.
                while (end - p >= 8) {
                    std::uint64_t word;
                    std::memcpy(&word, p, 8);
                    if (word & 0x8080808080808080ull) break;
                    std::memcpy(o, p, 8);
                    p += 8;
                    o += 8;
                }
                const char* const run = p;
                while (p < end && static_cast<unsigned char>(*p) < 0x80) ++p;
                std::memcpy(o, run, static_cast<std::size_t>(p - run));
                o += p - run;
                if (p == end) break;
                const auto b = static_cast<unsigned char>(*p++);
                char32_t cp = b;
                // From 0xA0 up both encodings map a byte to the code point of the same number, so
                // the table covers just 0x80 to 0x9F.
                if (cp1252 && b < 0xA0) {
                    cp = kCp1252High[b - 0x80];
                    if (cp == 0) return std::nullopt;
                }
                // Two or three bytes suffice, as cp is a single byte or a 16-bit table entry. E9
                // becomes C3 A9.
                if (cp < 0x800) {
                    *o++ = static_cast<char>(0xC0 | (cp >> 6));
                    *o++ = static_cast<char>(0x80 | (cp & 0x3F));
                } else {
                    *o++ = static_cast<char>(0xE0 | (cp >> 12));
                    *o++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
                    *o++ = static_cast<char>(0x80 | (cp & 0x3F));
                }
            }
            // Cuts the unused reserve, one byte for each character that took two.
            out.resize(static_cast<std::size_t>(o - out.data()));
            return out;
        }
    }
    return std::nullopt;
}

DecodedText decode_text(std::string_view bytes) {
    // Bytes that fail as utf-8-sig fail as utf-8 too (the mark is valid UTF-8): checked once.
    for (TextEncoding e : {TextEncoding::Utf8Sig, TextEncoding::Cp1252}) {
        if (auto text = decode_as(bytes, e)) return {std::move(*text), e};
    }
    // Dereferenced without a test because the Latin1 branch has no failing path. A lone byte 81
    // ends up here: it is invalid UTF-8 and undefined in cp1252.
    return {*decode_as(bytes, TextEncoding::Latin1), TextEncoding::Latin1};
}

// Three bytes back are enough, since an incomplete character has at most three of its four. For 61
// E2 82 the lead E2 is found at back = 2 and needs 3, so the result is 2; a complete C3 A9 gives
// 0. Only the lead byte is judged, not the validity of the sequence.
std::size_t incomplete_utf8_tail(std::string_view bytes) {
    for (std::size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
        const auto b = static_cast<unsigned char>(bytes[bytes.size() - back]);
        if ((b & 0xC0) == 0x80) continue;
        const std::size_t need = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        return need > back ? back : 0;
    }
    return 0;
}

std::string_view whole_lines_of_cut(std::string_view cut) {
    // Searching bytes is sound because neither break character occurs inside a multi-byte
    // sequence; text up to a break therefore needs no check for a cut character.
    const std::size_t last_break = cut.find_last_of("\r\n");
    if (last_break != std::string_view::npos) return cut.substr(0, last_break + 1);
    return cut.substr(0, cut.size() - incomplete_utf8_tail(cut));
}

}  // namespace zorvik
