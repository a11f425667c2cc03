// Every key the sources look up must have a German text, and no language may define a key that
// German lacks (a typo there would silently fall back to German).

#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "core/i18n.hpp"
#include "support/test_support.hpp"

namespace zorvik {
namespace {

namespace fs = std::filesystem;

// Plain ASCII ranges do not depend on the locale, and unlike isalnum they accept a negative char,
// as bytes of UTF-8 text can be.
bool is_ident_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Literal first arguments of tr_text("...", tr("..." and tr_key("...".
std::set<std::string> used_keys(std::string_view src) {
    std::set<std::string> keys;
    // Searching for tr also hits the start of tr_text and tr_key; those hits drop out because an
    // underscore follows instead of a bracket.
    for (std::string_view call : {"tr_text", "tr", "tr_key"}) {
        std::size_t pos = 0;
        while ((pos = src.find(call, pos)) != std::string_view::npos) {
            std::size_t i = pos + call.size();
            // Rejects hits inside a longer name, such as str( or my_tr(.
            const bool starts_word = pos == 0 || !is_ident_char(src[pos - 1]);
            // Moves past the hit before the first continue, or find would return the same place
            // forever.
            pos = i;
            if (!starts_word) continue;
            while (i < src.size() && (src[i] == ' ' || src[i] == '\t' || src[i] == '\n' || src[i] == '\r')) ++i;
            if (i >= src.size() || src[i] != '(') continue;
            ++i;
            while (i < src.size() && (src[i] == ' ' || src[i] == '\t' || src[i] == '\n' || src[i] == '\r')) ++i;
            if (i >= src.size() || src[i] != '"') continue;
            // The key ends at the next quote, so a key must not contain an escaped one.
            std::size_t end = src.find('"', i + 1);
            if (end == std::string_view::npos) continue;
            keys.emplace(src.substr(i + 1, end - i - 1));
        }
    }
    return keys;
}

TEST(TranslationKeys, ScannerFindsLiteralKeys) {
    const std::string src =
        "a = tr_text(\"k1\"); b = tr( \"k2\", x); c = tr_key(\"k3\");\n"
        "str(\"not_a_key\"); my_tr(\"nor_this\"); tr_text(variable); tr_textual(\"no\");";
    EXPECT_EQ(used_keys(src), (std::set<std::string>{"k1", "k2", "k3"}));
}

TEST(TranslationKeys, UsedKeysExistInGerman) {
    const auto& german = TRANSLATIONS().at("de");
    const fs::path root = testing::source_root() / "src";
    ASSERT_TRUE(fs::is_directory(root)) << root;
    std::size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const auto ext = entry.path().extension();
        if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".hpp")) continue;
        ++files;
        // Only literal keys are checked; one passed in a variable is skipped by the scan. Calls
        // inside comments count as well, since the source is read as plain text.
        for (const auto& key : used_keys(testing::read_file(entry.path()))) {
            EXPECT_TRUE(german.contains(key)) << key << " used in " << entry.path();
        }
    }
    // A tree without sources would otherwise pass with nothing checked.
    EXPECT_GT(files, 0u);
}

TEST(TranslationKeys, EveryTranslatedKeyExistsInGerman) {
    const auto& table = TRANSLATIONS();
    const auto& german = table.at("de");
    for (const auto& [lang, map] : table) {
        for (const auto& [key, text] : map) {
            EXPECT_TRUE(german.contains(key)) << lang << " defines " << key;
        }
    }
}

}  // namespace
}  // namespace zorvik
