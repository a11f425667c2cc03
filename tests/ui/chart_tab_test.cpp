// The chart tab on its QCustomPlot canvas: the plot road's outcomes, the kept X view, several Y
// axes with their colours and visibility, the Y pad, colours kept per name, legend clicks, linear
// curves of PowerBox data and the date axis; and a picture of a three-axis chart to look at.

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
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

// toStdString() gives UTF-8, so the German texts compare directly with the literals and a failed
// check prints them readably.
std::string s(const QString& text) { return text.toStdString(); }

// Gives the tests short ways to act on the window as a user would and to read back what was drawn.
// The setters send the signals that Qt reserves for user input; the readers look a series up by
// its column name.
class ChartWindow : public CSVZorvikReplay2DOnlyApp {
public:
    using CSVZorvikReplay2DOnlyApp::CSVZorvikReplay2DOnlyApp;

    std::string status() const { return s(header_bar()->status()); }
    std::string title() const { return s(chart_tab()->widgets().chart->title()); }
    QCustomPlot* canvas() const { return chart_tab()->widgets().canvas; }

    void show_dataset(Table table, ImportMeta meta = {}, const std::string& file = "/logs/flight.csv") {
        // Only an empty format is filled in, so a test that brings its own, as the PowerBox one
        // does, keeps it.
        if (meta.format.empty()) meta.format = "CSV";
        _apply_loaded_dataframe(std::move(table), file, std::move(meta), false, false);
    }
    // Selects the Y columns as the list does, with one redraw.
    void select_y(const std::vector<std::string>& names) { testing::select_y_entries(*this, names); }
    void choose_x(const std::string& label) {
        const int index = control_panel()->x_combo()->findText(QString::fromStdString(label));
        // A failed ASSERT leaves only this helper, not the test that called it; the label in the
        // message tells which choice was missing.
        ASSERT_GE(index, 0) << label;
        control_panel()->x_combo()->setCurrentIndex(index);
        // setCurrentIndex() does not emit activated(), which Qt keeps for a user's choice, so it
        // is sent here.
        emit control_panel()->x_combo()->activated(index);
    }
    void set_separate(bool on) {
        chart_tab()->separate_y_axes_check()->setChecked(on);
        // setChecked() emits toggled() but not clicked(), so the click is sent as well, with the
        // new state.
        emit chart_tab()->separate_y_axes_check()->clicked(on);
    }
    QCPAbstractPlottable* line(const std::string& label) const {
        return chart_tab()->plot().line(label);
    }
    QCPAxis* axis_of(const std::string& label) const {
        return chart_tab()->plot().line_axis(label);
    }
    // Reads graphs only: a series drawn as a QCPCurve, or a name that is not drawn, gives an empty
    // vector. A graph keeps its points sorted by key, so the values come in X order.
    std::vector<double> values_of(const std::string& label) const {
        std::vector<double> out;
        if (auto* graph = qobject_cast<QCPGraph*>(line(label)))
            for (auto it = graph->data()->constBegin(); it != graph->data()->constEnd(); ++it) out.push_back(it->value);
        return out;
    }
    // Gives null when no entry has this name, so callers check the result before they use it.
    QCPAbstractLegendItem* legend_entry(const std::string& label) const {
        for (const auto& [entry, name] : chart_tab()->plot().legend_entries())
            if (name == label) return entry;
        return nullptr;
    }
};

// The three number columns have scales far apart: Speed stays within -10..10, Altitude starts at
// 1000 and gains 2 per row, Voltage swings between -6 and -4. Mode is text and cannot be plotted.
// With zero rows all columns are still there, only empty.
Table flight_table(std::size_t rows) {
    std::vector<double> time(rows), a(rows), b(rows), c(rows);
    for (std::size_t r = 0; r < rows; ++r) {
        const double t = static_cast<double>(r);
        time[r] = t;
        a[r] = std::sin(t / 40.0) * 10.0;
        b[r] = 1000.0 + t * 2.0;
        c[r] = -5.0 + std::cos(t / 25.0);
    }
    Table t;
    t.append("Time_s", Column::floats(time));
    t.append("Speed", Column::floats(a));
    t.append("Altitude", Column::floats(b));
    t.append("Voltage", Column::floats(c));
    std::vector<std::string> words(rows, "on");
    t.append("Mode", Column::texts(words));
    return t;
}

