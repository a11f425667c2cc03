// The roads from the import button to a shown dataset, and the X/Y controls over it, with
// scripted importers and recorded dialogs; the data folder is a temporary one.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QSignalBlocker>

#include <qcustomplot.h>
#include <zip.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>

#include "core/datetime.hpp"
#include "core/error.hpp"
#include "core/i18n.hpp"
#include "importers/base_importer.hpp"
#include "importers/ethos_importer.hpp"
#include "importers/excel_importer.hpp"
#include "importers/graupner_hott_importer.hpp"
#include "importers/jeti_importer.hpp"
#include "importers/powerbox_importer.hpp"
#include "importers/import_manager.hpp"
#include "profiles/profile_registry.hpp"
#include "support/qt_test_support.hpp"
#include "ui/chart_tab.hpp"
#include "ui/control_panel.hpp"
#include "ui/header_bar.hpp"
#include "ui/table_tab.hpp"
#include "ui/replay_variants.hpp"

namespace zorvik {
namespace {

// A widget of the header bar, by its name.
template <class W>
W* header_part(const CSVZorvikApp& window, const char* name) {
    // findChild matches the widget's object name exactly and returns null when no child has that
    // name or type. The tests dereference the result at once, so a renamed widget has to be
    // renamed in the tests as well.
    return window.header_bar()->findChild<W*>(QLatin1String(name));
}

using testing::RecordingDialogs;
using testing::TempDir;
using testing::temp_launch_context;
using testing::test_app;

// toStdString yields UTF-8, so expected texts with umlauts compare byte for byte with the literals
// in this source.
std::string s(const QString& text) { return text.toStdString(); }

// One scripted answer: what load_file hands to build_import_result when its file name is asked
// for.
struct Loaded {
    Table table;
    ImportMeta meta;
};

// Answers by file name: a table and metadata, or a failure.
class ScriptedImporter : public BaseImporter {
public:
    // Keyed by the bare file name, because the lookups strip the folder first. Tests may change
    // the map after a window exists, since the window's loader shares this very importer.
    std::map<std::string, Loaded> files;
    // Checked before files, so a name found in both maps fails. That is how second.bin, scripted
    // as readable in SetUp, can be broken later by one entry here.
    std::map<std::string, std::string> failures;
    // While this is empty, can_load_multiple refuses every group and files have to be loaded
    // singly.
    std::optional<Loaded> group;  // combined for the log system "powerbox"
    // Empty means that the preview succeeds; otherwise the text becomes the message of the thrown
    // ZorvikError.
    std::string preview_error;
    // Called from within load_file, before it fails or returns, so a test can look at the window
    // while a load is still running.
    std::function<void(const std::string&)> on_load;
    // Mutable because the load functions that append to it are const. It keeps the order of the
    // calls, as "name@header row" or "group of n".
    mutable std::vector<std::string> loads;

    // A name in either map counts as supported, so a scripted failure is reached through the
    // normal load. A name in neither map, such as unknown.xyz, is refused here and load_file is
    // not asked.
    bool can_handle(const std::string& path, const std::string&) const override {
        const std::string name = path_file_name(path);
        return files.contains(name) || failures.contains(name);
    }
    bool supports_preview(const std::string&) const override { return true; }
    // Decided by the ending alone and case-sensitive: flight.csv qualifies, the .bin and .log
    // names do not.
    bool supports_header_row_selection(const std::string& path) const override { return path.ends_with(".csv"); }
    PreviewResult preview_file(const std::string& path, std::int64_t, const std::optional<ImportOptions>&) const override {
        if (!preview_error.empty()) throw ZorvikError(preview_error);
        Table cells;
        // One column with two cells makes two rows, the number that the review test expects in the
        // preview it receives.
        cells.append("0", Column::texts({"Time_s", "1"}));
        return build_preview_result(cells, {}, path);
    }
    ImportResult load_file(const std::string& path, std::int64_t header_row,
                           const std::optional<ImportOptions>&) const override {
        const std::string name = path_file_name(path);
        // Noted before the hook and before the failure check, so a failing load leaves its trace
        // too. The series test relies on this when it finds "second.bin@1" as the last entry.
        loads.push_back(name + "@" + std::to_string(header_row));
        if (on_load) on_load(name);
        if (const auto it = failures.find(name); it != failures.end()) throw ZorvikError(it->second);
        // at() throws for an unknown name; can_handle admits only names from the two maps, and the
        // failures have been dealt with above.
        const Loaded& loaded = files.at(name);
        return build_import_result(loaded.table, loaded.meta, {path});
    }
    // The paths are not looked at: a scripted group and the log system "powerbox" are enough,
    // whatever files were picked.
    bool can_load_multiple(const std::vector<std::string>&, const std::string& log_system) const override {
        return group && log_system == "powerbox";
    }
    ImportResult load_files(const std::vector<std::string>& paths, std::int64_t,
                            const std::optional<ImportOptions>&) const override {
        // Dereferences group unchecked, so it may run only after can_load_multiple has said yes.
        loads.push_back("group of " + std::to_string(paths.size()));
        // The last argument is the display name of the group. It turns up as the current file and
        // as the stored file path in place of a real path.
        return build_import_result(group->table, group->meta, paths, "Flug 7 (3 Dateien)");
    }
};

// Records what the chart, history and replay hooks are asked to do.
class ProbeWindow : public CSVZorvikReplay2DOnlyApp {
public:
    using CSVZorvikReplay2DOnlyApp::CSVZorvikReplay2DOnlyApp;
    // Counts calls of plot_selected, whether or not a curve comes out. A call without a selected Y
    // column counts as well.
    int redraws = 0;
    int history_refreshes = 0;
    std::vector<std::string> cleared_titles;
    std::vector<std::string> curve_modes;
    bool replay_fails = false;
    // Stays empty until the header preview is requested, so it also shows that a failed preview
    // never got that far.
    std::optional<Table> previewed;

