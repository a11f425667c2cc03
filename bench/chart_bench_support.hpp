// What the chart benchmarks share: generated telemetry channels, an offscreen chart controller
// and a main that starts Qt without a display.
#pragma once

#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <QApplication>

#include <qcustomplot.h>

#include "ui/chart_controller.hpp"

namespace zorvik::bench {

// Forward-filled channels at 50 Hz, values held between logged samples; with `noisy`, every
// fourth channel is pure noise (the worst case for a search that skips blocks by their Y extent).
inline std::vector<PlotSpec> make_specs(std::size_t series, std::size_t points, bool noisy = false) {
    std::vector<PlotSpec> plot_specs;
    auto x = std::make_shared<std::vector<double>>(points);
    for (std::size_t r = 0; r < points; ++r) (*x)[r] = static_cast<double>(r) * 0.02;
    std::mt19937_64 random(5);
    std::uniform_real_distribution<double> noise(0.0, 100.0);
    for (std::size_t s = 0; s < series; ++s) {
        auto y = std::make_shared<std::vector<double>>(points);
        double value = 0.0;
        for (std::size_t r = 0; r < points; ++r) {
            if (noisy && s % 4 == 3) {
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

// A 1000 x 700 canvas (the figure's default size) with its controller; keys are their own texts.
struct ChartCanvas {
    std::map<std::string, std::string> colors;
    std::unique_ptr<QCustomPlot> canvas;
    ChartController* controller = nullptr;

    ChartCanvas() : canvas(std::make_unique<QCustomPlot>()) {
        canvas->resize(1000, 700);
        canvas->show();
        ChartPolicy policy;
        policy.text = [](std::string_view key) { return QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())); };
        policy.series_colors = &colors;
        controller = new ChartController(canvas.get(), std::move(policy));
        QApplication::processEvents();
    }
};

inline int run_qt_benchmarks(int argc, char** argv) {
    // A benchmark run needs no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace zorvik::bench
