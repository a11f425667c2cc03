// The table tab in the window: the sampled rows of the chart's visible range with the X column in
// front, the transposed metrics, the heading sort that only moves the widget's rows, and the
// export of the table as built.

#include <cmath>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QSignalBlocker>
#include <QTableView>

#include "core/datetime.hpp"
#include "core/i18n.hpp"
#include "profiles/profile_registry.hpp"
#include "support/qt_test_support.hpp"
#include "ui/chart_tab.hpp"
#include "ui/control_panel.hpp"
#include "ui/header_bar.hpp"
#include "ui/replay_variants.hpp"
#include "ui/table_tab.hpp"

namespace zorvik {
namespace {

using testing::RecordingDialogs;
using testing::TempDir;
using testing::temp_launch_context;
using testing::test_app;
using testing::wait_ms;

// Drives the real window through the widgets a user would touch and reads back what the table's
// view shows. The helpers look widgets up by object name and go through the view's model on every
// call, so nothing cached can go stale when the table is rebuilt.
class TableWindow : public CSVZorvikReplay2DOnlyApp {
public:
    using CSVZorvikReplay2DOnlyApp::CSVZorvikReplay2DOnlyApp;

    std::string status() const { return header_bar()->status().toStdString(); }
    TableTab& tab() const { return *table_tab(); }
    // EXPECT rather than ASSERT, because gtest's fatal assertions work only in functions returning
    // void. A name that matches no child of type W is reported with that name and null is
    // returned.
    template <class W>
    W* part(const char* name) const {
        W* widget = tab().findChild<W*>(QLatin1String(name));
        EXPECT_TRUE(widget) << name;
        return widget;
    }
    QComboBox* combo(const char* name) const { return part<QComboBox>(name); }
    QAbstractItemModel* model() const { return tab().view()->model(); }
    std::string note() const { return part<QLabel>("table_note_label")->text().toStdString(); }
    // Hands the table to the window without reading a file. The path still matters: the export
    // test expects its stem in the proposed name "flight_normal".
    void show_dataset(Table t) {
        ImportMeta meta;
        meta.format = "CSV";
        _apply_loaded_dataframe(std::move(t), "/logs/flight.csv", std::move(meta), false, false);
    }
    // The ASSERT leaves only this helper, not the calling test, so a label that is not found
    // leaves the former X column in place.
    void choose_x(const std::string& label) {
        const int index = control_panel()->x_combo()->findText(QString::fromStdString(label));
        ASSERT_GE(index, 0) << label;
        control_panel()->x_combo()->setCurrentIndex(index);
        // Qt emits activated only for a user's choice, while setCurrentIndex from code emits just
        // the index change; the signal is therefore sent by hand.
        emit control_panel()->x_combo()->activated(index);
    }
    void select_y(const std::vector<std::string>& names) { testing::select_y_entries(*this, names); }
    // A user's choice of an entry by its value.
    void choose(QComboBox* combo, const QString& value_or_text) {
        // Item data is tried before the visible text, so values such as "transposed" can be used
        // whatever the language of the entry.
        int index = combo->findData(value_or_text);
        if (index < 0) index = combo->findText(value_or_text);
        ASSERT_GE(index, 0) << value_or_text.toStdString();
        combo->setCurrentIndex(index);
        emit combo->activated(index);
    }
    std::vector<std::string> headings() const {
        std::vector<std::string> out;
        for (int c = 0; c < model()->columnCount(); ++c)
            out.push_back(model()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString().toStdString());
        return out;
    }
    // Cells come back as display text in the order the view has them now, so a heading sort
    // changes the result.
    std::vector<std::string> column(int c) const {
        std::vector<std::string> out;
        for (int r = 0; r < model()->rowCount(); ++r)
            out.push_back(model()->data(model()->index(r, c), Qt::DisplayRole).toString().toStdString());
        return out;
    }
};

// 10 rows per second over 100 s; Volt has gaps.
Table flight_table() {
    const std::size_t rows = 1000;
    std::vector<double> time(rows), speed(rows), volt(rows);
    std::vector<std::string> rel(rows);
    for (std::size_t r = 0; r < rows; ++r) {
        time[r] = static_cast<double>(r) / 10.0;
        // Cycles through 0 to 6, so Speed is not already in order: rows 0, 300, 600 and 900 hold
        // 0, 6, 5 and 4, which the sort test relies on.
        speed[r] = static_cast<double>(r % 7);
        volt[r] = r % 300 == 0 ? std::numeric_limits<double>::quiet_NaN() : 12.0 - static_cast<double>(r) / 1000.0;
        // A text column, to tell the scopes that take only numeric columns from those that take
        // all of them.
        rel[r] = "t" + std::to_string(r);
    }
    Table t;
    t.append("Time_s", Column::floats(time));
    t.append("Time_rel", Column::texts(rel));
    t.append("Speed", Column::floats(speed));
    t.append("Volt", Column::floats(volt));
    return t;
}

class TableTabTest : public ::testing::Test {
protected:
    void SetUp() override { test_app(); }
    // The language is shared by the whole process; without the reset, the test that switches to
    // Spanish would break later ones that compare German texts.
    void TearDown() override { set_current_language("de"); }

