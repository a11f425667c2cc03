/*
 * Holds the texts of the user interface and looks them up by key and language. The table is filled
 * on first use by running the add_texts functions in a fixed order, and is then shared read-only.
 * tr_text settles the language and passes on to tr_text_in, which finds the text through its
 * fallbacks and lets format_named fill the placeholders. The current language is the one piece of
 * state that changes later, and it has no lock.
 */
#include "core/i18n.hpp"

#include <charconv>
#include <string>

#include "core/pynum.hpp"
#include "core/texts/texts.hpp"

namespace zorvik {

namespace {

// Handed out by reference so that set_current_language can write to it; as a function-local static
// it exists before its first use, whatever the order of static initialisation.
std::string& current_language_ref() {
    static std::string lang = "de";
    return lang;
}

std::string value_text(const TrValue& value) {
    struct Visitor {
        std::string operator()(const std::string& s) const { return s; }
        std::string operator()(std::int64_t v) const {
            // The longest int64, -9223372036854775808, takes 20 characters, so the conversion
            // cannot run out of room and its error code needs no check.
            char buf[24];
            auto res = std::to_chars(buf, buf + sizeof buf, v);
            return std::string(buf, res.ptr);
        }
        std::string operator()(double v) const { return py_repr(v); }
        std::string operator()(bool v) const { return v ? "True" : "False"; }
    };
    return std::visit(Visitor{}, value.base());
}

// True for an empty text too, so callers test for emptiness separately.
bool all_digits(std::string_view s) {
    for (char c : s) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

}  // namespace

// Adds a block of texts to one language, creating the language if it is new. A key already present
// gets the new text, which is what makes the order of the calls count.
void apply_texts(Translations& table, std::string_view lang, TextBlock block) {
    auto it = table.find(lang);
    if (it == table.end()) it = table.emplace(std::string(lang), TextMap{}).first;
    for (const auto& [key, text] : block) it->second.insert_or_assign(std::string(key), std::string(text));
}

const std::vector<std::pair<std::string, std::string>>& LANGUAGES() {
    static const std::vector<std::pair<std::string, std::string>> languages = {
        {"de", "Deutsch"},
        {"en", "English"},
        {"es", "Español"},
    };
    return languages;
}

const Translations& TRANSLATIONS() {
    static const Translations table = [] {
        Translations t;
        for (const auto& [code, name] : LANGUAGES()) t.emplace(code, TextMap{});
        // Order matters: later files replace texts of earlier ones.
        add_texts_core(t);
        add_texts_repository(t);
        add_texts_importers(t);
        add_texts_delimited(t);
        add_texts_workbook(t);
        add_texts_hott(t);
        add_texts_window(t);
        add_texts_dataset(t);
        add_texts_language(t);
        add_texts_chart(t);
        add_texts_chart_tools(t);
        add_texts_replay(t);
        add_texts_replay_build(t);
        add_texts_table(t);
        add_texts_imports(t);
        add_texts_replay_tab(t);
        add_texts_map(t);
        add_texts_powerbox(t);
        add_texts_edgetx(t);
        add_texts_review(t);
        add_texts_browser(t);
        add_texts_player(t);
        add_texts_unity(t);
        add_texts_view3d(t);
        return t;
    }();
    return table;
}

void set_current_language(std::string_view code) {
    // Compared exactly, so "DE" or "de-AT" leaves the setting as it is.
    for (const auto& [known, name] : LANGUAGES()) {
        if (known == code) {
            current_language_ref() = known;
            return;
        }
    }
}

std::string current_language() { return current_language_ref(); }

// Walks the text once, copying plain characters, halving doubled braces and replacing {name}. With
// n = 5, "{{{n}}}" becomes "{5}": the first pair gives "{", the field gives 5, the last pair gives
// "}". Filled-in values are not scanned again, so braces inside them do no harm.
bool format_named(std::string_view text, const TrValues& values, std::string& out) {
    std::string result;
    result.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c == '}') {
            if (i + 1 < text.size() && text[i + 1] == '}') {
                result += '}';
                i += 2;
                continue;
            }
            return false;  // single '}'
        }
        if (c != '{') {
            result += c;
            ++i;
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == '{') {
            result += '{';
            i += 2;
            continue;
        }
        std::size_t close = text.find('}', i + 1);
        if (close == std::string_view::npos) return false;
        std::string_view name = text.substr(i + 1, close - i - 1);
        // Only plain names are filled; auto-numbered or positional fields have no value here,
        // and conversions, format options, attributes and indexes are not used by our texts.
        if (name.empty() || all_digits(name) || name.find_first_of("{!:.[") != std::string_view::npos) {
            return false;
        }
        const TrValue* found = nullptr;
        for (const auto& [n, v] : values) {
            if (n == name) found = &v;  // the last one wins, like a keyword dict
        }
        if (found == nullptr) return false;
        result += value_text(*found);
        i = close + 1;
    }
    // Assigned only here, after the last possible failure, so a caller's string is never left half
    // filled.
    out = std::move(result);
    return true;
}

std::string tr_text(std::string_view key, std::string_view lang, const TrValues& values) {
    const std::string language = lang.empty() ? current_language_ref() : std::string(lang);
    return tr_text_in(TRANSLATIONS(), key, language, values);
}

std::string tr_text_in(const Translations& table, std::string_view key, std::string_view lang,
                       const TrValues& values) {
    static const TextMap no_texts;
    const auto german_it = table.find(std::string_view("de"));
    // An unknown language uses the German map directly; a known one reaches German only for keys
    // it lacks.
    const TextMap& german = german_it == table.end() ? no_texts : german_it->second;
    auto lang_it = table.find(lang);
    const TextMap& map = lang_it == table.end() ? german : lang_it->second;

    std::string text;
    if (auto it = map.find(key); it != map.end()) {
        text = it->second;
    } else if (auto de = german.find(key); de != german.end()) {
        text = de->second;
    } else {
        text = std::string(key);
    }
    // Without values the text skips format_named altogether, so doubled braces stay doubled.
    if (values.empty()) return text;
    std::string filled;
    if (format_named(text, values, filled)) return filled;
    return text;
}

std::string tr_text(std::string_view key, const TrValues& values) { return tr_text(key, {}, values); }

}  // namespace zorvik
