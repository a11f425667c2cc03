// The bank of real recordings against the turn their own GPS course shows: over 3 to 6 s the
// course and the logged speed imply a bank of atan(v * turn rate / g), and the replay's bank,
// in the full-rate table the player gets and in the resampled one the map shows, has to stay near
// it wherever the model flies. Skipped when the sample folder is absent.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iostream>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "core/numeric.hpp"
#include "core/view/dataset_activation.hpp"
#include "importers/import_manager.hpp"
#include "replay/column_search.hpp"
#include "replay/replay_builder.hpp"
#include "support/test_support.hpp"

namespace zorvik {
namespace {

using num::Series;

constexpr double FLYING_KMH = 20.0;
constexpr double NEAR_DEG = 15.0;
constexpr double SPANS_S[] = {3.0, 4.0, 5.0, 6.0};

// The log's own course (unwrapped) and speed on the replay's time axis.
struct CourseLog {
    Series course_t, course_deg;
    Series speed_t, speed_kmh;
};

CourseLog course_log(const Table& df, const ReplayMeta& meta) {
    const std::string& time_col = *meta.probe.time_col;
    Series t = num::read_numbers(df.column(time_col));
    const std::string key = _normalize_replay_key(time_col);
    if (key.size() >= 2 && key.compare(key.size() - 2, 2, "ms") == 0)
        for (double& v : t) v *= 0.001;
    const Series course = num::read_numbers(df.column(*meta.course_col));
    const Series speed = num::read_numbers(df.column(*meta.speed_col));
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

double at(const Series& xp, const Series& fp, double x) { return num::interp(Series{x}, xp, fp).front(); }

struct BankFit {
    std::size_t flying = 0;     // rows at FLYING_KMH or more with a course on both sides
    std::size_t near = 0;       // of them, within NEAR_DEG of a bank the course implies
    double worst_deg = 0.0;     // farthest from every implied bank
    double worst_time_s = 0.0;
    double share() const { return flying == 0 ? 0.0 : static_cast<double>(near) / static_cast<double>(flying); }
};

BankFit judge(const Table& replay, const CourseLog& log) {
    const Series t = num::read_numbers(replay.column(replay_cols::time_s));
    const Series bank = num::read_numbers(replay.column(replay_cols::roll_deg));
    BankFit fit;
    for (std::size_t i = 0; i < t.size(); ++i) {
        const double v_kmh = at(log.speed_t, log.speed_kmh, t[i]);
        if (!(v_kmh >= FLYING_KMH)) continue;
        std::optional<double> lo, hi;
        for (double span : SPANS_S) {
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
        if (off <= NEAR_DEG) ++fit.near;
        if (off > fit.worst_deg) {
            fit.worst_deg = off;
            fit.worst_time_s = t[i];
        }
    }
    return fit;
}

TEST(ReplayBankRealSamples, BankFollowsTheCourse) {
    if (!testing::have_samples()) GTEST_SKIP() << testing::samples_absent();
    // The samples whose bank comes from the GPS course and speed. The HoTT excerpt is not among
    // them: its course and speed are no aircraft's (speeds of 500 km/h between packets).
    const struct {
        const char* file;
        double min_share;   // of the flying rows within NEAR_DEG of the course's bank
        double max_off_deg;  // no flying row farther off than this
    } cases[] = {
        // Course and position held for 1.14 s between fixes, rows every 0.116 s.
        {"jeti/14-05-39.log", 0.9, 45.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const ImportResult loaded =
            DataFileLoader().load_file_result(testing::sample(c.file).string(), 1, std::nullopt, "other");
        OfflineTerrainProvider offline;
        ReplayBuildInputs inputs;
        inputs.df = &loaded.dataframe;
        inputs.file_meta = &loaded.meta;
        inputs.powerbox = is_powerbox_format(loaded.meta.format);
        inputs.terrain = &offline;
        const ReplayBuild build = _build_replay_dataset(inputs);
        ASSERT_TRUE(build.ok());
        const auto& meta = std::get<ReplayMeta>(build.meta);
        ASSERT_TRUE(meta.probe.time_col && meta.course_col && meta.speed_col);
        ASSERT_TRUE(meta.probe.unit_conversions.empty()) << "the course and speed are read as logged";
        EXPECT_EQ(meta.roll_source, "estimated_turn_rate");
        const CourseLog log = course_log(loaded.dataframe, meta);
        ASSERT_GE(log.course_t.size(), 100u);

        const struct {
            const char* name;
            const Table& table;
        } tables[] = {{"full-rate", *build.replay_unity_source_df}, {"resampled", *build.replay_df}};
        for (const auto& [name, table] : tables) {
            SCOPED_TRACE(name);
            const BankFit fit = judge(table, log);
            std::cout << c.file << " " << name << ": " << fit.near << " of " << fit.flying
                      << " flying rows within " << NEAR_DEG << " deg of the course's bank (" << fit.share() * 100.0
                      << " %), farthest " << fit.worst_deg << " deg at t = " << fit.worst_time_s << " s\n";
            ASSERT_GE(fit.flying, 100u);
            EXPECT_GE(fit.share(), c.min_share);
            EXPECT_LE(fit.worst_deg, c.max_off_deg);
        }
    }
}

}  // namespace
}  // namespace zorvik
