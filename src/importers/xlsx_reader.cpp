/*
 * Reads the sheets of an xlsx workbook into grids of cell texts. Opening a reader wraps a zip
 * archive, or a map of ready parts, as a Package, and load_structure() follows the relationships
 * from the package root to the workbook, its sheets, styles and shared strings. read_sheet()
 * streams one sheet through XmlScanner, turns a finished cell into text by its type and number
 * format, and hands it to SheetCellsBuilder, which drops trailing empties and blanks merged areas.
 * The shared string table is loaded by the first cell that needs it; grids point into it and hold
 * it alive. Archive errors surface as WorkbookError.
 */
#include "importers/xlsx_reader.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>
#include <pugixml.hpp>

#include "core/datetime.hpp"
#include "core/pynum.hpp"
#include "core/text.hpp"

namespace zorvik {

namespace {

// XFD is 24 * 676 + 6 * 26 + 4 = 16384 counted from one, so zero-based columns end at 16383. With
// MAX_ROWS this bounds a row times column product by 2^34, which needs a 64-bit size_t.
constexpr std::size_t MAX_COLUMNS = 16384;  // XFD
constexpr std::size_t MAX_ROWS = 1048576;
constexpr std::int64_t MS_PER_DAY = 86'400'000;

// Changes A to Z whatever the locale is and leaves other bytes alone, so UTF-8 sequences in part
// names and format codes pass through intact.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
// The four characters XML counts as white space. A no-break space is not among them, so trim_xml()
// leaves it in the text.
bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = ascii_lower(c);
    return out;
}

// The result is a view into the argument, so the text behind it has to outlive the result.
std::string_view trim_xml(std::string_view s) {
    while (!s.empty() && is_xml_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_xml_space(s.back())) s.remove_suffix(1);
    return s;
}

template <class Int>
std::optional<Int> parse_uint(std::string_view s) {
    // The whole trimmed text must be digits: "12a", "+5", an empty text and a number too large for
    // Int give nullopt, not a partial value. With a signed Int a leading minus is read, with an
    // unsigned one it is refused.
    s = trim_xml(s);
    Int v{};
    const auto res = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || res.ec != std::errc() || res.ptr != s.data() + s.size()) return std::nullopt;
    return v;
}

// An absent attribute is passed in as an empty text and reads as false, as does any spelling other
// than these two.
bool xml_true(std::string_view s) {
    s = trim_xml(s);
    return s == "1" || s == "true";
}

// Expects a valid code point; the callers put U+FFFD in place of others first. For U+20AC the
// third branch applies: 0x20AC >> 12 is 2, giving E2, the middle six bits are 2, giving 82, and
// the low six are 0x2C, giving AC.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Zero, the surrogate halves and values past the end of Unicode have no valid UTF-8 form that XML
// text could hold, so callers replace them with U+FFFD.
bool valid_codepoint(std::uint32_t cp) { return cp != 0 && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF); }

// ---- the streaming XML scanner -------------------------------------------------------------------
// Elements, attributes, text and CDATA; comments, processing instructions and the DOCTYPE are
// skipped (so no entity of a DTD is ever expanded). Names are reported without their prefix.

class XmlScanner {
public:
    // A self-closing element comes as Open alone, with no Close after it, so a caller must look at
    // self_closing() before it sets a state that a Close would undo. One text may arrive as
    // several Text tokens, because comments and CDATA sections split it; callers append and do not
    // assign.
    enum class Kind { Open, Close, Text, End };

    // Keeps a view of `xml`, so those bytes must outlive the scanner; `part` is copied for the
    // error messages. A UTF-8 byte order mark is stepped over. A UTF-16 mark is refused, since the
    // scanner compares single bytes.
    XmlScanner(std::string_view xml, std::string_view part) : xml_(xml), part_(part) {
        if (xml_.starts_with("\xEF\xBB\xBF")) pos_ = 3;
        if (xml_.starts_with("\xFF\xFE") || xml_.starts_with("\xFE\xFF"))
            throw WorkbookError(fmt::format("{}: UTF-16 XML is not supported", part_));
    }

    // Returns the next token and moves pos_ behind it. A Text token leaves name() at the tag
    // before it, and a Close token leaves the attributes and self_closing() of the last Open, so
    // callers must look at the kind first.
    Kind next() {
        for (;;) {
            if (pos_ >= xml_.size()) return Kind::End;
            const char* base = xml_.data();
            if (base[pos_] != '<') {
                const void* lt = std::memchr(base + pos_, '<', xml_.size() - pos_);
                const std::size_t end =
                    lt ? static_cast<std::size_t>(static_cast<const char*>(lt) - base) : xml_.size();
                text_ = xml_.substr(pos_, end - pos_);
                cdata_ = false;
                pos_ = end;
                return Kind::Text;
            }
            const std::string_view rest = xml_.substr(pos_);
            // Comments and CDATA sections begin with "<!" too, so both tests must come before the
            // one for declarations; otherwise skip_declaration() would take the CDATA text for
            // markup and drop it.
            if (rest.starts_with("<!--")) {
                skip_past("-->", 4);
                continue;
            }
            if (rest.starts_with("<![CDATA[")) {
                const std::size_t end = xml_.find("]]>", pos_ + 9);
                if (end == std::string_view::npos) fail("unterminated CDATA section");
                // The 9 is the length of the opening mark. The content is reported raw with cdata_
                // set, which tells append_text() that "&amp;" in it is five literal characters.
                text_ = xml_.substr(pos_ + 9, end - pos_ - 9);
                cdata_ = true;
                pos_ = end + 3;
                return Kind::Text;
            }
            if (rest.starts_with("<!")) {
                skip_declaration();
                continue;
            }
            if (rest.starts_with("<?")) {
                skip_past("?>", 2);
                continue;
            }
            if (rest.starts_with("</")) {
                const std::size_t gt = xml_.find('>', pos_ + 2);
                if (gt == std::string_view::npos) fail("unterminated end tag");
                // XML allows space before the closing bracket, as in "</row >", hence the trim
                // before the prefix is cut off.
                name_ = local_name(trim_xml(xml_.substr(pos_ + 2, gt - pos_ - 2)));
                if (name_.empty()) fail("end tag without a name");
                pos_ = gt + 1;
                return Kind::Close;
            }
            parse_start_tag();
            return Kind::Open;
        }
    }

    // Moves past the end tag of the element `local` without reporting what lies before it; false
    // when the text ends first. Every '<' outside comments, CDATA and processing instructions
    // starts a tag (it may appear nowhere else in well-formed XML), so tags need no parsing.
    bool skip_past_end_of(std::string_view local) {
        // Stops at the first end tag with that name, so it suits elements that do not nest in
        // themselves. Comments, CDATA and processing instructions are jumped over as a whole,
        // because a matching end tag may stand inside them as plain text.
        const char* base = xml_.data();
        while (pos_ < xml_.size()) {
            const void* lt = std::memchr(base + pos_, '<', xml_.size() - pos_);
            if (!lt) break;
            pos_ = static_cast<std::size_t>(static_cast<const char*>(lt) - base);
            const std::string_view rest = xml_.substr(pos_);
            if (rest.starts_with("<!--")) {
                skip_past("-->", 4);
            } else if (rest.starts_with("<![CDATA[")) {
                skip_past("]]>", 9);
            } else if (rest.starts_with("<?")) {
                skip_past("?>", 2);
            } else if (rest.starts_with("</")) {
                const std::size_t gt = xml_.find('>', pos_ + 2);
                if (gt == std::string_view::npos) fail("unterminated end tag");
                const bool found = local_name(trim_xml(xml_.substr(pos_ + 2, gt - pos_ - 2))) == local;
                pos_ = gt + 1;
                if (found) return true;
            } else {
                // A start tag or a declaration: stepping over its '<' is enough, as the next
                // memchr() looks for a further one from there.
                ++pos_;
            }
        }
        pos_ = xml_.size();
        return false;
    }

    std::string_view name() const { return name_; }
    bool self_closing() const { return self_closing_; }
    // The position behind the last token, so a message that quotes it points just after the
    // element it complains about.
    std::size_t offset() const { return pos_; }

    // Values come back as written, with references such as "&amp;" not decoded, and as views into
    // the scanned text. Prefixes are ignored, so when two attributes share a local name the first
    // one wins. The list belongs to the last start tag and is replaced by the next.
    std::optional<std::string_view> attribute(std::string_view local) const {
        for (const Attr& a : attrs_)
            if (a.name == local) return a.value;
        return std::nullopt;
    }