class ChartTabTest : public ::testing::Test {
protected:
    void SetUp() override { test_app(); }
    // The expected texts are German, so the language is put back after each test.
    void TearDown() override { set_current_language("de"); }

    // The fixed clock is in place before initialize(), so nothing the window does there or later
    // through this service depends on the real time. The window is given the address of `dialogs`
    // and has to be gone before the fixture is.
    std::unique_ptr<ChartWindow> make_window() {
        auto window = std::make_unique<ChartWindow>(ProfileSource{HOTT_PROFILE()}, temp_launch_context(dir), &dialogs);
        window->services.clock = [] { return to_micros({{2024, 5, 1}, 12, 0, 0, 0}); };
        window->initialize();
        return window;
    }

    TempDir dir;
    RecordingDialogs dialogs;
};

TEST_F(ChartTabTest, PlotRoadOutcomes) {
    struct Case {
        std::string name;
        Table table;
        std::vector<std::string> y;
        std::string title;
        std::size_t lines;
        std::string status;  // empty: the status line keeps its text
    };
    const std::vector<Case> cases = {
        {"no Y column", flight_table(50), {}, "Noch keine Y-Spalten ausgewählt", 0, ""},
        {"only text columns", flight_table(50), {"Mode"}, "Keine plottbaren Spalten ausgewählt", 0, ""},
        {"no rows", flight_table(0), {"Speed"}, "Keine Daten im sichtbaren Bereich", 0,
         "Keine Daten im sichtbaren Bereich: voller Bereich"},
        {"two series", flight_table(1234), {"Speed", "Mode", "Altitude"}, "flight.csv", 2,
         "Diagramm mit 2 Y-Spalte(n) aktualisiert | sichtbar: 2 | Bereich: voller Bereich | Zeilen: 1,234"},
    };
    // Each case gets a window of its own, so no colours, hidden series or status text carry over
    // from the case before.
    for (const Case& c : cases) {
        auto window = make_window();
        window->show_dataset(c.table);
        // A marker text: if it is still there after plotting, the plot left the status line alone.
        window->set_status(QStringLiteral("before"));
        window->select_y(c.y);
        window->plot_selected(true, false);

        EXPECT_EQ(window->title(), c.title) << c.name;
        EXPECT_EQ(window->chart_tab()->plot().line_count(), c.lines) << c.name;
        // Counts what really lies on the canvas, so a curve left over from an earlier draw would
        // show up even if the plot's own list were right. In the last case Mode is skipped, which
        // leaves 2 of the 3 chosen columns.
        EXPECT_EQ(window->canvas()->plottableCount(), static_cast<int>(c.lines)) << c.name;
        EXPECT_EQ(window->canvas()->legend->visible(), c.lines > 0) << c.name;
        EXPECT_EQ(window->status(), c.status.empty() ? "before" : c.status) << c.name;
        // Plotting silently must not open a box even when nothing can be drawn; the outcome shows
        // only in the title and the status line.
        EXPECT_TRUE(dialogs.shown.empty()) << c.name;
        EXPECT_EQ(window->chart_tab()->plot().drawn_columns().size(), c.lines) << c.name;
        if (c.lines > 0) {
            EXPECT_EQ(s(window->canvas()->xAxis->label()), "Zeit") << c.name;  // Time_s is a time axis
            EXPECT_EQ(window->chart_tab()->plot().x_time_factor(), 1.0);
            EXPECT_EQ(s(window->chart_tab()->active_range_label()->text()), "Aktiver Bereich: voller Bereich");
        }
        // EXPECT does not stop the loop, so the log is emptied to keep one case's boxes from
        // failing the next.
        dialogs.shown.clear();
    }

    // Not silent, a selection that cannot be drawn says so once.
    auto window = make_window();
    window->show_dataset(flight_table(10));
    {
        // Without the block, selecting the item would signal the window, which could plot on its
        // own before the call below; the warning counted here has to come from that one call. Mode
        // was appended last, so it is the last item.
        const QSignalBlocker block(window->control_panel()->y_list());
        window->control_panel()->y_list()->item(window->control_panel()->y_list()->count() - 1)->setSelected(true);  // Mode
    }
    window->plot_selected(false, false);
    ASSERT_EQ(dialogs.of_kind("warning").size(), 1u);
    EXPECT_EQ(s(dialogs.of_kind("warning")[0].title), "Keine Daten");
}

