// The window's replay build: the current dataset handed to the Qt-free builder, and the refresh
// that keeps its result in the replay state fields.

#include <filesystem>
#include <memory>
#include <utility>
#include <variant>

#include "core/endpoints.hpp"
#include "core/http.hpp"
#include "replay/replay_builder.hpp"
#include "replay/replay_terrain.hpp"
#include "ui/main_window.hpp"

namespace zorvik {

namespace {

// The elevation service the launcher names, with its cache in the data folder, owning its HTTP
// client.
class ElevationServiceProvider final : public TerrainHeightProvider {
public:
    ElevationServiceProvider(const ElevationEndpoint& endpoint, const std::filesystem::path& app_dir)
        : service_(http_, endpoint, elevation_cache_dir(app_dir)) {}

    TerrainHeights _fetch_terrain_heights_for_points(std::span<const double> latitudes,
                                                     std::span<const double> longitudes) override {
        return service_._fetch_terrain_heights_for_points(latitudes, longitudes);
    }

private:
    CurlHttpClient http_;
    TerrainHeightService service_;
};

}  // namespace

ReplayBuildResult CSVZorvikApp::_build_replay_dataset() {
    ReplayBuildInputs inputs;
    inputs.df = dataset.df ? &*dataset.df : nullptr;
    inputs.file_meta = dataset.file_meta ? &*dataset.file_meta : nullptr;
    inputs.manual_mapping = replay.replay_manual_mapping;
    inputs.powerbox = _is_powerbox_dataset();
    inputs.language = language.language_code;
    if (inputs.df && inputs.df->num_rows() > 0) {
        if (!services.terrain) services.terrain = std::make_shared<ElevationServiceProvider>(services.launch.elevation_endpoint, services.launch.paths.app_dir);
        inputs.terrain = services.terrain.get();
    }
    ReplayBuild build = zorvik::_build_replay_dataset(inputs);
    // A failed build leaves the table of the last good one for the player export.
    if (build.ok()) replay.replay_unity_source_df = std::move(build.replay_unity_source_df);
    return ReplayBuildResult{std::move(build.replay_df), std::move(build.meta)};
}


}  // namespace zorvik