    // The text of the last Text token, entities and character references decoded and line ends
    // normalised as XML prescribes.
    void append_text(std::string& out) const {
        // Copies each stretch without special characters in one append, then handles the character
        // that ended it. "a&lt;b" followed by CR LF appends "a", "<", "b" and a single line feed;
        // a CR on its own becomes a line feed as well. In CDATA the '&' does not stop a stretch.
        const std::string_view t = text_;
        std::size_t i = 0;
        while (i < t.size()) {
            std::size_t j = i;
            while (j < t.size() && t[j] != '\r' && (cdata_ || t[j] != '&')) ++j;
            out.append(t.data() + i, j - i);
            if (j >= t.size()) break;
            if (t[j] == '\r') {
                out.push_back('\n');
                i = j + 1;
                if (i < t.size() && t[i] == '\n') ++i;
                continue;
            }
            i = j + decode_entity(t.substr(j), out);
        }
    }

    // Callers rely on this not returning: the checks before it guard the positions used right
    // after.
    [[noreturn]] void fail(std::string_view what) const {
        throw WorkbookError(fmt::format("{}: malformed XML ({}) at byte {}", part_, what, pos_));
    }

private:
    struct Attr {
        std::string_view name;
        std::string_view value;
    };

    static std::string_view local_name(std::string_view qname) {
        const std::size_t colon = qname.rfind(':');
        return colon == std::string_view::npos ? qname : qname.substr(colon + 1);
    }

    // The length of the reference at the start of `t` ("&amp;"), its text appended; an unknown
    // reference is kept as it stands.
    static std::size_t decode_entity(std::string_view t, std::string& out) {
        // The search for the semicolon covers 12 characters, so a stray '&' in a long text does
        // not scan to its end. "&#x41;" has it at index 5: the name is "#x41", the digits "41"
        // give 0x41, "A" is appended and 6 is returned.
        const std::size_t semi = t.substr(0, 12).find(';');
        if (semi != std::string_view::npos && semi > 1) {
            const std::string_view name = t.substr(1, semi - 1);
            if (name == "lt") return out.push_back('<'), semi + 1;
            if (name == "gt") return out.push_back('>'), semi + 1;
            if (name == "amp") return out.push_back('&'), semi + 1;
            if (name == "quot") return out.push_back('"'), semi + 1;
            if (name == "apos") return out.push_back('\''), semi + 1;
            if (name[0] == '#' && name.size() > 1) {
                const bool hex = name[1] == 'x';
                const std::string_view digits = name.substr(hex ? 2 : 1);
                std::uint32_t cp = 0;
                const auto res = std::from_chars(digits.data(), digits.data() + digits.size(), cp, hex ? 16 : 10);
                if (!digits.empty() && res.ec == std::errc() && res.ptr == digits.data() + digits.size()) {
                    // A well-formed reference to a forbidden code point, such as "&#0;", still
                    // counts as read and leaves U+FFFD.
                    append_utf8(out, valid_codepoint(cp) ? static_cast<char32_t>(cp) : U'\uFFFD');
                    return semi + 1;
                }
            }
        }
        // Returning 1 consumes just the '&'; append_text() then copies the rest of the unknown
        // reference as ordinary text.
        out.push_back('&');
        return 1;
    }

    // `from` is the length of the opening mark. Searching behind it keeps "<!-->" from being
    // closed by its own dashes.
    void skip_past(std::string_view terminator, std::size_t from) {
        const std::size_t end = xml_.find(terminator, pos_ + from);
        if (end == std::string_view::npos) fail("unterminated markup");
        pos_ = end + terminator.size();
    }

    // <!DOCTYPE ...> with an internal subset in brackets; quoted texts may hold '>'.
    void skip_declaration() {
        // `depth` counts open brackets, so the '>' that ends an inner declaration does not end the
        // DOCTYPE. Quoted text is passed over first, since brackets and '>' mean nothing in it.
        int depth = 0;
        char quote = 0;
        for (std::size_t i = pos_ + 2; i < xml_.size(); ++i) {
            const char c = xml_[i];
            if (quote) {
                if (c == quote) quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '[') {
                ++depth;
            } else if (c == ']') {
                --depth;
            } else if (c == '>' && depth <= 0) {
                pos_ = i + 1;
                return;
            }
        }
        fail("unterminated declaration");
    }

    void parse_start_tag() {
        // For `<c r="B2" s="3"/>` the name becomes "c", the attributes are r = "B2" and s = "3",
        // and self_closing_ is set. Names and values are views into xml_, so nothing is copied for
        // a tag; clear() keeps the vector's memory for the next one.
        attrs_.clear();
        self_closing_ = false;
        const char* p = xml_.data() + pos_ + 1;
        const char* end = xml_.data() + xml_.size();
        const char* name_begin = p;
        while (p < end && !is_xml_space(*p) && *p != '>' && *p != '/') ++p;
        if (p == name_begin) fail("tag without a name");
        name_ = local_name(std::string_view(name_begin, static_cast<std::size_t>(p - name_begin)));
        for (;;) {
            while (p < end && is_xml_space(*p)) ++p;
            if (p >= end) fail("unterminated start tag");
            if (*p == '>') {
                ++p;
                break;
            }
            if (*p == '/') {
                if (p + 1 >= end || p[1] != '>') fail("stray '/' in a start tag");
                self_closing_ = true;
                p += 2;
                break;
            }
            const char* attr_begin = p;
            while (p < end && !is_xml_space(*p) && *p != '=' && *p != '>' && *p != '/') ++p;
            const std::string_view attr_name(attr_begin, static_cast<std::size_t>(p - attr_begin));
            while (p < end && is_xml_space(*p)) ++p;
            if (attr_name.empty() || p >= end || *p != '=') fail("attribute without a value");
            ++p;
            while (p < end && is_xml_space(*p)) ++p;
            if (p >= end || (*p != '"' && *p != '\'')) fail("attribute value without quotes");
            const char quote = *p++;
            // The value ends at the same quote character that opened it, so the other kind of
            // quote, '>' and '/' may stand inside.
            const void* close = std::memchr(p, quote, static_cast<std::size_t>(end - p));
            if (!close) fail("unterminated attribute value");
            const char* value_end = static_cast<const char*>(close);
            attrs_.push_back({local_name(attr_name), std::string_view(p, static_cast<std::size_t>(value_end - p))});
            p = value_end + 1;
        }
        // pos_ moves only now, so a fail() in the steps above reports the byte where the tag
        // begins.
        pos_ = static_cast<std::size_t>(p - xml_.data());
    }

    std::string_view xml_;
    std::string part_;
    std::size_t pos_ = 0;
    std::string_view name_;
    bool self_closing_ = false;
    std::string_view text_;
    bool cdata_ = false;
    std::vector<Attr> attrs_;
};

// ---- cell text helpers ---------------------------------------------------------------------------

std::string two_digits(std::int64_t v) {
    // Gives the last two digits, so 123 would become "23"; clock_text() writes hours from 100 on
    // itself for that reason.
    std::string s(2, '0');
    s[0] = static_cast<char>('0' + (v / 10) % 10);
    s[1] = static_cast<char>('0' + v % 10);
    return s;
}

std::string micro_fraction(std::int64_t micros) {
    // Expects 0 to 999,999 and fills the six places from the right, so 5000 gives ".005000" with
    // its leading zeros.
    if (micros == 0) return {};
    std::string s = ".000000";
    for (int i = 6; i >= 1; --i) {
        s[static_cast<std::size_t>(i)] = static_cast<char>('0' + micros % 10);
        micros /= 10;
    }
    return s;
}

// "HH:MM:SS" with hours not wrapped, ".ffffff" when there are microseconds.
std::string clock_text(std::int64_t micros) {
    // Expects a value of zero or more; workbook_duration_text() passes the negated value and
    // writes the sign itself. 90,061,500,000 microseconds are 90,061 seconds and a half, which
    // gives "25:01:01.500000".
    const std::int64_t seconds = micros / 1'000'000;
    std::string hours = two_digits(seconds / 3600);
    if (seconds / 3600 >= 100) hours = fmt::format("{}", seconds / 3600);
    return hours + ":" + two_digits(seconds / 60 % 60) + ":" + two_digits(seconds % 60) +
           micro_fraction(micros % 1'000'000);
}