TEST_F(ChartTabTest, SameXKeepsTheViewAnotherShowsAllData) {
    auto window = make_window();
    window->show_dataset(flight_table(1001));
    window->select_y({"Speed"});
    ASSERT_EQ(window->chart_tab()->plot().line_count(), 1u);
    ASSERT_EQ(window->chart_tab()->ranges().full_xlim(), std::make_pair(0.0, 1000.0));
    // The automatic view shows all data with a margin.
    EXPECT_EQ(window->chart_tab()->widgets().chart->x_range(), std::make_pair(-50.0, 1050.0));

    window->chart_tab()->widgets().chart->set_x_range(200, 300);
    // Adding a series redraws the chart, but X is still the time column, so the zoomed view
    // survives.
    window->select_y({"Speed", "Altitude"});
    EXPECT_EQ(window->chart_tab()->plot().line_count(), 2u);
    EXPECT_EQ(window->chart_tab()->widgets().chart->x_range(), std::make_pair(200.0, 300.0));

    window->choose_x("Altitude");
    ASSERT_EQ(window->chart_tab()->plot().x_label(), "Altitude");
    const auto [lo, hi] = window->chart_tab()->widgets().chart->x_range();
    // Altitude runs from 1000 to 1000 + 2 * 1000 = 3000; 5 % of the span of 2000 is 100, so the
    // old 200..300 is dropped for 900..3100.
    EXPECT_DOUBLE_EQ(lo, 1000.0 - 100.0);
    EXPECT_DOUBLE_EQ(hi, 3000.0 + 100.0);
    // Altitude only rises, so a graph, which sorts its points by key, still shows the rows in
    // their order.
    EXPECT_TRUE(qobject_cast<QCPGraph*>(window->line("Speed")));

    // An X that goes back and forth: a curve keeps the row order.
    window->choose_x("Voltage");
    // Voltage swings with a cosine. A QCPGraph would sort the points by key and join rows that are
    // not neighbours; a QCPCurve orders them by its own parameter instead.
    auto* curve = qobject_cast<QCPCurve*>(window->line("Speed"));
    ASSERT_TRUE(curve);
    ASSERT_EQ(curve->data()->size(), 1001);
    // Point 500 is still row 500: its key comes from Voltage and its value from Speed in that same
    // row.
    EXPECT_DOUBLE_EQ(curve->data()->at(500)->key, -5.0 + std::cos(500.0 / 25.0));
    EXPECT_DOUBLE_EQ(curve->data()->at(500)->value, std::sin(500.0 / 40.0) * 10.0);
}

