#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "scene_kill.h"

namespace {

using clip_test::SceneRate;

struct KillCase {
  const char* name;
  std::vector<SceneRate> rates;
  std::int64_t kill_at_us; // after the first frame drawn at the first rate
  std::int64_t delay_us;   // from the frame drawn then to the kill: the kill's place between two frames
  std::uint32_t screen_width = 960, screen_height = 540;
};
void PrintTo(const KillCase& c, std::ostream* os) { *os << c.name; }

// A recording killed while the renderer draws slowly, steadily or right after a fall from the editor's usual
// rate: the file holds the show up to at most 1.5 s before the kill, read from the picture itself.
class SceneKill : public ::testing::TestWithParam<KillCase> {};

TEST_P(SceneKill, AKilledRecordingLacksAtMostOneAndAHalfSecondsOfTheShow) {
  const KillCase& c = GetParam();
  clip_test::SceneRecording o;
  o.path = (std::filesystem::temp_directory_path() /
            ("kelvo_scene_kill_" + std::to_string(::getpid()) + "_" + c.name + ".mp4"))
               .string();
  o.resources = KELVO_RESOURCES_DIR;
  o.rates = c.rates;
  o.screen_width = c.screen_width;
  o.screen_height = c.screen_height;
  const clip_test::SceneKill k = clip_test::record_scene_killed(SCENE_RECORDER_PROGRAM, o, c.kill_at_us, c.delay_us);
  std::filesystem::remove(o.path);
  ASSERT_TRUE(k.failure.empty()) << k.failure;
  // A picture is never marked after the kill: the mark is what the frame drew.
  EXPECT_LE(k.last_mark_us, k.killed_at_us);
  EXPECT_LE(k.lost_us, 1'500'000) << "killed at " << k.killed_at_us << " µs, the last frame drawn marked "
                                  << k.last_drawn_us << ", the file's last picture " << k.last_mark_us << " ("
                                  << k.pictures << " pictures, " << k.fps_before_kill
                                  << " frames drawn in the last second)";
}

INSTANTIATE_TEST_SUITE_P(
    ThroughTheRenderer, SceneKill,
    ::testing::Values(KillCase{"steady_3_right_after_a_frame", {{3, 0}}, 3'400'000, 0},
                      KillCase{"steady_3_just_before_a_frame", {{3, 0}}, 4'400'000, 300'000},
                      KillCase{"steady_3_screen_larger_than_the_recording", {{3, 0}}, 4'100'000, 200'000, 1600, 900},
                      KillCase{"fall_to_3", {{30, 4'000'000}, {3, 0}}, 5'200'000, 150'000},
                      KillCase{"fall_to_2_5_after_1_s", {{30, 4'000'000}, {2.5, 0}}, 5'000'000, 350'000},
                      KillCase{"fall_to_2_5_after_1_5_s", {{30, 4'000'000}, {2.5, 0}}, 5'500'000, 0}),
    [](const ::testing::TestParamInfo<KillCase>& info) { return std::string(info.param.name); });

} // namespace
