#pragma once
// Unicode-aware text helpers that behave like Python's str methods, and the text decoders used to
// read files of unknown encoding. All functions take and return UTF-8; bytes that are not valid
// UTF-8 are passed through unchanged where a function keeps text, so nothing is lost silently.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zorvik {

// ASCII '0' to '9' only, whatever the locale.
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// `text` equals `lower` with ASCII letters of `text` compared in lower case; `lower` is given in
// lower case.
inline bool iequals_ascii(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
        if (c != lower[i]) return false;
    }
    return true;
}

// Python str.lower() / str.upper() per code point (simple case mapping: "İ" -> "i", a final
// "Σ" -> "σ", "ß" stays "ß"). Invalid UTF-8 bytes are kept as they are.
std::string to_lower(std::string_view utf8);
std::string to_upper(std::string_view utf8);

// What Python's str.isspace() counts as white space: category Zs plus the ASCII controls
// \t \n \v \f \r \x1c-\x1f, U+0085, U+2028 and U+2029.
bool is_space_codepoint(char32_t cp);

// Python str.strip() / lstrip() / rstrip() without arguments.
std::string trim(std::string_view utf8);
std::string trim_left(std::string_view utf8);
std::string trim_right(std::string_view utf8);
// The same as trim(), as a view into the argument (no copy).
std::string_view trim_view(std::string_view utf8);
// Strips the code points for which is_space() holds.
std::string_view trim_view_if(std::string_view utf8, bool (*is_space)(char32_t));

// unicodedata.normalize("NFKD", s).encode("ascii", "ignore").decode(): "Höhe" -> "Hohe", "ß" -> "".
std::string ascii_fold(std::string_view utf8);

// Number of code points; each byte that is not part of a valid sequence counts as one.
std::size_t codepoint_count(std::string_view utf8);

// Invalid bytes become U+FFFD; surrogates and values above U+10FFFF are written as U+FFFD.
std::u32string to_u32(std::string_view utf8);
std::string from_u32(std::u32string_view text);

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view bytes);

// The number of bytes at the end of a cut UTF-8 text that begin a character the cut left
// incomplete.
std::size_t incomplete_utf8_tail(std::string_view bytes);
// A text cut off after some bytes, up to and with its last line break; without a line break,
// all but a character the cut left incomplete.
std::string_view whole_lines_of_cut(std::string_view cut);

enum class TextEncoding { Utf8Sig, Utf8, Cp1252, Latin1 };

// Python's codec names: "utf-8-sig", "utf-8", "cp1252", "latin1".
const char* encoding_name(TextEncoding encoding);

// The bytes decoded to UTF-8, or nullopt when they are not valid in that encoding (Python's strict
// codecs): utf-8-sig also takes UTF-8 without the mark; cp1252 fails on 0x81 0x8D 0x8F 0x90 0x9D;
// latin1 never fails.
std::optional<std::string> decode_as(std::string_view bytes, TextEncoding encoding);

struct DecodedText {
    std::string text;
    TextEncoding encoding;
};

// Tries utf-8-sig, utf-8, cp1252 and latin1 in this order. As in Python, plain UTF-8 already
// succeeds as utf-8-sig, so "utf-8" is never reported in practice.
DecodedText decode_text(std::string_view bytes);

}  // namespace zorvik