TEST_F(ChartTabTest, ThreeSeriesOnSeparateAxes) {
    auto window = make_window();
    window->show_dataset(flight_table(600));
    window->set_separate(true);
    EXPECT_EQ(window->status(), "Eigene Y-Achsen: Ja");
    window->select_y({"Speed", "Altitude", "Voltage"});
    ASSERT_EQ(window->chart_tab()->plot().line_count(), 3u);

    // Offsets are given in points and the canvas works in pixels, so the expected value is
    // converted with the chart's own factor.
    const double point = window->chart_tab()->widgets().chart->points_to_pixels(1.0);
    QCPAxis* first = window->axis_of("Speed");
    QCPAxis* second = window->axis_of("Altitude");
    QCPAxis* third = window->axis_of("Voltage");
    EXPECT_EQ(first, window->canvas()->yAxis);
    ASSERT_EQ(window->chart_tab()->plot().extra_axes().size(), 2u);
    EXPECT_EQ(second->axisType(), QCPAxis::atRight);
    EXPECT_EQ(second->offset(), 0);
    // The axes alternate: first left, second right, third left again. The third is moved 52 points
    // outwards so that it does not cover the first.
    EXPECT_EQ(third->axisType(), QCPAxis::atLeft);
    EXPECT_EQ(third->offset(), static_cast<int>(std::lround(52.0 * point)));
    const PlotLayout layout = window->chart_tab()->widgets().chart->layout();
    // The plot area gives up 0.155 of the width on both sides, more than the 0.08 and 0.02 of a
    // single axis, to make room for the extra scales.
    EXPECT_NEAR(layout.left, 0.155, 1e-12);
    EXPECT_NEAR(layout.right, 0.845, 1e-12);
    EXPECT_DOUBLE_EQ(layout.bottom, 0.2);  // raised for the slanted labels
    // Grid lines follow one scale only, so with three scales none are drawn.
    EXPECT_FALSE(window->canvas()->xAxis->grid()->visible());
    EXPECT_FALSE(window->canvas()->yAxis->grid()->visible());
    for (const std::string label : {"Speed", "Altitude", "Voltage"}) {
        QCPAxis* axis = window->axis_of(label);
        EXPECT_EQ(s(axis->label()), label);
        // The colour is what ties a scale to its curve, so the label and the axis line are both
        // compared with the pen of the series.
        EXPECT_EQ(axis->labelColor(), window->line(label)->pen().color()) << label;
        EXPECT_EQ(axis->basePen().color(), window->line(label)->pen().color()) << label;
        EXPECT_TRUE(axis->visible()) << label;
    }
    // Each Y axis spans its own series, padded.
    EXPECT_GT(second->range().lower, 900.0);
    EXPECT_LT(third->range().upper, 0.0);

    // A picture to look at.
    window->chart_tab()->widgets().chart->apply_layout(1000, 700);
    const std::string picture = (testing::binary_dir() / "chart_three_axes.png").string();
    // save() returns false when the file cannot be written, so a missing or read-only output
    // folder fails the test too.
    EXPECT_TRUE(window->canvas()->toPixmap(1000, 700).save(QString::fromStdString(picture)));

    // Hiding the only series of a twin axis hides that axis; hiding the first gives "Wert" in black.
    window->chart_tab()->plot().toggle_plot_series("Voltage");
    EXPECT_FALSE(third->visible());
    EXPECT_EQ(s(third->label()), "");
    EXPECT_EQ(window->status(), "Sichtbare Kurven im Diagramm: 2/3");
    window->chart_tab()->plot().toggle_plot_series("Speed");
    // The first axis belongs to the canvas itself and is not hidden with its series; it falls back
    // to the neutral label and colour.
    EXPECT_EQ(s(first->label()), "Wert");
    EXPECT_EQ(first->labelColor(), QColor(Qt::black));
    EXPECT_EQ(first->basePen().color(), QColor(Qt::black));
    // Showing everything again also restores the labels and axes that hiding changed, not just the
    // curves.
    window->chart_tab()->plot().set_all_plot_series_visibility(true);
    EXPECT_TRUE(third->visible());
    EXPECT_EQ(s(first->label()), "Speed");
    EXPECT_EQ(window->status(), "Sichtbare Kurven im Diagramm: 3/3");

    // Back to one shared axis.
    window->set_separate(false);
    EXPECT_TRUE(window->chart_tab()->plot().extra_axes().empty());
    // A QCustomPlot axis rect starts with one axis on each side. Two for left and right together
    // means no twin axis is left behind.
    EXPECT_EQ(window->canvas()->axisRect()->axes(QCPAxis::atLeft | QCPAxis::atRight).size(), 2);
    EXPECT_EQ(s(window->canvas()->yAxis->label()), "Wert");
    EXPECT_TRUE(window->canvas()->yAxis->grid()->visible());
}

