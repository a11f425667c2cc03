// The import history tab over a real history database: the list, reloading the first selected
// import with the history's metadata, deleting after the question, and the context menu's
// selection rules.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTreeWidget>

#include "core/i18n.hpp"
#include "profiles/profile_registry.hpp"
#include "support/qt_test_support.hpp"
#include "ui/chart_tab.hpp"
#include "ui/header_bar.hpp"
#include "ui/imports_tab.hpp"
#include "ui/replay_variants.hpp"

namespace zorvik {
namespace {

using testing::RecordingDialogs;
using testing::TempDir;
using testing::temp_launch_context;
using testing::test_app;
using testing::wait_ms;

// Inherits the real window's constructors and adds shortcuts. list() asks for the tab on each
// call, so no pointer to it is stored here.
class HistoryWindow : public CSVZorvikReplay2DOnlyApp {
public:
    using CSVZorvikReplay2DOnlyApp::CSVZorvikReplay2DOnlyApp;
    std::string status() const { return header_bar()->status().toStdString(); }
    ImportsTab& history() const { return *imports_tab(); }
    QTreeWidget* list() const { return history().list(); }
    // Clears first, so afterwards exactly these rows are selected. Each row must exist:
    // topLevelItem() returns null past the end and the result is used at once.
    void select_rows(const std::vector<int>& rows) {
        list()->clearSelection();
        for (const int row : rows) list()->topLevelItem(row)->setSelected(true);
    }
    // Walks from top to bottom, so the indexes come out ascending whatever order the rows were
    // selected in, and can be compared with a sorted list.
    std::vector<int> selected_rows() const {
        std::vector<int> out;
        for (int i = 0; i < list()->topLevelItemCount(); ++i)
            if (list()->topLevelItem(i)->isSelected()) out.push_back(i);
        return out;
    }
};

// The first voltage marks the table: small_table(12.0) gives about 12.0, 12.1 and 12.2, which
// tells later which import was loaded.
Table small_table(double first) {
    Table t;
    t.append("Time_s", Column::floats({0.0, 1.0, 2.0}));
    t.append("Volt", Column::floats({first, first + 0.1, first + 0.2}));
    return t;
}

class ImportsTabTest : public ::testing::Test {
protected:
    void SetUp() override { test_app(); }
    // One test switches to Spanish, while the others expect German texts, so the language is put
    // back after each.
    void TearDown() override { set_current_language("de"); }

    // Stored oldest first; the list shows them newest first.
    std::unique_ptr<HistoryWindow> window_with(const std::vector<std::pair<std::string, std::string>>& stored) {
        // The window keeps using the fixture's folder and dialogs. Each test holds it in a local
        // variable, so it is gone before those two members are destroyed.
        auto w = std::make_unique<HistoryWindow>(ProfileSource{HOTT_PROFILE()}, temp_launch_context(dir), &dialogs);
        w->initialize();
        double volt = 10.0;
        // The starting voltage rises by one with each import: the first stored gets 10.0, the
        // second 11.0, the third 12.0.
        for (const auto& [path, format] : stored) w->services.repo->save_dataframe(path, small_table(volt++), format);
        // The imports went straight into the repository, past the tab, so the list has to be read
        // again before a test looks at it.
        w->history().refresh_history();
        return w;
    }