// Whether an XML number text already is the cell text the rule asks for: a whole number without
// leading zeros, or a plain decimal of at most 15 significant digits without trailing zeros that
// Python prints without an exponent. Such texts are the shortest form of their value.
bool is_canonical_number_text(std::string_view t) {
    // A yes lets finish_cell() take the XML text as it is, without parsing and printing it. A no
    // costs time but not correctness, so doubtful forms are refused: "1.50", "007", "1E5" and
    // "0.30000000000000004" go the long way round.
    std::size_t i = 0;
    if (i < t.size() && t[i] == '-') ++i;
    const std::size_t int_begin = i;
    while (i < t.size() && is_digit(t[i])) ++i;
    const std::size_t int_len = i - int_begin;
    if (int_len == 0 || (int_len > 1 && t[int_begin] == '0')) return false;
    if (i == t.size()) {
        // "-0" prints as "0".
        return int_len <= 15 && !(t[int_begin] == '0' && int_begin == 1);
    }
    if (t[i] != '.') return false;
    ++i;
    const std::size_t frac_begin = i;
    while (i < t.size() && is_digit(t[i])) ++i;
    const std::size_t frac_len = i - frac_begin;
    if (i != t.size() || frac_len == 0 || t.back() == '0') return false;
    if (t[int_begin] == '0') {
        // 0.000123 prints as 0.000123, 0.0000123 as 1.23e-05.
        std::size_t zeros = 0;
        while (zeros < frac_len && t[frac_begin + zeros] == '0') ++zeros;
        return zeros <= 3 && frac_len - zeros <= 15;
    }
    // A decimal of at most 15 significant digits survives the trip through a double, so printing
    // the parsed value would give the same digits back.
    return int_len + frac_len <= 15;
}

std::optional<std::string> iso_datetime_text(std::string_view t) {
    t = trim_xml(t);
    // Reads exactly `len` digits at `pos` and yields nullopt when the text is too short, so the
    // calls below need no length checks of their own.
    const auto number = [&t](std::size_t pos, std::size_t len) -> std::optional<int> {
        if (pos + len > t.size()) return std::nullopt;
        int v = 0;
        for (std::size_t i = pos; i < pos + len; ++i) {
            if (!is_digit(t[i])) return std::nullopt;
            v = v * 10 + (t[i] - '0');
        }
        return v;
    };
    CivilDateTime dt;
    std::size_t pos = 0;
    bool has_date = false;
    if (t.size() >= 10 && t[4] == '-' && t[7] == '-') {
        const auto y = number(0, 4), m = number(5, 2), d = number(8, 2);
        // The ranges are checked before the conversion to days; a day that the month lacks is
        // found by the round trip after it: 2023-02-30 comes back as 2023-03-02 and is refused.
        if (!y || !m || !d || *m < 1 || *m > 12 || *d < 1 || *d > 31 || *y < 1) return std::nullopt;
        dt.date = {*y, *m, *d};
        if (civil_from_days(days_from_civil(dt.date)) != dt.date) return std::nullopt;
        has_date = true;
        pos = 10;
        if (pos < t.size() && t[pos] == 'T') ++pos;
    }
    if (pos < t.size()) {
        // t[pos + 2] is looked at only after both numbers were read, and reading the minutes at
        // pos + 3 proves that the index lies within the text.
        const auto h = number(pos, 2), mi = number(pos + 3, 2);
        if (!h || !mi || t[pos + 2] != ':' || *h > 23 || *mi > 59) return std::nullopt;
        dt.hour = *h;
        dt.minute = *mi;
        pos += 5;
        if (pos < t.size() && t[pos] == ':') {
            const auto s = number(pos + 1, 2);
            if (!s || *s > 59) return std::nullopt;
            dt.second = *s;
            pos += 3;
            if (pos < t.size() && t[pos] == '.') {
                ++pos;
                // The weight of the next decimal place. ".25" adds 200,000 and 50,000
                // microseconds; after six digits the weight is 0, so further digits are read but
                // add nothing.
                int scale = 100000;
                while (pos < t.size() && is_digit(t[pos])) {
                    dt.microsecond += (t[pos] - '0') * scale;
                    scale /= 10;
                    ++pos;
                }
            }
        }
        // A zone suffix (Z, +hh:mm) is dropped: the table holds wall-clock times.
        if (pos < t.size() && t[pos] != 'Z' && t[pos] != '+' && t[pos] != '-') return std::nullopt;
    } else if (!has_date) {
        return std::nullopt;
    }
    if (!has_date)
        return clock_text(((dt.hour * 60 + dt.minute) * 60 + dt.second) * std::int64_t{1'000'000} + dt.microsecond);
    // A text with a date but no time keeps the zero time of the fresh CivilDateTime and comes out
    // as midnight.
    return format_datetime(to_micros(dt));
}

}  // namespace

// ---- cell texts ----------------------------------------------------------------------------------

std::string workbook_number_text(double value) {
    // Values with a fraction are printed the way Python does; whole ones get plain digits without
    // ".0" or an exponent. The test for zero covers -0.0, which would otherwise show its sign in
    // other printing paths.
    if (!is_whole(value)) return py_repr(value);
    if (value == 0.0) return "0";
    // Room for the largest double, which has 309 digits before the point.
    char buf[400];
    std::to_chars_result res;
    // The limit lies below 2^63, about 9.22e18, so the conversion to a 64-bit integer cannot
    // overflow; larger values are printed from the double itself.
    if (std::fabs(value) < 9.0e18) res = std::to_chars(buf, buf + sizeof buf, static_cast<std::int64_t>(value));
    else res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 0);
    return std::string(buf, res.ptr);
}

std::optional<std::string> workbook_serial_text(double serial, bool date1904) {
    // The last day of year 9999 is serial 2,958,465 in the 1900 system, so this bound lets the
    // whole calendar through and keeps the integer arithmetic below within range. The exact test
    // is the year check at the end.
    if (!std::isfinite(serial) || std::fabs(serial) > 4.0e6) return std::nullopt;
    // Python's divmod(serial, 1).
    double fraction = std::fmod(serial, 1.0);
    double day = serial - fraction;
    // fmod() keeps the sign, while a time of day must count forward from midnight. -0.25 becomes
    // day -1 with fraction 0.75, that is 18:00 on 1899-12-29 in the 1900 system.
    if (fraction < 0) {
        fraction += 1.0;
        day -= 1.0;
    }
    const std::int64_t ms = py_round_int(fraction * 86400.0 * 1000.0);
    // A serial below one day is a bare time. 0.9999999999 rounds up to 86,400,000 ms, which is no
    // time of day any more, so it goes on as a date and gives midnight of 1900-01-01 in the 1900
    // system.
    if (serial >= 0 && serial < 1 && ms < MS_PER_DAY) return clock_text(ms * 1000);
    // The 1900 system counts a 29 February 1900 that did not exist. The epoch 1899-12-30 is right
    // from serial 61, 1900-03-01, onwards; earlier serials lie one day off, so serial 1 needs the
    // extra day to become 1900-01-01.
    if (!date1904 && serial > 0 && serial < 60) day += 1.0;
    const std::int64_t epoch = date1904 ? days_from_civil({1904, 1, 1}) : days_from_civil({1899, 12, 30});
    // The rounded milliseconds may be a full day; adding them to the day count carries into the
    // next date without a special case.
    const DateTimeMicros micros = (epoch + static_cast<std::int64_t>(day)) * MS_PER_DAY * 1000 + ms * 1000;
    const CivilDateTime dt = split_micros(micros);
    if (dt.date.year < 1 || dt.date.year > 9999) return std::nullopt;
    return format_datetime(micros);
}

std::string workbook_duration_text(double serial) {
    // 1.0e8 days are 8.64e18 microseconds, still below the 9.22e18 a signed 64-bit integer holds.
    // Larger and non-finite values are shown as numbers.
    if (!std::isfinite(serial) || std::fabs(serial) > 1.0e8) return workbook_number_text(serial);
    std::int64_t micros = py_round_int(serial * 86400.0 * 1.0e6);
    std::int64_t seconds = micros / 1'000'000;
    std::int64_t rest = micros % 1'000'000;
    // Division rounds towards zero, so a negative duration is shifted to a floor split: -1,500,000
    // becomes -2 seconds and 500,000 microseconds. The rounding below then works on a rest that is
    // not negative.
    if (rest < 0) {
        rest += 1'000'000;
        --seconds;
    }
    // Rounds to whole milliseconds. A rest of 999,600 becomes 1,000,000, and the sum in the next
    // step carries it into the seconds.
    if (rest != 0) rest = static_cast<std::int64_t>(py_round(static_cast<double>(rest), -3));
    micros = seconds * 1'000'000 + rest;
    return micros < 0 ? "-" + clock_text(-micros) : clock_text(micros);
}

// ---- SheetCellsBuilder ---------------------------------------------------------------------------

SheetCellsBuilder::SheetCellsBuilder(std::size_t max_cells) : max_cells_(max_cells) {}

// For callers that pass texts to set_view(): the finished SheetCells takes the owner along, so the
// views last as long as the cells do.
void SheetCellsBuilder::keep_alive(std::shared_ptr<const void> owner) { out_.keep_alive_ = std::move(owner); }

// The count may come from a dimension the file merely claims, so it is capped by the number of
// cells the sheet may have.
void SheetCellsBuilder::reserve(std::size_t cells) {
    out_.grid_.reserve_cells(std::min<std::size_t>(cells, max_cells_));
}

