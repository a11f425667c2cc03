/*
 * Checks how the loader picks one importer from an ordered list and which result or error text
 * comes back. Scripted fakes answer the loader's questions and record each call as a string, so a
 * test can assert both the outcome and who was asked with what. Single loads and previews commit
 * to the first importer that agrees, while loads of several files move on when one fails. Many
 * expected texts are literal translations, so the current language is state the tests share and
 * must be set before a message is produced.
 */
#include "importers/import_manager.hpp"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/error.hpp"
#include "core/i18n.hpp"
#include "fake_importer.hpp"
#include "support/test_support.hpp"

namespace zorvik {
namespace {

using testing::FakeImporter;
using Calls = std::vector<std::string>;

// The key also gives the display name: "takes" becomes "takes Importer". The test shares ownership
// with the loader, so it can read the recorded calls and change a fake's behaviour after the
// loader has been built.
std::shared_ptr<FakeImporter> fake(const std::string& key) { return std::make_shared<FakeImporter>(key, key + " Importer"); }

using testing::failure_of;

class ImportManagerTest : public ::testing::Test {
protected:
    // German is the baseline because several tests compare against literal German sentences.
    void SetUp() override { set_current_language("de"); }
    // Some tests switch language midway, so the baseline is restored for whatever runs next in the
    // same process.
    void TearDown() override { set_current_language("de"); }
};

TEST_F(ImportManagerTest, FirstImporterThatAgreesLoadsTheFile) {
    auto refuses = fake("refuses");
    auto throws = fake("throws");
    // An importer that throws while being asked counts as one that refuses; the search goes on to
    // the next.
    throws->handles = FakeImporter::fails();
    auto takes = fake("takes");
    // The answer depends on path and system together, so the same .csv file can go to a different
    // importer when only the system changes.
    takes->handles = [](const std::string& path, const std::string& system) {
        return path.ends_with(".csv") && system == "hott";
    };
    auto later = fake("later");
    later->handles = FakeImporter::yes();
    const DataFileLoader loader({refuses, throws, takes, later});

    ImportOptions options;
    options.separator = ";";
    const ImportResult result = loader.load_file_result("dir/log.csv", 3, options, "hott");
    EXPECT_EQ(result.importer_key, "takes");
    EXPECT_EQ(result.meta.importer_name, "takes Importer");
    EXPECT_EQ(takes->calls, (Calls{"can_handle dir/log.csv hott", "load_file dir/log.csv 3 options"}));
    EXPECT_EQ(throws->calls, (Calls{"can_handle dir/log.csv hott"}));
    // This has to stay ahead of the lookup below, which does ask this importer and would leave a
    // call in its list.
    EXPECT_TRUE(later->calls.empty());
    // With system "other" the third importer refuses too, so the search reaches the last one.
    EXPECT_EQ(loader._find_importer("dir/log.csv", "other"), later.get());

    const auto [table, meta] = loader.load_file("x.csv", 1, std::nullopt, "hott");
    EXPECT_EQ(table.num_rows(), 1u);
    EXPECT_EQ(meta.importer_key, "takes");
    EXPECT_EQ(meta.source_paths, std::vector<std::string>{"x.csv"});
}

// Once an importer has accepted a file, its load error is final. The second fake would accept the
// file as well, and its empty call list shows that it was not even asked.
TEST_F(ImportManagerTest, LoadFailureReachesTheCallerWithoutAskingTheNext) {
    auto broken = fake("broken");
    broken->handles = FakeImporter::yes();
    broken->load_error = "Kaputt";
    auto fallback = fake("fallback");
    fallback->handles = FakeImporter::yes();
    const DataFileLoader loader({broken, fallback});

    EXPECT_EQ(failure_of([&] { loader.load_file("a.log"); }), "Kaputt");
    EXPECT_TRUE(fallback->calls.empty());
}

TEST_F(ImportManagerTest, UnrecognisedFileIsReportedByItsName) {
    auto refuses = fake("refuses");
    auto throws = fake("throws");
    throws->handles = FakeImporter::fails();
    const DataFileLoader loader({refuses, throws});
    // Built while German is active; "Anderes System" is the name used when the caller gives no log
    // system.
    const std::string log_text = tr_text("err_log_not_supported_system", {{"system", "Anderes System"}});
    const std::string format_text = tr_text("err_unsupported_format");

    // Only the last extension decides, whatever its case: .log, .txt and .zip give the log text,
    // the rest the format text. So "X.LOG.TXT" counts as a log and "e.log.csv" does not, and a
    // bare "log" has no extension.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"x.log", log_text},        {"X.LOG.TXT", log_text},       {"a.txt", log_text},
        {"b.zip", log_text},        {"dir.d/Flight.Zip", log_text}, {"c.bin", format_text},
        {"d.dat", format_text},     {"noext", format_text},        {"log", format_text},
        {"e.log.csv", format_text},
    };
    for (const auto& [name, expected] : cases) {
        EXPECT_EQ(failure_of([&] { loader.load_file(name); }), expected) << name;
    }
    // The cases above would also pass with a wrong translation, since both sides come from the
    // same lookup; the literal pins the wording itself.
    EXPECT_EQ(log_text,
              "Die Datei sieht nicht wie ein unterstütztes Log des gewählten Log-Systems (Anderes System) aus. "
              "Aktuell werden CSV, Excel sowie HoTT-, Jeti-, Ethos-, EdgeTX- und PowerBox-Logs unterstützt.");
    set_current_language("en");
    // The loader was built under German yet answers in English, so the language is read when the
    // failure occurs.
    EXPECT_EQ(failure_of([&] { loader.load_file("c.bin"); }),
              "This file format is not supported yet. Please use CSV, Excel or a supported PowerBox log.");
    // An empty list of importers (as long as none has landed) answers the same way.
    EXPECT_EQ(failure_of([] { DataFileLoader().load_file("x.log"); }),
              tr_text("err_log_not_supported_system", {{"system", "Other system"}}));
}

TEST_F(ImportManagerTest, UnrecognisedLogNamesTheChosenLogSystem) {
    const DataFileLoader loader({fake("refuses")});
    const auto refusal = [&](const char* system) {
        return failure_of([&] { loader.load_file("x.log", 1, std::nullopt, system); });
    };
    // The system name is trimmed and matched without regard to case, so " JETI " is shown as
    // "Jeti", and an empty one becomes the translated "other system". Rows using tr_text name
    // their language explicitly because the table is built before the loop switches languages.
    const struct {
        const char* language;
        const char* system;
        std::string expected;
    } cases[] = {
        {"de", "hott",
         "Die Datei sieht nicht wie ein unterstütztes Log des gewählten Log-Systems (Graupner HoTT) aus. Aktuell "
         "werden CSV, Excel sowie HoTT-, Jeti-, Ethos-, EdgeTX- und PowerBox-Logs unterstützt."},
        {"en", " JETI ",
         "The file does not look like a supported log of the chosen log system (Jeti). CSV, Excel and HoTT, Jeti, "
         "Ethos, EdgeTX and PowerBox logs are currently supported."},
        {"es", "ethos",
         "El archivo no parece un registro compatible del sistema de registro elegido (Ethos). Actualmente se "
         "admiten CSV, Excel y registros HoTT, Jeti, Ethos, EdgeTX y PowerBox."},
        {"es", "", "El archivo no parece un registro compatible del sistema de registro elegido (Otro sistema). "
                   "Actualmente se admiten CSV, Excel y registros HoTT, Jeti, Ethos, EdgeTX y PowerBox."},
        {"en", "edgetx", tr_text("err_log_not_supported_system", "en", {{"system", "EdgeTX & Co"}})},
        // The PowerBox system keeps its own text.
        {"de", "powerbox", tr_text("err_log_not_supported", "de")},
        {"en", "powerbox", tr_text("err_log_not_supported", "en")},
    };
    for (const auto& c : cases) {
        set_current_language(c.language);
        EXPECT_EQ(refusal(c.system), c.expected) << c.language << " " << c.system;
    }
    set_current_language("de");
}

// Accepting a file for loading says nothing about previews: the first fake handles everything but
// is passed over here. A fake that throws when asked is skipped too.
TEST_F(ImportManagerTest, PreviewGoesToTheFirstImporterThatPreviews) {
    auto no_preview = fake("no_preview");
    no_preview->handles = FakeImporter::yes();
    auto throws = fake("throws");
    throws->previews = FakeImporter::fails();
    auto edgetx_like = fake("edgetx_like");  // previews its files, no header-row choice
    edgetx_like->previews = [](const std::string& p, const std::string&) { return p.starts_with("edge"); };
    auto generic = fake("generic");
    generic->previews = [](const std::string& p, const std::string&) { return p.ends_with(".csv"); };
    generic->header_rows = FakeImporter::yes();
    const DataFileLoader loader({no_preview, throws, edgetx_like, generic});

    const PreviewResult preview = loader.preview_file_result("plain.csv", 30, ImportOptions{});
    EXPECT_EQ(preview.importer_key, "generic");
    EXPECT_EQ(preview.meta.source_path, "plain.csv");
    // Only the last entry is compared, so questions recorded earlier do not matter.
    EXPECT_EQ(generic->calls.back(), "preview_file plain.csv 30 options");

    EXPECT_TRUE(loader.supports_header_row_selection("plain.csv"));
    // "edge.csv" also satisfies the generic fake, which does offer header rows, but the earlier
    // match decides and it offers none.
    EXPECT_FALSE(loader.supports_header_row_selection("edge.csv"));
    EXPECT_FALSE(loader.supports_header_row_selection("a.log"));

    EXPECT_EQ(failure_of([&] { loader.preview_file("a.log"); }), tr_text("err_preview_not_available"));

    // The chosen importer's preview failure is the answer.
    generic->load_error = "Vorschau kaputt";
    EXPECT_EQ(failure_of([&] { loader.preview_file("plain.csv"); }), "Vorschau kaputt");
}

TEST_F(ImportManagerTest, SeveralPathsWithBlanksAndSingles) {
    auto single = fake("single");
    single->handles = FakeImporter::yes();
    const DataFileLoader loader({single});
    const std::string none_selected = tr_text("err_log_read", {{"error", "Keine Dateien ausgewählt"}});
    EXPECT_EQ(none_selected, "Log-Datei konnte nicht gelesen werden: Keine Dateien ausgewählt");

    EXPECT_EQ(failure_of([&] { loader.load_files({}); }), none_selected);
    // Paths of whitespace alone count as blank, so this list is as empty as the one above and no
    // importer is asked.
    EXPECT_EQ(failure_of([&] { loader.load_files({"", " \t"}); }), none_selected);
    EXPECT_TRUE(single->calls.empty());

    // One path left: an ordinary single load, with the log system, of the normal path.
    const auto [table, meta, source_name] = loader.load_files({"", "data/./a.csv"}, 2, std::nullopt, "jeti");
    // The path is normalised before the importer sees it. No group question is recorded, because
    // blanks are dropped before the paths are counted. The load entry lacks the word "options"
    // since none were passed.
    EXPECT_EQ(single->calls, (Calls{"can_handle data/a.csv jeti", "load_file data/a.csv 2"}));
    EXPECT_EQ(meta.source_paths, std::vector<std::string>{"data/a.csv"});
    // The source name is the file name without its folder.
    EXPECT_EQ(source_name, "a.csv");
    EXPECT_EQ(table.num_rows(), 1u);

    // Two files that no importer combines.
    EXPECT_EQ(failure_of([&] { loader.load_files({"a.csv", "b.csv"}); }), tr_text("msg_multi_select_powerbox_only"));
}

TEST_F(ImportManagerTest, GroupLoadGoesToTheFirstImporterThatDelivers) {
    auto throws = fake("throws");
    // The return type is spelled out because a body that only throws would otherwise be deduced as
    // void.
    throws->groups = [](const std::vector<std::string>&, const std::string&) -> bool { throw std::runtime_error("x"); };
    auto fails = fake("fails");
    // Agrees to the group but then fails to load it, which unlike a single load lets the next
    // importer try.
    fails->groups = [](const std::vector<std::string>&, const std::string& system) { return system == "powerbox"; };
    fails->group_error = "defekt";
    auto group = fake("group");
    group->groups = [](const std::vector<std::string>& paths, const std::string&) { return paths.size() == 2; };
    const DataFileLoader loader({throws, fails, group});

    // Three entries become two paths: the blank is dropped and "a/b/../2.log" becomes "a/2.log".
    // The last fake accepts exactly two, so it would refuse if the blank were still counted.
    const auto [table, meta, source_name] = loader.load_files({"a/1.log", "", "a/b/../2.log"}, 4, std::nullopt, "powerbox");
    EXPECT_EQ(meta.importer_key, "group");
    EXPECT_EQ(meta.source_paths, (std::vector<std::string>{"a/1.log", "a/2.log"}));
    EXPECT_EQ(source_name, "Group of 2");
    EXPECT_EQ(fails->calls, (Calls{"can_load_multiple 2 powerbox", "load_files a/1.log a/2.log"}));
    EXPECT_EQ(group->calls, (Calls{"can_load_multiple 2 powerbox", "load_files a/1.log a/2.log"}));
}

// With two failing importers the first one's error is reported, wrapped in the general read-error
// sentence.
TEST_F(ImportManagerTest, FailingGroupLoadIsReportedWhenNoneDelivers) {
    auto fails = fake("fails");
    fails->groups = [](const std::vector<std::string>&, const std::string&) { return true; };
    fails->group_error = "Datei 2.log ist beschädigt";
    auto also_fails = fake("also_fails");
    also_fails->groups = fails->groups;
    also_fails->group_error = "zweiter Fehler";
    const DataFileLoader loader({fails, also_fails});

    EXPECT_EQ(failure_of([&] { loader.load_files({"1.log", "2.log"}); }),
              "Log-Datei konnte nicht gelesen werden: Datei 2.log ist beschädigt");
    // The second importer was still tried, although its own error is not the one shown.
    EXPECT_EQ(also_fails->calls.back(), "load_files 1.log 2.log");

    // A failure that already says so is not wrapped twice.
    fails->group_error = tr_text("err_log_read", {{"error", "kaputt"}});
    // The new text already starts with the read-error sentence, so it must come back unchanged
    // rather than with that sentence twice.
    EXPECT_EQ(failure_of([&] { loader.load_files({"1.log", "2.log"}); }), fails->group_error);
}

}  // namespace
}  // namespace zorvik