TEST_F(ChartTabTest, OneSeriesOnItsOwnAxisAndTheConstantSeriesPad) {
    auto window = make_window();
    Table table = flight_table(100);
    // A constant column has a span of zero, so a margin taken from the span would give an axis
    // without height.
    table.append("Flat", Column::floats(std::vector<double>(100, 50.0)));
    table.append("Zero", Column::floats(std::vector<double>(100, 0.0)));
    window->show_dataset(table);
    window->set_separate(true);
    window->select_y({"Flat"});
    // Separate axes with a single series need no twin: the series uses the canvas's own Y axis, in
    // its own colour, and the margins stay at their normal width.
    EXPECT_TRUE(window->chart_tab()->plot().extra_axes().empty());
    EXPECT_EQ(window->chart_tab()->widgets().chart->layout().left, 0.08);
    EXPECT_EQ(window->chart_tab()->widgets().chart->layout().right, 0.98);
    QCPAxis* axis = window->canvas()->yAxis;
    EXPECT_EQ(axis->labelColor(), window->line("Flat")->pen().color());
    EXPECT_FALSE(axis->grid()->visible());
    // The pad comes from the value when the span is zero: 5 % of 50 is 2.5, which gives
    // 47.5..52.5.
    EXPECT_DOUBLE_EQ(axis->range().lower, 47.5);
    EXPECT_DOUBLE_EQ(axis->range().upper, 52.5);

    window->select_y({"Zero", "Flat"});
    // For zero, 5 % of the value is zero as well, so a fixed pad of 1 on each side takes over.
    EXPECT_DOUBLE_EQ(window->axis_of("Zero")->range().lower, -1.0);
    EXPECT_DOUBLE_EQ(window->axis_of("Zero")->range().upper, 1.0);
}

TEST_F(ChartTabTest, ColourKeptPerNameAcrossPositionsAndDatasets) {
    auto window = make_window();
    const auto& cycle = default_plot_color_cycle();
    window->show_dataset(flight_table(20));
    window->select_y({"Speed", "Altitude"});
    EXPECT_EQ(window->line("Speed")->pen().color(), QColor(QString::fromStdString(cycle[0])));
    EXPECT_EQ(window->line("Altitude")->pen().color(), QColor(QString::fromStdString(cycle[1])));

    // Another dataset: Altitude first keeps its colour; Voltage, new, would take its position's,
    // which Altitude has, so it takes the first free one.
    window->show_dataset(flight_table(30), {}, "/logs/second.csv");
    window->select_y({"Altitude", "Voltage"});
    EXPECT_EQ(window->line("Altitude")->pen().color(), QColor(QString::fromStdString(cycle[1])));
    EXPECT_EQ(window->line("Voltage")->pen().color(), QColor(QString::fromStdString(cycle[0])));
    EXPECT_EQ(window->title(), "second.csv");
    // Speed is not drawn now but its colour is still remembered. That does not reserve the colour:
    // Voltage was just given the same one.
    EXPECT_EQ(window->chart_tab()->plot().series_color("Speed"), cycle[0]);

    // Two columns each first drawn alone (both the first colour) then drawn together: the first
    // keeps it, the second takes the first free colour and keeps that from then on.
    window->select_y({"Speed"});
    window->select_y({"Voltage"});
    window->select_y({"Speed", "Voltage"});
    EXPECT_EQ(window->line("Speed")->pen().color(), QColor(QString::fromStdString(cycle[0])));
    EXPECT_EQ(window->line("Voltage")->pen().color(), QColor(QString::fromStdString(cycle[1])));
    // The swapped order gives the same colours, so they depend on the name and no longer on the
    // position.
    window->select_y({"Voltage", "Speed"});
    EXPECT_EQ(window->line("Voltage")->pen().color(), QColor(QString::fromStdString(cycle[1])));
    EXPECT_EQ(window->line("Speed")->pen().color(), QColor(QString::fromStdString(cycle[0])));
}