// Closes a row left open and notes the rows skipped since the last one as empty. Rows cannot go
// backwards: an index at or below next_row_ simply begins the row at next_row_.
void SheetCellsBuilder::begin_row(std::size_t row) {
    if (in_row_) end_row();
    if (row > next_row_) {
        empty_rows_ += row - next_row_;
        next_row_ = row;
    }
    in_row_ = true;
    row_.clear();
}

std::string_view SheetCellsBuilder::store(std::string_view text) {
    // Texts are packed into chunks of at least 1 MiB; a longer text gets a chunk of its own size.
    // What is left of the old chunk is given up. Growing the list of chunks moves the pointers but
    // not the bytes, so views handed out earlier stay valid.
    if (text.size() > chunk_left_) {
        const std::size_t size = std::max<std::size_t>(text.size(), std::size_t{1} << 20);
        // Not zero-filled: every byte handed out is written first.
        out_.chunks_.push_back(std::unique_ptr<char[]>(new char[size]));
        chunk_pos_ = out_.chunks_.back().get();
        chunk_left_ = size;
    }
    std::memcpy(chunk_pos_, text.data(), text.size());
    const std::string_view stored(chunk_pos_, text.size());
    chunk_pos_ += text.size();
    chunk_left_ -= text.size();
    return stored;
}

// Copies the text into the builder's chunks, so the caller may reuse its buffer at once. An empty
// text takes no room and also spares store() a zero-length copy.
void SheetCellsBuilder::set_text(std::size_t column, std::string_view text) {
    set_view(column, text.empty() ? std::string_view{} : store(text));
}

// Keeps the view without copying: the bytes must live on in something passed to keep_alive(), or
// in the chunks. Without an open row it begins the next one. A second text for the same column
// replaces the first.
void SheetCellsBuilder::set_view(std::size_t column, std::string_view text) {
    if (!in_row_) begin_row(next_row_);
    if (column >= row_.size()) {
        if (text.empty()) return;
        // Checked before the row grows, so a reference to a far column costs no memory when it
        // breaks the limit. With a limit of 1000, the tenth row may reach column index 99 (10 *
        // 100), while index 100 gives 1010 and throws.
        if ((next_row_ + 1) * (column + 1) > max_cells_)
            throw WorkbookError(fmt::format("the sheet has more than {} cells", max_cells_));
        row_.resize(column + 1);
    }
    row_[column] = text;
}

void SheetCellsBuilder::end_row() {
    // Does nothing without an open row, so begin_row() and finish() may call it freely.
    if (!in_row_) return;
    in_row_ = false;
    ++next_row_;
    std::size_t size = row_.size();
    while (size > 0 && row_[size - 1].empty()) --size;
    if (size == 0) {
        // Empty rows count only once a row with cells follows them.
        ++empty_rows_;
        return;
    }
    CellGrid& grid = out_.grid_;
    // Empty rows held back so far are written now, which keeps a row's index in the grid equal to
    // its index in the sheet. Those after the last row with cells are not written at all.
    for (; empty_rows_ > 0; --empty_rows_) grid.end_row();
    for (std::size_t c = 0; c < size; ++c) grid.add_cell(row_[c]);
    grid.end_row();
    // set_view() looks at one row's own extent; this check uses the width of the grid, so narrow
    // rows below a wide one count in full.
    if (grid.num_rows() * grid.width() > max_cells_)
        throw WorkbookError(fmt::format("the sheet has more than {} cells", max_cells_));
}

void SheetCellsBuilder::blank_area(std::size_t first_row, std::size_t first_column, std::size_t last_row,
                                   std::size_t last_column) {
    // Only noted here, with zero-based corners that are both included; finish() needs the complete
    // grid to blank them.
    areas_.push_back({first_row, first_column, last_row, last_column});
}

// Closes the last row, applies the merged areas and hands the cells out. Afterwards the builder is
// back at its first row and can take another sheet.
SheetCells SheetCellsBuilder::finish() {
    end_row();
    if (!areas_.empty()) {
        // Merged areas are rare: blank them in a copy of the grid, then trim again.
        const CellGrid& grid = out_.grid_;
        std::vector<std::vector<std::string_view>> rows(grid.num_rows());
        std::size_t cells = 0;
        for (std::size_t r = 0; r < rows.size(); ++r) {
            const auto row = grid.row(r);
            rows[r].assign(row.begin(), row.end());
            cells += row.size();
        }
        std::size_t visited = 0;
        // Both loops stop at the rows and cells that exist, so an area may reach far beyond the
        // data at no cost. Counting visits against the number of cells bounds the work when many
        // areas cover the same cells.
        for (const Area& a : areas_) {
            for (std::size_t r = a.first_row; r <= a.last_row && r < rows.size(); ++r) {
                for (std::size_t c = a.first_column; c <= a.last_column && c < rows[r].size(); ++c) {
                    // Areas of a sound sheet never overlap, so they visit each cell once at most.
                    if (++visited > cells) throw WorkbookError("merged areas overlap");
                    // The top left cell of the area keeps its text.
                    if (r != a.first_row || c != a.first_column) rows[r][c] = {};
                }
            }
        }
        CellGrid blanked;
        blanked.reserve_cells(cells);
        std::size_t empty = 0;
        // Blanking may empty the end of a row or whole rows, so the trimming that end_row() did is
        // repeated: trailing cells go, and empty rows are written only when a row with cells
        // follows.
        for (auto& row : rows) {
            while (!row.empty() && row.back().empty()) row.pop_back();
            if (row.empty()) {
                ++empty;
                continue;
            }
            for (; empty > 0; --empty) blanked.end_row();
            for (std::string_view cell : row) blanked.add_cell(cell);
            blanked.end_row();
        }
        out_.grid_ = std::move(blanked);
        areas_.clear();
    }
    // out_ is moved from and then set anew, and the chunk pointer is cleared with it, because the
    // chunks now belong to the result and must not be written to again.
    SheetCells out = std::move(out_);
    out_ = SheetCells{};
    next_row_ = 0;
    empty_rows_ = 0;
    chunk_left_ = 0;
    chunk_pos_ = nullptr;
    return out;
}

// ---- number formats ------------------------------------------------------------------------------

std::string_view builtin_number_format(int id) {
    switch (id) {
        case 0: return "General";
        case 1: return "0";
        case 2: return "0.00";
        case 3: return "#,##0";
        case 4: return "#,##0.00";
        case 5: return "\"$\"#,##0_);(\"$\"#,##0)";
        case 6: return "\"$\"#,##0_);[Red](\"$\"#,##0)";
        case 7: return "\"$\"#,##0.00_);(\"$\"#,##0.00)";
        case 8: return "\"$\"#,##0.00_);[Red](\"$\"#,##0.00)";
        case 9: return "0%";
        case 10: return "0.00%";
        case 11: return "0.00E+00";
        case 12: return "# ?/?";
        case 13:
            return "# ?"
                   "?/??";
        case 14: return "mm-dd-yy";
        case 15: return "d-mmm-yy";
        case 16: return "d-mmm";
        case 17: return "mmm-yy";
        case 18: return "h:mm AM/PM";
        case 19: return "h:mm:ss AM/PM";
        case 20: return "h:mm";
        case 21: return "h:mm:ss";
        case 22: return "m/d/yy h:mm";
        case 37: return "#,##0_);(#,##0)";
        case 38: return "#,##0_);[Red](#,##0)";
        case 39: return "#,##0.00_);(#,##0.00)";
        case 40: return "#,##0.00_);[Red](#,##0.00)";
        case 41: return "_(* #,##0_);_(* \\(#,##0\\);_(* \"-\"_);_(@_)";
        case 42: return "_(\"$\"* #,##0_);_(\"$\"* \\(#,##0\\);_(\"$\"* \"-\"_);_(@_)";
        case 43: return "_(* #,##0.00_);_(* \\(#,##0.00\\);_(* \"-\"??_);_(@_)";
        case 44: return "_(\"$\"* #,##0.00_)_(\"$\"* \\(#,##0.00\\)_(\"$\"* \"-\"??_)_(@_)";
        case 45: return "mm:ss";
        case 46: return "[h]:mm:ss";
        case 47: return "mmss.0";
        case 48: return "##0.0E+0";
        case 49: return "@";
        default: break;
    }
    // The East Asian built-in dates and times, whose codes depend on the locale.
    if ((id >= 27 && id <= 31) || id == 36 || (id >= 50 && id <= 58)) return "yyyy-mm-dd";
    // read_styles() only asks what class of format a code belongs to, so one typical date code and
    // one time code stand for the whole group.
    if (id >= 32 && id <= 35) return "h:mm:ss";
    // An id without a built-in code gives an empty text, which counts as neither date nor
    // duration, so its cells stay numbers.
    return {};
}

