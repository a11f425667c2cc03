// The chart's active range in the window: one refresh per burst of X-view changes, none while
// the program changes the view itself, and hidden ranges on the drawn X with the row mask that
// maps the compressed view back to the dataset's rows.

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QSignalBlocker>

#include <qcustomplot.h>

#include "core/datetime.hpp"
#include "core/i18n.hpp"
#include "profiles/profile_registry.hpp"
#include "support/qt_test_support.hpp"
#include "ui/chart_tab.hpp"
#include "ui/control_panel.hpp"
#include "ui/header_bar.hpp"
#include "ui/replay_variants.hpp"

namespace zorvik {
namespace {

using testing::RecordingDialogs;
using testing::TempDir;
using testing::temp_launch_context;
using testing::test_app;
using testing::wait_ms;

// Counts the refreshes that follow a zoom change and still runs the real one, so a test sees both
// the number of calls and their effect on the status line.
class RangeWindow : public CSVZorvikReplay2DOnlyApp {
public:
    using CSVZorvikReplay2DOnlyApp::CSVZorvikReplay2DOnlyApp;

    int refreshes = 0;
    void _refresh_after_zoom_change() override {
        ++refreshes;
        CSVZorvikReplay2DOnlyApp::_refresh_after_zoom_change();
    }
    std::string status() const { return header_bar()->status().toStdString(); }
    void show_dataset(Table table) {
        ImportMeta meta;
        meta.format = "CSV";
        _apply_loaded_dataframe(std::move(table), "/logs/flight.csv", std::move(meta), false, false);
    }
    void select_y(const std::string& name) { testing::select_y_entries(*this, {name}); }
};

// One row per second from 0: 1001 rows end at 1000 s. Index and time are the same number, which
// the checks on single rows below rely on.
Table seconds_table(std::size_t rows) {
    std::vector<double> time(rows), speed(rows);
    for (std::size_t r = 0; r < rows; ++r) {
        time[r] = static_cast<double>(r);
        speed[r] = std::sin(static_cast<double>(r) / 40.0);
    }
    Table t;
    t.append("Time_s", Column::floats(time));
    t.append("Speed", Column::floats(speed));
    return t;
}

class ActiveRangeTest : public ::testing::Test {
protected:
    void SetUp() override { test_app(); }
    // The expected texts are German, so each test leaves that language set for the next one.
    void TearDown() override { set_current_language("de"); }

    // The window keeps working with `dialogs` and the folder of `dir`, so it must not outlive the
    // fixture; the tests hold it as a local, which is destroyed first.
    std::unique_ptr<RangeWindow> drawn_window() {
        auto window = std::make_unique<RangeWindow>(ProfileSource{HOTT_PROFILE()}, temp_launch_context(dir), &dialogs);
        window->services.clock = [] { return to_micros({{2024, 5, 1}, 12, 0, 0, 0}); };
        window->initialize();
        window->show_dataset(seconds_table(1001));
        window->select_y("Speed");
        // Loading and drawing may leave a refresh queued. It has to run before the counter is
        // zeroed, or the first check would count it too.
        wait_ms(20);
        window->refreshes = 0;
        return window;
    }

