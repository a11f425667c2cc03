// The language switch with a loaded dataset and without, the log-system buttons, the flags and
// Qt's own texts; scripted importers, recorded dialogs and a temporary data folder.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>

#include "core/datetime.hpp"
#include "core/error.hpp"
#include "core/i18n.hpp"
#include "core/view/localized_choices.hpp"
#include "importers/base_importer.hpp"
#include "importers/import_manager.hpp"
#include "profiles/profile_registry.hpp"
#include "support/qt_test_support.hpp"
#include "ui/chart_tab.hpp"
#include "ui/control_panel.hpp"
#include "ui/header_bar.hpp"
#include "ui/table_tab.hpp"
#include "ui/app_images.hpp"
#include "ui/replay_variants.hpp"
#include "ui/window_style.hpp"

namespace zorvik {
namespace {

// A choice of the table tab, by its name.
QComboBox* table_combo(const CSVZorvikApp& w, const char* name) {
    // Looks the box up by its Qt object name. An unknown name gives null, which the callers here
    // don't test for.
    return w.table_tab()->findChild<QComboBox*>(QLatin1String(name));
}

using testing::RecordingDialogs;
using testing::TempDir;
using testing::temp_launch_context;
using testing::test_app;
using Json = nlohmann::ordered_json;

std::string s(const QString& text) { return text.toStdString(); }

// Answers by file name and records the log system of every load.
class ScriptedImporter : public BaseImporter {
public:
    // Keyed by the bare file name, so the temporary folder in front of it plays no part.
    std::map<std::string, std::pair<Table, ImportMeta>> files;
    // Mutable because can_handle() is const and still has to record.
    mutable std::vector<std::string> log_systems;

    // Records only when the file is known. One load is expected to leave one entry, so the length
    // of log_systems also shows whether anything was loaded again.
    bool can_handle(const std::string& path, const std::string& log_system) const override {
        if (!files.contains(path_file_name(path))) return false;
        log_systems.push_back(log_system);
        return true;
    }
    bool supports_preview(const std::string&) const override { return false; }
    bool supports_header_row_selection(const std::string&) const override { return false; }
    // supports_preview() answers no for every file, so loading is expected to do without this; a
    // call would surface as an error.
    PreviewResult preview_file(const std::string&, std::int64_t, const std::optional<ImportOptions>&) const override {
        throw ZorvikError("no preview");
    }
    // at() throws for a name that isn't in the map; can_handle() turns such names down beforehand.
    ImportResult load_file(const std::string& path, std::int64_t, const std::optional<ImportOptions>&) const override {
        const auto& [table, meta] = files.at(path_file_name(path));
        return build_import_result(table, meta, {path});
    }
};


// Counts the silent redraws and the cleared charts.
class LanguageProbe : public CSVZorvikReplay2DOnlyApp {
public:
    using CSVZorvikReplay2DOnlyApp::CSVZorvikReplay2DOnlyApp;
    // Both counters also run while the window is built and files are opened, so a test resets them
    // or remembers their value before the switch it looks at.
    int redraws = 0;
    int passes = 0;
    std::vector<std::string> cleared_titles;
    // When set, the imports tab's step of a language pass throws instead of running.
    bool imports_tab_fails = false;

    // The two expectations hold for every redraw in these tests, including those caused by opening
    // a file: none may show a message or change the tab. The real plotting still follows.
    void plot_selected(bool silent, bool switch_tab) override {
        EXPECT_TRUE(silent);
        EXPECT_FALSE(switch_tab);
        ++redraws;
        CSVZorvikReplay2DOnlyApp::plot_selected(silent, switch_tab);
    }
    void _clear_plot(const QString& title) override {
        cleared_titles.push_back(s(title));
        CSVZorvikReplay2DOnlyApp::_clear_plot(title);
    }
    // Counted before the real pass runs, so a pass that fails halfway is counted as well.
    void _apply_language() override {
        ++passes;
        CSVZorvikReplay2DOnlyApp::_apply_language();
    }
    void _apply_imports_tab_language() override {
        if (imports_tab_fails) throw std::runtime_error("boom");
        CSVZorvikReplay2DOnlyApp::_apply_imports_tab_language();
    }