namespace {

// Walks the first section of a format code, calling `letter` for every character that is shown as
// a format symbol and `elapsed` for "[h]", "[mm]" and the like; quoted texts, escaped characters,
// padding and fill characters and other brackets ("[Red]", "[$-409]") are passed over.
template <class Letter, class Elapsed>
bool scan_format_code(std::string_view code, Letter&& letter, Elapsed&& elapsed) {
    // Returns true as soon as a callback does, so it also stops there. In `"days" 0` the quoted
    // letters are skipped, and in "[Red]0" the bracket hides the "d"; without this both would pass
    // for dates. An unclosed quote or bracket ends the walk.
    for (std::size_t i = 0; i < code.size(); ++i) {
        const char c = code[i];
        if (c == ';') break;
        if (c == '"') {
            const std::size_t close = code.find('"', i + 1);
            if (close == std::string_view::npos) break;
            i = close;
        } else if (c == '\\' || c == '_' || c == '*') {
            ++i;
        } else if (c == '[') {
            const std::size_t close = code.find(']', i + 1);
            if (close == std::string_view::npos) break;
            const std::string inner = ascii_lower(code.substr(i + 1, close - i - 1));
            if (inner == "h" || inner == "hh" || inner == "m" || inner == "mm" || inner == "s" || inner == "ss") {
                if (elapsed()) return true;
            }
            i = close;
        } else if (letter(ascii_lower(c))) {
            return true;
        }
    }
    return false;
}

}  // namespace

// An elapsed part such as "[h]" counts as well, so this is true for duration formats too; a caller
// that tells them apart must ask is_duration_format_code() first.
bool is_date_format_code(std::string_view code) {
    return scan_format_code(
        code, [](char c) { return c == 'd' || c == 'm' || c == 'y' || c == 'h' || c == 's'; }, [] { return true; });
}

// True for "[h]:mm:ss" but not for "mm:ss", which has no bracketed unit and therefore counts as a
// date format.
bool is_duration_format_code(std::string_view code) {
    return scan_format_code(
        code, [](char) { return false; }, [] { return true; });
}

// Reads "B3" as well as "$B$3", both as row 2, column 1. Columns are built in base 26 with A as 1,
// so "AA" is 1 * 26 + 1 = 27, index 26. Lower-case letters are refused.
std::optional<CellRef> parse_cell_ref(std::string_view ref) {
    ref = trim_xml(ref);
    std::size_t i = 0;
    std::size_t column = 0;
    if (i < ref.size() && ref[i] == '$') ++i;
    const std::size_t letters = i;
    // At most three letters are taken; a fourth one then fails the digit test below.
    while (i < ref.size() && ref[i] >= 'A' && ref[i] <= 'Z' && i - letters < 3) {
        column = column * 26 + static_cast<std::size_t>(ref[i] - 'A' + 1);
        ++i;
    }
    if (i == letters || column > MAX_COLUMNS) return std::nullopt;
    if (i < ref.size() && ref[i] == '$') ++i;
    // At least one and at most seven digits may follow, so the row cannot overflow before its
    // range is checked.
    if (i == ref.size() || i + 7 < ref.size()) return std::nullopt;
    std::size_t row = 0;
    for (; i < ref.size(); ++i) {
        if (!is_digit(ref[i])) return std::nullopt;
        row = row * 10 + static_cast<std::size_t>(ref[i] - '0');
    }
    if (row == 0 || row > MAX_ROWS) return std::nullopt;
    return CellRef{row - 1, column - 1};
}

std::string unescape_ooxml_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Recognises the seven characters "_xHHHH_" at `pos` and gives the value; a short text, a
    // missing underscore or a character that is no hex digit gives nullopt.
    const auto hex4 = [&text](std::size_t pos) -> std::optional<std::uint32_t> {
        if (pos + 7 > text.size() || text[pos] != '_' || text[pos + 1] != 'x' || text[pos + 6] != '_')
            return std::nullopt;
        std::uint32_t v = 0;
        const auto res = std::from_chars(text.data() + pos + 2, text.data() + pos + 6, v, 16);
        if (res.ec != std::errc() || res.ptr != text.data() + pos + 6) return std::nullopt;
        return v;
    };
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t u = text.find("_x", i);
        if (u == std::string_view::npos) break;
        const auto cp = hex4(u);
        if (!cp) {
            // No escape here: the text up to and including the underscore is copied and the search
            // goes on right behind it, so an escape that starts at a later underscore is still
            // found.
            out.append(text.substr(i, u + 1 - i));
            i = u + 1;
            continue;
        }
        out.append(text.substr(i, u - i));
        // Decoded text is not looked at again. "_x005F_x0041_" yields an underscore and then the
        // plain rest "x0041_", together the literal "_x0041_".
        i = u + 7;
        std::uint32_t value = *cp;
        // Characters beyond 0xFFFF are written as two escapes: 0xD83D and 0xDE00 give 0x10000 +
        // (0x3D << 10) + 0x200 = 0x1F600. A half without its partner becomes U+FFFD below.
        if (value >= 0xD800 && value <= 0xDBFF) {
            const auto low = hex4(i);
            if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
                value = 0x10000 + ((value - 0xD800) << 10) + (*low - 0xDC00);
                i += 7;
            }
        }
        append_utf8(out, valid_codepoint(value) ? static_cast<char32_t>(value) : U'\uFFFD');
    }
    out.append(text.substr(i));
    return out;
}

// ---- the package -----------------------------------------------------------------------------------

struct XlsxReader::Package {
    // Where the parts come from, behind two calls; find() and read_part() work the same for
    // archives and ready parts. names() must give the spellings that read() accepts.
    virtual ~Package() = default;
    virtual std::vector<std::string> names() const = 0;
    virtual std::string read(const std::string& name) = 0;

    // The stored name of a part: exact, else without regard to case and slashes.
    std::optional<std::string> find(std::string_view part) {
        // The index is built at the first lookup and not renewed, so the set of names must not
        // change afterwards. When two names differ only in case or slashes, the first one listed
        // wins.
        if (!indexed_) {
            indexed_ = true;
            for (std::string& name : names()) {
                std::string key = ascii_lower(name);
                std::replace(key.begin(), key.end(), '\\', '/');
                if (!key.empty() && key.front() == '/') key.erase(0, 1);
                // The exact entry copies the name and so must come before the next step, which
                // moves it away.
                exact_.emplace(name, name);
                index_.emplace(std::move(key), std::move(name));
            }
        }
        if (const auto it = exact_.find(std::string(part)); it != exact_.end()) return it->second;
        std::string key = ascii_lower(part);
        std::replace(key.begin(), key.end(), '\\', '/');
        if (const auto it = index_.find(key); it != index_.end()) return it->second;
        return std::nullopt;
    }

    // An absent part gives nullopt, which callers treat as optional or as an error as they see
    // fit; a part that exists but cannot be read throws.
    std::optional<std::string> read_part(std::string_view part) {
        const auto name = find(part);
        if (!name) return std::nullopt;
        return read(*name);
    }

private:
    bool indexed_ = false;
    std::unordered_map<std::string, std::string> exact_;
    std::unordered_map<std::string, std::string> index_;
};

namespace {

class ZipPackage final : public XlsxReader::Package {
public:
    explicit ZipPackage(ZipArchive archive) : archive_(std::move(archive)) {}
    std::vector<std::string> names() const override { return archive_.file_names(); }
    std::string read(const std::string& name) override {
        try {
            return archive_.read(std::string_view(name));
        } catch (const ZipError& e) {
            // Callers of the reader thus have one exception type to catch, even when a part turns
            // out to be damaged only while it is read.
            throw WorkbookError(e.what());
        }
    }

private:
    ZipArchive archive_;
};

// Serves parts that are already unpacked; read() returns a copy and leaves the map as it is.
class PartsPackage final : public XlsxReader::Package {
public:
    explicit PartsPackage(std::map<std::string, std::string> parts) : parts_(std::move(parts)) {}
    std::vector<std::string> names() const override {
        std::vector<std::string> out;
        for (const auto& [name, bytes] : parts_) out.push_back(name);
        return out;
    }
    std::string read(const std::string& name) override {
        const auto it = parts_.find(name);
        if (it == parts_.end()) throw WorkbookError(fmt::format("{}: no such part", name));
        return it->second;
    }

private:
    std::map<std::string, std::string> parts_;
};

// ---- small parts through pugixml ----------------------------------------------------------------------

std::string_view local_name(const char* qname) {
    const std::string_view n(qname);
    const std::size_t colon = n.rfind(':');
    return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

// A missing element gives a null node. pugixml treats a null node as one without children, so
// lookups can be chained, as in child(child(...)), without a test at each step.
pugi::xml_node child(pugi::xml_node node, std::string_view local) {
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element && local_name(c.name()) == local) return c;
    return {};
}

template <class F>
void each_child(pugi::xml_node node, std::string_view local, F&& f) {
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element && local_name(c.name()) == local) f(c);
}