    // The two expectations hold for every redraw in these tests: it must be silent and must not
    // switch the tab, since it follows from a change of the controls and not from a plot command.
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
    // Only counts; the history view itself is not refilled.
    void _refresh_import_history() override { ++history_refreshes; }
    void _set_curve_mode(const std::string& mode) override { curve_modes.push_back(mode); }
    void _refresh_replay_tab(bool /*preserve_index*/) override {
        // A plain runtime_error, not a ZorvikError, so the window has to cope with a failure that
        // is not of the program's own type.
        if (replay_fails) throw std::runtime_error("replay failed");
    }
    // Keeps the table in place of opening a dialog, so the test runs on without anyone to answer
    // it.
    void _show_header_preview_dialog(const Table& preview, const ImportMeta&) override { previewed = preview; }

    std::string status() const { return s(header_bar()->status()); }
    // Returns the texts as the list shows them, including the three leading blanks that the
    // expected entries carry.
    std::vector<std::string> y_entries() const {
        std::vector<std::string> out;
        for (int row = 0; row < control_panel()->y_list()->count(); ++row) out.push_back(s(control_panel()->y_list()->item(row)->text()));
        return out;
    }
    // Adds to the selection: items already selected stay so, and names that the list does not show
    // are skipped without a failure. Each newly selected item changes the selection on its own, so
    // two names can mean two redraws.
    void select_y(const std::vector<std::string>& names) {
        for (int row = 0; row < control_panel()->y_list()->count(); ++row) {
            QListWidgetItem* item = control_panel()->y_list()->item(row);
            for (const auto& name : names)
                if (s(item->text()) == "   " + name) item->setSelected(true);
        }
    }
    void choose_x(const std::string& label) {
        const int index = control_panel()->x_combo()->findText(QString::fromStdString(label));
        // A fatal assertion leaves only this helper, not the calling test, which then goes on with
        // the old X column.
        ASSERT_GE(index, 0) << label;
        control_panel()->x_combo()->setCurrentIndex(index);
        // setCurrentIndex does not emit activated, which Qt reserves for a choice by the user. It
        // is emitted by hand so that the window reacts as to a real pick.
        emit control_panel()->x_combo()->activated(index);
    }
    void type_in_search(const QString& text) {
        for (const QChar c : text) {
            // The key code is the upper-case letter, as Qt numbers its letter keys, while the text
            // keeps the typed case. sendEvent delivers at once, so the entry has handled the key
            // when the loop goes on.
            QKeyEvent press(QEvent::KeyPress, c.toUpper().unicode(), Qt::NoModifier, QString(c));
            QApplication::sendEvent(control_panel()->y_search_entry(), &press);
        }
    }
};

// Builds numeric columns named first, Ch1, Ch2 and so on. With 12 columns the last is Ch11,
// because the first one takes index 0.
Table table_of(std::size_t rows, std::size_t columns, const std::string& first = "Time_s") {
    Table t;
    for (std::size_t c = 0; c < columns; ++c) {
        std::vector<double> v(rows);
        // Row r of column c holds r * (c + 1): the first column counts 0, 1, 2, and Ch2 has 9 in
        // row 3. The columns therefore differ from each other and the first one rises steadily, as
        // a time axis should.
        for (std::size_t r = 0; r < rows; ++r) v[r] = static_cast<double>(r * (c + 1));
        t.append(c == 0 ? first : "Ch" + std::to_string(c), Column::floats(std::move(v)));
    }
    return t;
}

// Hides the middle third of the drawn X range, as the chart's context menu does.
void hide_middle_range(ChartTab& chart) {
    // The full limits exist only once something has been drawn, so callers select a Y column
    // first.
    ASSERT_TRUE(chart.ranges().full_xlim());
    const auto [low, high] = *chart.ranges().full_xlim();
    {
        // Narrows the view without the axis reporting a range change. The blocker ends with this
        // scope, so the signals work again before the range is hidden.
        const QSignalBlocker quiet(chart.widgets().canvas->xAxis);
        // With limits 0 and 3 the view becomes 1 to 2, and this visible part is what the next call
        // hides.
        chart.widgets().chart->set_x_range(low + (high - low) / 3, high - (high - low) / 3);
    }
    chart.ranges().hide_current_visible_time_range();
    // Proves that there is a gap to lose; the later checks for an empty list would mean nothing
    // without it.
    ASSERT_EQ(chart.ranges().hidden_gaps().size(), 1u);
}

// Without a header row the metadata describes a log format, and the status then has no "Kopfzeile"
// part.
ImportMeta meta_of(const std::string& format, std::optional<std::int64_t> header_row = std::nullopt) {
    ImportMeta meta;
    meta.format = format;
    meta.header_row = header_row;
    return meta;
}

// Gives each test a fresh importer, dialog recorder and data folder. Windows are made by the tests
// themselves, so that they can choose the profile and script the importer first.
class DatasetActivationTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Qt needs its application object before the first widget is built.
        test_app();
        importer = std::make_shared<ScriptedImporter>();
        // These names exist only in the map; no such files are written to the folder. The row and
        // column counts differ, so a test can tell from the size which file is shown.
        importer->files["flight.csv"] = {table_of(1234, 12), meta_of("CSV", 1)};
        importer->files["first.bin"] = {table_of(10, 3), meta_of("GRAUPNER_HOTT_BIN")};
        importer->files["second.bin"] = {table_of(20, 4), meta_of("GRAUPNER_HOTT_BIN")};
        importer->files["third.bin"] = {table_of(30, 5), meta_of("GRAUPNER_HOTT_BIN")};
    }
    // The language is set through a free function and outlasts a window. Putting German back keeps
    // the expected texts of the next test valid.
    void TearDown() override { set_current_language("de"); }

