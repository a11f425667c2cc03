#include "core/text.hpp"

#include <string>

#include <gtest/gtest.h>

#include "support/test_support.hpp"

namespace zorvik {
namespace {

using namespace std::string_literals;

TEST(Trim, StripsWhatPythonCountsAsSpace) {
    EXPECT_EQ(trim("\u00a0 x \u3000"), "x");
    // The space behind \x1f also ends the hex escape; an "a" directly after it would be taken as
    // another hex digit.
    EXPECT_EQ(trim("\t\n\v\f\r\x1c\x1d\x1e\x1f a b \u0085\u2028\u2029\u1680\u2000\u200a\u202f\u205f"), "a b");
    // Not white space: zero width space, word joiner, byte order mark, Mongolian vowel separator.
    EXPECT_EQ(trim("\u200bx\u2060"), "\u200bx\u2060");
    EXPECT_EQ(trim("\ufeffx\u180e"), "\ufeffx\u180e");
    EXPECT_EQ(trim(" \u3000 "), "");
    EXPECT_EQ(trim(""), "");
    EXPECT_EQ(trim_left("\u00a0 x \u3000"), "x \u3000");
    EXPECT_EQ(trim_right("\u00a0 x \u3000"), "\u00a0 x");
    // Invalid bytes are text, not space, and survive.
    EXPECT_EQ(trim(" \xff \xc2 "), "\xff \xc2");
    // C2 A0 is a single no-break space in UTF-8, so trimming from the right has to step back over
    // both bytes. A lone C2 is an unfinished sequence and stays.
    EXPECT_EQ(trim_right("a\xc2\xa0"), "a");
    EXPECT_EQ(trim_right("a\xc2"), "a\xc2");

    EXPECT_TRUE(is_space_codepoint(U'\u00a0'));
    EXPECT_TRUE(is_space_codepoint(U'\x1f'));
    EXPECT_FALSE(is_space_codepoint(U'\u200b'));
    EXPECT_FALSE(is_space_codepoint(U'x'));
    // 0x110000 is one past the last Unicode code point; the answer for it is plain false.
    EXPECT_FALSE(is_space_codepoint(0x110000));
}

TEST(CaseMapping, PerCodePoint) {
    // Per code point, unlike Python's full mapping: "İ".lower() is "i̇" and a final capital sigma
    // becomes "ς" there; "ß".upper() and "ﬁ".upper() are "SS" and "FI" there.
    EXPECT_EQ(to_lower("ÄÖÜ ΣΑΣ İ"), "äöü σασ i");
    // Both small sigmas share one capital, so upper and lower case don't round-trip: "σας" becomes
    // "ΣΑΣ", which to_lower turns into "σασ".
    EXPECT_EQ(to_upper("äöü σας ß ﬁ"), "ÄÖÜ ΣΑΣ ß ﬁ");
    EXPECT_EQ(to_lower("MiXeD 123 ДОМ"), "mixed 123 дом");
    EXPECT_EQ(to_upper("ǆ"), "Ǆ");
    EXPECT_EQ(to_lower("A\xffZ\xc3"), "a\xffz\xc3");
}

TEST(AsciiFold, NfkdThenAsciiOnly) {
    // Decomposition comes first, then whatever isn't ASCII is dropped. "½" becomes 1, a fraction
    // slash and 2, and the slash goes, so "ﬁ½①" gives "fi" + "12" + "1". "ß" has no decomposition
    // and vanishes. The literal "a\xff" "b" is split because b is a hex digit and would join the
    // escape.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"Höhe", "Hohe"},     {"ß", ""},           {"Ångström", "Angstrom"}, {"naïve café", "naive cafe"},
        {"ﬁ½①", "fi121"},    {"Ǆ", "DZ"},         {"Ω 東京", " "},           {"ｆｕｌｌ", "full"},
        {"a\xff" "b", "ab"},
    };
    for (const auto& c : cases) EXPECT_EQ(ascii_fold(c.in), c.out) << c.in;
}

TEST(CodePoints, CountAndConvert) {
    EXPECT_EQ(codepoint_count(""), 0u);
    // Seven code points, although the text takes 13 bytes: 1+2+1+1+1+3+4.
    EXPECT_EQ(codepoint_count("Höhe €𝄞"), 7u);
    EXPECT_EQ(codepoint_count("a\xff\xc3"), 3u);  // one per invalid byte

    const std::u32string wide = U"Höhe €𝄞";
    EXPECT_EQ(to_u32("Höhe €𝄞"), wide);
    EXPECT_EQ(from_u32(wide), "Höhe €𝄞");
    EXPECT_EQ(to_u32("a\xff"), U"a\ufffd");
    // A surrogate and a value past U+10FFFF have no UTF-8 form, so one U+FFFD stands in for either
    // and the call still succeeds.
    EXPECT_EQ(from_u32(std::u32string{U'a', char32_t{0xD800}, char32_t{0x110000}}), "a\uFFFD\uFFFD");
    // The s suffix keeps the length of 1; a plain "\0" would compare as an empty text.
    EXPECT_EQ(from_u32(std::u32string(1, U'\0')), "\0"s);
}

TEST(Utf8, StrictValidation) {
    const struct {
        std::string bytes;
        bool valid;
    } cases[] = {
        {"", true},
        {"plain ascii", true},
        {"\xc3\xa4\xe2\x82\xac\xf0\x9d\x84\x9e", true},  // ä € 𝄞
        {"\xf4\x8f\xbf\xbf", true},                       // U+10FFFF
        {"\0"s, true},
        {"\xc0\xaf", false},                              // overlong "/"
        {"\xc1\xbf", false},
        {"\xe0\x80\xaf", false},
        {"\xf0\x80\x80\xaf", false},
        {"\xed\xa0\x80", false},                          // surrogate U+D800
        {"\xf4\x90\x80\x80", false},                      // above U+10FFFF
        {"\xf5\x80\x80\x80", false},
        {"\xe2\x82", false},                              // cut short
        {"\x80", false},                                  // stray continuation
        {"\xc3\x28", false},
        {"\xff", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << ::testing::PrintToString(c.bytes);
}

// A text cut after some bytes keeps its whole lines, or without a line break all but a character
// the cut broke.
TEST(Utf8, WholeLinesOfACutText) {
    const struct {
        std::string cut;
        std::string kept;
    } cases[] = {
        {"a;b\r\nc;d\nhalf", "a;b\r\nc;d\n"},
        {"a;b\rhalf \xc3", "a;b\r"},
        {"no break \xe2\x82", "no break "},  // € cut after two of its three bytes
        {"no break \xe2\x82\xac", "no break \xe2\x82\xac"},
        {"\xf0\x9d\x84", ""},  // 𝄞 cut after three of four
        {"plain", "plain"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(whole_lines_of_cut(c.cut), c.kept) << ::testing::PrintToString(c.cut);
}

TEST(Decoders, Cp1252MatchesPython) {
    const auto& table = zorvik::testing::python_reference().at("cp1252_0x80_0x9f");
    int undefined = 0;
    for (auto it = table.begin(); it != table.end(); ++it) {
        // Base 16 accepts a key with or without a leading 0x. The cast keeps the bit pattern even
        // where char is signed.
        const auto byte = static_cast<char>(std::stoi(it.key(), nullptr, 16));
        const auto decoded = decode_as(std::string(1, byte), TextEncoding::Cp1252);
        if (it.value().is_null()) {
            EXPECT_EQ(decoded, std::nullopt) << it.key();
            ++undefined;
        } else {
            EXPECT_EQ(decoded, it.value().get<std::string>()) << it.key();
        }
    }
    // Code page 1252 leaves 0x81, 0x8D, 0x8F, 0x90 and 0x9D unassigned. The count also makes an
    // empty reference table fail instead of passing with nothing checked.
    EXPECT_EQ(undefined, 5);
    EXPECT_EQ(decode_as("\xe4\xf6\xfc\xdf\xa0\xff", TextEncoding::Cp1252), "äöüß\u00a0ÿ");
}

TEST(Decoders, EachEncoding) {
    EXPECT_EQ(decode_as("\xef\xbb\xbfH\xc3\xb6he", TextEncoding::Utf8Sig), "Höhe");
    EXPECT_EQ(decode_as("H\xc3\xb6he", TextEncoding::Utf8Sig), "Höhe");
    // Only one mark is removed; utf-8 keeps it as U+FEFF.
    EXPECT_EQ(decode_as("\xef\xbb\xbf\xef\xbb\xbfx", TextEncoding::Utf8Sig), "\ufeffx");
    EXPECT_EQ(decode_as("\xef\xbb\xbfx", TextEncoding::Utf8), "\ufeffx");
    EXPECT_EQ(decode_as("\xef\xbb\xbf\xff", TextEncoding::Utf8Sig), std::nullopt);
    EXPECT_EQ(decode_as("\xc0\xaf", TextEncoding::Utf8), std::nullopt);
    // Latin-1 maps a byte to the code point of the same number, so it also takes 0x81 and 0x9D,
    // which cp1252 refuses.
    EXPECT_EQ(decode_as("\x81\x9d\xe4", TextEncoding::Latin1), "\u0081\u009d\u00e4");
    EXPECT_EQ(decode_as("a\0b"s, TextEncoding::Latin1), "a\0b"s);
    // Long ASCII runs take a quicker road; the bytes around them must come out the same.
    const std::string ascii = "0123456789;abcdefghij,";
    EXPECT_EQ(decode_as(ascii + "\xe4" + ascii + "\x80\x9f" + ascii, TextEncoding::Cp1252),
              ascii + "ä" + ascii + "€Ÿ" + ascii);
    // One undefined byte after 44 good ones voids the whole result; no partial text comes back.
    EXPECT_EQ(decode_as(ascii + ascii + "\x81", TextEncoding::Cp1252), std::nullopt);
    EXPECT_EQ(decode_as(ascii + "\x81" + ascii, TextEncoding::Latin1), ascii + "\u0081" + ascii);
    EXPECT_FALSE(is_valid_utf8(ascii + ascii + "\xc3"));
    EXPECT_TRUE(is_valid_utf8(ascii + "\xc3\xb6" + ascii));
    EXPECT_STREQ(encoding_name(TextEncoding::Utf8Sig), "utf-8-sig");
    EXPECT_STREQ(encoding_name(TextEncoding::Utf8), "utf-8");
    EXPECT_STREQ(encoding_name(TextEncoding::Cp1252), "cp1252");
    EXPECT_STREQ(encoding_name(TextEncoding::Latin1), "latin1");
}

TEST(Decoders, DecodeTextTriesInPythonsOrder) {
    const struct {
        std::string bytes;
        TextEncoding encoding;
        std::string text;
    } cases[] = {
        {"\xef\xbb\xbfH\xc3\xb6he;V\n", TextEncoding::Utf8Sig, "Höhe;V\n"},
        // BOM-less UTF-8 is already accepted by utf-8-sig, as in Python.
        {"H\xc3\xb6he", TextEncoding::Utf8Sig, "Höhe"},
        {"H\xf6he \x80", TextEncoding::Cp1252, "Höhe €"},
        {"\xc0\xaf", TextEncoding::Cp1252, "À¯"},  // overlong UTF-8 is rejected, read as cp1252
        {"H\xf6he \x81", TextEncoding::Latin1, "Höhe \u0081"},
        {"", TextEncoding::Utf8Sig, ""},
    };
    for (const auto& c : cases) {
        const DecodedText d = decode_text(c.bytes);
        // One side is made a std::string so that the characters are compared, not two pointers.
        EXPECT_EQ(encoding_name(d.encoding), std::string(encoding_name(c.encoding))) << ::testing::PrintToString(c.bytes);
        EXPECT_EQ(d.text, c.text) << ::testing::PrintToString(c.bytes);
    }
}

}  // namespace
}  // namespace zorvik
