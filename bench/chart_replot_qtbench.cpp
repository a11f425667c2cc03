// Full replots of the chart on an offscreen 1000 x 700 canvas (the figure's default size), every
// row drawn, no down-sampling of our own:
//   budget: 4 series x 1,000,000 points <= 60 ms, 20 series x 200,000 points <= 100 ms
// Also reported: drawing the plot_specs (lines, axes, legend) followed by its replot.

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <QApplication>

#include <qcustomplot.h>

#include "ui/chart_controller.hpp"

namespace {

using namespace zorvik;

// A forward-filled telemetry channel: time at 50 Hz, values held between logged samples.
std::vector<PlotSpec> make_specs(std::size_t series, std::size_t points) {
    std::vector<PlotSpec> plot_specs;
    auto x = std::make_shared<std::vector<double>>(points);
    for (std::size_t r = 0; r < points; ++r) (*x)[r] = static_cast<double>(r) * 0.02;
    for (std::size_t s = 0; s < series; ++s) {
        auto y = std::make_shared<std::vector<double>>(points);
        double value = 0.0;
        for (std::size_t r = 0; r < points; ++r) {
            if (r % (3 + s) == 0) value = std::sin(static_cast<double>(r) * 1e-4 * static_cast<double>(s + 1)) * 100.0 +
                                          static_cast<double>((r * 2654435761u) % 97) * 0.1;
            (*y)[r] = value;
        }
        PlotSpec plot_spec;
        plot_spec.label = "Channel " + std::to_string(s + 1);
        plot_spec.x = x;
        plot_spec.y = y;
        plot_specs.push_back(std::move(plot_spec));
    }
    return plot_specs;
}

struct Chart {
    std::map<std::string, std::string> colors;
    std::unique_ptr<QCustomPlot> canvas;
    ChartController* controller = nullptr;

    Chart() : canvas(std::make_unique<QCustomPlot>()) {
        canvas->resize(1000, 700);
        canvas->show();
        ChartPolicy policy;
        policy.text = [](std::string_view key) { return QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())); };
        policy.series_colors = &colors;
        controller = new ChartController(canvas.get(), std::move(policy));
        QApplication::processEvents();
    }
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
    chart.canvas->replot(QCustomPlot::rpImmediateRefresh);
    for (auto _ : state) chart.canvas->replot(QCustomPlot::rpImmediateRefresh);
    state.counters["points"] = static_cast<double>(series * points);
}

void draw_and_replot(benchmark::State& state, std::size_t series, std::size_t points, bool separate) {
    const std::vector<PlotSpec> plot_specs = make_specs(series, points);
    Chart chart;
    for (auto _ : state) {
        chart.draw(plot_specs, separate);
        chart.canvas->replot(QCustomPlot::rpImmediateRefresh);
    }
}

void BM_Replot_4x1M(benchmark::State& state) { replot(state, 4, 1'000'000, false); }
void BM_Replot_4x1M_SeparateAxes(benchmark::State& state) { replot(state, 4, 1'000'000, true); }
void BM_Replot_20x200k(benchmark::State& state) { replot(state, 20, 200'000, false); }
void BM_Replot_20x200k_SeparateAxes(benchmark::State& state) { replot(state, 20, 200'000, true); }
void BM_Replot_20x800_Sparse(benchmark::State& state) { replot(state, 20, 800, false); }
void BM_DrawAndReplot_4x1M(benchmark::State& state) { draw_and_replot(state, 4, 1'000'000, false); }
void BM_DrawAndReplot_20x200k(benchmark::State& state) { draw_and_replot(state, 20, 200'000, true); }

BENCHMARK(BM_Replot_4x1M)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Replot_4x1M_SeparateAxes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Replot_20x200k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Replot_20x200k_SeparateAxes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Replot_20x800_Sparse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawAndReplot_4x1M)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawAndReplot_20x200k)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // A benchmark run needs no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
