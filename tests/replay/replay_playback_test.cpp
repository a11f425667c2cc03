// The playback clock's arithmetic: which time values a replay plays, the speed text, the row at a
// time and where a tick lands.

#include "replay/replay_playback.hpp"

#include <gtest/gtest.h>

namespace zorvik {
namespace {

TEST(ReplayPlayback, TimeValuesFromTheMetadataOnlyWhenTheyCountTheRows) {
    Table replay;
    replay.append("time_s", Column::floats({0.0, 0.5, 1.0}));
    nlohmann::ordered_json meta = {{"time_values", {0.0, 2.0, 4.0}}};
    EXPECT_EQ(_get_replay_time_values(&replay, meta), (std::vector<double>{0.0, 2.0, 4.0}));
    meta["time_values"] = {0.0, 2.0};
    EXPECT_EQ(_get_replay_time_values(&replay, meta), (std::vector<double>{0.0, 0.5, 1.0}));
    EXPECT_TRUE(_get_replay_time_values(nullptr, meta).empty());
    Table no_time;
    no_time.append("x_m", Column::floats({1.0}));
    EXPECT_TRUE(_get_replay_time_values(&no_time, nlohmann::ordered_json::object()).empty());
}

TEST(ReplayPlayback, SpeedText) {
    const std::pair<const char*, double> cases[] = {
        {"8.0×", 8.0}, {"0.25×", 0.25}, {" 2x ", 2.0}, {"fast", 1.0}, {"", 1.0}, {"0.01×", 0.05}, {"-3", 0.05},
    };
    for (const auto& [text, speed] : cases) EXPECT_DOUBLE_EQ(_parse_replay_speed(text), speed) << text;
}

TEST(ReplayPlayback, RowAtATimeAndTickPositions) {
    const std::vector<double> times{0.0, 1.0, 2.0, 3.0, 4.0};
    EXPECT_EQ(replay_index_at_or_before(times, -1.0), -1);
    EXPECT_EQ(replay_index_at_or_before(times, 2.5), 2);  // between two rows: the earlier
    EXPECT_EQ(replay_index_at_or_before(times, 3.0), 3);

    // 1 s of wall time at 8x from the anchor 1 s: clamped to the end, which is reached.
    ReplayTickPosition p = replay_tick_position(times, 5, 1.0, 1.0, 8.0);
    EXPECT_DOUBLE_EQ(p.play_time, 4.0);
    EXPECT_EQ(p.index, 4u);
    EXPECT_TRUE(p.at_end);
    p = replay_tick_position(times, 5, 0.5, 1.0, 2.0);
    EXPECT_DOUBLE_EQ(p.play_time, 2.5);
    EXPECT_EQ(p.index, 2u);
    EXPECT_FALSE(p.at_end);
    // A wall clock that went backwards counts as no time.
    EXPECT_DOUBLE_EQ(replay_tick_position(times, 5, 1.5, -3.0, 1.0).play_time, 1.5);
}

TEST(ReplayPlayback, TimeLabelFollowsTheTotalsForm) {
    std::vector<double> times;
    for (int i = 0; i <= 950; ++i) times.push_back(i / 10.0);
    EXPECT_EQ(replay_time_label_text(times, 427), "00:42 / 01:35");
    times.clear();
    for (int i = 0; i <= 600; ++i) times.push_back(i);
    EXPECT_EQ(replay_time_label_text(times, 270), "4.5 min / 10 min");
    EXPECT_EQ(replay_time_label_text({}, 3), "00:00 / 00:00");
    EXPECT_TRUE(is_map_zoom_level("15"));
    EXPECT_FALSE(is_map_zoom_level("Auto"));
    EXPECT_FALSE(is_map_zoom_level(""));
}

}  // namespace
}  // namespace zorvik