// The view points into the document and must not outlive it. With `prefixed`, names without a
// colon are passed over, which is how load_structure() asks for "r:id" and not for some plain
// "id".
std::optional<std::string_view> attribute(pugi::xml_node node, std::string_view local, bool prefixed = false) {
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
        const std::string_view name(a.name());
        if (prefixed && name.find(':') == std::string_view::npos) continue;
        if (local_name(a.name()) == local) return std::string_view(a.value());
    }
    return std::nullopt;
}

void parse_document(pugi::xml_document& doc, const std::string& bytes, const std::string& part) {
    // The default options: no DTD is read, only the predefined entities are expanded.
    const pugi::xml_parse_result res =
        doc.load_buffer(bytes.data(), bytes.size(), pugi::parse_default, pugi::encoding_auto);
    if (!res)
        throw WorkbookError(fmt::format("{}: malformed XML ({}) at byte {}", part, res.description(), res.offset));
}

struct Relationship {
    std::string type;
    std::string target;  // part name, resolved
};

std::string_view folder_of(std::string_view part) {
    const std::size_t slash = part.rfind('/');
    return slash == std::string_view::npos ? std::string_view{} : part.substr(0, slash + 1);
}

// A relationship target as a part name: relative to the source part's folder, or from the
// package root when it starts with "/"; "." and ".." segments resolved.
std::string resolve_target(std::string_view source_folder, std::string_view target) {
    // From the folder "xl/worksheets/" the target "../styles.xml" becomes "xl/styles.xml". The
    // segments are views into `joined`, which therefore stays unchanged until the result is put
    // together.
    std::string joined =
        target.starts_with('/') ? std::string(target.substr(1)) : std::string(source_folder) + std::string(target);
    std::replace(joined.begin(), joined.end(), '\\', '/');
    std::vector<std::string_view> segments;
    std::string_view rest(joined);
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string_view seg = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
        if (seg.empty() || seg == ".") continue;
        if (seg == "..") {
            // A ".." above the package root is dropped, so the result stays a name inside the
            // package.
            if (!segments.empty()) segments.pop_back();
            continue;
        }
        segments.push_back(seg);
    }
    std::string out;
    for (std::string_view seg : segments) {
        if (!out.empty()) out.push_back('/');
        out.append(seg);
    }
    return out;
}

// Relationship id -> relationship of a source part; empty when the part has no relationships.
std::unordered_map<std::string, Relationship> read_relationships(XlsxReader::Package& package,
                                                                 std::string_view source_part) {
    // "xl/workbook.xml" leads to "xl/_rels/workbook.xml.rels", and an empty source part to
    // "_rels/.rels", the relationships of the package itself.
    const std::string folder(folder_of(source_part));
    const std::string file(source_part.substr(folder.size()));
    const std::string rels_part = folder + "_rels/" + file + ".rels";
    std::unordered_map<std::string, Relationship> out;
    const auto bytes = package.read_part(rels_part);
    if (!bytes) return out;
    pugi::xml_document doc;
    parse_document(doc, *bytes, rels_part);
    for (pugi::xml_node root = doc.first_child(); root; root = root.next_sibling()) {
        if (root.type() != pugi::node_element) continue;
        each_child(root, "Relationship", [&](pugi::xml_node rel) {
            const auto id = attribute(rel, "Id");
            const auto target = attribute(rel, "Target");
            const auto mode = attribute(rel, "TargetMode");
            // An external target is an address outside the package, so it is not resolved as a
            // part. Entries without an id or a target are passed over, and a repeated id keeps its
            // first entry.
            if (!id || !target || (mode && *mode == "External")) return;
            out.emplace(std::string(*id), Relationship{std::string(attribute(rel, "Type").value_or("")),
                                                       resolve_target(folder, *target)});
        });
    }
    return out;
}

bool type_is(const Relationship& rel, std::string_view kind) {
    // Compares the last segment of the type only, because the transitional and the strict form of
    // the format use different prefixes before the same final word.
    const std::size_t slash = rel.type.rfind('/');
    return std::string_view(rel.type).substr(slash == std::string::npos ? 0 : slash + 1) == kind;
}

enum class NumberKind : std::uint8_t { Number, Date, Duration };

}  // namespace

struct XlsxReader::Styles {
    // An index beyond the list, or a workbook without styles, reads as a plain number, so a cell
    // with an odd style still shows its value.
    std::vector<NumberKind> kinds;  // by cell format index
    NumberKind kind(std::size_t style) const { return style < kinds.size() ? kinds[style] : NumberKind::Number; }
};

struct XlsxReader::SharedStrings {
    // `items` are views into `pool`, so the pool must not change, and the table must not be moved
    // or copied, once they are set.
    std::string pool;
    std::vector<std::string_view> items;
};

namespace {

std::shared_ptr<const XlsxReader::Styles> read_styles(XlsxReader::Package& package, const std::string& part) {
    // A missing part or one without formats yields an empty list, not an error; a part that is
    // there but malformed throws.
    auto styles = std::make_shared<XlsxReader::Styles>();
    const auto bytes = part.empty() ? std::nullopt : package.read_part(part);
    if (!bytes) return styles;
    pugi::xml_document doc;
    parse_document(doc, *bytes, part);
    const pugi::xml_node root = child(doc, "styleSheet");
    std::unordered_map<int, std::string> custom;
    each_child(child(root, "numFmts"), "numFmt", [&](pugi::xml_node f) {
        const auto id = parse_uint<int>(attribute(f, "numFmtId").value_or(""));
        if (id) custom[*id] = std::string(attribute(f, "formatCode").value_or(""));
    });
    each_child(child(root, "cellXfs"), "xf", [&](pugi::xml_node xf) {
        const int id = parse_uint<int>(attribute(xf, "numFmtId").value_or("0")).value_or(0);
        const auto it = custom.find(id);
        // A code defined in the workbook goes before the built-in one with the same id.
        const std::string_view code = it != custom.end() ? std::string_view(it->second) : builtin_number_format(id);
        // Exactly one entry per xf, in order, since cells refer to it by position. The duration
        // test comes first, as the date test is true for durations too.
        styles->kinds.push_back(is_duration_format_code(code) ? NumberKind::Duration
                                : is_date_format_code(code)   ? NumberKind::Date
                                                              : NumberKind::Number);
    });
    return styles;
}

// The shared string table, streamed: rich-text runs joined, phonetic runs left out.
std::shared_ptr<const XlsxReader::SharedStrings> read_shared_strings(const std::string& xml, const std::string& part) {
    auto table = std::make_shared<XlsxReader::SharedStrings>();
    // Offsets into the pool, not views: the pool may move in memory each time it grows. The views
    // are made at the end, when it is complete.
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    XmlScanner scan(xml, part);
    bool in_item = false;
    bool in_text = false;
    int phonetic = 0;
    std::size_t start = 0;
    const auto finish_item = [&] {
        std::string_view raw(table->pool);
        raw.remove_prefix(start);
        if (raw.find("_x") != std::string_view::npos) {
            // The unescaped text is built aside, because the raw view points into the very tail of
            // the pool that is then cut off and written anew.
            std::string text = unescape_ooxml_text(raw);
            table->pool.resize(start);
            table->pool += text;
        }
        spans.emplace_back(start, table->pool.size() - start);
        in_item = false;
    };
    for (;;) {
        const XmlScanner::Kind kind = scan.next();
        if (kind == XmlScanner::Kind::End) break;
        const std::string_view name = scan.name();
        if (kind == XmlScanner::Kind::Open) {
            if (name == "si") {
                // An item left open ends where the next begins. A self-closing item gets an empty
                // entry as well; leaving it out would shift the index of the strings behind it.
                if (in_item) finish_item();
                in_item = true;
                start = table->pool.size();
                if (scan.self_closing()) finish_item();
            } else if (name == "rPh" && in_item && !scan.self_closing()) {
                // While this is above zero, text elements belong to a reading aid and are not
                // added to the string.
                ++phonetic;
            } else if (name == "t" && in_item && phonetic == 0) {
                in_text = !scan.self_closing();
            }
        } else if (kind == XmlScanner::Kind::Close) {
            if (name == "t") in_text = false;
            else if (name == "rPh" && phonetic > 0) --phonetic;
            else if (name == "si" && in_item) finish_item();
        } else if (in_text) {
            scan.append_text(table->pool);
        }
    }
    if (in_item) finish_item();
    table->items.reserve(spans.size());
    for (const auto& [offset, length] : spans) table->items.emplace_back(table->pool.data() + offset, length);
    return table;
}

// Other values are kept as they stand, only trimmed, so unusual content shows up in the table and
// is not lost.
std::string_view bool_text(std::string_view v) {
    v = trim_xml(v);
    if (v == "1" || v == "true") return "True";
    if (v == "0" || v == "false") return "False";
    return v;
}

}  // namespace