    std::unique_ptr<ProbeWindow> make_window(const ProductProfile& profile = HOTT_PROFILE()) {
        auto window = std::make_unique<ProbeWindow>(ProfileSource{profile}, temp_launch_context(dir), &dialogs);
        // The loader and the clock are exchanged before initialize, so nothing during the start
        // works with the real importers or the real time. The scripted importer is the only one in
        // the list.
        window->services.loader = std::make_shared<const DataFileLoader>(std::vector<ImporterPtr>{importer});
        window->services.clock = [] { return to_micros({{2024, 5, 1}, 12, 0, 0, 0}); };
        window->initialize();
        return window;
    }
    // Uses the same path form as the window is given, so it can be compared with the current file
    // and the stored path.
    QString path(const std::string& name) const { return QString::fromStdString((dir / name).string()); }
    void open(ProbeWindow& window, const std::vector<std::string>& names) {
        QStringList paths;
        for (const auto& name : names) paths << path(name);
        // The answer has to be queued before the window asks. Without one the dialog counts as
        // cancelled, which the first test uses.
        dialogs.open_answers.push_back(paths);
        window.open_data_file();
    }

    // The window gets a pointer to the dialogs and works in this folder, so both must outlive it.
    // They do: a window is a local of its test or a member of the derived fixture, which is
    // destroyed before these.
    TempDir dir;
    RecordingDialogs dialogs;
    std::shared_ptr<ScriptedImporter> importer;
};

TEST_F(DatasetActivationTest, CancelledDialogChangesNothing) {
    auto window = make_window();
    window->open_data_file();
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].kind, "open");
    EXPECT_EQ(s(dialogs.shown[0].title), "CSV-, Excel- oder Telemetrie-Log-Datei öffnen");
    EXPECT_EQ(s(dialogs.shown[0].text),
              "CSV / Excel / Telemetrie-Logs (*.csv *.xlsx *.xlsm *.xls *.xltx *.xltm *.log *.log.txt *.txt *.bin *.zip);;"
              "CSV-Dateien (*.csv);;Excel-Dateien (*.xlsx *.xlsm *.xls *.xltx *.xltm);;"
              "Telemetrie-/Log-Dateien (*.log *.log.txt *.txt *.bin *.zip);;Alle Dateien (*)");
    // Every suffix an importer reads can be picked.
    const std::string shown = s(dialogs.shown[0].text);
    const std::size_t open = shown.find('(');
    // Takes the first bracket of the filter, the one for all supported files, and pads it with
    // blanks. Each suffix is then searched with a blank on both sides, so ".xls" needs its own
    // entry and is not satisfied by "*.xlsx".
    const std::string patterns = " " + shown.substr(open + 1, shown.find(')') - open - 1) + " ";
    std::vector<std::string_view> suffixes{".csv"};
    const auto add = [&suffixes](const auto& list) {
        for (const std::string_view suffix : list) suffixes.push_back(suffix);
    };
    add(GraupnerHoTTImporter::SUPPORTED_LOG_SUFFIXES);
    add(JetiImporter::SUPPORTED_LOG_SUFFIXES);
    add(EthosImporter::SUPPORTED_LOG_SUFFIXES);
    add(PowerBoxImporter::SUPPORTED_LOG_SUFFIXES);
    add(ExcelImporter::SUPPORTED_EXCEL_SUFFIXES);
    for (const std::string_view suffix : suffixes)
        EXPECT_NE(patterns.find(" *" + std::string(suffix) + " "), std::string::npos) << suffix;
    EXPECT_EQ(window->status(), "Bereit");
    EXPECT_FALSE(window->dataset.df);
    EXPECT_TRUE(importer->loads.empty());
}

