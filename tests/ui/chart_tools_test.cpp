// The chart's tools in the window: the navigation toolbar with its view history and subplot
// window, the PNG and visible-data exports, the mouse gestures (box zoom, X pan, wheel zoom) sent
// to the canvas as synthetic events, the point values and the context menu.

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QSlider>
#include <QHelpEvent>
#include <QToolTip>
#include <QWheelEvent>

#include <qcustomplot.h>

#include "core/datetime.hpp"
#include "core/i18n.hpp"
#include "core/pynum.hpp"
#include "core/view/chart_model.hpp"
#include "profiles/profile_registry.hpp"
#include "support/qt_test_support.hpp"
#include "ui/chart_tab.hpp"
#include "ui/header_bar.hpp"
#include "ui/detached_chart.hpp"
#include "ui/localized_toolbar.hpp"
#include "ui/replay_variants.hpp"

namespace zorvik {
namespace {

// A widget of the header bar, by its name.
template <class W>
W* header_part(const CSVZorvikApp& window, const char* name) {
    return window.header_bar()->findChild<W*>(QLatin1String(name));
}

using testing::RecordingDialogs;
using testing::TempDir;
using testing::temp_launch_context;
using testing::test_app;
using testing::wait_ms;

// Qt gives UTF-8 here, so the German literals with umlauts in this file can be compared directly
// and print readably when an expectation fails.
std::string s(const QString& text) { return text.toStdString(); }

// Binary mode keeps the bytes as written, with no line-end translation. A file that cannot be
// opened yields an empty string, which then shows up as a wrong line count in the caller.
std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// A trailing newline adds no extra line, and empty text gives an empty vector. A header and 1001
// rows, each ended by a newline, therefore count as 1002 lines.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

class ToolsWindow : public CSVZorvikReplay2DOnlyApp {
public:
    using CSVZorvikReplay2DOnlyApp::CSVZorvikReplay2DOnlyApp;

    std::string status() const { return s(header_bar()->status()); }
    QCustomPlot* canvas() const { return chart_tab()->widgets().canvas; }
    LocalizedNavigationToolbar* toolbar() const { return chart_tab()->navigation_toolbar(); }
    std::pair<double, double> xview() const { return chart_tab()->widgets().chart->x_range(); }

    void show_dataset(Table table, const std::optional<std::string>& file = "/logs/flight.csv") {
        ImportMeta meta;
        meta.format = "CSV";
        _apply_loaded_dataframe(std::move(table), file.value_or(""), std::move(meta), false, false);
        if (!file) dataset.current_file.reset();
    }
    void select_y(const std::vector<std::string>& names) { testing::select_y_entries(*this, names); }
    QCPAbstractPlottable* line(const std::string& label) const {
        return chart_tab()->plot().line(label);
    }
    // The pixel of a data point on the main axes.
    QPointF pixel(double x, double y) const { return {canvas()->xAxis->coordToPixel(x), canvas()->yAxis->coordToPixel(y)}; }

    void mouse(QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons held) {
        QMouseEvent event(type, at, canvas()->mapToGlobal(at), button, held, Qt::NoModifier);
        QApplication::sendEvent(canvas(), &event);
    }
    void drag(QPointF from, QPointF to, Qt::MouseButton button = Qt::LeftButton) {
        mouse(QEvent::MouseButtonPress, from, button, button);
        mouse(QEvent::MouseMove, (from + to) / 2, Qt::NoButton, button);
        mouse(QEvent::MouseMove, to, Qt::NoButton, button);
        mouse(QEvent::MouseButtonRelease, to, button, Qt::NoButton);
    }
    void hover(QPointF at) { mouse(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton); }
    void wheel(QPointF at, int notches) {
        QWheelEvent event(at, canvas()->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(canvas(), &event);
    }
    QString box_text() const { return point_display_text(chart_tab()->gestures().annotation()); }
    std::vector<std::string> menu_texts() const {
        std::vector<std::string> out;
        for (QAction* action : chart_tab()->widgets().plot_context_menu->actions())
            out.push_back(action->isSeparator() ? "|" : s(action->text()));
        return out;
    }
    QAction* menu_action(const std::string& text) const {
        for (QAction* action : chart_tab()->widgets().plot_context_menu->actions())
            if (s(action->text()) == text) return action;
        return nullptr;
    }
    // The series' entry of the context menu, set to `shown`.
    void show_series(const std::string& label, bool shown) {
        chart_tab()->show_plot_context_menu(QPoint(10, 10));
        QAction* action = menu_action(label);
        ASSERT_TRUE(action) << label;
        action->setChecked(!shown);
        action->trigger();
        chart_tab()->widgets().plot_context_menu->hide();
    }
    // That X range hidden, as the context menu's entry does on a view of it.
    void hide_range(double left, double right) {
        {
            const QSignalBlocker quiet(canvas()->xAxis);
            chart_tab()->widgets().chart->set_x_range(left, right);
        }
        chart_tab()->ranges().hide_current_visible_time_range();
        ASSERT_EQ(chart_tab()->ranges().hidden_gaps().size(), 1u);
    }
};

// Time_s 0..rows-1; Speed a sine, Altitude a ramp, Label numbers as text with one word and one
// blank cell, Gap a float with one missing value.
Table tools_table(std::size_t rows) {
    std::vector<double> time(rows), speed(rows), altitude(rows), gap(rows);
    std::vector<std::string> label(rows, "1.5");
    // Values follow from the row number so that tests can compute what they expect: row 500 has X
    // 500 and Altitude 600. Over 1001 rows the sine runs through almost four periods of about 251
    // rows, so Speed spans -10..10 while Altitude spans 100..1100, well apart on a shared Y axis.
    for (std::size_t r = 0; r < rows; ++r) {
        time[r] = static_cast<double>(r);
        speed[r] = std::sin(static_cast<double>(r) / 40.0) * 10.0;
        altitude[r] = 100.0 + static_cast<double>(r);
        gap[r] = 2.0;
    }
    // The special cells need rows 10 and 11 to exist; a shorter table has none. Row 10 combines
    // the word with the missing Gap value, while row 11 has the blank text beside a normal Gap of
    // 2.0.
    if (rows > 11) {
        label[10] = "abc";
        label[11] = "   ";
        gap[10] = std::nan("");
    }
    Table t;
    t.append("Time_s", Column::floats(time));
    t.append("Speed", Column::floats(speed));
    t.append("Altitude", Column::floats(altitude));
    t.append("Label", Column::texts(label));
    t.append("Gap", Column::floats(gap));
    return t;
}

// Windows are locals of the test bodies, so they are destroyed before the fixture's directory and
// dialogs, which they use through the launch context and a raw pointer. Keep it that way when
// adding tests.
class ChartToolsTest : public ::testing::Test {
protected:
    // Widgets need a running QApplication, so it is obtained before a test builds its first
    // window.
    void SetUp() override { test_app(); }
    // The language is process-wide, and several tests switch to English. Without this reset the
    // German texts expected elsewhere would depend on the order in which the tests run.
    void TearDown() override { set_current_language("de"); }