// ---- XlsxReader ------------------------------------------------------------------------------------------

XlsxReader::XlsxReader(std::unique_ptr<Package> package, const XlsxLimits& limits)
    : package_(std::move(package)), limits_(limits) {}

// Defined here because destroying the owned Package needs its full type, which this file supplies.
XlsxReader::~XlsxReader() = default;

// Opens the archive and reads the structure at once, so a damaged workbook throws here. Sheets and
// shared strings are read later, on demand.
std::unique_ptr<XlsxReader> XlsxReader::open_file(const std::filesystem::path& path, const XlsxLimits& limits) {
    std::unique_ptr<Package> package;
    try {
        package = std::make_unique<ZipPackage>(ZipArchive::open_file(path, limits.zip));
    } catch (const ZipError& e) {
        throw WorkbookError(e.what());
    }
    std::unique_ptr<XlsxReader> reader(new XlsxReader(std::move(package), limits));
    reader->load_structure();
    return reader;
}

std::unique_ptr<XlsxReader> XlsxReader::open_memory(std::string bytes, const XlsxLimits& limits) {
    std::unique_ptr<Package> package;
    try {
        package = std::make_unique<ZipPackage>(ZipArchive::open_memory(std::move(bytes), limits.zip));
    } catch (const ZipError& e) {
        throw WorkbookError(e.what());
    }
    std::unique_ptr<XlsxReader> reader(new XlsxReader(std::move(package), limits));
    reader->load_structure();
    return reader;
}

// No archive is involved, so the zip limits play no part, while the limit on cells still applies.
std::unique_ptr<XlsxReader> XlsxReader::open_parts(std::map<std::string, std::string> parts, const XlsxLimits& limits) {
    std::unique_ptr<XlsxReader> reader(new XlsxReader(std::make_unique<PartsPackage>(std::move(parts)), limits));
    reader->load_structure();
    return reader;
}

void XlsxReader::load_structure() {
    // The workbook part is the package's office document; "xl/workbook.xml" by convention.
    std::string workbook_part = "xl/workbook.xml";
    for (const auto& [id, rel] : read_relationships(*package_, "")) {
        if (type_is(rel, "officeDocument")) {
            workbook_part = rel.target;
            break;
        }
    }
    const auto bytes = package_->read_part(workbook_part);
    if (!bytes) throw WorkbookError(fmt::format("{}: the workbook part is missing", workbook_part));
    pugi::xml_document doc;
    parse_document(doc, *bytes, workbook_part);
    const pugi::xml_node root = child(doc, "workbook");
    if (!root) throw WorkbookError(fmt::format("{}: no workbook element", workbook_part));
    // Selects the epoch for date serials, 1904-01-01 in place of 1899-12-30; it holds for the
    // whole workbook.
    date1904_ = xml_true(attribute(child(root, "workbookPr"), "date1904").value_or(""));

    const auto rels = read_relationships(*package_, workbook_part);
    each_child(child(root, "sheets"), "sheet", [&](pugi::xml_node sheet) {
        // Names and parts are parallel lists in workbook order. A sheet whose relationship is
        // missing gets an empty part, which is reported only when that sheet is read, so the
        // others stay readable.
        sheet_names_.emplace_back(attribute(sheet, "name").value_or(""));
        std::string part;
        if (const auto id = attribute(sheet, "id", true)) {
            const auto it = rels.find(std::string(*id));
            if (it != rels.end()) part = it->second.target;
        }
        sheet_parts_.push_back(std::move(part));
    });

    std::string styles_part;
    for (const auto& [id, rel] : rels) {
        if (type_is(rel, "styles")) styles_part = rel.target;
        else if (type_is(rel, "sharedStrings")) shared_strings_part_ = rel.target;
    }
    const std::string folder(folder_of(workbook_part));
    // Falls back on the customary names beside the workbook when the relationships do not mention
    // the part.
    if (styles_part.empty() && package_->find(folder + "styles.xml")) styles_part = folder + "styles.xml";
    if (shared_strings_part_.empty() && package_->find(folder + "sharedStrings.xml"))
        shared_strings_part_ = folder + "sharedStrings.xml";
    styles_ = read_styles(*package_, styles_part);
}

std::shared_ptr<const XlsxReader::SharedStrings> XlsxReader::shared_strings() {
    // Read once and shared by later sheets. Without such a part the table is empty, so a cell that
    // refers to it fails in finish_cell().
    if (!shared_strings_) {
        const auto bytes = shared_strings_part_.empty() ? std::nullopt : package_->read_part(shared_strings_part_);
        shared_strings_ =
            bytes ? read_shared_strings(*bytes, shared_strings_part_) : std::make_shared<const SharedStrings>();
    }
    return shared_strings_;
}

namespace {

enum class CellType : std::uint8_t { Number, Shared, Inline, Formula, Bool, Error, Date };

CellType cell_type(std::optional<std::string_view> attr) {
    // A cell without a type is a number, and so is one of an unknown type; text that does not
    // parse as a number is then kept as it is.
    if (!attr) return CellType::Number;
    const std::string_view t = trim_xml(*attr);
    if (t == "s") return CellType::Shared;
    if (t == "str") return CellType::Formula;
    if (t == "inlineStr") return CellType::Inline;
    if (t == "b") return CellType::Bool;
    if (t == "e") return CellType::Error;
    if (t == "d") return CellType::Date;
    return CellType::Number;
}

// The sheet elements the reader acts on, told apart by their local names.
enum class Tag : std::uint8_t { Other, SheetData, Dimension, MergeCell, Row, Cell, Value, Inline, Text, Phonetic };

Tag tag_of(std::string_view name) {
    // Switching on the length first leaves few comparisons for a name; this runs for each tag of
    // the sheet.
    switch (name.size()) {
        case 1:
            return name[0] == 'c' ? Tag::Cell : name[0] == 'v' ? Tag::Value : name[0] == 't' ? Tag::Text : Tag::Other;
        case 2: return name == "is" ? Tag::Inline : Tag::Other;
        case 3: return name == "row" ? Tag::Row : name == "rPh" ? Tag::Phonetic : Tag::Other;
        case 9:
            return name == "sheetData"   ? Tag::SheetData
                   : name == "dimension" ? Tag::Dimension
                   : name == "mergeCell" ? Tag::MergeCell
                                         : Tag::Other;
        default: return Tag::Other;
    }
}

std::size_t style_index(std::optional<std::string_view> attr) {
    if (!attr) return 0;
    const std::string_view s = *attr;
    // A shortcut for one-digit indexes; longer ones are parsed, and an unreadable one falls back
    // to format 0.
    if (s.size() == 1 && is_digit(s[0])) return static_cast<std::size_t>(s[0] - '0');
    return parse_uint<std::size_t>(s).value_or(0);
}

}  // namespace

// With a comma as the mark, "1.5" becomes "1,5"; whole numbers have no point and stay the same.
std::string WorkbookReader::number_cell_text(std::string text) const {
    if (number_mark_ != '.') std::replace(text.begin(), text.end(), '.', number_mark_);
    return text;
}