TEST_F(DatasetActivationTest, OneCsvFileIsShownStoredAndOffersTheReview) {
    auto window = make_window();
    window->dataset.current_header_row = 5;  // a fresh open starts at row 1
    open(*window, {"flight.csv"});

    // The "@1" shows that the row 5 set above was dropped before the importer was called, not
    // merely afterwards.
    EXPECT_EQ(importer->loads, (std::vector<std::string>{"flight.csv@1"}));
    ASSERT_TRUE(window->dataset.df);
    EXPECT_EQ(window->dataset.df->num_rows(), 1234u);
    EXPECT_EQ(window->dataset.current_file, s(path("flight.csv")));
    EXPECT_EQ(s(window->header_bar()->file()), s(path("flight.csv")));
    EXPECT_FALSE(header_part<QPushButton>(*window, "change_header_button")->isHidden());
    EXPECT_TRUE(header_part<QPushButton>(*window, "change_header_button")->isEnabled());

    const auto stored = window->services.repo->recent_imports();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].file_path, s(path("flight.csv")));
    EXPECT_EQ(stored[0].source_format, "CSV");
    // The row count is grouped with a comma, even in the German text.
    EXPECT_EQ(window->status(), "Geladen: 1,234 Zeilen | 12 Spalten | Kopfzeile: 1 | SQLite-Tabelle: " +
                                    stored[0].dataset_table);
    EXPECT_EQ(window->history_refreshes, 3);  // language pass and start, then after storing

    // Controls: X on Time_s, which the Y list leaves out; nothing selected; chart cleared.
    EXPECT_EQ(s(window->control_panel()->x_combo()->currentText()), "Time_s");
    // Twelve columns plus the row number entry, which sits last at index 12 and is known by its
    // item data, not by its label.
    EXPECT_EQ(window->control_panel()->x_combo()->count(), 13);
    EXPECT_EQ(window->control_panel()->x_combo()->itemData(12).toString(), "__INDEX__");
    // Eleven of the twelve columns, since the X column is left out.
    EXPECT_EQ(window->y_entries().size(), 11u);
    EXPECT_EQ(window->y_entries().front(), "   Ch1");
    EXPECT_TRUE(window->control_panel()->selected_y_columns().empty());
    EXPECT_EQ(s(window->control_panel()->selected_preview()->toPlainText()), "Noch keine Y-Spalten ausgewählt");
    // The empty chart of the start, then the new dataset's.
    EXPECT_EQ(window->cleared_titles,
              (std::vector<std::string>{"Noch keine Daten geplottet", "Noch keine Y-Spalten ausgewählt"}));
    EXPECT_EQ(window->redraws, 0);
    const std::string overview = s(window->chart_tab()->overview()->toPlainText());
    EXPECT_NE(overview.find("Datei:\tflight.csv\n"), std::string::npos);
    EXPECT_NE(overview.find("Zeilen im aktiven Bereich:\t1,234\n"), std::string::npos);
    EXPECT_TRUE(dialogs.of_kind("error").empty());
}

TEST_F(DatasetActivationTest, HottLogHidesTheReviewAndHasNoHeaderRowInItsStatus) {
    auto window = make_window();
    open(*window, {"first.bin"});
    EXPECT_TRUE(header_part<QPushButton>(*window, "change_header_button")->isHidden());
    EXPECT_FALSE(header_part<QPushButton>(*window, "change_header_button")->isEnabled());
    const auto stored = window->services.repo->recent_imports();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(window->status(), "Geladen: 10 Zeilen | 3 Spalten | SQLite-Tabelle: " + stored[0].dataset_table);

    // Called directly because the button is hidden. The action has its own check of the format and
    // answers with a notice in place of a preview.
    window->change_header_row();
    ASSERT_EQ(dialogs.of_kind("information").size(), 1u);
    EXPECT_EQ(s(dialogs.of_kind("information")[0].text),
              "Die Datei wurde als Graupner-HoTT-Log erkannt. Für dieses Format ist keine freie Kopfzeilenauswahl "
              "erforderlich.");
}

TEST_F(DatasetActivationTest, FilesOneByOneAreStoredInOrderAndTheLastShown) {
    auto window = make_window();
    open(*window, {"first.bin", "second.bin", "third.bin"});
    const auto stored = window->services.repo->recent_imports();
    ASSERT_EQ(stored.size(), 3u);  // newest first
    EXPECT_EQ(stored[2].file_path, s(path("first.bin")));
    EXPECT_EQ(stored[0].file_path, s(path("third.bin")));
    for (const auto& record : stored) EXPECT_EQ(record.source_format, "GRAUPNER_HOTT_BIN");
    EXPECT_EQ(window->dataset.current_file, s(path("third.bin")));
    // 30 rows belong to third.bin alone, so the data as well as the name come from the last file.
    EXPECT_EQ(window->dataset.df->num_rows(), 30u);
    EXPECT_EQ(window->status(), "3 Dateien einzeln importiert | letzte Datei geladen");
    EXPECT_EQ(window->history_refreshes, 3);  // language pass and start, then once after the series
}