    std::unique_ptr<ToolsWindow> make_window() {
        // The recording dialogs stand in for real ones: a save dialog takes its answer from a
        // queue filled by the test, and each dialog is recorded by kind with its text or proposed
        // name. Nothing blocks waiting for a user.
        auto window = std::make_unique<ToolsWindow>(ProfileSource{HOTT_PROFILE()}, temp_launch_context(dir), &dialogs);
        // The clock is fixed before initialize(), so that start-up code reading the time already
        // sees the constant.
        window->services.clock = [] { return to_micros({{2024, 5, 1}, 12, 0, 0, 0}); };
        window->initialize();
        return window;
    }
    // A window drawing these columns of 1001 rows, shown so the canvas has its size.
    std::unique_ptr<ToolsWindow> drawn_window(const std::vector<std::string>& y = {"Speed", "Altitude"}) {
        auto window = make_window();
        window->show_dataset(tools_table(1001));
        window->select_y(y);
        window->resize(1720, 980);
        window->show();
        // Showing and resizing take effect through the event loop. Without this wait and the
        // immediate replot after it, the axes could still have their old size, and pixel() would
        // aim the synthetic events at the wrong data points.
        wait_ms(150);
        window->canvas()->replot(QCustomPlot::rpImmediateRefresh);
        return window;
    }
    std::filesystem::path out(const std::string& name) const { return dir.path() / name; }

