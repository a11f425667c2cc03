// Full replots of the chart on an offscreen 1000 x 700 canvas (the figure's default size), every
// row drawn, no down-sampling of our own:
//   budget: 4 series x 1,000,000 points <= 60 ms, 20 series x 200,000 points <= 100 ms
// Also reported: drawing the plot_specs (lines, axes, legend) followed by its replot.

#include "chart_bench_support.hpp"

namespace {

using namespace zorvik;

using bench::make_specs;

// Measures how long the chart takes to paint, either as repeated replots of an unchanged chart or
// as a full draw followed by a replot. Both paths generate their channels before the timed loop
// and go through draw(), which sets the time ticks and slanted labels, so those costs are part of
// each picture. The last argument chooses between shared and separate axes.
struct Chart : bench::ChartCanvas {
    void draw(const std::vector<PlotSpec>& plot_specs, bool separate) {
        controller->draw(plot_specs, QStringLiteral("bench.csv"), QStringLiteral("Time"), separate);
        XTickFormat ticks;
        ticks.mode = XTickMode::TimeFactor;
        controller->set_x_ticks(ticks);
        controller->slant_x_labels();
    }
};

void replot(benchmark::State& state, std::size_t series, std::size_t points, bool separate) {
    const std::vector<PlotSpec> plot_specs = make_specs(series, points);
    Chart chart;
    chart.draw(plot_specs, separate);
    // One replot before the loop keeps first-time work out of the measured ones.
    chart.canvas->replot(QCustomPlot::rpImmediateRefresh);
    // The immediate refresh repaints the widget within the call; a queued one would leave the
    // painting outside the measured time.
    for (auto _ : state) chart.canvas->replot(QCustomPlot::rpImmediateRefresh);
    state.counters["points"] = static_cast<double>(series * points);
}

void draw_and_replot(benchmark::State& state, std::size_t series, std::size_t points, bool separate) {
    const std::vector<PlotSpec> plot_specs = make_specs(series, points);
    Chart chart;
    // The same chart is used throughout, so from the second iteration on draw() starts from a
    // canvas that already holds the previous lines.
    for (auto _ : state) {
        chart.draw(plot_specs, separate);
        chart.canvas->replot(QCustomPlot::rpImmediateRefresh);
    }
}

void BM_Replot_4x1M(benchmark::State& state) { replot(state, 4, 1'000'000, false); }
void BM_Replot_4x1M_SeparateAxes(benchmark::State& state) { replot(state, 4, 1'000'000, true); }
// 20 x 200,000 is 4,000,000 points, the same total as 4 x 1,000,000, so the two differ only in how
// the points are split into lines.
void BM_Replot_20x200k(benchmark::State& state) { replot(state, 20, 200'000, false); }
void BM_Replot_20x200k_SeparateAxes(benchmark::State& state) { replot(state, 20, 200'000, true); }
void BM_Replot_20x800_Sparse(benchmark::State& state) { replot(state, 20, 800, false); }
void BM_DrawAndReplot_4x1M(benchmark::State& state) { draw_and_replot(state, 4, 1'000'000, false); }
// This one uses separate axes, so its counterpart is BM_Replot_20x200k_SeparateAxes.
void BM_DrawAndReplot_20x200k(benchmark::State& state) { draw_and_replot(state, 20, 200'000, true); }

BENCHMARK(BM_Replot_4x1M)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Replot_4x1M_SeparateAxes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Replot_20x200k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Replot_20x200k_SeparateAxes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Replot_20x800_Sparse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawAndReplot_4x1M)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawAndReplot_20x200k)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return zorvik::bench::run_qt_benchmarks(argc, argv); }