TEST_F(DatasetActivationTest, FailureInTheSeriesKeepsEarlierImportsAndTheShownDataset) {
    auto window = make_window();
    open(*window, {"flight.csv"});
    // Row 4 and the semicolon differ from what a fresh open starts with. If the failed series left
    // its own start values behind, the checks below would find row 1 and no options.
    window->dataset.current_header_row = 4;  // as an applied review leaves it
    ImportOptions options;
    options.separator = ";";
    window->dataset.current_import_options = options;
    window->dataset.file_meta->header_row = 4;
    window->dataset.file_meta->import_options = options;
    // Taken after the first open, so that only the refresh caused by the series is counted.
    const int refreshes = window->history_refreshes;

    importer->failures["second.bin"] = "Log konnte nicht gelesen werden: kaputt";
    open(*window, {"first.bin", "second.bin", "third.bin"});

    const auto stored = window->services.repo->recent_imports();
    // flight.csv and first.bin. The newest comes first, so index 0 is the file stored just before
    // the failure.
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0].file_path, s(path("first.bin")));
    // One refresh although the series broke off, because first.bin has been stored and must appear
    // in the history.
    EXPECT_EQ(window->history_refreshes, refreshes + 1);
    EXPECT_EQ(window->dataset.current_file, s(path("flight.csv")));
    EXPECT_EQ(window->dataset.df->num_rows(), 1234u);
    EXPECT_EQ(window->dataset.current_header_row, 4);
    EXPECT_EQ(window->dataset.current_import_options, options);
    const auto errors = dialogs.of_kind("error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(s(errors[0].title), "Fehler");
    EXPECT_EQ(s(errors[0].text), "Log konnte nicht gelesen werden: kaputt");
    EXPECT_EQ(window->status(), "Datei konnte nicht geladen werden");
    EXPECT_EQ(importer->loads.back(), "second.bin@1");  // the third was not tried
}

TEST_F(DatasetActivationTest, UnsupportedSingleFileFailsWithTheFrontDoorsMessage) {
    auto window = make_window();
    // No importer accepts this name, so the message comes from the loader and not from a scripted
    // failure.
    open(*window, {"unknown.xyz"});
    ASSERT_EQ(dialogs.of_kind("error").size(), 1u);
    EXPECT_EQ(s(dialogs.of_kind("error")[0].text), tr_text("err_unsupported_format", "de"));
    EXPECT_EQ(window->status(), "Datei konnte nicht geladen werden");
    EXPECT_FALSE(window->dataset.df);
    EXPECT_EQ(window->dataset.current_header_row, 1);
}

TEST_F(DatasetActivationTest, PowerBoxFlightGroupLoadsAsOneDatasetAndNamesMissingSensors) {
    ImportMeta meta = meta_of("PowerBox_Telemetry");
    meta.powerbox_source_count = 3;
    meta.powerbox_grouped_import = true;
    meta.powerbox_missing_sensor_table = true;
    // 50 rows and 6 columns against 5 and 2 for the single files, so the status tells which way
    // was taken.
    importer->group = Loaded{table_of(50, 6), meta};
    // The three files could be loaded singly too. That the log then holds only "group of 3" shows
    // that the group goes first.
    for (const char* name : {"f_1_Tele.log", "f_2_Tele.log", "f_3_Tele.log"})
        importer->files[name] = {table_of(5, 2), meta_of("PowerBox_Telemetry")};

    auto window = make_window(POWERBOX_PROFILE());
    open(*window, {"f_1_Tele.log", "f_2_Tele.log", "f_3_Tele.log"});
    EXPECT_EQ(importer->loads, (std::vector<std::string>{"group of 3"}));
    EXPECT_EQ(window->dataset.current_file, "Flug 7 (3 Dateien)");
    const auto stored = window->services.repo->recent_imports();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].file_path, "Flug 7 (3 Dateien)");
    EXPECT_EQ(window->status(), "Geladen: 50 Zeilen | 6 Spalten | PowerBox-Flug: 3 Dateien | SQLite-Tabelle: " +
                                    stored[0].dataset_table);
    const auto notices = dialogs.of_kind("information");
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(s(notices[0].title), "Hinweis");
    EXPECT_EQ(s(notices[0].text), tr_text("powerbox_missing_sensor_table_notice", "de"));
    const std::string overview = s(window->chart_tab()->overview()->toPlainText());
    EXPECT_NE(overview.find("PowerBox-Quelldateien:\t3\n"), std::string::npos);

    // The same data from the history: no notice, no storing.
    window->_apply_loaded_dataframe(table_of(50, 6), "Flug 7 (3 Dateien)", meta, false, true);
    EXPECT_EQ(dialogs.of_kind("information").size(), 1u);
    EXPECT_EQ(window->services.repo->recent_imports().size(), 1u);

    // With the log system "other" the same files load one by one.
    window->_set_log_system("other");
    open(*window, {"f_1_Tele.log", "f_2_Tele.log", "f_3_Tele.log"});
    // The group stored before plus three single files make four records. The history call in
    // between added none.
    EXPECT_EQ(window->services.repo->recent_imports().size(), 4u);
    EXPECT_EQ(window->status(), "3 Dateien einzeln importiert | letzte Datei geladen");
}