    TempDir dir;
    RecordingDialogs dialogs;
};

// --- toolbar ------------------------------------------------------------------------------------

TEST_F(ChartToolsTest, ToolbarTipsAndSubplotWindowFollowTheLanguageOfTheirMaking) {
    auto window = drawn_window();
    LocalizedNavigationToolbar* toolbar = window->toolbar();
    ASSERT_TRUE(toolbar);
    std::vector<std::string> names;
    for (const ToolItem& item : toolbar->toolitems) names.push_back(item.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Home", "Back", "Forward", "", "Pan", "Zoom", "Subplots", "", "Save"}));
    EXPECT_EQ(s(toolbar->tool_action("Home")->toolTip()), "Zur Ausgangsansicht");
    EXPECT_NE(s(toolbar->tool_action("Zoom")->toolTip()).find("\nDirekte Bedienung: LMT = Zoombereich"), std::string::npos);

    // Twice the tool: one window; the chart's margins follow its sliders.
    SubplotTool* tool = toolbar->configure_subplots();
    ASSERT_TRUE(tool);
    EXPECT_EQ(toolbar->configure_subplots(), tool);
    EXPECT_EQ(s(tool->windowTitle()), "Teilplot-Konfiguration");
    EXPECT_EQ(s(tool->slider_label("wspace")->text()), "Abst. hor.");
    EXPECT_EQ(s(tool->reset_button()->text()), "Zurücksetzen");
    tool->set_value("left", 0.2);
    EXPECT_NEAR(window->chart_tab()->widgets().chart->layout().left, 0.2, 1e-9);
    tool->reset();
    EXPECT_NEAR(window->chart_tab()->widgets().chart->layout().left, 0.08, 1e-9);
    tool->close();
    EXPECT_FALSE(toolbar->subplot_tool);
    wait_ms(10);

    // After the switch: a new toolbar in English; its tool opens a new window in English.
    window->_set_language("en");
    wait_ms(10);
    LocalizedNavigationToolbar* english = window->toolbar();
    ASSERT_TRUE(english);
    EXPECT_NE(english, toolbar);
    EXPECT_EQ(s(english->tool_action("Back")->toolTip()), "Back to previous view");
    SubplotTool* second = english->configure_subplots();
    EXPECT_EQ(s(second->heading()->text()), "Click on a slider to adjust subplot parameters");
    EXPECT_EQ(s(second->slider_label("left")->text()), "left");
    second->close();
}

TEST_F(ChartToolsTest, ViewHistoryStepsThroughGesturesAndDrivesTheActiveRange) {
    auto window = drawn_window();
    LocalizedNavigationToolbar* toolbar = window->toolbar();
    ASSERT_TRUE(toolbar);
    EXPECT_EQ(toolbar->history_size(), 1u);
    EXPECT_FALSE(toolbar->tool_action("Back")->isEnabled());
    const auto full = window->xview();

    window->wheel(window->pixel(500, 100), 1);
    EXPECT_EQ(toolbar->history_size(), 2u);
    EXPECT_TRUE(toolbar->tool_action("Back")->isEnabled());
    const auto zoomed = window->xview();
    ASSERT_NE(window->chart_tab()->ranges().description(), FULL_RANGE_TOKEN);

    // Back: the toolbar's change reaches the chart as a view change and the refresh follows.
    toolbar->back();
    EXPECT_DOUBLE_EQ(window->xview().first, full.first);
    EXPECT_TRUE(window->chart_tab()->ranges().refresh_pending());
    wait_ms(30);
    EXPECT_EQ(window->chart_tab()->ranges().description(), FULL_RANGE_TOKEN);
    toolbar->forward();
    EXPECT_DOUBLE_EQ(window->xview().first, zoomed.first);
    toolbar->home();
    EXPECT_DOUBLE_EQ(window->xview().second, full.second);

    // A redraw starts the history afresh.
    window->plot_selected(true, false);
    EXPECT_EQ(toolbar->history_size(), 1u);
}

TEST_F(ChartToolsTest, ToolbarToolTakesTheMouseFromTheChart) {
    auto window = drawn_window();
    window->hover(window->pixel(300, 100));
    ASSERT_TRUE(window->chart_tab()->gestures().annotation());
    window->toolbar()->zoom();
    EXPECT_TRUE(window->chart_tab()->gestures().toolbar_mode_active());
    window->hover(window->pixel(310, 100));
    EXPECT_FALSE(window->chart_tab()->gestures().annotation());
    const auto before = window->xview();
    window->wheel(window->pixel(500, 100), 1);
    EXPECT_EQ(window->xview(), before);
    window->toolbar()->zoom();
    EXPECT_FALSE(window->chart_tab()->gestures().toolbar_mode_active());
}

// --- exports --------------------------------------------------------------------------------------

TEST_F(ChartToolsTest, VisibleDataExportWritesTheZoomedRowsOfTheVisibleSeries) {
    auto window = drawn_window();
    // Full range: every row, the full range named in the status line.
    dialogs.save_answers.push_back(QString::fromStdString(out("all.csv").string()));
    window->chart_tab()->export_visible_plot_data();
    ASSERT_EQ(dialogs.of_kind("save").size(), 1u);
    EXPECT_EQ(s(dialogs.of_kind("save")[0].proposed), "flight_sichtbar");
    EXPECT_EQ(s(dialogs.of_kind("save")[0].title), "Sichtbare Diagrammdaten exportieren");
    auto lines = lines_of(read_text(out("all.csv")));
    ASSERT_EQ(lines.size(), 1002u);
    EXPECT_EQ(lines[0], "#;Time_s;Speed;Altitude");
    EXPECT_EQ(lines[1], "1;0.0;0.0;100.0");
    EXPECT_NE(window->status().find("| Bereich: " + s(window->range_text(FULL_RANGE_TOKEN))), std::string::npos)
        << window->status();

    // A box zoom over 200..300, then Speed hidden by its legend entry.
    window->drag(window->pixel(200, 90), window->pixel(300, 400));
    EXPECT_NEAR(window->xview().first, 200.0, 1.0);
    EXPECT_NEAR(window->xview().second, 300.0, 1.0);
    window->chart_tab()->plot().on_pick_legend(window->chart_tab()->plot().legend_entries()[0].first);
    ASSERT_FALSE(window->line("Speed")->visible());
    dialogs.save_answers.push_back(QString::fromStdString(out("zoom.xlsx").string()));
    dialogs.save_answers.push_back(QString::fromStdString(out("zoom.csv").string()));
    window->chart_tab()->export_visible_plot_data();
    EXPECT_TRUE(std::filesystem::exists(out("zoom.xlsx")));
    window->chart_tab()->export_visible_plot_data();
    lines = lines_of(read_text(out("zoom.csv")));
    ASSERT_GT(lines.size(), 50u);
    EXPECT_EQ(lines[0], "#;Time_s;Altitude");
    const double left = std::ceil(window->xview().first);
    EXPECT_EQ(lines[1].substr(0, lines[1].find(';')), std::to_string(static_cast<int>(left) + 1));
    EXPECT_NE(window->status().find("Sichtbare Diagrammdaten exportiert: "), std::string::npos);

    // A write that fails: an error box, the status line as it was.
    const std::string before = window->status();
    dialogs.save_answers.push_back(QString::fromStdString((out("missing") / "x.csv").string()));
    window->chart_tab()->export_visible_plot_data();
    ASSERT_EQ(dialogs.of_kind("error").size(), 1u);
    EXPECT_EQ(s(dialogs.of_kind("error")[0].text).rfind("Export fehlgeschlagen", 0), 0u) << s(dialogs.of_kind("error")[0].text);
    EXPECT_EQ(window->status(), before);
}

// Records each text the status line paints and the pointer's shape at that moment.
class StatusPaints : public QObject {
public:
    std::vector<std::pair<std::string, int>> seen;  // text, override cursor shape (-1: none)

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            const auto* label = qobject_cast<QLabel*>(watched);
            const QCursor* cursor = QApplication::overrideCursor();
            if (label) seen.emplace_back(s(label->text()), cursor ? static_cast<int>(cursor->shape()) : -1);
        }
        return QObject::eventFilter(watched, event);
    }
};

// While the visible data is written the pointer is busy and the status line says so; afterwards
// the pointer is back, also after a failed write.
TEST_F(ChartToolsTest, VisibleDataExportShowsItIsWorking) {
    auto window = drawn_window();
    StatusPaints paints;
    header_part<QLabel>(*window, "status_label")->installEventFilter(&paints);
    for (const std::string name : {"busy.csv", "missing/busy.csv"}) {
        paints.seen.clear();
        dialogs.save_answers.push_back(QString::fromStdString(out(name).string()));
        window->chart_tab()->export_visible_plot_data();
        const std::string working = "Sichtbare Diagrammdaten werden exportiert: " + out(name).string() + " ...";
        const auto during = std::find_if(paints.seen.begin(), paints.seen.end(),
                                         [&](const auto& paint) { return paint.first == working; });
        ASSERT_NE(during, paints.seen.end()) << name;
        EXPECT_EQ(during->second, static_cast<int>(Qt::WaitCursor)) << name;
        EXPECT_EQ(QApplication::overrideCursor(), nullptr) << name;
    }
    EXPECT_EQ(dialogs.of_kind("error").size(), 1u);
}

TEST_F(ChartToolsTest, ExportRefusalsAndProposedNames) {
    auto window = make_window();
    window->chart_tab()->export_visible_plot_data();
    window->chart_tab()->export_plot_png();
    auto infos = dialogs.of_kind("information");
    ASSERT_EQ(infos.size(), 2u);
    EXPECT_EQ(s(infos[0].text), "Bitte zuerst ein Diagramm mit sichtbaren Daten erstellen.");
    EXPECT_EQ(s(infos[1].text), "Bitte zuerst eine Datei laden und ein Diagramm erstellen.");

    // A dataset without a file name and with nothing drawn: the empty chart is written.
    window->show_dataset(tools_table(50), std::nullopt);
    dialogs.save_answers.push_back(QString::fromStdString(out("empty.png").string()));
    window->chart_tab()->export_plot_png();
    EXPECT_EQ(s(dialogs.of_kind("save").back().proposed), "diagramm.png");
    EXPECT_FALSE(QImage(QString::fromStdString(out("empty.png").string())).isNull());

    window->select_y({"Speed"});
    window->chart_tab()->plot().set_all_plot_series_visibility(false);
    window->chart_tab()->export_visible_plot_data();
    EXPECT_EQ(s(dialogs.of_kind("information").back().text),
              "Aktuell sind keine sichtbaren Kurven für den Export vorhanden.");
    window->chart_tab()->plot().set_all_plot_series_visibility(true);
    dialogs.save_answers.push_back(QString());  // cancelled
    window->chart_tab()->export_visible_plot_data();
    EXPECT_EQ(s(dialogs.of_kind("save").back().proposed), "diagramm_sichtbar");
}

TEST_F(ChartToolsTest, PngExportWritesTheChartAt150Dpi) {
    auto window = drawn_window();
    dialogs.save_answers.push_back(QString::fromStdString(out("chart.png").string()));
    window->chart_tab()->export_plot_png();
    EXPECT_EQ(s(dialogs.of_kind("save").back().proposed), "flight.png");
    const QImage image(QString::fromStdString(out("chart.png").string()));
    ASSERT_FALSE(image.isNull());
    EXPECT_NEAR(image.dotsPerMeterX() * 0.0254, 150.0, 0.5);
    // Larger than the canvas as shown (scale 1.5), cropped at most to the drawn content.
    EXPECT_GT(image.width(), window->canvas()->width());
    EXPECT_EQ(window->status(), "Diagramm exportiert: " + out("chart.png").string());
    EXPECT_TRUE(dialogs.of_kind("error").empty());
}

// --- gestures -------------------------------------------------------------------------------------

TEST_F(ChartToolsTest, BoxZoomNeedsFivePixelsBothWays) {
    auto window = drawn_window();
    const auto full = window->xview();
    const QCPRange y_before = window->canvas()->yAxis->range();

    // 4 pixels across, 50 down: a click; with click mode off nothing changes.
    const QPointF start = window->pixel(400, 500);
    window->drag(start, start + QPointF(4, 50));
    EXPECT_EQ(window->xview(), full);
    EXPECT_FALSE(window->chart_tab()->gestures().drag_zoom_active());

    // 10 by 10 pixels: X to the dragged stretch, Y as well (one shared axis).
    const QPointF a = window->pixel(400, 600);
    const QPointF b = a + QPointF(10, 10);
    const double x0 = window->canvas()->xAxis->pixelToCoord(a.x());
    const double x1 = window->canvas()->xAxis->pixelToCoord(b.x());
    window->drag(a, b);
    EXPECT_NEAR(window->xview().first, x0, 1e-9);
    EXPECT_NEAR(window->xview().second, x1, 1e-9);
    EXPECT_LT(window->canvas()->yAxis->range().size(), y_before.size());
    EXPECT_EQ(window->status().rfind("Zoombereich übernommen: ", 0), 0u) << window->status();
    EXPECT_NE(window->chart_tab()->ranges().description(), FULL_RANGE_TOKEN);

    // The reset brings Y back with X: every visible point on screen again (Speed -10..10,
    // Altitude 100..1100), and with Altitude hidden the Y view of Speed alone.
    window->chart_tab()->ranges().reset_time_range();
    EXPECT_EQ(window->xview(), *window->chart_tab()->ranges().full_xlim());
    EXPECT_LE(window->canvas()->yAxis->range().lower, -10.0);
    EXPECT_GE(window->canvas()->yAxis->range().upper, 1100.0);
    EXPECT_EQ(window->chart_tab()->ranges().description(), FULL_RANGE_TOKEN);
    window->drag(a, b);
    window->show_series("Altitude", false);
    window->chart_tab()->ranges().reset_time_range();
    EXPECT_LE(window->canvas()->yAxis->range().lower, -10.0);
    EXPECT_GE(window->canvas()->yAxis->range().upper, 10.0);
    EXPECT_LT(window->canvas()->yAxis->range().upper, 100.0);
    window->show_series("Altitude", true);

    // With separate Y axes only X follows the box; the Y axes rescale to the visible points.
    window->chart_tab()->plot().set_separate_y_axes(true);
    window->chart_tab()->on_separate_y_axes_changed();
    window->chart_tab()->ranges().reset_time_range();
    window->canvas()->replot(QCustomPlot::rpImmediateRefresh);
    const QPointF c = window->pixel(600, window->canvas()->yAxis->range().center());
    window->drag(c, c + QPointF(40, 40));
    QCPAxis* altitude_axis = window->chart_tab()->plot().line_axis("Altitude");
    ASSERT_TRUE(altitude_axis);
    const auto [left, right] = window->xview();
    EXPECT_NEAR(altitude_axis->range().lower, 100.0 + left - 0.06 * (right - left), 1.0);
}

TEST_F(ChartToolsTest, WheelZoomAndPanStayInsideTheData) {
    auto window = drawn_window();
    ASSERT_TRUE(window->chart_tab()->ranges().full_xlim());
    const auto full = *window->chart_tab()->ranges().full_xlim();
    // The view at the full limits exactly: a notch down changes and reports nothing.
    window->chart_tab()->ranges().reset_time_range();
    const std::string before = window->status();
    window->wheel(window->pixel(500, 100), -1);
    EXPECT_EQ(window->xview(), full);
    EXPECT_EQ(window->status(), before);

    // One notch up: width / 1.2 with the X under the pointer in place.
    const auto w0 = window->xview().second - window->xview().first;
    const double anchor = window->canvas()->xAxis->pixelToCoord(window->pixel(300, 100).x());
    const double ratio = (anchor - window->xview().first) / w0;
    window->wheel(window->pixel(300, 100), 1);
    const auto view = window->xview();
    EXPECT_NEAR(view.second - view.first, w0 / 1.2, 1e-9);
    EXPECT_NEAR(view.first + ratio * (view.second - view.first), anchor, 1e-9);
    EXPECT_EQ(window->status().rfind("Mausrad-Zoom: ", 0), 0u);

    // A middle drag to the right past the start: the view stops at the full left, same width.
    const double width = view.second - view.first;
    window->drag(window->pixel(400, 100), window->pixel(400, 100) + QPointF(1500, 0), Qt::MiddleButton);
    EXPECT_DOUBLE_EQ(window->xview().first, full.first);
    EXPECT_NEAR(window->xview().second - window->xview().first, width, 1e-9);
    EXPECT_EQ(window->status().rfind("Bereich verschoben: ", 0), 0u);
}

// --- point values ---------------------------------------------------------------------------------

TEST_F(ChartToolsTest, PointValuesOfAllSeriesAtARow) {
    auto window = drawn_window({"Speed", "Label", "Gap"});
    ASSERT_TRUE(window->line("Label"));
    PlotMouseEvent event;
    event.xdata = 10.2;
    auto info = window->chart_tab()->gestures().find_point_values_at_shared_x(event);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->mode, "multi");
    EXPECT_EQ(info->label, "Speed");
    // Gap has no value at row 10; Label shows its text and gets no marker.
    ASSERT_EQ(info->values.size(), 2u);
    window->chart_tab()->gestures().show_point_annotation(*info);
    const std::string speed = format_g(std::sin(10.0 / 40.0) * 10.0, 6);
    EXPECT_EQ(s(window->box_text()), "Time_s: " + window->chart_tab()->gestures().format_point_x_value(10.0) +
                                         "\nSpeed: " + speed + "\nLabel: abc");
    EXPECT_EQ(window->chart_tab()->gestures().marker_count(), 1u);
    EXPECT_TRUE(window->chart_tab()->gestures().shows_vline());

