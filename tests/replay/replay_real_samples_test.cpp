// Replays of recordings made by other people with real radios, checked the way a pilot would look
// at them: columns in the right unit, a heading that follows the turns, banked turns, speeds that
// agree with the GPS track, plausible climb rates. Skipped when the folder is absent.

#include <algorithm>
#include <cmath>
#include <exception>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "core/numeric.hpp"
#include "core/view/dataset_activation.hpp"
#include "importers/import_manager.hpp"
#include "replay/replay_builder.hpp"
#include "support/test_support.hpp"

namespace zorvik {
namespace {

namespace fs = std::filesystem;

struct Built {
    std::string file;
    ReplayMeta meta;
    Table full;  // the full-rate table
};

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
        ReplayBuildInputs inputs;
        inputs.df = &loaded.dataframe;
        inputs.file_meta = &loaded.meta;
        inputs.powerbox = is_powerbox_format(loaded.meta.format);
        inputs.terrain = &offline;
        ReplayBuild build = _build_replay_dataset(inputs);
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

        // Climb rates of a model aircraft. The HoTT excerpt's GPS height jumps between 0 and
        // 26,997 m from packet to packet, and so does the climb rate the import derives from it.
        const auto vario = values(b.full, replay_cols::vario_ms);
        const double steepest = std::max(std::fabs(num::min_finite(vario).value_or(0.0)),
                                         std::fabs(num::max_finite(vario).value_or(0.0)));
        // The Ethos log has no climb sensor; its GPS height changes about once a second between
        // rows 0.27 s apart, so a climb taken from row to row comes in steps.
        if (b.file != "hott/Testfile_abc.bin" && b.file != "ethos/Sample-Ethos-Log-File-1.csv") {
            EXPECT_LE(steepest, 50.0);
        }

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

}  // namespace
}  // namespace zorvik