    // Returns null for a code without a button; the tests use only "de", "en" and "es".
    QPushButton* flag(const std::string& code) const {
        for (const auto& [c, button] : header_bar()->language_buttons())
            if (c == code) return button;
        return nullptr;
    }
    // Setting the index from code doesn't emit activated(), which Qt keeps for choices by the
    // user, so it is emitted by hand. A missing label ends only this helper, and the test goes on
    // with the failure recorded.
    void choose_x(const std::string& label) {
        const int index = control_panel()->x_combo()->findText(QString::fromStdString(label));
        ASSERT_GE(index, 0) << label;
        control_panel()->x_combo()->setCurrentIndex(index);
        emit control_panel()->x_combo()->activated(index);
    }
    // The list shows each column behind three spaces, so "Strom" is found as "   Strom". Rows
    // already selected stay selected, and a name that isn't in the list is passed over without a
    // failure.
    void select_y(const std::vector<std::string>& names) {
        for (int row = 0; row < control_panel()->y_list()->count(); ++row)
            for (const auto& name : names)
                if (s(control_panel()->y_list()->item(row)->text()) == "   " + name) control_panel()->y_list()->item(row)->setSelected(true);
    }
    std::string x_text() const { return s(control_panel()->x_combo()->currentText()); }
    // The item's data rather than its label: it stays the same when the label is translated, so it
    // tells a column from an automatic choice.
    std::string x_value() const { return s(control_panel()->x_combo()->currentData().toString()); }
};

std::vector<std::string> texts_of(const QComboBox* combo) {
    std::vector<std::string> out;
    for (int i = 0; i < combo->count(); ++i) out.push_back(s(combo->itemText(i)));
    return out;
}

// Three rows and six columns, the numbers the status line is tested for. The separate date and
// time texts are what the joined date-time X is offered for.
Table flight_table() {
    Table t;
    t.append("Datum", Column::texts({"2024-05-01", "2024-05-01", "2024-05-01"}));
    t.append("Uhrzeit", Column::texts({"12:00:00", "12:00:01", "12:00:02"}));
    t.append("Time_s", Column::floats({0.0, 1.0, 2.0}));
    t.append("Spannung", Column::floats({11.1, 11.0, 10.9}));
    t.append("Strom", Column::floats({1.0, 2.0, 3.0}));
    // Named like the English row-number label; in German and Spanish an ordinary column.
    t.append("[Index] Row number", Column::floats({5.0, 6.0, 7.0}));
    return t;
}

ImportMeta meta_of(const std::string& format) {
    ImportMeta meta;
    meta.format = format;
    return meta;
}

class LanguageSwitchTest : public ::testing::Test {
protected:
    void SetUp() override {
        test_app();
        importer = std::make_shared<ScriptedImporter>();
        // Both files claim the same HoTT format; only their column names differ, which is what the
        // curve test relies on.
        importer->files["flight.bin"] = {flight_table(), meta_of("GRAUPNER_HOTT_BIN")};
        Table pb;
        pb.append("Time_s", Column::floats({0.0, 1.0}));
        pb.append("PB Spannung", Column::floats({8.1, 8.0}));
        importer->files["pb_named.bin"] = {pb, meta_of("GRAUPNER_HOTT_BIN")};
    }
    // The current language is reset even when a test made no window. With a window, the switch
    // also goes through it, because it changes Qt's texts as well.
    void TearDown() override {
        set_current_language("de");
        // Qt's own texts back to German for the next test.
        if (window) window->_set_language("de");
    }

    LanguageProbe& make_window() {
        window = std::make_unique<LanguageProbe>(ProfileSource{HOTT_PROFILE()}, temp_launch_context(dir), &dialogs);
        // The scripted loader and the fixed clock go in before initialize(), so everything from
        // there on works with them and not with the real ones.
        window->services.loader = std::make_shared<const DataFileLoader>(std::vector<ImporterPtr>{importer});
        window->services.clock = [] { return to_micros({{2024, 5, 1}, 12, 0, 0, 0}); };
        window->initialize();
        return *window;
    }
    // No such file is written to the folder: the importer answers by name alone. The path is
    // queued first, because open_data_file() asks for it through the recorded dialog.
    void open(const std::string& name) {
        dialogs.open_answers.push_back({QString::fromStdString((dir / name).string())});
        window->open_data_file();
    }
    // Every recorded dialog except the file choosers, which open() causes itself. An unchanged
    // number means that nothing popped up.
    std::size_t boxes() const { return dialogs.shown.size() - dialogs.of_kind("open").size(); }

