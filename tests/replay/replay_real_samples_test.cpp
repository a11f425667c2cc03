// Replays of recordings made by other people with real radios, checked the way a pilot would look
// at them: columns in the right unit, a heading that follows the turns, banked turns, speeds that
// agree with the GPS track, plausible climb rates, a bank that follows the turn the log's own
// course shows, the model on the ground at take-off and never buried by a terrain correction, and
// the same of the table and file the external player gets. Skipped when the folder is absent.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <variant>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/http.hpp"
#include "core/numeric.hpp"
#include "core/view/dataset_activation.hpp"
#include "exports/player_export.hpp"
#include "exports/replay_file.hpp"
#include "importers/import_manager.hpp"
#include "replay/column_search.hpp"
#include "replay/replay_builder.hpp"
#include "support/local_http_server.hpp"
#include "support/test_support.hpp"

namespace zorvik {
namespace {

namespace fs = std::filesystem;

struct Built {
    std::string file;
    ReplayMeta meta;
    Table full;  // the full-rate table
};

// The replay of a loaded log, as the window builds it.
ReplayBuild build_replay_of(const ImportResult& loaded, TerrainHeightProvider& terrain) {
    ReplayBuildInputs inputs;
    inputs.df = &loaded.dataframe;
    inputs.file_meta = &loaded.meta;
    inputs.powerbox = is_powerbox_format(loaded.meta.format);
    inputs.terrain = &terrain;
    return _build_replay_dataset(inputs);
}

// Every sample that loads and gives a replay, built offline.
std::vector<Built> build_every_replay() {
    std::vector<Built> out;
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(testing::samples_dir()))
        if (entry.is_regular_file() && entry.path().extension() != ".md") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const auto& path : files) {
        ImportResult loaded;
        try {
            loaded = DataFileLoader().load_file_result(path.string(), 1, std::nullopt, "other");
        } catch (const std::exception&) {
            continue;  // not a log this program reads on its own
        }
        OfflineTerrainProvider offline;
        ReplayBuild build = build_replay_of(loaded, offline);
        if (!build.ok()) continue;
        out.push_back({fs::relative(path, testing::samples_dir()).generic_string(),
                       std::get<ReplayMeta>(build.meta), std::move(*build.replay_unity_source_df)});
    }
    return out;
}

class ReplayRealSamples : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::is_directory(testing::samples_dir()))
            GTEST_SKIP() << "real samples absent: " << testing::samples_dir().string();
    }
    static const std::vector<Built>& replays() {
        static const std::vector<Built> built = build_every_replay();
        return built;
    }
    static const Built* replay_of(const std::string& file) {
        for (const auto& b : replays())
            if (b.file == file) return &b;
        return nullptr;
    }
};

num::Series values(const Table& t, std::string_view name) { return num::read_numbers(t.column(name)); }

// The part of the circle a series of headings covers: 360° minus the widest gap between them.
double heading_coverage(const num::Series& headings) {
    num::Series h;
    for (double v : headings)
        if (std::isfinite(v)) h.push_back(std::fmod(std::fmod(v, 360.0) + 360.0, 360.0));
    if (h.size() < 2) return 0.0;
    std::sort(h.begin(), h.end());
    double widest = h.front() + 360.0 - h.back();
    for (std::size_t i = 1; i < h.size(); ++i) widest = std::max(widest, h[i] - h[i - 1]);
    return 360.0 - widest;
}

// Ground speed and course over the GPS track, each over a stretch of at least 3 s.
struct TrackLeg {
    double speed_kmh;     // along the track
    double logged_kmh;    // mean of the replay's speed over the same rows
    double course_deg;
};

std::vector<TrackLeg> track_legs(const Table& full) {
    const auto t = values(full, replay_cols::time_s);
    const auto x = values(full, replay_cols::x_m);
    const auto y = values(full, replay_cols::y_m);
    const auto v = values(full, replay_cols::speed_kmh);
    std::vector<TrackLeg> legs;
    std::size_t i = 0;
    while (i < t.size()) {
        std::size_t j = i + 1;
        while (j < t.size() && t[j] - t[i] < 3.0) ++j;
        if (j >= t.size()) break;
        const double dx = x[j] - x[i], dy = y[j] - y[i];
        double sum = 0.0;
        for (std::size_t k = i; k <= j; ++k) sum += v[k];
        legs.push_back({std::hypot(dx, dy) / (t[j] - t[i]) * 3.6, sum / static_cast<double>(j - i + 1),
                        std::atan2(dx, dy) * 180.0 / 3.141592653589793});
        i = j;
    }
    return legs;
}