    TempDir dir;
    RecordingDialogs dialogs;
};

TEST_F(ImportsTabTest, ListShowsTheNewestFirstAndReloadsOnlyTheFirstSelected) {
    auto w = window_with({{"/logs/a.csv", "CSV"}, {"/logs/group/b.xlsx", ""}, {"/logs/c.log", "GRAUPNER_HOTT_TEXT"}});
    ASSERT_EQ(w->list()->topLevelItemCount(), 3);
    EXPECT_EQ(w->list()->topLevelItem(0)->text(1).toStdString(), "c.log");
    EXPECT_EQ(w->list()->topLevelItem(2)->text(1).toStdString(), "a.csv");
    EXPECT_EQ(w->list()->topLevelItem(0)->text(2).toStdString(), "3");
    EXPECT_EQ(w->list()->headerItem()->text(4).toStdString(), "SQLite-Tabelle");

    // Nothing selected: the notice, nothing else.
    w->history().load_selected();
    w->history().delete_selected();
    // One notice comes from load_selected() and one from delete_selected(). The assertion stops
    // the test before the index below could go out of range.
    ASSERT_EQ(dialogs.of_kind("information").size(), 2u);
    EXPECT_EQ(dialogs.of_kind("information")[0].text.toStdString(),
              "Bitte zuerst einen Import in der Historie auswählen.");
    EXPECT_FALSE(w->dataset.df);

    // Three selected: the first in list order, with the stored format.
    w->tabs.notebook->setCurrentIndex(TAB_IMPORTS);
    w->select_rows({0, 1, 2});
    w->history().load_selected();
    ASSERT_TRUE(w->dataset.df);
    EXPECT_EQ(*w->dataset.current_file, "/logs/c.log");
    EXPECT_EQ(w->dataset.file_meta->format, "GRAUPNER_HOTT_TEXT");
    EXPECT_TRUE(w->dataset._imported_from_history);
    // The imports tab was made current before loading, so finding the chart here proves that the
    // reload itself changed the tab.
    EXPECT_EQ(w->tabs.notebook->currentIndex(), TAB_CHART);
    // Row 0 is the import stored last: c.log was the third, so its first voltage is 10.0 + 2.
    EXPECT_EQ(w->dataset.df->column("Volt").f64()[0], 12.0);
    EXPECT_NE(w->chart_tab()->overview()->toPlainText().toStdString().find("aus SQLite geladen"), std::string::npos);

    // Stored without a format: the path's extension names it.
    w->select_rows({1});
    w->history().load_selected();
    // b.xlsx was stored with an empty format, so "XLSX" can only have come from its name.
    EXPECT_EQ(w->dataset.file_meta->format, "XLSX");
    EXPECT_FALSE(w->dataset.raw_df);
    EXPECT_EQ(w->dataset.current_header_row, 1);
    EXPECT_EQ(w->dataset.file_meta->encoding, SQLITE_LOADED_TOKEN);
}

TEST_F(ImportsTabTest, DeletingAsksFirstAndNamesAtMostFiveFiles) {
    std::vector<std::pair<std::string, std::string>> stored;
    for (int i = 1; i <= 8; ++i) stored.emplace_back("/logs/f" + std::to_string(i) + ".csv", "CSV");
    auto w = window_with(stored);
    // Rows 0 to 6 are f8 down to f2; f1, the oldest, stays unselected and is the one left at the
    // end.
    w->select_rows({0, 1, 2, 3, 4, 5, 6});

    // "No" deletes nothing.
    w->history().delete_selected();
    // No answer has been queued yet, and the recorded dialog then counts as declined, so all eight
    // imports remain.
    EXPECT_EQ(w->services.repo->recent_imports().size(), 8u);

    dialogs.yes_no_answers.push_back(true);
    w->history().delete_selected();
    const auto questions = dialogs.of_kind("yes_no");
    // The declined question is recorded too, so the accepted one is at index 1.
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_EQ(questions[1].title.toStdString(), "Import löschen");
    // The number counts the whole selection, 7, while the names stop after five and end in dots.
    EXPECT_EQ(questions[1].text.toStdString(),
              "Die ausgewählten 7 Importe wirklich aus der Historie löschen?\n\n"
              "f8.csv, f7.csv, f6.csv, f5.csv, f4.csv, ...");
    EXPECT_EQ(w->status(), "7 Importe gelöscht");
    ASSERT_EQ(w->list()->topLevelItemCount(), 1);
    EXPECT_EQ(w->list()->topLevelItem(0)->text(1).toStdString(), "f1.csv");

    // Spanish has no texts of its own for one entry: the German ones show.
    w->_set_language("es");
    w->select_rows({0});
    dialogs.yes_no_answers.push_back(true);
    w->history().delete_selected();
    const auto last = dialogs.of_kind("yes_no").back();
    EXPECT_EQ(last.title.toStdString(), "Import löschen");
    // rfind() with position 0 is a prefix test. It leaves open what follows "Tabelle: ", the
    // stored table's name, which the test doesn't fix.
    EXPECT_EQ(last.text.toStdString().rfind("Den ausgewählten Import wirklich aus der Historie löschen?\n\nDatei: f1.csv\n"
                                            "Tabelle: ",
                                            0),
              0u)
        << last.text.toStdString();
    EXPECT_EQ(w->status().rfind("Import gelöscht: ", 0), 0u);
    EXPECT_EQ(w->list()->topLevelItemCount(), 0);
    // The header is Spanish although the question was German, so the fallback applies to single
    // texts and not to the whole tab.
    EXPECT_EQ(w->list()->headerItem()->text(0).toStdString(), "Importado");
}

TEST_F(ImportsTabTest, RightClickSelectsTheRowUnderThePointerUnlessItIsSelected) {
    auto w = window_with({{"/logs/a.csv", "CSV"}, {"/logs/b.csv", "CSV"}, {"/logs/c.csv", "CSV"}});
    w->resize(900, 600);
    w->show();
    w->tabs.notebook->setCurrentIndex(TAB_IMPORTS);
    wait_ms(20);
    // The rectangle is in viewport coordinates, and is only meaningful once the list is laid out.
    // That is why the window is sized, shown and given a moment on this tab first.
    const auto centre_of = [&](int row) {
        return w->list()->visualItemRect(w->list()->topLevelItem(row)).center();
    };

    // The click lands on row 1, which is already part of the selection, so both rows must stay
    // selected.
    w->select_rows({0, 1});
    w->history().show_context_menu(centre_of(1));
    EXPECT_EQ(w->selected_rows(), (std::vector<int>{0, 1}));
    EXPECT_TRUE(w->history().context_menu()->isVisible());
    w->history().context_menu()->close();

    // Row 2 lies outside the selection {0, 1}, so it replaces it instead of being added.
    w->history().show_context_menu(centre_of(2));
    EXPECT_EQ(w->selected_rows(), (std::vector<int>{2}));
    w->history().context_menu()->close();

    // Below the last row: no menu.
    w->history().show_context_menu(QPoint(10, w->list()->viewport()->height() - 2));
    // The previous menu was closed explicitly; otherwise it could still be visible and this check
    // would say nothing about the last click.
    EXPECT_FALSE(w->history().context_menu()->isVisible());
    EXPECT_EQ(w->selected_rows(), (std::vector<int>{2}));
}

// Only a double click of the left button reloads; the right one belongs to the context menu.
TEST_F(ImportsTabTest, OnlyALeftDoubleClickReloadsTheImport) {
    auto w = window_with({{"/logs/a.csv", "CSV"}});
    w->tabs.notebook->setCurrentIndex(TAB_IMPORTS);
    QWidget* viewport = w->list()->viewport();
    QTreeWidgetItem* row = w->list()->topLevelItem(0);
    const QPointF at(w->list()->visualItemRect(row).center());
    // The view's own double-click signal, after the mouse event that it would follow.
    const auto double_click = [&](Qt::MouseButton button) {
        QMouseEvent twice(QEvent::MouseButtonDblClick, at, viewport->mapToGlobal(at), button, button, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &twice);
        // The signal carries no mouse button, so the left and the right case differ only in the
        // event sent just before it.
        emit w->list()->itemDoubleClicked(row, 0);
    };

    w->select_rows({0});
    // The right button goes first, while no dataset is loaded; after a successful reload the check
    // for an empty dataset could no longer show anything.
    double_click(Qt::RightButton);
    EXPECT_FALSE(w->dataset.df);
    double_click(Qt::LeftButton);
    ASSERT_TRUE(w->dataset.df);
    EXPECT_EQ(*w->dataset.current_file, "/logs/a.csv");
}

}  // namespace
}  // namespace zorvik