    TempDir dir;
    RecordingDialogs dialogs;
};

TEST_F(ActiveRangeTest, ABurstOfViewChangesGivesOneRefresh) {
    auto window = drawn_window();
    ASSERT_EQ(window->chart_tab()->plot().line_count(), 1u);
    window->chart_tab()->widgets().chart->set_x_range(200, 300);
    window->chart_tab()->widgets().chart->set_x_range(210, 310);
    window->chart_tab()->widgets().chart->set_x_range(220, 320);
    // The three changes were made without returning to the event loop, so nothing has run yet and
    // one pending refresh stands for all of them.
    EXPECT_TRUE(window->chart_tab()->ranges().refresh_pending());
    wait_ms(30);
    EXPECT_EQ(window->refreshes, 1);
    EXPECT_FALSE(window->chart_tab()->ranges().refresh_pending());
    EXPECT_NE(window->chart_tab()->ranges().description(), FULL_RANGE_TOKEN);
    // rfind() from position 0 can match only at the start, so this checks the prefix and leaves
    // the range text after it open.
    EXPECT_EQ(window->status().rfind("Aktiver Bereich: ", 0), 0u) << window->status();
    EXPECT_NE(window->status().find("sichtbare Kurven: 1/1"), std::string::npos) << window->status();

    // The program's own changes arm nothing.
    window->chart_tab()->ranges().set_suppressed(true);
    // The view does move here, but suppression is on while it moves, so the count is still 1 after
    // the wait.
    window->chart_tab()->widgets().chart->set_x_range(100, 200);
    window->chart_tab()->ranges().set_suppressed(false);
    wait_ms(30);
    EXPECT_EQ(window->refreshes, 1);

    // Back within eps of the full limits: the whole range.
    window->chart_tab()->widgets().chart->set_x_range(0.0001, 999.9999);
    wait_ms(30);
    EXPECT_EQ(window->refreshes, 2);
    EXPECT_EQ(window->chart_tab()->ranges().description(), FULL_RANGE_TOKEN);
}

TEST_F(ActiveRangeTest, HiddenRangeCompressesTheDrawnXAndTheMaskMapsBack) {
    auto window = drawn_window();
    {
        // While blocked, the axis emits no range signal, so the view is in place for the next call
        // without any handler connected to the axis having run.
        const QSignalBlocker quiet(window->chart_tab()->widgets().canvas->xAxis);
        window->chart_tab()->widgets().chart->set_x_range(200, 600);
    }
    window->chart_tab()->ranges().hide_current_visible_time_range();
    ASSERT_EQ(window->chart_tab()->ranges().hidden_gaps().size(), 1u);
    // The hidden 200..600 is 400 s wide but is drawn only 12 wide, from 200 to 212.
    EXPECT_DOUBLE_EQ(window->chart_tab()->ranges().hidden_gaps()[0].display_right, 212.0);
    ASSERT_TRUE(window->chart_tab()->plot().display_x());
    // Inside the gap X is scaled, not dropped: 400 s is halfway through the 400 s, so it lands at
    // 200 + 12 / 2 = 206.
    EXPECT_DOUBLE_EQ(window->chart_tab()->plot().display_x()->f64()[400], 206.0);
    // Behind the gap everything moves left by 400 - 12 = 388, so 700 s is drawn at 312.
    EXPECT_DOUBLE_EQ(window->chart_tab()->plot().display_x()->f64()[700], 312.0);
    int bands = 0;
    std::vector<std::string> texts;
    // The band is a rectangle item; its caption and the cut mark are text items, so they are
    // collected apart from it.
    for (int i = 0; i < window->chart_tab()->widgets().canvas->itemCount(); ++i) {
        QCPAbstractItem* item = window->chart_tab()->widgets().canvas->item(i);
        if (qobject_cast<QCPItemRect*>(item)) ++bands;
        if (auto* text = qobject_cast<QCPItemText*>(item)) texts.push_back(text->text().toStdString());
    }
    EXPECT_EQ(bands, 1);
    // The caption gives the real length hidden, 400 s / 60 = 6.67 min, not the drawn width.
    EXPECT_NE(std::find(texts.begin(), texts.end(), "ausgeblendet: 6.67 min"), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "//"), texts.end());
    ASSERT_TRUE(window->chart_tab()->ranges().full_xlim());
    // The full limits follow the drawn X: the last row moves from 1000 to 1000 - 388 = 612.
    EXPECT_DOUBLE_EQ(window->chart_tab()->ranges().full_xlim()->second, 612.0);

