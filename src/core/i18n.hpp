#pragma once
// The translation table and its lookup. The table is built once, on first use, and is read-only
// afterwards; the current language is a process-wide setting of the GUI thread.

#include <concepts>
#include <cstdint>
#include <exception>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace zorvik {

// A value for a {name} placeholder. Text is used as it is, integers in decimal, floats in
// Python's repr form, booleans as "True"/"False".
struct TrValue : std::variant<std::string, std::int64_t, double, bool> {
    using Base = std::variant<std::string, std::int64_t, double, bool>;

    TrValue(std::string v) : Base(std::move(v)) {}
    TrValue(std::string_view v) : Base(std::string(v)) {}
    TrValue(const char* v) : Base(std::string(v)) {}
    TrValue(double v) : Base(v) {}
    TrValue(float v) : Base(static_cast<double>(v)) {}
    TrValue(bool v) : Base(v) {}
    // An error is shown by its message.
    TrValue(const std::exception& e) : Base(std::string(e.what())) {}

    template <std::integral T>
        requires(!std::same_as<T, bool> && !std::same_as<T, char>)
    TrValue(T v) : Base(from_integer(v)) {}

    const Base& base() const { return *this; }

private:
    template <std::integral T>
    static Base from_integer(T v) {
        if constexpr (std::is_unsigned_v<T> && sizeof(T) >= sizeof(std::int64_t)) {
            if (v > static_cast<T>(std::numeric_limits<std::int64_t>::max())) {
                // Too large for int64: keep the exact decimal digits as text.
                std::string digits;
                do {
                    digits.insert(digits.begin(), static_cast<char>('0' + v % 10));
                    v /= 10;
                } while (v != 0);
                return Base(std::move(digits));
            }
        }
        return Base(static_cast<std::int64_t>(v));
    }
};

using TrValues = std::vector<std::pair<std::string, TrValue>>;

// Language codes and their own names, in the order the language choice shows them.
const std::vector<std::pair<std::string, std::string>>& LANGUAGES();

struct StringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using TextMap = std::unordered_map<std::string, std::string, StringHash, std::equal_to<>>;
// Language code -> key -> text.
using Translations = std::unordered_map<std::string, TextMap, StringHash, std::equal_to<>>;

const Translations& TRANSLATIONS();

// Changes the current language only to a code of LANGUAGES(); anything else is ignored.
void set_current_language(std::string_view code);
std::string current_language();

// The text of `key` in `lang` (the current language when empty), falling back to German and
// then to the key itself. With values, every {name} is filled; when filling fails (a name
// without a value, a stray brace, a positional field) the text comes back unfilled.
std::string tr_text(std::string_view key, std::string_view lang = {}, const TrValues& values = {});
std::string tr_text(std::string_view key, const TrValues& values);
// The same lookup in a given table; `lang` must be set. tr_text reads TRANSLATIONS() through it.
std::string tr_text_in(const Translations& table, std::string_view key, std::string_view lang,
                       const TrValues& values = {});

// Marks a key that is looked up indirectly (from a table of keys), so the key check finds it.
constexpr std::string_view tr_key(std::string_view k) { return k; }

// Python's str.format with named values only, all or nothing: on failure returns false and
// leaves `out` as it was.
bool format_named(std::string_view text, const TrValues& values, std::string& out);

}  // namespace zorvik
