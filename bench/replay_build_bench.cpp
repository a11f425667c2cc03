// The replay build of a one-hour log: probe, time axis, GPS track, altitude, attitude, terrain
// reference (answered from memory), corrections, diagnostics and the resampled grid.
//   budget: <= 40 ms for 36,000 rows x 80 columns at 10 Hz

#include <cmath>
#include <numbers>
#include <string>
#include <variant>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "core/time_utils.hpp"
#include "replay/replay_builder.hpp"

namespace {

using namespace zorvik;

// Builds one synthetic hour of flight data and times _build_replay_dataset on it. hour_log
// simulates the motion row by row, turns it into named columns and keeps the table for the life of
// the process. The benchmark passes that table, its metadata and a MemoryTerrain by pointer, so
// terrain heights come from a formula and not from outside. ROWS at ten rows a second gives the
// 3,600 seconds.
constexpr std::size_t ROWS = 36'000;
constexpr std::size_t COLUMNS = 80;

class MemoryTerrain final : public TerrainHeightProvider {
public:
    // Returns one height per latitude and ignores the longitude: 48.01 degrees gives 430 m.
    TerrainHeights _fetch_terrain_heights_for_points(std::span<const double> lat, std::span<const double>) override {
        TerrainHeights out{std::vector<double>(lat.size()), "memory"};
        for (std::size_t i = 0; i < lat.size(); ++i) out.heights[i] = 420.0 + (lat[i] - 48.0) * 1000.0;
        return out;
    }
};

// Standing for two minutes, then circling at 70 km/h up and down, with the log's time columns,
// GPS, baro and GPS heights, climb rate, attitude, two receivers' signal and link quality, motor
// values and filler channels up to 80 columns.
const Table& hour_log() {
    // Built on the first call only. The library may call the benchmark function several times
    // while it looks for an iteration count, and those calls share this table.
    static const Table table = [] {
        std::vector<double> time(ROWS), lat(ROWS), lon(ROWS), baro(ROWS), gps_alt(ROWS), speed(ROWS),
            course(ROWS), vario(ROWS), roll(ROWS), pitch(ROWS), yaw(ROWS), rssi1(ROWS), rssi2(ROWS), lqi1(ROWS),
            lqi2(ROWS), rpm(ROWS);
        std::vector<std::int64_t> millis(ROWS), index(ROWS);
        std::vector<std::string> rel(ROWS);
        double x = 0.0, y = 0.0;
        for (std::size_t r = 0; r < ROWS; ++r) {
            const double t = static_cast<double>(r) / 10.0;
            const bool flying = t >= 120.0;
            const double v = flying ? 70.0 / 3.6 : 0.0;
            const double heading = std::fmod(t * 6.0, 360.0);
            // Position is the running sum of 0.1 s steps, so the rows must be computed in order.
            // Heading counts clockwise from north, which is why x (east) takes the sine and y
            // (north) the cosine. At 19.4 m/s and one turn a minute the circle has a radius of
            // about 186 m.
            x += v * 0.1 * std::sin(heading * std::numbers::pi / 180.0);
            y += v * 0.1 * std::cos(heading * std::numbers::pi / 180.0);
            const double height = flying ? 60.0 + 40.0 * std::sin((t - 120.0) / 90.0) : 0.0;
            time[r] = t;
            millis[r] = static_cast<std::int64_t>(r) * 100;
            index[r] = static_cast<std::int64_t>(r) + 1;
            rel[r] = format_relative_time_ms(millis[r]);
            lat[r] = 48.0 + y / 111'320.0;
            // A degree of longitude shrinks with the cosine of the latitude, to about 74,490 m at
            // 48 degrees; without the factor the circle would be squeezed from east to west.
            lon[r] = 11.0 + x / (111'320.0 * std::cos(48.0 * std::numbers::pi / 180.0));
            baro[r] = height + 0.3 * std::sin(t * 1.7);
            gps_alt[r] = 430.0 + height;
            speed[r] = v * 3.6;
            course[r] = heading;
            // The time derivative of height, so climb rate and altitude agree; it peaks at 40 / 90
            // = 0.44 m/s.
            vario[r] = flying ? 40.0 / 90.0 * std::cos((t - 120.0) / 90.0) : 0.0;
            roll[r] = flying ? 25.0 : 0.0;
            pitch[r] = flying ? 5.0 * std::sin(t / 20.0) : 0.0;
            yaw[r] = heading;
            rssi1[r] = -60.0 - 10.0 * std::sin(t / 30.0);
            rssi2[r] = -62.0 - 10.0 * std::cos(t / 30.0);
            // Every seventh row is NaN, starting with row 0, so the build also meets a column with
            // gaps.
            lqi1[r] = r % 7 == 0 ? std::nan("") : 95.0 - 5.0 * std::sin(t / 11.0);
            lqi2[r] = 96.0 - 4.0 * std::cos(t / 13.0);
            rpm[r] = flying ? 9000.0 : 0.0;
        }
        Table t;
        // time and millis each fill two columns, so they must not be moved into the first one.
        t.append("Time_s", Column::floats(time));
        t.append("Time_ms", Column::ints(millis));
        t.append("Time_from_start_s", Column::floats(time));
        t.append("Time_from_start_ms", Column::ints(millis));
        t.append("Time_rel", Column::texts(std::move(rel)));
        t.append("SampleIndex", Column::ints(index));
        t.append("GPS_Lat", Column::floats(lat));
        t.append("GPS_Lon", Column::floats(lon));
        t.append("Höhe (m)", Column::floats(baro));
        t.append("GPS Höhe abs (m)", Column::floats(gps_alt));
        t.append("Speed (km/h)", Column::floats(speed));
        t.append("Course (°)", Column::floats(course));
        t.append("Vario (m/s)", Column::floats(vario));
        t.append("Roll (°)", Column::floats(roll));
        t.append("Pitch (°)", Column::floats(pitch));
        t.append("Yaw (°)", Column::floats(yaw));
        t.append("RSSI 1", Column::floats(rssi1));
        t.append("RSSI 2", Column::floats(rssi2));
        t.append("LQI 1", Column::floats(lqi1));
        t.append("LQI 2", Column::floats(lqi2));
        t.append("Motor RPM", Column::floats(rpm));
        // Starts after the 21 named columns and adds channels 21 to 79. A new named column above
        // takes the place of one filler, and the total stays at COLUMNS.
        for (std::size_t c = t.num_columns(); c < COLUMNS; ++c) {
            std::vector<double> v(ROWS);
            for (std::size_t r = 0; r < ROWS; ++r) v[r] = std::sin(static_cast<double>(r * (c + 1)) * 1e-3);
            t.append(fmt::format("Channel {} (V)", c), Column::floats(std::move(v)));
        }
        return t;
    }();
    return table;
}

void BM_BuildReplayOfAnHourLog(benchmark::State& state) {
    const Table& df = hour_log();
    ImportMeta meta;
    meta.format = "GRAUPNER HOTT BIN";
    meta.gps_flags = GpsFlags{{"GPS_Lat", GpsFlag{std::string("decimal")}}, {"GPS_Lon", GpsFlag{std::string("decimal")}}};
    MemoryTerrain terrain;
    // Holds plain pointers, so the table, meta and terrain must outlive every build in the loop.
    ReplayBuildInputs inputs;
    inputs.df = &df;
    inputs.file_meta = &meta;
    inputs.terrain = &terrain;
    for (auto _ : state) {
        ReplayBuild build = _build_replay_dataset(inputs);
        // Must come before the std::get below, which throws if the variant holds something other
        // than a ReplayMeta.
        if (!build.ok()) {
            state.SkipWithError("no replay");
            return;
        }
        // Refers into build, so the counters are read before the iteration ends; the last
        // iteration's values are the ones reported.
        const auto& meta = std::get<ReplayMeta>(build.meta);
        state.counters["grid_rows"] = static_cast<double>(meta.interp_points);
        state.counters["terrain"] = meta.terrain_precomputed_resolved ? 1.0 : 0.0;
        benchmark::DoNotOptimize(build);
    }
    state.counters["rows"] = static_cast<double>(df.num_rows());
    state.counters["columns"] = static_cast<double>(df.num_columns());
}
BENCHMARK(BM_BuildReplayOfAnHourLog)->Unit(benchmark::kMillisecond);

}  // namespace