    // The order matters: the clock is fixed before initialize, and the dataset must be loaded
    // before its columns can be chosen as X and Y. The short wait lets pending updates finish
    // before a test reads the table.
    std::unique_ptr<TableWindow> window_with_flight() {
        auto window = std::make_unique<TableWindow>(ProfileSource{HOTT_PROFILE()}, temp_launch_context(dir), &dialogs);
        window->services.clock = [] { return to_micros({{2024, 5, 1}, 12, 0, 0, 0}); };
        window->initialize();
        window->show_dataset(flight_table());
        window->choose_x("Time_s");
        window->select_y({"Speed"});
        wait_ms(20);
        return window;
    }

    // Binary mode keeps line endings as written, so the export can be compared byte for byte.
    std::string read(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // The window gets the address of the dialogs and a context built on the folder. As fixture
    // members, both outlive the window held by the test body.
    TempDir dir;
    RecordingDialogs dialogs;
};

TEST_F(TableTabTest, NormalTableSamplesTheVisibleRangeWithTheXColumnInFront) {
    auto w = window_with_flight();
    w->choose(w->combo("normal_scope_combo"), QStringLiteral("plot_columns"));
    EXPECT_EQ(w->headings(), (std::vector<std::string>{"#", "Time_s", "Time_rel", "Speed"}));
    // At 10 rows per second a step of 10 s takes every 100th row; "#" counts from 1, so row 100
    // shows as 101.
    EXPECT_EQ(w->column(0), (std::vector<std::string>{"1", "101", "201", "301", "401", "501", "601", "701", "801", "901"}));
    EXPECT_EQ(w->column(1).back(), "90");
    EXPECT_NE(w->note().find("X-Spalte: Time_s | 10/200 Zeilen | Schrittweite 10 Sekunden"), std::string::npos)
        << w->note();
    EXPECT_NE(w->note().find("1,000 Zeilen im Bereich"), std::string::npos) << w->note();

    // A zoom into the chart: the table follows and "#" keeps the dataset's row numbers.
    w->chart_tab()->widgets().chart->set_x_range(50.0, 99.9);
    wait_ms(30);
    ASSERT_GT(w->model()->rowCount(), 0);
    // X = 50.0 is row 500, hence "#" 501 and not a fresh count from 1.
    EXPECT_EQ(w->column(0).front(), "501");
    EXPECT_EQ(w->column(1).front(), "50");

    // The row-number axis steps in rows and says so.
    w->choose_x("[Index] Zeilennummer");
    w->choose(w->combo("step_combo"), QStringLiteral("120"));
    // Starting at 1 again shows that the new X column dropped the zoom, which had begun at 501.
    // Rows 0, 120, up to 960 make nine samples.
    EXPECT_EQ(w->column(0), (std::vector<std::string>{"1", "121", "241", "361", "481", "601", "721", "841", "961"}));
    EXPECT_NE(w->note().find("Schrittweite 120 Messpunkte"), std::string::npos) << w->note();
}

TEST_F(TableTabTest, TransposedTableHasOneRowPerMetric) {
    auto w = window_with_flight();
    w->select_y({});
    w->choose(w->combo("mode_combo"), QStringLiteral("transposed"));
    EXPECT_FALSE(w->combo("normal_scope_combo")->isEnabled());
    EXPECT_TRUE(w->combo("transpose_scope_combo")->isEnabled());
    // Chart values with nothing selected: every numeric column of the dataset.
    EXPECT_EQ(w->column(0), (std::vector<std::string>{"▶ Time_s", "▶ Speed", "▶ Volt"}));
    const std::vector<std::string> headings = w->headings();
    // One heading for the metric names plus ten sampled time points, 0 to 90 s.
    ASSERT_EQ(headings.size(), 11u);
    EXPECT_EQ(headings[0], "Messgröße");
    EXPECT_EQ(headings[1], "0.0");
    EXPECT_EQ(headings[10], "90.0");
    EXPECT_NE(w->note().find("3 Messgrößen | 10/200 Zeitpunkte"), std::string::npos) << w->note();

    w->choose(w->combo("transpose_scope_combo"), QStringLiteral("all_columns"));
    // The text column Time_rel joins in, at its place in the dataset's order.
    EXPECT_EQ(w->column(0), (std::vector<std::string>{"▶ Time_s", "▶ Time_rel", "▶ Speed", "▶ Volt"}));
}

TEST_F(TableTabTest, HeadingSortMovesOnlyTheWidgetRowsAndTheExportWritesTheBuiltOrder) {
    auto w = window_with_flight();
    w->choose(w->combo("step_combo"), QStringLiteral("30"));  // rows at 0, 30, 60, 90 s
    ASSERT_EQ(w->headings(), (std::vector<std::string>{"#", "Time_s", "Time_rel", "Speed", "Volt"}));
    // Volt is missing at rows 0, 300, 600, 900: all four sampled rows but none.
    EXPECT_EQ(w->column(4), (std::vector<std::string>{"", "", "", ""}));

    w->tab().sort_by(3);  // Speed 0, 6, 5, 4
    // Ascending by Speed 0, 4, 5, 6. A second call on the same column turns the order round.
    EXPECT_EQ(w->column(0), (std::vector<std::string>{"1", "901", "601", "301"}));
    EXPECT_EQ(w->headings()[3], "Speed ▲");
    w->tab().sort_by(3);
    EXPECT_EQ(w->column(0), (std::vector<std::string>{"301", "601", "901", "1"}));
    EXPECT_EQ(w->headings()[3], "Speed ▼");

    // The export writes the table as built, with its values in full.
    const std::filesystem::path target = dir.path() / "out.csv";
    // The answer is queued before the export starts, since the export asks for its target while it
    // runs.
    dialogs.save_answers.push_back(QString::fromStdString(target.string()));
    w->tab().export_shown_table();
    const auto saves = dialogs.of_kind("save");
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_EQ(saves[0].proposed.toStdString(), "flight_normal");
    // The widget is still sorted descending here, yet the rows are written as 1, 301, 601, 901 and
    // the heading has no arrow. Missing Volt values become empty last fields.
    EXPECT_EQ(read(target),
              "#;Time_s;Time_rel;Speed;Volt\n1;0.0;t0;0.0;\n301;30.0;t300;6.0;\n601;60.0;t600;5.0;\n"
              "901;90.0;t900;4.0;\n");
    EXPECT_EQ(w->status(), "Tabelle exportiert: " + target.string());

    // Another step forgets the sort.
    w->choose(w->combo("step_combo"), QStringLiteral("60"));
    EXPECT_FALSE(w->tab().sorted_column());
    EXPECT_EQ(w->headings()[3], "Speed");

    // A failed write keeps the earlier file and the status line.
    dialogs.save_answers.push_back(QString::fromStdString((dir.path() / "missing" / "out.csv").string()));
    // The folder "missing" does not exist, so the file cannot be created there.
    w->tab().export_shown_table();
    ASSERT_EQ(dialogs.of_kind("error").size(), 1u);
    EXPECT_EQ(dialogs.of_kind("error")[0].text.toStdString().rfind("Export fehlgeschlagen: ", 0), 0u);
    EXPECT_EQ(w->status(), "Tabelle exportiert: " + target.string());

    w->tab().auto_fit_columns();
    EXPECT_EQ(w->status(), "Spaltenbreiten an den sichtbaren Inhalt angepasst");
    EXPECT_GE(w->tab().view()->columnWidth(0), 65);
}

TEST_F(TableTabTest, WithoutATableTheExportSaysSoAndTheLanguageCarriesTheChoices) {
    auto w = std::make_unique<TableWindow>(ProfileSource{HOTT_PROFILE()}, temp_launch_context(dir), &dialogs);
    w->initialize();
    w->tab().export_shown_table();
    ASSERT_EQ(dialogs.of_kind("information").size(), 1u);
    EXPECT_EQ(dialogs.of_kind("information")[0].text.toStdString(),
              "Es gibt aktuell keine sichtbare Tabelle zum Exportieren.");
    // The export stops at the message and does not ask for a target.
    EXPECT_TRUE(dialogs.of_kind("save").empty());

    w->show_dataset(flight_table());
    w->choose(w->combo("mode_combo"), QStringLiteral("transposed"));
    w->_set_language("es");
    EXPECT_EQ(w->combo("mode_combo")->currentText().toStdString(), "transpuesta");
    EXPECT_EQ(w->part<QLabel>("timepoints_label")->text().toStdString(), "Puntos:");
    EXPECT_EQ(w->headings().at(0), "Magnitud");
    // Searching backwards from position 0 makes this a test that the note starts with the text.
    EXPECT_EQ(w->note().rfind("Transpuesta | ", 0), 0u) << w->note();
}

}  // namespace
}  // namespace zorvik