TEST_F(ReplayRealSamples, ColumnsAreTakenInTheReplaysUnits) {
    const struct {
        const char* file;
        std::map<std::string, std::string> columns;  // role -> column
    } cases[] = {
        {"edgetx/Flik-Wing-2025-04-18-084257.csv",
         {{"speed", "Speed(kmh)"}, {"course", "Heading(deg)"}, {"vario", "Vario(m/s)"}, {"roll", "Roll(deg)"},
          {"pitch", "Pitch(deg)"}, {"yaw", "Yaw(deg)"}}},
        {"jeti/14-05-39.log",
         {{"speed", "Ground speed (km/h)"}, {"course", "LinkVario | GPS-Kurs (°)"},
          {"vario", "LinkVario | Vario (m/s)"}}},
        {"hott/Testfile_abc.bin", {{"speed", "GPS_Speed(kmh)"}, {"vario", "Vario(m/s)"}}},
        // English column names, the speed logged in knots.
        {"ethos/Sample-Ethos-Log-File-1.csv", {{"speed", "Speed(kmh)"}, {"altitude", "Altitude(m)"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const Built* b = replay_of(c.file);
        ASSERT_NE(b, nullptr) << "no replay";
        const std::map<std::string, std::optional<std::string>> chosen = {
            {"speed", b->meta.speed_col}, {"course", b->meta.course_col}, {"vario", b->meta.vario_col},
            {"roll", b->meta.roll_col},   {"pitch", b->meta.pitch_col},   {"yaw", b->meta.yaw_col},
            {"altitude", b->meta.alt_col},
        };
        if (c.columns.contains("altitude")) { EXPECT_EQ(b->meta.source_key, "gps"); }
        for (const auto& [role, column] : c.columns) EXPECT_EQ(chosen.at(role), column) << role;
    }
}

TEST_F(ReplayRealSamples, FlightsLookRightToAPilot) {
    ASSERT_FALSE(replays().empty());
    bool any_turns = false;
    for (const auto& b : replays()) {
        SCOPED_TRACE(b.file);
        const struct {
            const std::optional<std::string>& column;
            ReplayQuantity quantity;
        } roles[] = {
            {b.meta.speed_col, ReplayQuantity::speed},    {b.meta.course_col, ReplayQuantity::angle},
            {b.meta.vario_col, ReplayQuantity::climb_rate}, {b.meta.roll_col, ReplayQuantity::angle},
            {b.meta.pitch_col, ReplayQuantity::angle},    {b.meta.yaw_col, ReplayQuantity::angle},
            {b.meta.alt_col, ReplayQuantity::altitude},
        };
        for (const auto& r : roles)
            if (r.column) { EXPECT_TRUE(read_replay_unit(*r.column, r.quantity).usable) << *r.column; }
        if (b.meta.speed_col) { EXPECT_FALSE(is_replay_air_speed_key(*b.meta.speed_col)) << *b.meta.speed_col; }

        // Climb rates of a model aircraft, also where the HoTT excerpt's packets say 13,000 m/s.
        const auto vario = values(b.full, replay_cols::vario_ms);
        const double steepest = std::max(std::fabs(num::min_finite(vario).value_or(0.0)),
                                         std::fabs(num::max_finite(vario).value_or(0.0)));
        EXPECT_LE(steepest, 50.0);

        if (b.meta.source_key != "gps") continue;
        const auto legs = track_legs(b.full);
        // Speeds against the GPS track, where the model moves.
        num::Series ratios;
        num::Series courses;
        for (const auto& leg : legs) {
            if (leg.speed_kmh < 15.0) continue;
            ratios.push_back(leg.logged_kmh / leg.speed_kmh);
            courses.push_back(leg.course_deg);
        }
        if (b.meta.speed_col && ratios.size() >= 3) {
            const double ratio = num::median(ratios);
            EXPECT_GT(ratio, 0.7) << "logged speed / track speed";
            EXPECT_LT(ratio, 1.4) << "logged speed / track speed";
        }
        // A flight with turns: the heading follows them and the model banks somewhere.
        const double track_turns = heading_coverage(courses);
        if (track_turns <= 180.0) continue;
        any_turns = true;
        EXPECT_GT(heading_coverage(values(b.full, replay_cols::yaw_deg)), 180.0);
        const auto roll = values(b.full, replay_cols::roll_deg);
        const double deepest = std::max(std::fabs(num::min_finite(roll).value_or(0.0)),
                                        std::fabs(num::max_finite(roll).value_or(0.0)));
        EXPECT_GT(deepest, 10.0);
    }
    EXPECT_TRUE(any_turns) << "no sample flight with turns";
}

// --- the physics of the flight --------------------------------------------------------------

constexpr double TERRAIN_STAND_IN_M = 430.0;

// A terrain service on 127.0.0.1 that answers every point with the same elevation, behind the
// program's own client and cache.
class FixedElevationService {
public:
    FixedElevationService() {
        server_.set_handler([](const httplib::Request& request, httplib::Response& response) {
            const std::string latitudes = request.get_param_value("latitude");
            std::string body = R"({"elevation":[)";
            for (std::size_t i = 0, points = std::count(latitudes.begin(), latitudes.end(), ',') + 1; i < points; ++i)
                body += (i ? "," : "") + std::to_string(TERRAIN_STAND_IN_M);
            response.set_content(body + "]}", "application/json");
        });
        ElevationEndpoint endpoint;
        endpoint.base_url = server_.base_url();
        endpoint.timeout = std::chrono::seconds(10);
        service_.emplace(http_, endpoint, elevation_cache_dir(dir_.path()));
    }
    TerrainHeightProvider& provider() { return *service_; }
    std::size_t requests() const { return server_.request_count(); }

private:
    testing::TempDir dir_;
    testing::LocalHttpServer server_;
    CurlHttpClient http_;
    std::optional<TerrainHeightService> service_;
};

struct PhysicsBuild {
    ImportResult loaded;
    ReplayMeta meta;
    Table full;
    Table resampled;
};

std::optional<PhysicsBuild> build_sample(const std::string& file, TerrainHeightProvider& terrain) {
    ImportResult loaded = DataFileLoader().load_file_result(testing::sample(file).string(), 1, std::nullopt, "other");
    ReplayBuild build = build_replay_of(loaded, terrain);
    if (!build.ok()) return std::nullopt;
    return PhysicsBuild{std::move(loaded), std::get<ReplayMeta>(build.meta), std::move(*build.replay_unity_source_df),
                        std::move(*build.replay_df)};
}

std::size_t rows_below(const num::Series& z) {
    return static_cast<std::size_t>(std::count_if(z.begin(), z.end(), [](double v) { return v < -1.0; }));
}

// The height's own slope at each row, over a centred span of `span_s` seconds.
num::Series height_slope(const num::Series& t, const num::Series& z, double span_s) {
    num::Series out(t.size(), num::NaN);
    for (std::size_t i = 0; i < t.size(); ++i) {
        const double from = std::max(t.front(), t[i] - span_s / 2), to = std::min(t.back(), t[i] + span_s / 2);
        if (!(to > from)) continue;
        const num::Series at = num::interp(num::Series{from, to}, t, z);
        out[i] = (at[1] - at[0]) / (to - from);
    }
    return out;
}

// --- the bank against the turn the log's own course shows -------------------------------------

constexpr double FLYING_KMH = 20.0;
constexpr double COURSE_SPANS_S[] = {3.0, 4.0, 5.0, 6.0};

// The log's own course (unwrapped) and speed on the replay's time axis.
struct CourseLog {
    num::Series course_t, course_deg;
    num::Series speed_t, speed_kmh;
};

CourseLog course_log(const Table& df, const ReplayMeta& meta) {
    const std::string& time_col = *meta.probe.time_col;
    num::Series t = num::read_numbers(df.column(time_col));
    const std::string key = _normalize_replay_key(time_col);
    if (key.size() >= 2 && key.compare(key.size() - 2, 2, "ms") == 0)
        for (double& v : t) v *= 0.001;
    const num::Series course = num::read_numbers(df.column(*meta.course_col));
    const num::Series speed = num::read_numbers(df.column(*meta.speed_col));
    std::vector<std::size_t> rows;
    for (std::size_t i = 0; i < t.size(); ++i)
        if (std::isfinite(t[i])) rows.push_back(i);
    std::stable_sort(rows.begin(), rows.end(), [&](std::size_t a, std::size_t b) { return t[a] < t[b]; });
    CourseLog log;
    if (rows.empty()) return log;
    const double t0 = t[rows.front()];
    for (std::size_t i : rows) {
        if (std::isfinite(course[i]) && (log.course_t.empty() || t[i] > log.course_t.back())) {
            log.course_t.push_back(t[i] - t0);
            log.course_deg.push_back(course[i]);
        }
        if (std::isfinite(speed[i]) && (log.speed_t.empty() || t[i] > log.speed_t.back())) {
            log.speed_t.push_back(t[i] - t0);
            log.speed_kmh.push_back(speed[i]);
        }
    }
    log.course_deg = num::unwrap_degrees(log.course_deg);
    return log;
}

double at(const num::Series& xp, const num::Series& fp, double x) { return num::interp(num::Series{x}, xp, fp).front(); }

struct BankFit {
    std::size_t flying = 0;  // rows at FLYING_KMH or more with a course on both sides
    std::size_t near = 0;    // of them, within the bound of a bank the course implies
    double worst_deg = 0.0;  // farthest from every implied bank
    double worst_time_s = 0.0;
    double share() const { return flying == 0 ? 0.0 : static_cast<double>(near) / static_cast<double>(flying); }
};

// Over 3 to 6 s the course and the logged speed imply a bank of atan(v * turn rate / g); a row is
// near when its bank lies within `near_deg` of the range those spans give.
BankFit judge_bank(const Table& replay, const CourseLog& log, double near_deg) {
    const num::Series t = values(replay, replay_cols::time_s);
    const num::Series bank = values(replay, replay_cols::roll_deg);
    BankFit fit;
    for (std::size_t i = 0; i < t.size(); ++i) {
        const double v_kmh = at(log.speed_t, log.speed_kmh, t[i]);
        if (!(v_kmh >= FLYING_KMH)) continue;
        std::optional<double> lo, hi;
        for (double span : COURSE_SPANS_S) {
            const double a = t[i] - span / 2.0, b = t[i] + span / 2.0;
            if (a < log.course_t.front() || b > log.course_t.back()) continue;
            const double turned = at(log.course_t, log.course_deg, b) - at(log.course_t, log.course_deg, a);
            const double rate = num::radians(turned) / span;
            const double implied = num::degrees(std::atan(v_kmh / 3.6 * rate / 9.81));
            lo = std::min(lo.value_or(implied), implied);
            hi = std::max(hi.value_or(implied), implied);
        }
        if (!lo) continue;
        ++fit.flying;
        const double off = std::max({0.0, *lo - bank[i], bank[i] - *hi});
        if (off <= near_deg) ++fit.near;
        if (off > fit.worst_deg) {
            fit.worst_deg = off;
            fit.worst_time_s = t[i];
        }
    }
    return fit;
}

// --- the player's file ---------------------------------------------------------------------------

struct PlayerFile {
    nlohmann::ordered_json meta;
    Table track;  // the file's points under the replay's column names
};

PlayerFile player_file(const PhysicsBuild& build) {
    const Table exported = _prepare_unity_export_dataframe(&build.resampled, &build.full);
    nlohmann::ordered_json replay_meta = build.meta.to_json();
    ReplayFileContext context;
    context.exported_at = DateTimeMicros{};
    const nlohmann::ordered_json payload = _build_unity_export_payload(exported, replay_meta, context);
    const auto& points = payload["track"];
    const std::pair<const char*, std::string_view> keys[] = {
        {"timeS", replay_cols::time_s},         {"xM", replay_cols::x_m},
        {"yM", replay_cols::y_m},               {"zM", replay_cols::z_m},
        {"altitudeM", replay_cols::altitude_m}, {"speedKmh", replay_cols::speed_kmh},
        {"varioMs", replay_cols::vario_ms},     {"rollDeg", replay_cols::roll_deg},
    };
    PlayerFile file{payload["meta"], Table::with_rows(points.size())};
    for (const auto& [key, name] : keys) {
        num::Series column;
        for (const auto& p : points) column.push_back(p[key].is_number() ? p[key].get<double>() : num::NaN);
        file.track.append(std::string(name), Column::floats(std::move(column)));
    }
    return file;
}

double share_below(const num::Series& z) {
    return z.empty() ? 0.0 : static_cast<double>(rows_below(z)) / static_cast<double>(z.size());
}

TEST_F(ReplayRealSamples, ThePhysicsOfTheFlight) {
    struct Bank {
        double within_deg;  // of the course-implied bank over 3-6 s ...
        double min_share;   // ... on this share of the flying rows
        double max_off_deg;  // no flying row farther off
    };
    const struct {
        const char* file;
        double take_off_tolerance_m;  // the model at take-off sits this close to its ground clearance
        // The bank against the course's; only where the bank comes from the GPS course and speed.
        // The HoTT excerpt's course and speed are no aircraft's (500 km/h between packets).
        std::optional<Bank> bank;
        // The altitude above sea level of the field, where the log has an absolute altitude.
        std::optional<double> field_altitude_m;
    } cases[] = {
        // Hand launch: the baro reads 2 m in the pilot's hand. Course and position held for
        // 1.14 s between fixes, rows every 0.116 s; the GPS height knows the field's altitude.
        {"jeti/14-05-39.log", 2.5, Bank{15.0, 0.9, 45.0}, 440.0},
        {"edgetx/Flik-Wing-2025-04-18-084257.csv", 1.0, std::nullopt, std::nullopt},
        {"hott/Testfile_abc.bin", 1.0, std::nullopt, std::nullopt},
        {"ethos/Sample-Ethos-Log-File-1.csv", 1.0, std::nullopt, std::nullopt},
    };
    FixedElevationService terrain;
    OfflineTerrainProvider offline;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const auto with_terrain = build_sample(c.file, terrain.provider());
        const auto without = build_sample(c.file, offline);
        ASSERT_TRUE(with_terrain && without) << "no replay";
        ASSERT_TRUE(with_terrain->meta.terrain_precomputed_resolved)
            << with_terrain->meta.terrain_precomputed_lookup_note;
        const double clearance = with_terrain->meta.terrain_precomputed_target_clearance_m;
        const PlayerFile player = player_file(*with_terrain);
        const std::pair<const char*, const Table*> tables[] = {{"full-rate", &with_terrain->full},
                                                               {"resampled", &with_terrain->resampled},
                                                               {"player file", &player.track}};
        const Table* uncorrected_tables[] = {&without->full, &without->resampled, &without->full};
        std::optional<CourseLog> course;
        if (c.bank) {
            const ReplayMeta& meta = with_terrain->meta;
            ASSERT_TRUE(meta.probe.time_col && meta.course_col && meta.speed_col);
            ASSERT_TRUE(meta.probe.unit_conversions.empty()) << "the course and speed are read as logged";
            EXPECT_EQ(meta.roll_source, "estimated_turn_rate");
            course = course_log(with_terrain->loaded.dataframe, meta);
            ASSERT_GE(course->course_t.size(), 100u);
        }
        for (std::size_t k = 0; k < 3; ++k) {
            const auto& [which, table] = tables[k];
            SCOPED_TRACE(which);
            const auto t = values(*table, replay_cols::time_s);
            const auto z = values(*table, replay_cols::z_m);
            const auto speed = values(*table, replay_cols::speed_kmh);
            const auto vario = values(*table, replay_cols::vario_ms);
            const auto x = values(*table, replay_cols::x_m);
            const auto y = values(*table, replay_cols::y_m);
            ASSERT_GE(t.size(), 2u);

            // Nothing an aircraft cannot do.
            for (std::size_t i = 0; i < t.size(); ++i) {
                ASSERT_LE(std::fabs(z[i]), 5000.0) << "t " << t[i];
                ASSERT_LE(std::fabs(speed[i]), 1000.0) << "t " << t[i];
                ASSERT_LE(std::fabs(vario[i]), 200.0) << "t " << t[i];
                ASSERT_LE(std::hypot(x[i], y[i]), 100000.0) << "t " << t[i];
            }

            // The terrain correction buries no more of the flight than the log's own heights
            // from the start do (they may dip below the start: altitude noise).
            auto uncorrected = values(*uncorrected_tables[k], replay_cols::altitude_m);
            const double start = uncorrected.front();
            for (double& v : uncorrected) v -= start;
            EXPECT_LE(share_below(z), share_below(uncorrected)) << "share of rows more than 1 m below the ground";

            // The take-off on the ground, in every view: smoothing keeps the first sample's own height.
            EXPECT_NEAR(z.front(), clearance, c.take_off_tolerance_m) << "height at take-off";

            // The climb rate against the height's own slope over 4 s.
            const auto slope = height_slope(t, z, 4.0);
            num::Series misses;
            std::size_t close = 0;
            for (std::size_t i = 0; i < t.size(); ++i) {
                misses.push_back(std::fabs(vario[i] - slope[i]));
                close += misses.back() <= 2.0 ? 1 : 0;
            }
            EXPECT_LE(num::median(misses), 0.5) << "climb rate against the height's slope, m/s";
            EXPECT_GE(static_cast<double>(close) / static_cast<double>(t.size()), 0.8)
                << "rows whose climb rate is within 2 m/s of the height's slope";

            // The speed against the track, where the model moves.
            num::Series ratios;
            for (const auto& leg : track_legs(*table))
                if (leg.speed_kmh >= 15.0) ratios.push_back(leg.logged_kmh / leg.speed_kmh);
            if (with_terrain->meta.speed_col && ratios.size() >= 3) {
                EXPECT_GT(num::median(ratios), 0.7) << "logged speed / track speed";
                EXPECT_LT(num::median(ratios), 1.4) << "logged speed / track speed";
            }

            // The bank against the turn the log's course shows.
            if (c.bank) {
                const BankFit fit = judge_bank(*table, *course, c.bank->within_deg);
                std::cout << c.file << " " << which << ": " << fit.near << " of " << fit.flying
                          << " flying rows within " << c.bank->within_deg << " deg of the course's bank ("
                          << fit.share() * 100.0 << " %), farthest " << fit.worst_deg << " deg at t = "
                          << fit.worst_time_s << " s\n";
                EXPECT_GE(fit.flying, 100u);
                EXPECT_GE(fit.share(), c.bank->min_share);
                EXPECT_LE(fit.worst_deg, c.bank->max_off_deg);
            }
        }

        // The player's speed is the flight's: the logged one where the log has a speed, and no
        // faster than the track anywhere.
        const auto player_t = values(player.track, replay_cols::time_s);
        const auto player_speed = values(player.track, replay_cols::speed_kmh);
        const auto full_t = values(with_terrain->full, replay_cols::time_s);
        const auto logged = values(with_terrain->full, replay_cols::speed_kmh);
        const double player_top = num::max_finite(player_speed).value_or(0.0);
        const double logged_top = num::max_finite(logged).value_or(0.0);
        double track_top = 0.0;
        for (const auto& leg : track_legs(with_terrain->full)) track_top = std::max(track_top, leg.speed_kmh);
        std::cout << c.file << " player file: top speed " << player_top << " km/h, logged " << logged_top
                  << " km/h, track over 3 s " << track_top << " km/h, origin altitude "
                  << player.meta["originAltitudeM"] << " m\n";
        EXPECT_LE(player_top, 1.15 * std::max(logged_top, track_top) + 5.0) << "top speed, km/h";
        if (with_terrain->meta.speed_col) {
            num::Series off;
            for (std::size_t i = 0; i < player_t.size(); ++i)
                off.push_back(std::fabs(player_speed[i] - at(full_t, logged, player_t[i] + full_t.front())));
            EXPECT_LE(num::median(off), 5.0) << "player speed against the logged speed, km/h";
        }

        // Heights above sea level where the log has an absolute altitude.
        if (c.field_altitude_m) {
            EXPECT_NEAR(player.meta["originAltitudeM"].get<double>(), *c.field_altitude_m, 25.0);
            const auto altitude = values(player.track, replay_cols::altitude_m);
            const auto z = values(player.track, replay_cols::z_m);
            EXPECT_NEAR(altitude.front() - z.front(), player.meta["originAltitudeM"].get<double>(), 1e-3);
            const auto below_field = std::count_if(altitude.begin(), altitude.end(),
                                                   [&](double v) { return !(v >= *c.field_altitude_m - 50.0); });
            EXPECT_EQ(below_field, 0) << "points with altitudeM below the field";
        }
    }
    EXPECT_GE(terrain.requests(), 1u);
}

}  // namespace
}  // namespace zorvik