TEST_F(ChartTabTest, LegendClickTogglesLineOpacityAndContextCheck) {
    auto window = make_window();
    window->show_dataset(flight_table(300));
    window->select_y({"Speed", "Altitude"});
    // The click needs real positions, so the window is shown at a fixed size that leaves room for
    // the legend.
    window->resize(1720, 980);
    window->show();
    wait_ms(150);  // the splash closes, the layout settles
    // The legend's rectangles are set while the plot is laid out, so an immediate replot brings
    // them up to date before the centre of an entry is taken.
    window->canvas()->replot(QCustomPlot::rpImmediateRefresh);

    QCPAbstractLegendItem* entry = window->legend_entry("Altitude");
    ASSERT_TRUE(entry);
    // A click in the middle of the entry; the legend may move between draws.
    auto click = [&] {
        const QPointF at = entry->outerRect().center();
        ASSERT_TRUE(window->canvas()->rect().contains(at.toPoint()));
        // QCustomPlot takes a press and a release at the same place as a click; a movement in
        // between would make it a drag. The release reports no button as still held.
        QMouseEvent press(QEvent::MouseButtonPress, at, window->canvas()->mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        // sendEvent() delivers at once, so the results can be checked right after click() without
        // running the event loop.
        QApplication::sendEvent(window->canvas(), &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, window->canvas()->mapToGlobal(at), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(window->canvas(), &release);
    };

    click();
    EXPECT_FALSE(window->line("Altitude")->visible());
    EXPECT_TRUE(window->line("Speed")->visible());
    // The curve, the stored state, the context menu's check mark and the opacity of the legend
    // entry all have to follow one click.
    EXPECT_EQ(window->chart_tab()->plot().series_visible("Altitude"), false);
    EXPECT_EQ(window->chart_tab()->plot().series_menu_checked("Altitude"), false);
    EXPECT_DOUBLE_EQ(window->chart_tab()->widgets().chart->legend_entry_alpha(entry), 0.25);
    EXPECT_DOUBLE_EQ(window->chart_tab()->widgets().chart->legend_entry_alpha(window->legend_entry("Speed")), 1.0);

    // The hidden series stays hidden through a redraw of the same columns.
    window->plot_selected(true, false);
    EXPECT_FALSE(window->line("Altitude")->visible());
    // Two columns are still drawn, but only one counts as visible.
    EXPECT_EQ(window->status(),
              "Diagramm mit 2 Y-Spalte(n) aktualisiert | sichtbar: 1 | Bereich: voller Bereich | Zeilen: 300");
    window->canvas()->replot(QCustomPlot::rpImmediateRefresh);

    // The redraw may have built new legend items, so the old pointer is not used again; the replot
    // above gives the new entry its place.
    entry = window->legend_entry("Altitude");
    ASSERT_TRUE(entry);
    click();
    EXPECT_TRUE(window->line("Altitude")->visible());
    EXPECT_EQ(window->chart_tab()->plot().series_menu_checked("Altitude"), true);
    EXPECT_DOUBLE_EQ(window->chart_tab()->widgets().chart->legend_entry_alpha(entry), 1.0);
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(ChartTabTest, LinearCurvesOfPowerBoxDataFollowTheRawSamples) {
    auto window = make_window();
    Table filled;
    Table raw;
    // Two tables share the same time column. The filled one holds every value until the next
    // sample: 1 up to row 9, 11 up to row 19, then 6. The raw one has numbers only in rows 0, 10
    // and 20 and NaN elsewhere, which marks the real samples.
    std::vector<double> time(25), volts(25), raw_volts(25, std::nan(""));
    for (std::size_t r = 0; r < 25; ++r) {
        time[r] = static_cast<double>(r);
        volts[r] = r < 10 ? 1.0 : (r < 20 ? 11.0 : 6.0);
    }
    raw_volts[0] = 1.0;
    raw_volts[10] = 11.0;
    raw_volts[20] = 6.0;
    filled.append("Time_s", Column::floats(time));
    filled.append("Volts", Column::floats(volts));
    raw.append("Time_s", Column::floats(time));
    raw.append("Volts", Column::floats(raw_volts));
    ImportMeta meta;
    meta.format = "POWERBOX_TELEMETRY";
    // The raw table travels with the import data, apart from the table that is shown; without it
    // the held values could not be told from measured ones.
    meta.raw_df = std::make_shared<const Table>(raw);
    window->show_dataset(filled, meta, "/logs/pb.txt");
    window->select_y({"Volts"});
    EXPECT_EQ(window->values_of("Volts"), volts);  // stepped

    window->chart_tab()->curve_combo()->setCurrentIndex(1);
    // Changing the index from code does not emit the combo's activated() signal, so the handler is
    // called directly.
    window->chart_tab()->on_curve_mode_changed();
    const std::vector<double> line = window->values_of("Volts");
    ASSERT_EQ(line.size(), 25u);
    // From 1 at row 0 to 11 at row 10 the line gains 1 per row, so row 5 reads 6 where the stepped
    // curve still shows 1.
    for (std::size_t r = 1; r < 10; ++r) EXPECT_DOUBLE_EQ(line[r], 1.0 + static_cast<double>(r)) << r;
    // No sample follows row 20, so the last value is held to the end instead of being extended.
    for (std::size_t r = 20; r < 25; ++r) EXPECT_DOUBLE_EQ(line[r], 6.0) << r;
    EXPECT_EQ(window->status(), "Kurvendarstellung: Linear interpoliert");
}

TEST_F(ChartTabTest, DateTimeXIsInDayNumbersWithConciseTicks) {
    auto window = make_window();
    Table table;
    std::vector<DateTimeMicros> times;
    std::vector<double> values;
    for (int i = 0; i <= 120; ++i) {
        // The times are in microseconds, so each step is 10 s and the 121 rows run from 10:00:00
        // to 10:20:00.
        times.push_back(to_micros({{2024, 5, 1}, 10, 0, 0, 0}) + static_cast<std::int64_t>(i) * 10'000'000);
        values.push_back(i % 7);
    }
    table.append("DateTime", Column::datetimes(times));
    table.append("Height", Column::floats(values));
    window->show_dataset(table);
    window->choose_x("DateTime");
    window->select_y({"Height"});
    ASSERT_TRUE(window->chart_tab()->plot().x_is_datetime());
    auto* graph = qobject_cast<QCPGraph*>(window->line("Height"));
    ASSERT_TRUE(graph);
    // The keys are day numbers, not microseconds, so the first time is converted before it is
    // compared.
    EXPECT_DOUBLE_EQ(graph->data()->at(0)->key, day_number_from_micros(times.front()));
    // Ticks are made while the plot is drawn, so the text that goes with them is read only after
    // an immediate replot.
    window->canvas()->replot(QCustomPlot::rpImmediateRefresh);
    // All rows fall on one day, so the date stands once beside the axis and need not be repeated
    // at every tick.
    EXPECT_EQ(s(window->chart_tab()->widgets().chart->x_offset_text()), "2024-May-01");
    EXPECT_DOUBLE_EQ(window->canvas()->xAxis->tickLabelRotation(), -30.0);
}

}  // namespace
}  // namespace zorvik
