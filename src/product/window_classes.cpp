/*
 * Supplies the table that resolve_object searches, linking each "module:Class" text to a function
 * that builds the window. The texts are lookup keys and need not equal the C++ class:
 * "CSVZorvikMapApp" builds CSVZorvikCombinedReplayApp.
 */
#include "product/launcher.hpp"

#include <QWidget>

#include "ui/main_window.hpp"
#include "ui/replay_browser_variants.hpp"
#include "ui/replay_variants.hpp"
#include "ui/replay_variants_3d.hpp"

namespace zorvik {

namespace {

template <class Window>
WindowFactory factory() {
    return [](const ProductProfile& profile, const LaunchContext& context) -> std::unique_ptr<QWidget> {
        auto window = std::make_unique<Window>(ProfileSource{profile}, context);
        // Runs after the constructor has finished, so virtual calls made in it reach the final
        // class. If it throws, the unique_ptr destroys the half-prepared window.
        window->initialize();
        return window;
    };
}

}  // namespace

const std::vector<WindowClassEntry>& window_classes() {
    static const std::vector<WindowClassEntry> table = {
        {"ui.main_window", "CSVZorvikApp", factory<CSVZorvikBaseReplayApp>()},
        {"ui.replay_variants", "CSVZorvikReplay2DOnlyApp", factory<CSVZorvikReplay2DOnlyApp>()},
        {"ui.replay_variants", "CSVZorvikMapApp", factory<CSVZorvikCombinedReplayApp>()},
        {"ui.replay_variants", "CSVZorvikMap3DApp", factory<CSVZorvikMap3DApp>()},
        {"ui.replay_variants", "CSVZorvikReplayCamera3DApp", factory<CSVZorvikReplayCamera3DApp>()},
        {"ui.replay_variants", "CSVZorvikReplayPlotlyApp", factory<CSVZorvikReplayPlotlyApp>()},
        {"ui.replay_variants", "CSVZorvikCesiumTrialApp", factory<CSVZorvikCesiumTrialApp>()},
    };
    return table;
}

}  // namespace zorvik
