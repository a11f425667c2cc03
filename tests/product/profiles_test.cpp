/*
 * Pins the product profiles and the launcher that starts a window from one. The profile tests
 * compare the registry with a fixed list, look profiles up by key, copy one with a script file and
 * turn JSON maps into profiles. The launcher tests pass class names in the form module:name, and a
 * map holding such a name, to the code that resolves them, and expect exceptions with a readable
 * text. The data folder test changes the shared language setting and sets German again at its end.
 */
#include <gtest/gtest.h>

#include "product/launcher.hpp"
#include "profiles/profile_registry.hpp"

#include "core/error.hpp"
#include "core/i18n.hpp"
#include "support/test_support.hpp"

namespace zorvik {
namespace {

using Json = nlohmann::ordered_json;

TEST(Profiles, RegistryHoldsTheFiveEditionsInOrder) {
    struct Row {
        const char* key;
        const char* app_name;
        const char* display;
        const char* label;
    };
    const std::vector<Row> rows = {
        {"powerbox", "PowerBox Zorvik", "PowerBox", "PowerBox-Log importieren"},
        {"ethos", "Ethos Zorvik", "Ethos", "Ethos-Log importieren"},
        {"hott", "HoTT Zorvik", "Graupner HoTT", "HoTT-Log importieren"},
        {"jeti", "Jeti Zorvik", "Jeti", "Jeti-Log importieren"},
        {"edgetx", "EdgeTX Zorvik", "EdgeTX & Co", "EdgeTX-Log importieren"},
    };
    const auto& registry = PROFILE_REGISTRY();
    // Stops the test on a different size, because the loop reads both lists with the same k.
    ASSERT_EQ(registry.size(), rows.size());
    for (std::size_t k = 0; k < rows.size(); ++k) {
        const auto& [key, p] = registry[k];
        SCOPED_TRACE(key);
        EXPECT_EQ(key, rows[k].key);
        EXPECT_EQ(p.main_system(), rows[k].key);
        EXPECT_EQ(p.app_name(), rows[k].app_name);
        EXPECT_EQ(p.system_display_name(), rows[k].display);
        EXPECT_EQ(p.primary_import_label(), rows[k].label);
        EXPECT_EQ(p.secondary_import_label(), "Datei importieren");
        EXPECT_EQ(p.app_class(), "ui.replay_variants:CSVZorvikReplay2DOnlyApp");
        EXPECT_EQ(p.required_dirs(), (std::vector<std::string>{"core", "importers", "ui", "product"}));
        EXPECT_FALSE(p.script_file().has_value());
    }
    // EdgeTX is compared by value, HoTT by address: the accessor has to hand out the registry's
    // own object, not an equal copy.
    EXPECT_EQ(EDGETX_PROFILE(), registry[4].second);
    EXPECT_EQ(&HOTT_PROFILE(), &registry[2].second);
}

TEST(Profiles, GetProfileNormalisesTheKey) {
    // Blanks around the key and its case do not count, so " HOTT " finds hott.
    EXPECT_EQ(get_profile(" HOTT ").app_name(), "HoTT Zorvik");
    EXPECT_EQ(get_profile("Jeti").main_system(), "jeti");
    try {
        get_profile(" Spektrum ");
        FAIL() << "unknown key accepted";
    } catch (const std::invalid_argument& e) {
        // The message quotes the key as it was passed, blanks included; hence the two spaces after
        // the colon.
        EXPECT_STREQ(e.what(), "Unbekanntes Produktprofil:  Spektrum ");
    }
    EXPECT_THROW(get_profile(""), std::invalid_argument);
}

TEST(Profiles, WithScriptFileCopies) {
    const ProductProfile& hott = HOTT_PROFILE();
    ProductProfile copy = hott.with_script_file("/opt/zorvik/hott_zorvik");
    EXPECT_EQ(copy.script_file(), "/opt/zorvik/hott_zorvik");
    // The profile in the registry is shared, so setting a script file on the copy must leave it
    // without one.
    EXPECT_FALSE(hott.script_file().has_value());
    Json dict = copy.to_runtime_dict();
    EXPECT_EQ(dict.size(), 8u);
    EXPECT_EQ(dict["script_file"], "/opt/zorvik/hott_zorvik");
    EXPECT_EQ(dict["required_dirs"], Json::array({"core", "importers", "ui", "product"}));
    // The map keeps the order in which keys were inserted. Sorted by name, app_class would come
    // first.
    EXPECT_EQ(dict.begin().key(), "app_name");
}

TEST(Profiles, CoerceProfile) {
    EXPECT_EQ(coerce_profile(HOTT_PROFILE()), HOTT_PROFILE());

    // These five keys are required. The display name, the folders and the script file are left out
    // to show their defaults.
    Json map = {{"app_name", "X"},
                {"main_system", "edgetx"},
                {"primary_import_label", "P"},
                {"secondary_import_label", "S"},
                {"app_class", "m:C"}};
    ProductProfile p = coerce_profile(map);
    EXPECT_EQ(p.system_display_name(), "Edgetx");
    EXPECT_EQ(p.required_dirs(), ProductProfile::default_required_dirs());
    EXPECT_FALSE(p.script_file().has_value());

    // A missing display name is built from the system name: each word gets a capital and the rest
    // turns lower case, so tX becomes Tx.
    map["main_system"] = "edge tX-2";
    EXPECT_EQ(coerce_profile(map).system_display_name(), "Edge Tx-2");
    map["system_display_name"] = "Mine";
    map["required_dirs"] = Json::array({"core"});
    map["script_file"] = "/x/y";
    p = coerce_profile(map);
    EXPECT_EQ(p.system_display_name(), "Mine");
    EXPECT_EQ(p.required_dirs(), std::vector<std::string>{"core"});
    EXPECT_EQ(p.script_file(), "/x/y");

    // The map is complete at this point, so each exception comes from the one key erased in that
    // round.
    for (const char* key : {"app_name", "main_system", "primary_import_label", "secondary_import_label", "app_class"}) {
        Json incomplete = map;
        incomplete.erase(key);
        SCOPED_TRACE(key);
        EXPECT_THROW(coerce_profile(incomplete), std::invalid_argument);
    }
}

TEST(Launcher, ResolveObjectSplitsAtTheFirstColonAndKnowsOnlyItsTable) {
    EXPECT_THROW(resolve_object("no_colon_here"), std::invalid_argument);
    EXPECT_THROW(resolve_object("ui.nothing:Nope"), std::invalid_argument);
    // Split at the first colon, this is module ui with the name a:b, which the table does not
    // hold.
    EXPECT_THROW(resolve_object("ui:a:b"), std::invalid_argument);
    // Every entry of the table has to be found again by its own module and name.
    for (const auto& entry : window_classes()) {
        EXPECT_NO_THROW(resolve_object(entry.module + ":" + entry.name));
    }
}

TEST(Launcher, UnknownWindowClassStopsTheStartWithAClearMessage) {
    Json map = HOTT_PROFILE().to_runtime_dict();
    map["app_class"] = "ui.nowhere:Nothing";
    AppPaths paths{std::filesystem::temp_directory_path() / "zorvik_launcher_unused"};
    try {
        build_launched_window(map, paths);
        FAIL() << "an unknown class was constructed";
    } catch (const std::invalid_argument& e) {
        // The text has to name the class that was asked for, so the user can see which setting is
        // wrong.
        EXPECT_NE(std::string(e.what()).find("ui.nowhere:Nothing"), std::string::npos);
    }
}

TEST(Launcher, UnusableDataFolderStopsTheStartInTheUsersLanguage) {
    testing::TempDir dir;
    const AppPaths fresh{dir / "home" / ".data"};
    prepare_data_folder(fresh);  // created with its missing parents
    EXPECT_TRUE(std::filesystem::is_directory(fresh.app_dir));

    testing::write_file(dir / "plain", "a file where a folder belongs");
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"de", "dort steht eine Datei, kein Ordner"},
        {"en", "a file stands where the folder belongs"},
    };
    // Blocked in two ways: the folder itself is a file, or its parent is one. Both have to give
    // the same reason.
    for (const AppPaths& blocked : {AppPaths{dir / "plain"}, AppPaths{dir / "plain" / ".data"}}) {
        for (const auto& [language, reason] : expected) {
            set_current_language(language);
            try {
                prepare_data_folder(blocked);
                FAIL() << "no failure for " << blocked.app_dir;
            } catch (const ZorvikError& e) {
                const std::string message = e.what();
                EXPECT_NE(message.find(blocked.app_dir.string()), std::string::npos) << message;
                EXPECT_NE(message.find(reason), std::string::npos) << message;
                // The raw text of the standard library's exception must not reach the user.
                EXPECT_EQ(message.find("filesystem error"), std::string::npos) << message;
            }
        }
    }
    // The language outlives this test, so later tests would otherwise see English texts.
    set_current_language("de");
}

}  // namespace
}  // namespace zorvik