    TempDir dir;
    RecordingDialogs dialogs;
    std::shared_ptr<ScriptedImporter> importer;
    // Declared last and so destroyed first, while the folder, the dialogs and the importer that it
    // uses still exist.
    std::unique_ptr<LanguageProbe> window;
};

TEST_F(LanguageSwitchTest, XAxisAndSelectedYSurviveEverySwitchSilently) {
    auto& w = make_window();
    open("flight.bin");
    w.choose_x("[Automatisch] Datum + Zeit");
    w.select_y({"Spannung", "Strom"});
    ASSERT_EQ(w.control_panel()->selected_y_columns(), (std::vector<std::string>{"Spannung", "Strom"}));
    // Opening the file and choosing columns may redraw as well; from here on only the switch
    // counts.
    w.redraws = 0;
    const std::size_t boxes_before = boxes();

    // The joined date-time X, now with its English label.
    w.flag("en")->click();
    EXPECT_EQ(w.x_text(), "[Automatic] Date + time");
    // The label has changed from German to English but the value behind it hasn't, and that is how
    // the choice is found again.
    EXPECT_EQ(w.x_value(), "__AUTO_DATETIME__");
    EXPECT_EQ(w.control_panel()->selected_y_columns(), (std::vector<std::string>{"Spannung", "Strom"}));
    EXPECT_EQ(s(w.control_panel()->selected_preview()->toPlainText()), "Spannung, Strom");
    // Exactly one redraw for the whole switch, although the X choice, the Y list and the labels
    // are all filled again.
    EXPECT_EQ(w.redraws, 1);
    const std::string overview = s(w.chart_tab()->overview()->toPlainText());
    EXPECT_NE(overview.find("Timeline suggestion:\t[Automatic] Date + time\n"), std::string::npos) << overview;
    EXPECT_EQ(w.x_text(), s(w.control_panel()->x_combo()->itemText(0)));

    // A column X stays that column; it leaves the Y list again.
    w.choose_x("Time_s");
    w.flag("de")->click();
    EXPECT_EQ(w.x_text(), "Time_s");
    EXPECT_EQ(w.control_panel()->selected_y_columns(), (std::vector<std::string>{"Spannung", "Strom"}));
    // The column serving as X must not be offered as Y too. The search uses the list's own
    // spelling, with the three leading spaces.
    EXPECT_EQ(w.control_panel()->y_list()->findItems(QStringLiteral("   Time_s"), Qt::MatchExactly).size(), 0);

    // A column named like a label of another language is never read as that label.
    w.choose_x("[Index] Row number");
    w.flag("es")->click();
    EXPECT_EQ(w.x_text(), "[Index] Row number");
    // The value is the column's own name. Had the text been taken for the English row-number
    // label, the automatic choice would stand here instead.
    EXPECT_EQ(w.x_value(), "[Index] Row number");
    EXPECT_EQ(w.control_panel()->selected_y_columns(), (std::vector<std::string>{"Spannung", "Strom"}));

    EXPECT_EQ(boxes(), boxes_before);
    EXPECT_EQ(w.dataset.df->num_rows(), 3u);  // the dataset itself is not reloaded
}

// The status line is made again in the new language; a text that is no key stays as it is.
TEST_F(LanguageSwitchTest, StatusLineFollowsTheLanguage) {
    auto& w = make_window();
    // Reads the line anew on each call, so the same lambda serves before and after a switch.
    const auto status = [&] { return s(w.header_bar()->status()); };
    EXPECT_EQ(status(), "Bereit");
    w.flag("en")->click();
    EXPECT_EQ(status(), "Ready");
    w.flag("es")->click();
    EXPECT_EQ(status(), "Listo");
    w.set_status(QStringLiteral("kept as it is"));
    w.flag("en")->click();
    EXPECT_EQ(status(), "kept as it is");

    w.flag("de")->click();
    open("flight.bin");
    // Only the beginning is compared, as more text follows the two numbers. They match
    // flight_table(): 3 rows, 6 columns.
    EXPECT_EQ(status().rfind("Geladen: 3 Zeilen | 6 Spalten", 0), 0u) << status();
    w.flag("en")->click();
    EXPECT_EQ(status().rfind("Loaded: 3 rows | 6 columns", 0), 0u) << status();
    // Searches the whole line, so a German remainder behind the translated beginning would be
    // noticed too.
    EXPECT_EQ(status().find("Geladen"), std::string::npos) << status();

    w.flag("es")->click();
    EXPECT_EQ(status().rfind("Cargado: 3 filas | 6 columnas", 0), 0u) << status();
}

TEST_F(LanguageSwitchTest, CurveModeSurvivesAndPowerBoxColumnsOfferIt) {
    auto& w = make_window();
    open("pb_named.bin");  // a HoTT format, but a "PB " column
    // The column "PB Spannung" outweighs the stored format GRAUPNER_HOTT_BIN, so the dataset
    // counts as PowerBox.
    EXPECT_EQ(w._infer_dataset_format(), "POWERBOX");
    EXPECT_TRUE(w._supports_curve_interpolation());
    QComboBox* curve = w.chart_tab()->curve_combo();
    ASSERT_TRUE(curve);
    EXPECT_FALSE(curve->isHidden());
    // Takes the mode's internal name, the same in every language; the box then shows it in German.
    w._set_curve_mode("linear");
    EXPECT_EQ(s(curve->currentText()), "Linear interpoliert");

    w.flag("en")->click();
    EXPECT_EQ(s(curve->currentText()), "Linearly interpolated");
    EXPECT_EQ(w._canonical_curve_mode(), "linear");
    EXPECT_EQ(texts_of(curve), (std::vector<std::string>{"Original / stepped", "Linearly interpolated"}));
    EXPECT_FALSE(curve->isHidden());
    EXPECT_TRUE(curve->isEnabled());
    EXPECT_EQ(s(w.chart_tab()->curve_label()->text()), "Curve display:");
    EXPECT_FALSE(w.chart_tab()->curve_label()->isHidden());
    w.flag("es")->click();
    EXPECT_EQ(s(curve->currentText()), "Interpolación lineal");

    // Without PowerBox data the choice is hidden, in every language.
    open("flight.bin");
    // Stored with the same format as pb_named.bin, but without a "PB " column, so the result is
    // different.
    EXPECT_EQ(w._infer_dataset_format(), "UNKNOWN");
    EXPECT_TRUE(curve->isHidden());
    w.flag("en")->click();
    EXPECT_TRUE(curve->isHidden());
    EXPECT_TRUE(w.chart_tab()->curve_label()->isHidden());
    EXPECT_FALSE(curve->isEnabled());
    // "linear" was chosen for the file before; with the choice hidden, the mode is "step" again.
    EXPECT_EQ(w._canonical_curve_mode(), "step");
}

TEST_F(LanguageSwitchTest, TransposedModeAndItsScopeSurvive) {
    auto& w = make_window();
    // No dataset is loaded here: the three choices have to survive a switch on their own. They are
    // set by their German texts, because German is the language at the start.
    table_combo(w, "mode_combo")->setCurrentText(QStringLiteral("transponiert"));
    table_combo(w, "normal_scope_combo")->setCurrentText(QStringLiteral("nur Diagrammwerte"));
    table_combo(w, "transpose_scope_combo")->setCurrentText(QStringLiteral("alle numerischen Spalten"));
    EXPECT_TRUE(w._is_transposed_mode());

    w.flag("en")->click();
    EXPECT_EQ(s(table_combo(w, "mode_combo")->currentText()), "transposed");
    EXPECT_EQ(s(table_combo(w, "normal_scope_combo")->currentText()), "chart values only");
    EXPECT_EQ(s(table_combo(w, "transpose_scope_combo")->currentText()), "all numeric columns");
    // The whole list in order, not just the current entry: all the choices are translated and the
    // chosen one keeps its place in the middle.
    EXPECT_EQ(texts_of(table_combo(w, "transpose_scope_combo")),
              (std::vector<std::string>{"chart values only", "all numeric columns", "all columns"}));
    EXPECT_TRUE(w._is_transposed_mode());
    // The argument stays the German text even though English is shown; the result is in the
    // current language.
    EXPECT_EQ(w.translated_mode("alle Spalten"), "all columns");

    table_combo(w, "mode_combo")->setCurrentText(QStringLiteral("normal"));
    w.flag("es")->click();
    EXPECT_FALSE(w._is_transposed_mode());
    // This scope was chosen in transposed mode and is kept although the mode is now normal.
    EXPECT_EQ(s(table_combo(w, "transpose_scope_combo")->currentText()), "todas las columnas numéricas");
}

TEST_F(LanguageSwitchTest, OtherLogSystemIsStoredAtOnceAndSurvivesSwitches) {
    auto& w = make_window();
    open("flight.bin");
    // Without any choice the load uses "hott". The single entry is the starting point for the
    // check below that a click loads nothing.
    ASSERT_EQ(importer->log_systems, (std::vector<std::string>{"hott"}));
    // A reference kept over all the switches: index 0 is Graupner HoTT and index 1 the other
    // system.
    const auto& buttons = w.header_bar()->log_system_buttons();
    const std::string shown_file = s(w.header_bar()->file());

    buttons[1].second->click();
    // Compares the complete file, so the click must have written it already and with no other
    // setting in it.
    EXPECT_EQ(Json::parse(testing::read_file(dir / "settings.json")), Json({{"log_system", "other"}}));
    // The shown dataset stays as it is; nothing was loaded again.
    EXPECT_EQ(importer->log_systems.size(), 1u);
    EXPECT_EQ(w.dataset.df->num_rows(), 3u);
    EXPECT_EQ(s(w.header_bar()->file()), shown_file);

    w.flag("en")->click();
    EXPECT_EQ(w._current_log_system(), "other");
    EXPECT_EQ(s(buttons[1].second->text()), "Other system");
    // The style marks the chosen system, so a translation of the button texts must not reset it.
    EXPECT_EQ(s(named_style(buttons[1].second)), "SystemActive");
    w.flag("de")->click();
    EXPECT_EQ(w._current_log_system(), "other");
    EXPECT_EQ(s(named_style(buttons[1].second)), "SystemActive");
    EXPECT_EQ(s(named_style(buttons[0].second)), "SystemInactive");
    EXPECT_EQ(Json::parse(testing::read_file(dir / "settings.json")), Json({{"log_system", "other"}}));

    open("flight.bin");
    // The click loaded nothing, but the next load has to receive the new system.
    EXPECT_EQ(importer->log_systems.back(), "other");

    // The status names the chosen system in the language of the moment.
    w.flag("es")->click();
    buttons[0].second->click();
    EXPECT_EQ(s(w.header_bar()->status()), "Sistema de importación activo: Graupner HoTT");
    const auto choices = w._log_system_choices();
    ASSERT_EQ(choices.size(), 2u);
    EXPECT_EQ(s(choices[1].second), "Otro sistema");
}

TEST_F(LanguageSwitchTest, SwitchWithoutDataRetitlesTheEmptyChart) {
    auto& w = make_window();
    // Building the window may already have cleared the chart, and only the title set by the switch
    // is wanted.
    w.cleared_titles.clear();
    w.flag("en")->click();
    EXPECT_EQ(w.cleared_titles, (std::vector<std::string>{"No data plotted yet"}));
    EXPECT_EQ(s(w.header_bar()->file()), "No file loaded yet");
    EXPECT_EQ(s(w.control_panel()->selected_preview()->toPlainText()), "No Y columns selected yet");
    // Without data the switch clears the chart under a new title instead of plotting, so there is
    // no redraw at all.
    EXPECT_EQ(w.redraws, 0);
    EXPECT_EQ(boxes(), 0u);
}

TEST_F(LanguageSwitchTest, ActiveFlagIsDisabledAndShownPressed) {
    auto& w = make_window();
    EXPECT_FALSE(w.flag("de")->isEnabled());
    EXPECT_TRUE(w.flag("de")->isDown());
    EXPECT_EQ(s(named_style(w.flag("de"))), "FlagCurrent");
    EXPECT_TRUE(w.flag("en")->isEnabled());
    EXPECT_FALSE(w.flag("en")->isDown());

    w.flag("en")->click();
    const int passes = w.passes;
    // click() on a disabled button does nothing in Qt, so the count of passes has to stay where
    // the first click left it.
    w.flag("en")->click();  // the active flag cannot be pressed again
    EXPECT_EQ(w.passes, passes);
    EXPECT_TRUE(w.flag("de")->isEnabled());
    EXPECT_FALSE(w.flag("de")->isDown());
    EXPECT_EQ(s(named_style(w.flag("de"))), "Flag");
    EXPECT_FALSE(w.flag("en")->isEnabled());
    EXPECT_TRUE(w.flag("en")->isDown());
}

TEST_F(LanguageSwitchTest, FailureInThePassIsShownAndTheRestStillRuns) {
    auto& w = make_window();
    // Set only after the window is built, so the failure hits the switch and not the start.
    w.imports_tab_fails = true;
    w.cleared_titles.clear();
    w.flag("en")->click();
    const auto errors = dialogs.of_kind("error");
    ASSERT_EQ(errors.size(), 1u);
    // Title and text are already in English: the message about the failed step uses the language
    // being switched to.
    EXPECT_EQ(s(errors[0].title), "Error");
    EXPECT_EQ(s(errors[0].text), "The language could not be switched completely: boom");
    EXPECT_EQ(s(w.tabs.notebook->tabText(TAB_CHART)), "Chart");
    EXPECT_EQ(w.cleared_titles, (std::vector<std::string>{"No data plotted yet"}));
}

TEST_F(LanguageSwitchTest, QtsOwnTextsFollowTheLanguage) {
    auto& w = make_window();
    // Builds a new box on each call, so its buttons get their texts under the language set at that
    // moment. It is never shown. The "&" marks the shortcut letter and belongs to Qt's text.
    auto yes_text = [] {
        QMessageBox box(QMessageBox::Question, QStringLiteral("t"), QStringLiteral("x"), QMessageBox::Yes | QMessageBox::No);
        return s(box.button(QMessageBox::Yes)->text()) + "/" + s(box.button(QMessageBox::No)->text());
    };
    EXPECT_EQ(yes_text(), "&Ja/&Nein");
    w._set_language("es");
    EXPECT_EQ(yes_text(), "&Sí/&No");
    w._set_language("en");
    EXPECT_EQ(yes_text(), "&Yes/&No");
}

TEST(FlagImageRows, EachFlagRowByRow) {
    // G frame, K black, R red, Y gold, r Spanish red, y Spanish yellow, B blue, W white, C cross red.
    const std::map<std::string, char> letters = {
        {"#808080", 'G'}, {"#000000", 'K'}, {"#dd0000", 'R'}, {"#ffce00", 'Y'}, {"#aa151b", 'r'},
        {"#f1bf00", 'y'}, {"#012169", 'B'}, {"#ffffff", 'W'}, {"#c8102e", 'C'},
    };
    // Turns one row of pixels into a string with a letter per pixel. A colour outside the table
    // becomes "?", so a wrong shade fails the comparison visibly. QColor::name() writes small hex
    // digits, which is why the keys do too.
    auto row_of = [&](const QImage& image, int y) {
        std::string out;
        for (int x = 0; x < image.width(); ++x) {
            const auto it = letters.find(s(QColor(image.pixel(x, y)).name()));
            out += it == letters.end() ? '?' : it->second;
        }
        return out;
    };
    const std::string frame(24, 'G');
    // One frame pixel on each side and 22 of the colour between them: 1 + 22 + 1 = 24, the width
    // of the image.
    auto band = [](char c) { return "G" + std::string(22, c) + "G"; };
    struct Row {
        const char* code;
        int y;
        std::string expected;
    };
    // The rows lie on both sides of each change of colour. German red is checked at 5 and 9, with
    // black at 4 and gold at 10; Spanish yellow at 4 and 11, with red at 3 and 12. Rows 0 and 15
    // are the frame.
    const std::vector<Row> rows = {
        {"de", 0, frame},
        {"de", 4, band('K')},
        {"de", 5, band('R')},
        {"de", 9, band('R')},
        {"de", 10, band('Y')},
        {"de", 15, frame},
        {"es", 3, band('r')},
        {"es", 4, band('y')},
        {"es", 11, band('y')},
        {"es", 12, band('r')},
        {"en", 0, frame},
        {"en", 1, "GWWWBBBBBWCCCCWBBBBBWWWG"},
        {"en", 5, "GWWWWWWWWWCCCCWWWWWWWWWG"},
        {"en", 6, "GWWWCCCCCCCCCCCCCCCCWWWG"},
        {"en", 9, "GWWWCCCCCCCCCCCCCCCCWWWG"},
        {"en", 10, "GWWWWWWWWWCCCCWWWWWWWWWG"},
        {"en", 11, "GWWWBBBBBWCCCCWBBBBBWWWG"},
        {"en", 15, frame},
    };
    // This test has no fixture, so it creates the Qt application itself; no widget may be built
    // before that.
    test_app();
    TempDir dir;
    // The window is never initialized, as drawing a flag doesn't need it.
    CSVZorvikApp window(ProfileSource{HOTT_PROFILE()}, temp_launch_context(dir));
    for (const auto& r : rows) {
        const QImage flag = window._make_flag_image(r.code);
        // Stops on a wrong size, since row_of() reads row 15 and the expected strings are 24
        // letters long.
        ASSERT_EQ(flag.size(), QSize(24, 16));
        EXPECT_EQ(row_of(flag, r.y), r.expected) << r.code << " row " << r.y;
    }
    // Any other code is the English flag.
    EXPECT_EQ(window._make_flag_image("fr"), window._make_flag_image("en"));
}

}  // namespace
}  // namespace zorvik