// `index` counts from zero, the message from one. `max_rows` limits the position in the sheet, so
// empty rows count towards it.
SheetCells XlsxReader::read_sheet(std::size_t index, std::optional<std::size_t> max_rows) {
    if (index >= sheet_parts_.size()) throw WorkbookError(fmt::format("no sheet {}", index + 1));
    const std::string& part = sheet_parts_[index];
    if (part.empty()) throw WorkbookError(fmt::format("sheet '{}' names no part", sheet_names_[index]));
    const auto xml = package_->read_part(part);
    if (!xml) throw WorkbookError(fmt::format("{}: the sheet part is missing", part));

    SheetCellsBuilder cells(limits_.max_cells);
    std::shared_ptr<const SharedStrings> strings;
    std::vector<std::pair<CellRef, CellRef>> merges;
    XmlScanner scan(*xml, part);

    bool in_data = false;
    bool in_row = false;
    bool in_cell = false;
    bool rows_done = false;  // enough rows for the caller: the cells that follow are passed over
    std::size_t next_column = 0;
    std::size_t column = 0;
    std::size_t style = 0;
    CellType type = CellType::Number;
    // Tells a cell without a value from one whose value is empty; the length of `value` cannot
    // show that.
    bool has_value = false;
    bool in_value = false;
    bool in_inline = false;
    bool in_text = false;
    int phonetic = 0;
    std::string value;
    std::string inline_text;

    const auto fail = [&](const std::string& what) {
        throw WorkbookError(fmt::format("{}: {} at byte {}", part, what, scan.offset()));
    };
    const auto put = [&](std::string_view text) { cells.set_text(column, text); };
    const auto put_string = [&](const std::string& text) {
        put(text.find("_x") == std::string::npos ? text : unescape_ooxml_text(text));
    };
    // Runs when the cell ends, since only then are its value and inline text complete. It clears
    // in_cell first, so an early return leaves no open cell behind.
    const auto finish_cell = [&] {
        in_cell = false;
        switch (type) {
            case CellType::Shared: {
                if (!has_value) return;
                const auto idx = parse_uint<std::size_t>(value);
                if (!strings) {
                    strings = shared_strings();
                    // The grid will hold views into the table, so the table has to be kept by the
                    // cells and not just by this reader.
                    cells.keep_alive(strings);
                }
                if (!idx || *idx >= strings->items.size())
                    fail(fmt::format("shared string '{}' does not exist", value));
                cells.set_view(column, strings->items[*idx]);
                return;
            }
            case CellType::Inline:
                // Some writers put the text of an inline string into <v>.
                put_string(inline_text.empty() && has_value ? value : inline_text);
                return;
            case CellType::Formula: put_string(value); return;
            case CellType::Bool:
                if (has_value) put(bool_text(value));
                return;
            case CellType::Error: put(value); return;
            case CellType::Date:
                if (const auto text = iso_datetime_text(value)) put(*text);
                else put(value);
                return;
            case CellType::Number: break;
        }
        if (!has_value) return;
        const std::string_view raw = trim_xml(value);
        const NumberKind kind = styles_->kind(style);
        // Only for plain numbers: in a date or duration format the same digits stand for a serial
        // and must be converted.
        if (kind == NumberKind::Number && is_canonical_number_text(raw)) {
            if (number_mark() == '.') put(raw);
            else put(number_cell_text(std::string(raw)));
            return;
        }
        const auto number = parse_number(raw, NumberSyntax{.trim = false, .nan_inf = false});
        if (!number) {
            put(value);
        } else if (kind == NumberKind::Date) {
            // A serial beyond the calendar keeps its number.
            const auto text = workbook_serial_text(*number, date1904_);
            put(text ? *text : number_cell_text(workbook_number_text(*number)));
        } else if (kind == NumberKind::Duration) {
            put(workbook_duration_text(*number));
        } else {
            put(number_cell_text(workbook_number_text(*number)));
        }
    };

    // A cell or row left open ends with the element around it.
    const auto close_row = [&] {
        // The cell must be finished before the row ends, or its text would land in a new row.
        if (in_cell) finish_cell();
        if (in_row) cells.end_row();
        in_row = false;
    };

    for (;;) {
        const XmlScanner::Kind kind = scan.next();
        if (kind == XmlScanner::Kind::End) break;
        if (kind == XmlScanner::Kind::Text) {
            if (in_value) scan.append_text(value);
            else if (in_text) scan.append_text(inline_text);
            continue;
        }
        const Tag tag = tag_of(scan.name());
        // Passes over elements such as the formula in <f>. Its text is ignored too, as in_value is
        // not set there; what counts is the result stored in <v>.
        if (tag == Tag::Other) continue;
        if (kind == XmlScanner::Kind::Close) {
            if (!in_data) continue;
            switch (tag) {
                case Tag::Value: in_value = false; break;
                case Tag::Text: in_text = false; break;
                case Tag::Phonetic:
                    if (phonetic > 0) --phonetic;
                    break;
                case Tag::Inline: in_inline = in_text = false; break;
                case Tag::Cell:
                    if (in_cell) finish_cell();
                    break;
                case Tag::Row: close_row(); break;
                case Tag::SheetData:
                    close_row();
                    in_data = false;
                    break;
                default: break;
            }
            continue;
        }
        // Opening tags.
        if (!in_data) {
            if (tag == Tag::SheetData) {
                in_data = !scan.self_closing();
            } else if (tag == Tag::Dimension) {
                const std::string ref(scan.attribute("ref").value_or(""));
                const std::size_t colon = ref.find(':');
                if (const auto last = parse_cell_ref(colon == std::string::npos ? ref : ref.substr(colon + 1))) {
                    // The dimension is just a hint for reserving room: "A1:C10" asks for 10 * 3 =
                    // 30 cells, or 15 with max_rows at 5. It is capped at 2^22 because a file may
                    // claim far more than it holds.
                    const std::size_t rows = max_rows ? std::min(*max_rows, last->row + 1) : last->row + 1;
                    cells.reserve(std::min<std::size_t>(rows * (last->column + 1), std::size_t{1} << 22));
                }
            } else if (tag == Tag::MergeCell) {
                const std::string ref(scan.attribute("ref").value_or(""));
                const std::size_t colon = ref.find(':');
                if (colon != std::string::npos) {
                    const auto a = parse_cell_ref(ref.substr(0, colon));
                    const auto b = parse_cell_ref(ref.substr(colon + 1));
                    // Merged areas come after the sheet data and are collected until the end. An
                    // unreadable one is passed over, and one without a colon covers a single cell
                    // and needs no blanking.
                    if (a && b) merges.emplace_back(*a, *b);
                }
            }
            continue;
        }
        if (rows_done) continue;
        switch (tag) {
            case Tag::Row: {
                close_row();
                std::size_t row = cells.rows_begun();
                if (const auto r = scan.attribute("r")) {
                    const auto n = parse_uint<std::size_t>(*r);
                    if (!n || *n == 0 || *n > MAX_ROWS) fail(fmt::format("row number '{}' is not valid", *r));
                    // Rows only move forward: with two rows done, "5" gives index 4, while "1"
                    // gives max(0, 2) = 2, so a repeated or smaller number continues on the next
                    // row.
                    row = std::max(*n - 1, row);
                }
                if (row >= MAX_ROWS) fail("more than 1048576 rows");
                if (max_rows && row >= *max_rows) {
                    // Enough rows: only the merged areas after the sheet data still matter.
                    rows_done = true;
                    // Jumps to the end of the sheet data without parsing the remaining rows. If
                    // that end tag is missing, in_data stays set and the check after the loop
                    // reports it.
                    in_data = !scan.skip_past_end_of("sheetData");
                    break;
                }
                cells.begin_row(row);
                in_row = !scan.self_closing();
                // A self-closing row brings no end tag, so it is ended here; it still takes up its
                // position in the sheet.
                if (!in_row) cells.end_row();
                next_column = 0;
                break;
            }
            case Tag::Cell: {
                if (!in_row) break;
                if (in_cell) finish_cell();
                column = next_column;
                if (const auto r = scan.attribute("r")) {
                    const auto ref = parse_cell_ref(*r);
                    if (!ref) fail(fmt::format("cell reference '{}' is not valid", *r));
                    // Only the column is used; the row comes from the row element. Without a
                    // reference the cell follows the one before it.
                    column = ref->column;
                }
                if (column >= MAX_COLUMNS) fail("more than 16384 columns");
                next_column = column + 1;
                style = style_index(scan.attribute("s"));
                type = cell_type(scan.attribute("t"));
                value.clear();
                inline_text.clear();
                has_value = in_value = in_inline = in_text = false;
                phonetic = 0;
                in_cell = true;
                // No end tag will follow, so the cell is finished now.
                if (scan.self_closing()) finish_cell();
                break;
            }
            case Tag::Value:
                if (!in_cell) break;
                has_value = true;
                in_value = !scan.self_closing();
                break;
            case Tag::Inline:
                if (in_cell) in_inline = !scan.self_closing();
                break;
            case Tag::Phonetic:
                if (in_cell && in_inline && !scan.self_closing()) ++phonetic;
                break;
            case Tag::Text:
                // Rich-text runs each have a text element, and their texts are appended to the
                // same inline_text. Those within a phonetic run are left out.
                if (in_cell && in_inline && phonetic == 0) in_text = !scan.self_closing();
                break;
            default: break;
        }
    }
    // The sheet data began but did not end, so the text is cut off; returning the rows read so far
    // would hide the loss.
    if (in_data) fail("the sheet data end early");
    // The corners may be given in either order, so the smaller and larger coordinates are sorted
    // out here; blank_area() expects the first corner to be the top left one.
    for (const auto& [a, b] : merges)
        cells.blank_area(std::min(a.row, b.row), std::min(a.column, b.column), std::max(a.row, b.row),
                         std::max(a.column, b.column));
    return cells.finish();
}

}  // namespace zorvik
