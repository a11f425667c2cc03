// The point-value lookup of one pointer move over a drawn chart on an offscreen 1000 x 700
// canvas, through the function the main and the detached chart call:
//   budget: 12 series x 1,000,000 points <= 2 ms per lookup (nearest point; all series at a row)
// Also reported: the same lookups as a scan of every point, and the first lookup, which makes the
// search's block index.

#include "chart_bench_support.hpp"
#include "core/view/chart_gestures.hpp"
#include "ui/chart_controller.hpp"
#include "ui/chart_navigation.hpp"

namespace {

using namespace zorvik;

// Times finding the data under a pointer, using a drawn chart and a fixed set of pointer events
// built before any timing. The constructor draws the specs, sets the range, replots and only then
// makes the events, because their positions depend on the finished axis layout. The benchmarks
// differ in what they pass as search state: a holder that was filled by one untimed lookup, none
// at all for the scans, or a new empty holder for each iteration.
struct HoverChart : bench::ChartCanvas {
    std::vector<PlotSpec> specs;
    PlotRenderResult drawn;
    std::vector<PlotMouseEvent> moves;
    std::vector<double> shared_x;

    HoverChart(std::size_t series, std::size_t points, bool zoomed) {
        specs = bench::make_specs(series, points, true);
        // make_specs gives every series the same x vector, so the first one stands for all.
        shared_x = *specs.front().x;
        drawn = controller->draw(specs, QStringLiteral("bench.csv"), QStringLiteral("Time"), false);
        // With 1,000,000 points at 0.02 s this shows rows 500,000 to 503,000, that is 10,000 s to
        // 10,060 s. The series must have more than points / 2 + 3000 points.
        if (zoomed) controller->set_x_range(shared_x[points / 2], shared_x[points / 2 + 3000]);
        canvas->replot(QCustomPlot::rpImmediateRefresh);
        // Pointer positions spread over the axes.
        const QRect rect = canvas->axisRect()->rect();
        // The fixed seed gives every variant the same sequence of random draws, so search and scan
        // are timed on the same moves.
        std::mt19937_64 random(9);
        std::uniform_real_distribution<double> fx(rect.left(), rect.right());
        std::uniform_real_distribution<double> fy(rect.top(), rect.bottom());
        std::vector<QCPAxis*> axes{canvas->yAxis};
        for (int i = 0; i < 256; ++i) moves.push_back(plot_mouse_event(canvas.get(), axes, QPointF(fx(random), fy(random))));
    }
};

void nearest_point(benchmark::State& state, bool zoomed, bool search) {
    HoverChart chart(12, 1'000'000, zoomed);
    // Copying the specs copies shared pointers, so resetting search below leaves chart.specs as it
    // was.
    std::vector<PlotSpec> specs = chart.specs;
    if (!search)
        for (PlotSpec& plot_spec : specs) plot_spec.search.reset();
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
    // The row lookup reads only x values, so one series is enough.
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
        // The copied specs still share their holders with chart.specs; without new ones, only the
        // first iteration would have to build the index. The copying and allocating stay outside
        // the timed part.
        for (PlotSpec& plot_spec : specs) plot_spec.search = std::make_shared<const LazyPointSearch>();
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
// A fixed count replaces the library's own choice of iterations, which keeps the run of slow scans
// short.
BENCHMARK(BM_HoverNearest_12x1M_Scan)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_HoverSharedRow_1M)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HoverSharedRow_1M_Scan)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_HoverFirstLookup_12x1M)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) { return zorvik::bench::run_qt_benchmarks(argc, argv); }