    event.xdata = 11.0;
    info = window->chart_tab()->gestures().find_point_values_at_shared_x(event);
    ASSERT_TRUE(info);
    window->chart_tab()->gestures().show_point_annotation(*info);
    EXPECT_NE(s(window->box_text()).find("\nLabel: leer"), std::string::npos) << s(window->box_text());
    EXPECT_EQ(window->chart_tab()->gestures().marker_count(), 2u);

    // Hiding any series the display shows removes it, not only the series of the box's first
    // line: Gap has a marker and a value at row 11.
    window->show_series("Gap", false);
    EXPECT_FALSE(window->chart_tab()->gestures().annotation());
    EXPECT_EQ(window->chart_tab()->gestures().marker_count(), 0u);
    EXPECT_FALSE(window->chart_tab()->gestures().shows_vline());
}

TEST_F(ChartToolsTest, HoverLooksUpThroughTheSearch) {
    auto window = drawn_window();
    ASSERT_TRUE(window->chart_tab()->plot().shared_x_search());
    for (const PlotSpec& plot_spec : window->chart_tab()->plot().render_specs())
        EXPECT_FALSE(plot_spec.search->built()) << plot_spec.label;
    // All series at the row: the shared X's search.
    window->hover(window->pixel(420.3, 100));
    ASSERT_TRUE(window->chart_tab()->gestures().annotation());
    EXPECT_TRUE(window->chart_tab()->plot().shared_x_search()->built());
    EXPECT_EQ(
        s(window->box_text()).rfind("Time_s: " + window->chart_tab()->gestures().format_point_x_value(420.0) + "\n", 0),
        0u)
        << s(window->box_text());
    // Nearest series: each visible line's search, with the answer of a scan.
    window->chart_tab()->gestures().set_all_series_at_cursor(false);
    window->hover(window->pixel(700.2, 800.0));
    ASSERT_TRUE(window->chart_tab()->gestures().annotation());
    for (const PlotSpec& plot_spec : window->chart_tab()->plot().render_specs())
        EXPECT_TRUE(plot_spec.search->built()) << plot_spec.label;
    EXPECT_EQ(window->chart_tab()->gestures().annotation_label(), "Altitude");
    EXPECT_NE(s(window->box_text()).find("\nWert: 800"), std::string::npos) << s(window->box_text());
    // A new draw starts with fresh searches for its own series.
    window->select_y({"Speed"});
    EXPECT_FALSE(window->chart_tab()->plot().render_specs().front().search->built());
    EXPECT_FALSE(window->chart_tab()->plot().shared_x_search()->built());
}

TEST_F(ChartToolsTest, ValueBoxStaysInsideTheAxes) {
    auto window = drawn_window({"Altitude"});
    window->chart_tab()->gestures().set_all_series_at_cursor(false);
    // Room for the box on either side of a point.
    window->canvas()->setMinimumSize(1000, 700);
    wait_ms(50);
    window->canvas()->replot(QCustomPlot::rpImmediateRefresh);
    const QCPRange xr = window->canvas()->xAxis->range();
    const QCPRange yr = window->canvas()->yAxis->range();
    const QRectF area = QRectF(window->canvas()->axisRect()->rect());
    struct Case {
        std::string name;
        double fx, fy;  // the point as fractions of the view
        bool left, below;
    };
    for (const Case& c : std::vector<Case>{{"middle", 0.5, 0.5, false, false},
                                           {"top", 0.3, 0.99, false, true},
                                           {"right", 0.99, 0.3, true, false},
                                           {"top right", 0.99, 0.99, true, true},
                                           {"bottom left", 0.01, 0.01, false, false}}) {
        PointInfo info;
        info.mode = "single";
        info.label = "Altitude";
        info.x = xr.lower + c.fx * xr.size();
        info.y = yr.lower + c.fy * yr.size();
        window->chart_tab()->gestures().show_point_annotation(info);
        const QRectF box = point_box_rect(window->chart_tab()->gestures().annotation());
        ASSERT_FALSE(box.isEmpty()) << c.name;
        EXPECT_TRUE(area.contains(box)) << c.name << " box " << box.left() << "," << box.top() << " " << box.width() << "x" << box.height() << " area " << area.left() << "," << area.top() << " " << area.width() << "x" << area.height();
        const QPointF point = window->pixel(info.x, yr.lower + c.fy * yr.size());
        EXPECT_EQ(box.right() < point.x(), c.left) << c.name;
        EXPECT_EQ(box.top() > point.y(), c.below) << c.name;
    }
}

// Time_s and the series Ch1 .. Ch<count>, each a ramp of its own height.
Table many_series_table(int count, std::size_t rows) {
    Table t;
    std::vector<double> time(rows);
    for (std::size_t r = 0; r < rows; ++r) time[r] = static_cast<double>(r);
    t.append("Time_s", Column::floats(time));
    for (int c = 1; c <= count; ++c) {
        std::vector<double> values(rows);
        for (std::size_t r = 0; r < rows; ++r) values[r] = c * 10.0 + static_cast<double>(r % 50) * c;
        t.append("Ch" + std::to_string(c), Column::floats(values));
    }
    return t;
}

std::vector<std::string> channel_names(int count) {
    std::vector<std::string> names;
    for (int c = 1; c <= count; ++c) names.push_back("Ch" + std::to_string(c));
    return names;
}

// The box of eleven series at the cursor lies wholly inside the axes wherever the pointer is; on
// axes too low for its twelve lines it keeps the first ones and counts the others.
TEST_F(ChartToolsTest, ValueBoxOfManySeriesStaysInsideTheAxes) {
    auto window = make_window();
    window->show_dataset(many_series_table(11, 400));
    window->select_y(channel_names(11));
    window->show();
    wait_ms(250);  // shown and fitted to the screen
    window->canvas()->setFixedSize(745, 420);  // as on a 1280 x 800 desktop
    wait_ms(50);
    const auto hover_at = [&](double fx, double fy) {
        window->canvas()->replot(QCustomPlot::rpImmediateRefresh);
        const QRectF area = QRectF(window->canvas()->axisRect()->rect());
        window->hover(QPointF(area.left() + fx * area.width(), area.top() + fy * area.height()));
        const QRectF box = point_box_rect(window->chart_tab()->gestures().annotation());
        EXPECT_FALSE(box.isEmpty());
        EXPECT_TRUE(area.contains(box)) << fx << "," << fy << ": box " << box.top() << ".." << box.bottom() << " x "
                                        << box.left() << ".." << box.right() << ", axes " << area.top() << ".."
                                        << area.bottom() << " x " << area.left() << ".." << area.right();
        return s(window->box_text()).empty() ? std::vector<std::string>{} : lines_of(s(window->box_text()));
    };
    for (const auto& [fx, fy] : std::vector<std::pair<double, double>>{
             {0.5, 0.5}, {0.5, 0.03}, {0.5, 0.97}, {0.02, 0.5}, {0.98, 0.03}, {0.98, 0.97}})
        EXPECT_EQ(hover_at(fx, fy).size(), 12u) << fx << "," << fy;

    window->canvas()->setFixedSize(745, 240);
    wait_ms(50);
    for (const auto& [fx, fy] : std::vector<std::pair<double, double>>{{0.5, 0.5}, {0.5, 0.05}, {0.9, 0.95}}) {
        const std::vector<std::string> lines = hover_at(fx, fy);
        ASSERT_GE(lines.size(), 2u);
        ASSERT_LT(lines.size(), 12u);
        EXPECT_EQ(lines.front().rfind("Time_s: ", 0), 0u);
        EXPECT_EQ(lines.back(), "+" + std::to_string(12 - (lines.size() - 1)) + " weitere");
    }
    window->_set_language("en");
    const std::vector<std::string> english = hover_at(0.5, 0.5);
    ASSERT_FALSE(english.empty());
    EXPECT_NE(english.back().find(" more"), std::string::npos) << english.back();
}

// What a Y axis covers beside the axes (pixels of the canvas): from its spine out over its ticks,
// tick labels and title, as the last replot drew them.
struct AxisExtent {
    double inner = 0.0;  // the spine
    double outer = 0.0;  // the far edge of the title
};
AxisExtent extent_of(const QCPAxis* axis) {
    const QRect rect = axis->axisRect()->rect();
    const QFontMetrics tick_metrics(axis->tickLabelFont());
    double widest = 0.0;
    const QVector<double> ticks = axis->tickVector();
    const QVector<QString> labels = axis->tickVectorLabels();
    for (qsizetype i = 0; i < ticks.size() && i < labels.size(); ++i)
        if (axis->range().contains(ticks[i])) widest = std::max<double>(widest, tick_metrics.horizontalAdvance(labels[i]));
    const double reach = axis->tickLengthOut() + axis->tickLabelPadding() + widest +
                         (axis->label().isEmpty() ? 0.0 : axis->labelPadding() + QFontMetrics(axis->labelFont()).height());
    if (axis->axisType() == QCPAxis::atLeft) {
        const double spine = rect.left() - axis->offset();
        return {spine, spine - reach};
    }
    const double spine = rect.right() + 1 + axis->offset();
    return {spine, spine + reach};
}

// Nine series on axes of their own, on the canvas of a 1280 and of a 1600 px wide window: every
// axis with its tick labels and title lies on the canvas and the plot keeps at least half the
// width; axes that have a place of their own stand apart, and on the narrow canvas the ones
// beyond the room share the place of an earlier axis of their side.
TEST_F(ChartToolsTest, SeparateYAxesAllLieOnTheCanvas) {
    auto window = make_window();
    window->show_dataset(many_series_table(9, 200));
    window->select_y(channel_names(9));
    window->chart_tab()->separate_y_axes_check()->setChecked(true);
    emit window->chart_tab()->separate_y_axes_check()->clicked(true);
    window->show();
    wait_ms(250);  // shown and fitted to the screen
    for (const auto& [canvas_width, all_apart] : std::vector<std::pair<int, bool>>{{745, false}, {1065, true}}) {
        QCustomPlot* canvas = window->canvas();
        canvas->setFixedSize(canvas_width, 420);
        wait_ms(50);
        canvas->replot(QCustomPlot::rpImmediateRefresh);
        canvas->replot(QCustomPlot::rpImmediateRefresh);  // the tick vectors of the final layout
        const std::string where = "canvas " + std::to_string(canvas->width());
        ASSERT_EQ(canvas->width(), canvas_width);
        std::vector<QCPAxis*> axes{canvas->yAxis};
        for (const auto& axis : window->chart_tab()->plot().extra_axes()) axes.push_back(axis);
        ASSERT_EQ(axes.size(), 9u) << where;
        std::vector<AxisExtent> extents;
        for (QCPAxis* axis : axes) {
            ASSERT_TRUE(axis->visible()) << where;
            const AxisExtent extent = extent_of(axis);
            const bool left = axis->axisType() == QCPAxis::atLeft;
            EXPECT_TRUE(left ? extent.outer >= 0.0 : extent.outer <= canvas->width())
                << where << ": " << s(axis->label()) << " spans " << extent.inner << " to " << extent.outer;
            extents.push_back(extent);
        }
        int shared = 0;
        for (std::size_t i = 0; i < axes.size(); ++i)
            for (std::size_t k = 0; k < i; ++k) {
                if (axes[i]->axisType() != axes[k]->axisType()) continue;
                if (axes[i]->offset() == axes[k]->offset()) {
                    ++shared;
                    continue;
                }
                const bool i_inside = axes[i]->offset() < axes[k]->offset();
                const AxisExtent& inner = i_inside ? extents[i] : extents[k];
                const AxisExtent& outer = i_inside ? extents[k] : extents[i];
                EXPECT_LE(std::fabs(inner.outer - inner.inner), std::fabs(outer.inner - inner.inner) + 0.5)
                    << where << ": " << s(axes[k]->label()) << " and " << s(axes[i]->label()) << " overlap";
            }
        std::string offsets;
        for (std::size_t i = 0; i < axes.size(); ++i) offsets += " " + std::to_string(axes[i]->offset()) + "/" + std::to_string(static_cast<int>(std::fabs(extents[i].outer - extents[i].inner)));
        EXPECT_EQ(shared == 0, all_apart) << where << ": " << shared << " shared places;" << offsets << " rect " << canvas->axisRect()->left() << ".." << canvas->axisRect()->right();
        EXPECT_GE(canvas->axisRect()->width(), canvas->width() / 2) << where;
    }
}

// The chart's texts on a small canvas: the empty chart shows its X label whole, and a long file
// name as title is cut in the middle to the canvas with the whole name as tooltip.
TEST_F(ChartToolsTest, TitleAndAxisLabelsFitTheCanvas) {
    auto window = make_window();
    window->show();
    wait_ms(250);
    QCustomPlot* canvas = window->canvas();
    canvas->setFixedSize(600, 180);
    wait_ms(50);
    canvas->replot(QCustomPlot::rpImmediateRefresh);
    const auto below_axes = [&] {
        const QCPAxis* x = canvas->xAxis;
        const QFontMetrics tick(x->tickLabelFont());
        return canvas->axisRect()->rect().bottom() + 1 + x->tickLengthOut() + x->tickLabelPadding() + tick.height() +
               x->labelPadding() + QFontMetrics(x->labelFont()).height();
    };
    EXPECT_EQ(s(canvas->xAxis->label()), "Timeline");
    EXPECT_LE(below_axes(), canvas->height());
    EXPECT_GE(window->chart_tab()->widgets().chart->shown_title_rect().top(), 0.0);

    const std::string name = "Flug_" + std::string(120, 'x') + "_Ende.csv";
    window->show_dataset(tools_table(50), "/logs/" + name);
    window->select_y({"Speed"});
    canvas->replot(QCustomPlot::rpImmediateRefresh);
    EXPECT_EQ(s(window->chart_tab()->widgets().chart->title()), name);
    const std::string shown = s(window->chart_tab()->widgets().chart->shown_title());
    EXPECT_EQ(shown.rfind("Flug_", 0), 0u) << shown;
    EXPECT_EQ(shown.substr(shown.size() - 9), "_Ende.csv") << shown;
    EXPECT_NE(shown.find("…"), std::string::npos) << shown;
    const QRectF title = window->chart_tab()->widgets().chart->shown_title_rect();
    EXPECT_GE(title.left(), 0.0);
    EXPECT_LE(title.right(), canvas->width());
    EXPECT_GE(title.top(), 0.0);
    EXPECT_LE(below_axes(), canvas->height());
    QHelpEvent help(QEvent::ToolTip, title.center().toPoint(), canvas->mapToGlobal(title.center().toPoint()));
    QApplication::sendEvent(canvas, &help);
    EXPECT_EQ(s(QToolTip::text()), name);
    QToolTip::hideText();
}

// Twenty-four series: every line in a colour of its own, the first ten in the cycle's.
TEST_F(ChartToolsTest, EverySeriesDrawsInAColourOfItsOwn) {
    auto window = make_window();
    window->show_dataset(many_series_table(24, 20));
    window->select_y(channel_names(24));
    std::vector<std::string> colors;
    for (const std::string& name : channel_names(24)) {
        QCPAbstractPlottable* line = window->line(name);
        ASSERT_TRUE(line) << name;
        colors.push_back(s(line->pen().color().name()));
    }
    for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(colors[i], default_plot_color_cycle()[i]) << i;
    for (std::size_t i = 0; i < colors.size(); ++i)
        for (std::size_t k = 0; k < i; ++k)
            EXPECT_GT(plot_color_distance(colors[i], colors[k]), 15.0) << "Ch" << i + 1 << " " << colors[i] << " vs Ch"
                                                                       << k + 1 << " " << colors[k];
}

TEST_F(ChartToolsTest, NearestPointAndItsXText) {
    auto window = drawn_window({"Altitude"});
    window->chart_tab()->gestures().set_all_series_at_cursor(false);
    {
        const QSignalBlocker quiet(window->canvas()->xAxis);
        window->chart_tab()->widgets().chart->set_x_range(30, 130);
    }
    window->canvas()->replot(QCustomPlot::rpImmediateRefresh);
    window->hover(window->pixel(65, 165));
    ASSERT_TRUE(window->chart_tab()->gestures().annotation());
    EXPECT_EQ(s(window->box_text()), "Altitude\nTime_s: 01:05 (65 s)\nWert: 165");
    EXPECT_EQ(window->chart_tab()->gestures().annotation_label(), "Altitude");
    {
        const QSignalBlocker quiet(window->canvas()->xAxis);
        window->chart_tab()->widgets().chart->set_x_range(3, 8);
    }
    EXPECT_EQ(window->chart_tab()->gestures().format_point_x_value(5.0), "5 s");

    // With a hidden range the text names the data X.
    window->hide_range(200, 600);
    const std::string text = window->chart_tab()->gestures().format_point_x_value(312.0);
    EXPECT_NE(text.find("(700 s)"), std::string::npos) << text;
}

// --- context menu ---------------------------------------------------------------------------------

TEST_F(ChartToolsTest, ContextMenuEntriesModesAndSeries) {
    auto window = make_window();
    window->show_dataset(tools_table(100));
    window->chart_tab()->show_plot_context_menu(QPoint(10, 10));
    EXPECT_TRUE(window->chart_tab()->widgets().plot_context_menu->actions().isEmpty());  // nothing drawn

    window->select_y({"Speed", "Altitude"});
    window->chart_tab()->show_plot_context_menu(QPoint(10, 10));
    EXPECT_EQ(window->menu_texts(),
              (std::vector<std::string>{"Punktwerte beim Überfahren anzeigen", "Punktwerte per Linksklick anzeigen",
                                        "Alle sichtbaren Kurven am Zeitpunkt anzeigen", "Punktwert-Markierung löschen",
                                        "Eigene Y-Achsen", "Diagrammdaten exportieren",
                                        "Sichtbaren Zeitbereich zusammenziehen",
                                        "Zusammengezogene Zeitbereiche zurücksetzen", "|", "Alle Kurven einblenden",
                                        "Alle Kurven ausblenden", "|", "Speed", "Altitude"}))
        << ::testing::PrintToString(window->menu_texts());
    // Click mode on turns hover off, and the other way round.
    window->menu_action("Punktwerte per Linksklick anzeigen")->trigger();
    EXPECT_TRUE(window->chart_tab()->gestures().click_point_info());
    EXPECT_FALSE(window->chart_tab()->gestures().hover_point_info());
    EXPECT_EQ(window->status(), "Punktwerte per Linksklick aktiviert (alle sichtbaren Kurven)");
    window->menu_action("Punktwerte beim Überfahren anzeigen")->trigger();
    EXPECT_FALSE(window->chart_tab()->gestures().click_point_info());
    EXPECT_TRUE(window->chart_tab()->gestures().hover_point_info());
    window->menu_action("Alle sichtbaren Kurven am Zeitpunkt anzeigen")->trigger();
    EXPECT_EQ(window->status(), "Punktwerte beim Überfahren aktiviert (nur nächste Kurve)");
    window->menu_action("Punktwerte beim Überfahren anzeigen")->trigger();
    EXPECT_EQ(window->status(), "Punktwerte im Diagramm deaktiviert");

    // A series entry hides its line.
    window->menu_action("Altitude")->trigger();
    EXPECT_FALSE(window->line("Altitude")->visible());
    EXPECT_EQ(window->status(), "Sichtbare Kurven im Diagramm: 1/2");
    window->menu_action("Eigene Y-Achsen")->trigger();
    EXPECT_TRUE(window->chart_tab()->plot().separate_y_axes());
    window->chart_tab()->widgets().plot_context_menu->hide();

    // Rebuilt in the current language, the series check at its remembered state.
    window->_set_language("en");
    window->chart_tab()->show_plot_context_menu(QPoint(10, 10));
    EXPECT_EQ(window->menu_texts().front(), "Show point values on hover");
    EXPECT_FALSE(window->menu_action("Altitude")->isChecked());
    EXPECT_TRUE(window->menu_action("Speed")->isChecked());
    window->chart_tab()->widgets().plot_context_menu->hide();
}

// --- detached window ------------------------------------------------------------------------------

DetachedChartWindow* detached_of(QWidget* window) {
    // The detached window is a child of the main one and is found by its object name; the cast
    // then picks out the right type. Null means none is open.
    for (QWidget* child : window->findChildren<QWidget*>(QStringLiteral("detached_chart_window")))
        if (auto* detached = dynamic_cast<DetachedChartWindow*>(child)) return detached;
    return nullptr;
}

// Ticks an entry of the window's context menu by its text.
void check_menu_entry(DetachedChartWindow* detached, const std::string& text) {
    detached->show_context_menu(QPoint(5, 5));
    QAction* entry = nullptr;
    for (QAction* action : detached->menu()->actions())
        if (s(action->text()) == text) entry = action;
    ASSERT_TRUE(entry) << text;
    ASSERT_FALSE(entry->isChecked()) << text;
    entry->trigger();
    detached->menu()->hide();
}

TEST_F(ChartToolsTest, DetachedWindowNeedsADrawnChart) {
    auto window = make_window();
    window->_set_language("en");
    window->chart_tab()->open_detached_chart_view();
    window->show_dataset(tools_table(50));
    window->chart_tab()->open_detached_chart_view();  // no Y column plotted
    const auto infos = dialogs.of_kind("information");
    ASSERT_EQ(infos.size(), 2u);
    for (const auto& info : infos) EXPECT_EQ(s(info.text), "Bitte zuerst ein Diagramm mit Daten erstellen.");
    EXPECT_FALSE(detached_of(window.get()));
}

TEST_F(ChartToolsTest, DetachedWindowNavigatesOnItsOwn) {
    auto window = drawn_window();
    window->wheel(window->pixel(500, 100), 2);
    const auto main_view = window->xview();
    const std::string main_range = window->chart_tab()->ranges().description();
    window->chart_tab()->open_detached_chart_view();
    DetachedChartWindow* detached = detached_of(window.get());
    ASSERT_TRUE(detached);
    EXPECT_EQ(s(detached->windowTitle()), "Diagramm – separate Ansicht");
    EXPECT_EQ(detached->x_range(), main_view);  // opened in the main chart's view
    EXPECT_EQ(detached->line_count(), 2u);
    // Restored from maximised, it still fits the screen.
    const QSize room = window->_available_screen_geometry().size();
    EXPECT_LE(detached->normalGeometry().width(), room.width());
    EXPECT_LE(detached->normalGeometry().height(), room.height());
    detached->resize(1400, 900);
    wait_ms(50);
    detached->canvas()->replot(QCustomPlot::rpImmediateRefresh);

    // Wheel, box zoom and hiding a series there leave the main chart and its status alone.
    const std::string status = window->status();
    auto at = [&](double x, double y) {
        return QPointF(detached->canvas()->xAxis->coordToPixel(x), detached->canvas()->yAxis->coordToPixel(y));
    };
    const PlotMouseEvent wheel = detached->mouse_event(at(500, 100), Qt::NoButton, -1);
    detached->on_scroll(wheel);
    EXPECT_GT(detached->x_range().second - detached->x_range().first, main_view.second - main_view.first);
    const QPointF a = at(450, 100);
    const QPointF b = a + QPointF(30, 30);
    const double x0 = detached->canvas()->xAxis->pixelToCoord(a.x());
    detached->on_press(detached->mouse_event(a, Qt::LeftButton));
    detached->on_release(detached->mouse_event(b, Qt::LeftButton));
    EXPECT_NEAR(detached->x_range().first, x0, 1e-6);
    detached->toggle_series("Speed");
    EXPECT_FALSE(detached->line("Speed")->visible());
    EXPECT_TRUE(window->line("Speed")->visible());
    EXPECT_EQ(window->xview(), main_view);
    EXPECT_EQ(window->chart_tab()->ranges().description(), main_range);
    EXPECT_EQ(window->status(), status);

    // Hover and click both on; a move shows values in the window.
    check_menu_entry(detached, "Punktwerte per Linksklick anzeigen");
    detached->on_move(detached->mouse_event(at(detached->x_range().first + 1, detached->canvas()->yAxis->range().center())));
    EXPECT_TRUE(detached->point_annotation());
    EXPECT_FALSE(window->chart_tab()->gestures().annotation());

    // Separate Y axes in the window: a re-draw that keeps its view and its hidden series.
    const auto view = detached->x_range();
    detached->separate_check()->click();
    EXPECT_EQ(detached->x_range(), view);
    EXPECT_FALSE(detached->line("Speed")->visible());
    EXPECT_EQ(detached->extra_axes().size(), 1u);
    EXPECT_FALSE(window->chart_tab()->plot().separate_y_axes());

    // After a language switch: title and check stay German, a new menu is English.
    window->_set_language("en");
    EXPECT_EQ(s(detached->windowTitle()), "Diagramm – separate Ansicht");
    EXPECT_EQ(s(detached->separate_check()->text()), "Eigene Y-Achsen");
    detached->show_context_menu(QPoint(5, 5));
    std::vector<std::string> texts;
    for (QAction* action : detached->menu()->actions()) texts.push_back(action->isSeparator() ? "|" : s(action->text()));
    EXPECT_EQ(texts, (std::vector<std::string>{"Show point values on hover", "Show point values by left click",
                                               "Show all visible series at the time point", "Clear point marker",
                                               "Separate Y axes", "|", "Show all series", "Hide all series", "|",
                                               "Speed", "Altitude"}));
    detached->menu()->hide();
    const QPointer<QWidget> alive(detached);
    EXPECT_TRUE(detached->close());
    EXPECT_TRUE(alive);
    EXPECT_FALSE(alive->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(alive);
}

TEST_F(ChartToolsTest, DetachedWindowKeepsTheChartItWasOpenedWith) {
    auto window = drawn_window();
    window->chart_tab()->open_detached_chart_view();
    DetachedChartWindow* detached = detached_of(window.get());
    ASSERT_TRUE(detached);
    const QString title = detached->chart()->title();

    // Another file in the main window, then the window's separate-axes switch re-draws it.
    Table other;
    other.append("Time_s", Column::floats({0, 1, 2}));
    other.append("Voltage", Column::floats({7.4, 7.3, 7.2}));
    window->show_dataset(other, "/logs/other.csv");
    window->select_y({"Voltage"});
    ASSERT_TRUE(window->line("Voltage"));
    detached->separate_check()->click();
    EXPECT_EQ(detached->line_count(), 2u);
    EXPECT_TRUE(detached->line("Speed"));
    EXPECT_FALSE(detached->line("Voltage"));
    EXPECT_EQ(detached->chart()->title(), title);
    EXPECT_EQ(s(title), "flight.csv");

    // Its point values and menu read its own rows and columns.
    detached->canvas()->replot(QCustomPlot::rpImmediateRefresh);
    PlotMouseEvent event;
    event.xdata = 500.0;
    const auto info = detached->find_point(event);
    ASSERT_TRUE(info);
    ASSERT_EQ(info->values.size(), 2u);
    EXPECT_EQ(info->values[1].first, "Altitude");
    EXPECT_EQ(point_value_text(info->values[1].second).text, "600");
    detached->show_context_menu(QPoint(5, 5));
    EXPECT_EQ(s(detached->menu()->actions().back()->text()), "Altitude");
    detached->menu()->hide();
    detached->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace
}  // namespace zorvik