    // A view over display 206..312 holds the data rows at 400..700 s, with their dataset numbers.
    {
        const QSignalBlocker quiet(window->chart_tab()->widgets().canvas->xAxis);
        window->chart_tab()->widgets().chart->set_x_range(206, 312);
    }
    const ActiveView view = window->_get_active_view(true);
    // Both ends belong to the view, so 400..700 s gives 301 rows, including the rows inside the
    // gap from 400 to 600 s.
    ASSERT_EQ(view.df.num_rows(), 301u);
    // Row numbers count from one: the row at 400 s has index 400 and number 401.
    EXPECT_EQ(view.row_numbers.front(), 401);
    EXPECT_EQ(view.row_numbers.back(), 701);
    EXPECT_EQ(window->chart_tab()->ranges().format_chart_x_tick(312.0).empty(), false);
}

TEST_F(ActiveRangeTest, HidingTheVisibleRangeAndShiftingTheView) {
    auto window = drawn_window();
    // Asks the log anew on each call, so back() is the latest message at that moment.
    const auto infos = [&] { return dialogs.of_kind("information"); };

    // The whole data visible: nothing to hide, nothing to shift.
    window->chart_tab()->ranges().hide_current_visible_time_range();
    ASSERT_EQ(infos().size(), 1u);
    EXPECT_EQ(infos().back().text.toStdString(),
              "Bitte zuerst in den gewünschten Zeitbereich zoomen, der zusammengeschoben werden soll.");
    EXPECT_TRUE(window->chart_tab()->ranges().hidden_gaps().empty());
    window->chart_tab()->ranges().shift_time_range_right();
    EXPECT_EQ(window->status(), "Bereichsverschiebung ist nur in gezoomter Ansicht verfügbar");

    // Shifting a zoomed view by a quarter of its width, up to the edge.
    {
        const QSignalBlocker quiet(window->chart_tab()->widgets().canvas->xAxis);
        window->chart_tab()->widgets().chart->set_x_range(800, 960);
    }
    window->chart_tab()->ranges().shift_time_range_right();
    // The view is 160 wide, so a quarter is 40: 800..960 becomes 840..1000, which ends exactly on
    // the last row.
    EXPECT_EQ(window->chart_tab()->widgets().chart->x_range(), std::make_pair(840.0, 1000.0));
    EXPECT_EQ(window->status().rfind("Bereich verschoben: ", 0), 0u) << window->status();
    // With the right end already at 1000 no room is left, so only the status line changes its
    // text.
    window->chart_tab()->ranges().shift_time_range_right();
    EXPECT_EQ(window->status(), "Der sichtbare Bereich kann nicht weiter verschoben werden");

    // Hiding 200..600: one band, then the whole compressed data is shown.
    {
        const QSignalBlocker quiet(window->chart_tab()->widgets().canvas->xAxis);
        window->chart_tab()->widgets().chart->set_x_range(200, 600);
    }
    window->chart_tab()->ranges().hide_current_visible_time_range();
    ASSERT_EQ(window->chart_tab()->ranges().hidden_gaps().size(), 1u);
    EXPECT_DOUBLE_EQ(window->chart_tab()->ranges().hidden_gaps()[0].display_right, 212.0);
    EXPECT_EQ(window->chart_tab()->ranges().description(), FULL_RANGE_TOKEN);
    EXPECT_EQ(window->status().rfind("Zeitbereich zusammengeschoben: ", 0), 0u) << window->status();
    // The view ends on the last drawn row itself, 612 and after the reset 1000, without the margin
    // an automatic view adds.
    EXPECT_EQ(window->chart_tab()->widgets().chart->x_range().second, 612.0);

    window->chart_tab()->ranges().reset_hidden_time_ranges();
    EXPECT_TRUE(window->chart_tab()->ranges().hidden_gaps().empty());
    EXPECT_EQ(window->status(), "Zusammengezogene Zeitbereiche zurückgesetzt");
    EXPECT_EQ(window->chart_tab()->widgets().chart->x_range().second, 1000.0);

    // A text column as X falls back to row positions, which cannot be compressed.
    Table text_x;
    text_x.append("Name", Column::texts({"a", "b", "c"}));
    text_x.append("Speed", Column::floats({1.0, 2.0, 3.0}));
    window->show_dataset(std::move(text_x));
    window->select_y("Speed");
    const int name_x = window->control_panel()->x_combo()->findText(QStringLiteral("Name"));
    ASSERT_GE(name_x, 0);
    window->control_panel()->x_combo()->setCurrentIndex(name_x);
    // Qt emits activated() only for a user's choice, not for setCurrentIndex(), so the signal is
    // sent by hand.
    emit window->control_panel()->x_combo()->activated(name_x);
    ASSERT_EQ(window->chart_tab()->plot().x_mode(), "index");
    window->chart_tab()->ranges().hide_current_visible_time_range();
    // The earlier hint about zooming is still in the log, so the latest entry is the one to
    // compare.
    EXPECT_EQ(infos().back().text.toStdString(),
              "Das Zusammenziehen von Zeitbereichen ist nur für numerische oder Datums-/Zeitachsen verfügbar.");
}

}  // namespace
}  // namespace zorvik
