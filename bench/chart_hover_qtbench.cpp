// The point-value lookup of one pointer move over a drawn chart on an offscreen 1000 x 700
// canvas, through the function the main and the detached chart call:
//   budget: 12 series x 1,000,000 points <= 2 ms per lookup (nearest point; all series at a row)
// Also reported: the same lookups as a scan of every point, and the first lookup, which makes the
// search's block index.

#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <QApplication>

#include <qcustomplot.h>

#include "core/view/chart_gestures.hpp"
#include "ui/chart_controller.hpp"
#include "ui/chart_navigation.hpp"

namespace {

using namespace zorvik;

// Telemetry at 50 Hz: forward-filled smooth channels with a little noise, and every fourth
// channel pure noise (the worst case for a search that skips blocks by their Y extent).
std::vector<PlotSpec> make_specs(std::size_t series, std::size_t points) {
    std::vector<PlotSpec> plot_specs;
    auto x = std::make_shared<std::vector<double>>(points);
    for (std::size_t r = 0; r < points; ++r) (*x)[r] = static_cast<double>(r) * 0.02;
    std::mt19937_64 random(5);
    std::uniform_real_distribution<double> noise(0.0, 100.0);
    for (std::size_t s = 0; s < series; ++s) {
        auto y = std::make_shared<std::vector<double>>(points);
        double value = 0.0;
        for (std::size_t r = 0; r < points; ++r) {
            if (s % 4 == 3) {
                value = noise(random);
            } else if (r % (3 + s) == 0) {
                value = std::sin(static_cast<double>(r) * 1e-4 * static_cast<double>(s + 1)) * 100.0 +
                        static_cast<double>((r * 2654435761u) % 97) * 0.1;
            }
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

struct HoverChart {
    std::map<std::string, std::string> colors;
    std::unique_ptr<QCustomPlot> canvas;
    ChartController* controller = nullptr;
    std::vector<PlotSpec> specs;
    PlotRenderResult drawn;
    std::vector<PlotMouseEvent> moves;
    std::vector<double> shared_x;

    HoverChart(std::size_t series, std::size_t points, bool zoomed) : canvas(std::make_unique<QCustomPlot>()) {
        canvas->resize(1000, 700);
        canvas->show();
        ChartPolicy policy;
        policy.text = [](std::string_view key) { return QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())); };
        policy.series_colors = &colors;
        controller = new ChartController(canvas.get(), std::move(policy));
        specs = make_specs(series, points);
        shared_x = *specs.front().x;
        drawn = controller->draw(specs, QStringLiteral("bench.csv"), QStringLiteral("Time"), false);
        if (zoomed) controller->set_x_range(shared_x[points / 2], shared_x[points / 2 + 3000]);
        canvas->replot(QCustomPlot::rpImmediateRefresh);
        // Pointer positions spread over the axes.
        const QRect rect = canvas->axisRect()->rect();
        std::mt19937_64 random(9);
        std::uniform_real_distribution<double> fx(rect.left(), rect.right());
        std::uniform_real_distribution<double> fy(rect.top(), rect.bottom());
        std::vector<QCPAxis*> axes{canvas->yAxis};
        for (int i = 0; i < 256; ++i) moves.push_back(plot_mouse_event(canvas.get(), axes, QPointF(fx(random), fy(random))));
    }
};

void nearest_point(benchmark::State& state, bool zoomed, bool search) {
    HoverChart chart(12, 1'000'000, zoomed);
    std::vector<PlotSpec> specs = chart.specs;
    if (!search)
        for (PlotSpec& spec : specs) spec.search.reset();
    // The index is made at the first lookup (timed apart below).
    nearest_visible_point(chart.canvas.get(), chart.controller->x_range(), chart.drawn.line_map, chart.drawn.line_axis_map,
                          specs, chart.moves.front());
    std::size_t k = 0;
    for (auto _ : state) {
        auto info = nearest_visible_point(chart.canvas.get(), chart.controller->x_range(), chart.drawn.line_map,
                                          chart.drawn.line_axis_map, specs, chart.moves[k++ % chart.moves.size()]);
        benchmark::DoNotOptimize(info);
    }
}

void shared_row(benchmark::State& state, bool search) {
    HoverChart chart(1, 1'000'000, false);
    const LazyPointSearch holder;
    const LazyPointSearch* used = search ? &holder : nullptr;
    nearest_shared_row(chart.shared_x, *chart.moves.front().xdata, used);
    std::size_t k = 0;
    for (auto _ : state) {
        auto row = nearest_shared_row(chart.shared_x, *chart.moves[k++ % chart.moves.size()].xdata, used);
        benchmark::DoNotOptimize(row);
    }
}

void first_lookup(benchmark::State& state) {
    HoverChart chart(12, 1'000'000, false);
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<PlotSpec> specs = chart.specs;
        for (PlotSpec& spec : specs) spec.search = std::make_shared<const LazyPointSearch>();
        state.ResumeTiming();
        auto info = nearest_visible_point(chart.canvas.get(), chart.controller->x_range(), chart.drawn.line_map,
                                          chart.drawn.line_axis_map, specs, chart.moves.front());
        benchmark::DoNotOptimize(info);
    }
}

void BM_HoverNearest_12x1M(benchmark::State& state) { nearest_point(state, false, true); }
void BM_HoverNearest_12x1M_Zoomed(benchmark::State& state) { nearest_point(state, true, true); }
void BM_HoverNearest_12x1M_Scan(benchmark::State& state) { nearest_point(state, false, false); }
void BM_HoverSharedRow_1M(benchmark::State& state) { shared_row(state, true); }
void BM_HoverSharedRow_1M_Scan(benchmark::State& state) { shared_row(state, false); }
void BM_HoverFirstLookup_12x1M(benchmark::State& state) { first_lookup(state); }

BENCHMARK(BM_HoverNearest_12x1M)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HoverNearest_12x1M_Zoomed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HoverNearest_12x1M_Scan)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_HoverSharedRow_1M)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HoverSharedRow_1M_Scan)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_HoverFirstLookup_12x1M)->Unit(benchmark::kMillisecond)->Iterations(3);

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