TEST_F(DatasetActivationTest, ZipGroupStatusWhileLoading) {
    auto window = make_window();
    std::vector<std::string> statuses;
    // Reads the status from inside the load, since the final "Geladen" text replaces it as soon as
    // the load is over.
    importer->on_load = [&](const std::string&) { statuses.push_back(window->status()); };
    auto make_zip = [&](const std::string& name, const std::vector<std::string>& members) {
        int code = 0;
        zip_t* za = zip_open((dir / name).string().c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
        ASSERT_NE(za, nullptr);
        for (const auto& member : members) {
            // A name ending in a slash becomes a folder entry, which must not count as a log file.
            if (member.ends_with("/")) {
                zip_dir_add(za, member.c_str(), ZIP_FL_ENC_UTF_8);
            } else {
                // The 0 tells libzip not to free the buffer. The data has to stay valid until
                // zip_close, which a string literal does.
                zip_file_add(za, member.c_str(), zip_source_buffer(za, "x", 1, 0), ZIP_FL_ENC_UTF_8);
            }
        }
        // libzip writes the archive only on closing, so this has to come before the window opens
        // the file.
        ASSERT_EQ(zip_close(za), 0);
        // The importer answers by the archive's name and never reads the members. Only their names
        // matter here, for the status text.
        importer->files[name] = {table_of(3, 2), meta_of("GRAUPNER_HOTT_TEXT")};
    };
    // Three logs count: the ending is compared without regard to case, "c.log.txt" is one file,
    // and the folder is left out.
    make_zip("group.zip", {"a.log", "b.TXT", "c.log.txt", "sub/"});
    // One log next to a CSV file is no group, so the ordinary loading text appears. The upper-case
    // ending shows that the archive's own suffix is free in case too.
    make_zip("single.ZIP", {"a.log", "notes.csv"});
    open(*window, {"group.zip"});
    open(*window, {"single.ZIP"});
    EXPECT_EQ(statuses, (std::vector<std::string>{"ZIP erkannt: 3 Logdatei(en) werden gemeinsam geladen...",
                                                  "Datei wird geladen... | Kopfzeile: 1"}));
}

TEST_F(DatasetActivationTest, NewDatasetResetsTheViewState) {
    auto window = make_window();
    open(*window, {"flight.csv"});
    window->control_panel()->y_search_entry()->setText(QStringLiteral("ch1"));
    window->control_panel()->numeric_only_check()->setChecked(true);
    // Applies the text and the check box that were set from code. "ch1" leaves Ch1, Ch10 and Ch11,
    // so both names selected next are in the list.
    window->control_panel()->refilter();
    window->select_y({"Ch1", "Ch10"});
    ASSERT_FALSE(window->chart_tab()->plot().drawn_columns().empty());
    const std::optional<std::string> ch1_color = window->chart_tab()->plot().series_color("Ch1");
    ASSERT_TRUE(ch1_color);
    hide_middle_range(*window->chart_tab());
    window->replay_tab()->set_manual_mapping({{"gps_lat", "Lat"}});
    window->table_tab()->sort_by(0);
    ASSERT_TRUE(window->table_tab()->sorted_column());
    // Emptied so that only what the second open does is recorded.
    window->curve_modes.clear();
    window->redraws = 0;

    open(*window, {"first.bin"});
    EXPECT_TRUE(window->control_panel()->y_search_entry()->text().isEmpty());
    EXPECT_FALSE(window->control_panel()->numeric_only_check()->isChecked());
    // first.bin has a Ch1 as well, so an empty selection shows that the old one is dropped and not
    // carried over by name.
    EXPECT_TRUE(window->control_panel()->selected_y_columns().empty());
    EXPECT_EQ(window->y_entries(), (std::vector<std::string>{"   Ch1", "   Ch2"}));
    EXPECT_EQ(window->curve_modes, (std::vector<std::string>{"step"}));
    EXPECT_TRUE(window->chart_tab()->plot().drawn_columns().empty());
    EXPECT_TRUE(window->chart_tab()->ranges().hidden_gaps().empty());
    EXPECT_FALSE(window->table_tab()->sorted_column());
    EXPECT_FALSE(window->control_panel()->populating());
    EXPECT_EQ(window->redraws, 0);  // refilling draws nothing
    // Kept across datasets.
    EXPECT_EQ(window->chart_tab()->plot().series_color("Ch1"), ch1_color);
    EXPECT_EQ(window->replay_tab()->manual_mapping().at("gps_lat"), "Lat");
}

TEST_F(DatasetActivationTest, HeaderRowAndOptionsComeFromTheMetadata) {
    auto window = make_window();
    ImportOptions options;
    options.decimal = ",";
    // Row 0 is below the first possible header row and ends up as 1, while the 6 set further down
    // is taken as it is.
    ImportMeta meta = meta_of("CSV", 0);
    window->_apply_loaded_dataframe(table_of(3, 2), "a.csv", meta, false, false);
    EXPECT_EQ(window->dataset.current_header_row, 1);
    // Metadata without options clears the options of the window; it does not leave older ones
    // standing.
    EXPECT_FALSE(window->dataset.current_import_options);
    meta.header_row = 6;
    meta.import_options = options;
    window->_apply_loaded_dataframe(table_of(3, 2), "a.csv", meta, false, false);
    EXPECT_EQ(window->dataset.current_header_row, 6);
    EXPECT_EQ(window->dataset.current_import_options, options);
    EXPECT_EQ(window->status(), "Geladen: 3 Zeilen | 2 Spalten | Kopfzeile: 6 | Aus Historie geladen");
}

TEST_F(DatasetActivationTest, StoreFailureAndReplayFailureKeepTheDatasetShown) {
    auto window = make_window();
    RepositoryOptions failing;
    // Throws once the dataset's table has been created, so storing breaks off halfway and not at
    // its start.
    failing.after_create_table = [](const std::string&) { throw std::runtime_error("disk full"); };
    // Replaced after the start, so the window came up with a working repository and only the
    // import meets the failing one.
    window->services.repo = std::make_unique<DataRepository>(dir / "failing.db", failing);
    // Both failures hit the same import. Neither may undo the shown dataset or raise an error
    // dialog; the storing failure is reported in the status alone.
    window->replay_fails = true;
    open(*window, {"flight.csv"});
    ASSERT_TRUE(window->dataset.df);
    EXPECT_EQ(window->dataset.current_file, s(path("flight.csv")));
    EXPECT_EQ(window->y_entries().size(), 11u);
    EXPECT_TRUE(dialogs.of_kind("error").empty());
    const std::string status = window->status();
    EXPECT_TRUE(status.starts_with("Geladen: 1,234 Zeilen | 12 Spalten | Kopfzeile: 1 | Nicht in der Historie gespeichert: "))
        << status;
    EXPECT_NE(status.find("disk full"), std::string::npos) << status;
}

TEST_F(DatasetActivationTest, ReviewActionRefusesOrPreviews) {
    auto window = make_window();
    window->change_header_row();
    ASSERT_EQ(dialogs.of_kind("information").size(), 1u);
    EXPECT_EQ(s(dialogs.of_kind("information")[0].text), "Bitte zuerst eine Datei laden und ein Diagramm erstellen.");

    open(*window, {"flight.csv"});
    // Set after the file has loaded, so the load succeeds and only the preview fails.
    importer->preview_error = "Vorschau nicht möglich";
    window->change_header_row();
    ASSERT_EQ(dialogs.of_kind("error").size(), 1u);
    EXPECT_EQ(s(dialogs.of_kind("error")[0].text), "Vorschau nicht möglich");
    EXPECT_EQ(window->status(), "Datei konnte nicht geladen werden");
    EXPECT_FALSE(window->previewed);

    // The same window then gives a preview, so the failed attempt leaves nothing behind that
    // blocks the next one.
    importer->preview_error.clear();
    window->change_header_row();
    ASSERT_TRUE(window->previewed);
    EXPECT_EQ(window->previewed->num_rows(), 2u);
}

TEST_F(DatasetActivationTest, ReloadFromTheHistoryShowsItInTheOverview) {
    auto window = make_window();
    ImportMeta meta = meta_of("CSV", 1);
    // This marker stands in the encoding field of data that came from the database. The overview
    // shows a readable text in its place.
    meta.encoding = "__SQLITE_LOADED__";
    // The path need not exist: the table is handed over directly and the importer is not used.
    window->_apply_loaded_dataframe(table_of(4, 3), "/old/flight.csv", meta, false, true);
    const std::string overview = s(window->chart_tab()->overview()->toPlainText());
    EXPECT_NE(overview.find("Erkannte Kodierung:\taus SQLite geladen\n"), std::string::npos) << overview;
    EXPECT_NE(overview.find("Aus SQLite-Historie geladen:\tJa\n"), std::string::npos) << overview;
    EXPECT_TRUE(window->status().ends_with(" | Aus Historie geladen"));
    EXPECT_TRUE(window->services.repo->recent_imports().empty());
}

// Starts each test with a small CSV dataset already shown. Two names contain "volt" for the
// search, and Mode is the only text column, for the numeric filter and the X axis.
class ViewControlsTest : public DatasetActivationTest {
protected:
    void SetUp() override {
        // Has to run first, because it creates the application and the importer that the next
        // lines use.
        DatasetActivationTest::SetUp();
        Table t;
        t.append("Time_s", Column::floats({0, 1, 2}));
        t.append("Voltage", Column::floats({7.4, 7.3, 7.2}));
        t.append("RX Volt", Column::floats({5, 5, 5}));
        t.append("Mode", Column::texts({"A", "B", "C"}));
        t.append("Current", Column::floats({1, 2, 3}));
        importer->files["log.csv"] = {t, meta_of("CSV", 1)};
        window = make_window();
        open(*window, {"log.csv"});
        // Drops what opening the file recorded, so the tests count from zero.
        window->redraws = 0;
        window->cleared_titles.clear();
    }
    // Declared in the derived fixture, so it is destroyed before the dialogs and the folder it
    // depends on.
    std::unique_ptr<ProbeWindow> window;
};

// The redraw count runs on through the test, each step adding exactly one. A control whose change
// is handled twice would shift all later numbers.
TEST_F(ViewControlsTest, EachUserActionRedrawsOnce) {
    // Matches anywhere in the name and in either case, so a small "v" finds both Voltage and RX
    // Volt.
    window->type_in_search(QStringLiteral("v"));
    EXPECT_EQ(s(window->control_panel()->y_search_entry()->text()), "v");
    EXPECT_EQ(window->y_entries(), (std::vector<std::string>{"   Voltage", "   RX Volt"}));
    EXPECT_EQ(window->redraws, 1);

    window->control_panel()->numeric_only_check()->click();
    EXPECT_EQ(window->redraws, 2);

    // Selects just the two filtered entries, and both together cause a single redraw.
    window->control_panel()->select_all_button()->click();
    EXPECT_EQ(window->control_panel()->selected_y_columns(), (std::vector<std::string>{"Voltage", "RX Volt"}));
    EXPECT_EQ(s(window->control_panel()->selected_preview()->toPlainText()), "Voltage, RX Volt");
    EXPECT_EQ(window->redraws, 3);

    // Both entries were selected, so inverting leaves none. The redraw still counts, although
    // there is nothing to plot.
    window->control_panel()->invert_selection_button()->click();
    EXPECT_TRUE(window->control_panel()->selected_y_columns().empty());
    EXPECT_EQ(window->redraws, 4);

    window->control_panel()->y_list()->item(1)->setSelected(true);  // a click in the list
    EXPECT_EQ(window->redraws, 5);

    // Emitted by hand, so no click comes before it. RX Volt was selected, and afterwards Voltage
    // stands alone: a double click replaces the selection and does not add to it.
    emit window->control_panel()->y_list()->itemDoubleClicked(window->control_panel()->y_list()->item(0));
    EXPECT_EQ(window->control_panel()->selected_y_columns(), (std::vector<std::string>{"Voltage"}));
    EXPECT_EQ(window->redraws, 6);

    // The search still reads "v", but Current can be picked: the filter narrows the Y list and not
    // the X choices.
    window->choose_x("Current");
    EXPECT_EQ(window->redraws, 7);

    window->control_panel()->clear_selection_button()->click();
    EXPECT_TRUE(window->control_panel()->selected_y_columns().empty());
    EXPECT_EQ(window->redraws, 7);  // clearing draws nothing but the empty chart
    // Redraws without a Y column cleared the chart before; the clear button titles it last.
    ASSERT_FALSE(window->cleared_titles.empty());
    EXPECT_EQ(window->cleared_titles.back(), "Auswahl gelöscht");
    EXPECT_EQ(window->status(), "Diagrammauswahl gelöscht");
    EXPECT_EQ(s(window->control_panel()->selected_preview()->toPlainText()), "Noch keine Y-Spalten ausgewählt");
}

TEST_F(ViewControlsTest, XColumnLeavesTheYListAndComesBack) {
    EXPECT_EQ(window->y_entries(),
              (std::vector<std::string>{"   Voltage", "   RX Volt", "   Mode", "   Current"}));
    window->select_y({"Voltage", "Current"});
    ASSERT_EQ(window->chart_tab()->plot().x_label(), "Time_s");
    hide_middle_range(*window->chart_tab());

    // Voltage leaves both the list and the selection, while Time_s returns to its place in the
    // order of the table. The hidden range goes as well, since its limits were values of the old X
    // column.
    window->choose_x("Voltage");
    EXPECT_EQ(window->y_entries(), (std::vector<std::string>{"   Time_s", "   RX Volt", "   Mode", "   Current"}));
    EXPECT_EQ(window->control_panel()->selected_y_columns(), (std::vector<std::string>{"Current"}));
    EXPECT_TRUE(window->chart_tab()->ranges().hidden_gaps().empty());

    // Time_s is added to Current and then becomes X itself, so it drops out of the selection
    // again. Voltage is listed once more but does not get its earlier selection back.
    window->select_y({"Time_s"});
    window->choose_x("Time_s");
    EXPECT_EQ(window->y_entries(), (std::vector<std::string>{"   Voltage", "   RX Volt", "   Mode", "   Current"}));
    EXPECT_EQ(window->control_panel()->selected_y_columns(), (std::vector<std::string>{"Current"}));

    // The row number is no column: every column is listed.
    window->choose_x("[Index] Zeilennummer");
    EXPECT_EQ(window->y_entries().size(), 5u);
    const ActiveView view = window->_get_active_view();
    // Row numbers count as a numeric axis. A text column such as Mode cannot be one, so the view
    // falls back to "index".
    EXPECT_EQ(view.mode, "numeric");
    EXPECT_EQ(view.x_label, "[Index] Zeilennummer");
    window->choose_x("Mode");
    EXPECT_EQ(window->_get_active_view().mode, "index");
}

TEST_F(ViewControlsTest, NumericOnlyFallsBackToAllMatches) {
    window->control_panel()->numeric_only_check()->click();
    EXPECT_EQ(window->y_entries(), (std::vector<std::string>{"   Voltage", "   RX Volt", "   Current"}));
    // Only the text column Mode matches, and the numeric filter would leave the list empty. In
    // that case the matches are shown whatever their type.
    window->type_in_search(QStringLiteral("mo"));
    EXPECT_EQ(window->y_entries(), (std::vector<std::string>{"   Mode"}));
}

TEST_F(ViewControlsTest, OverviewFollowsTheSelection) {
    // No filter is set, so this takes all four columns besides X, and the overview lists them in
    // the order of the table.
    window->control_panel()->select_all_button()->click();
    const std::string overview = s(window->chart_tab()->overview()->toPlainText());
    EXPECT_NE(overview.find("Aktuell ausgewählte Y-Spalten:\t4\n"), std::string::npos) << overview;
    EXPECT_NE(overview.find("Ausgewählte Y-Spalten:\nVoltage, RX Volt, Mode, Current\n"), std::string::npos)
        << overview;
    EXPECT_NE(overview.find("Timeline-Vorschlag:\tTime_s\n"), std::string::npos);
    EXPECT_EQ(s(window->chart_tab()->overview_frame()->title()), "Datenübersicht");
}

}  // namespace
}  // namespace zorvik
