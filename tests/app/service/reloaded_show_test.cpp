// A saved show with a clip on an object, loaded again (into the open editor, and by an editor started anew), then
// recorded: the clip plays in the recording's pictures and its tone is heard in the recording's sound.

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <thread>

#include "app/media_assets/creators/file_source_creator.h"
#include "capture/pipe_filter_outputs.h"
#include "engine/pipe_component.h"
#include "engine/video_player_component.h"
#include "service_fixture.h"
#include "tests/app/tone_power.h"

namespace service_test {
namespace {

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

using sound_test::tone_power;

std::vector<unsigned char> read_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ReloadedShow : public ServiceTest {
protected:
  void SetUp() override {
    ServiceTest::SetUp();
    use_boxes();
    clip = temp_dir() / "clip.mkv";
    // A picture that changes every frame (the test source's counter and moving square) and a 1 kHz tone.
    ASSERT_TRUE(
        run("ffmpeg -nostdin -y -loglevel error -f lavfi -i testsrc=size=160x120:rate=25:duration=12 -f lavfi "
            "-i sine=frequency=1000:sample_rate=48000:duration=12 -ac 2 -af volume=0.5 -c:v ffv1 -c:a pcm_s16le "
            "-shortest " +
            clip.string()));
  }

  // The clip on the cube, as the Video Player's import puts it there, and the show saved.
  void save_show_with_clip(const fs::path& show) {
    FileSourceCreator creator;
    auto made = creator.create("File Media Source\n" + clip.string(), "clip", {});
    ASSERT_TRUE(made.ok) << made.error;
    app->get_media_assets().sources().add(creator.get_name(), made.value);
    const auto cube = scene().find_obj("Cube");
    ASSERT_TRUE(cube);
    ASSERT_TRUE(tasks().creation().add_player_to_object(cube, made.value.source, made.value.source_flag));
    app->save_worskpace(show.string());
    ASSERT_TRUE(fs::exists(show / "workspace" / "media_assets" / "players.json"));
  }

  // A recording to `file` of the editor pipe at 640 x 360 with 48 kHz sound, made by the modification tasks.
  void make_recording(const fs::path& file, std::uint32_t fps, std::uint32_t bit_rate, std::uint32_t gop, bool start) {
    media::VideoInfo video;
    video.bit_rate = bit_rate;
    video.reserved = gop;
    video.frame_rate_den = 1;
    video.frame_rate_num = fps;
    video.size = {640, 360};
    media::AudioInfo audio;
    audio.bit_rate = 128000;
    audio.sample_rate = 48000;
    ASSERT_TRUE(tasks().modification().create_file_sink(editor_pipe(), file.string(), video, {audio}, start));
  }

  // Records the editor pipe for about three seconds of ticks at 30 a second, with the players' sound.
  void record(const fs::path& file) {
    make_recording(file, 30, 2000000, 30, true);
    RecordFilter* recorder = nullptr;
    for (backend::Filter* filter : editor_pipe()->get_filters()) {
      if (auto* found = dynamic_cast<RecordFilter*>(filter)) {
        recorder = found;
      }
    }
    ASSERT_TRUE(recorder && recorder->recording());
    const auto streamer = recorder->recording()->second.lock();
    ASSERT_TRUE(streamer);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((recorder->opening() || !streamer->is_playing()) && std::chrono::steady_clock::now() < until) {
      engine->update();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(streamer->is_playing()) << "the recording did not start";
    for (int tick = 0; tick < 90; ++tick) {
      engine->update();
      std::this_thread::sleep_for(std::chrono::milliseconds(33));
    }
    tasks().presentation().stop_recording();
    ASSERT_TRUE(streamer->is_stopped());
  }

  // The clip plays in `file`'s pictures (two a second apart differ) and its tone is in its sound.
  void expect_clip_played_and_heard(const fs::path& file) {
    const fs::path first = temp_dir() / "first.rgb";
    const fs::path later = temp_dir() / "later.rgb";
    const fs::path sound = temp_dir() / "sound.f32";
    const std::string decode = "ffmpeg -nostdin -y -loglevel error -i " + file.string();
    ASSERT_TRUE(run(decode + " -ss 1 -frames:v 1 -f rawvideo -pix_fmt rgb24 " + first.string()));
    ASSERT_TRUE(run(decode + " -ss 2 -frames:v 1 -f rawvideo -pix_fmt rgb24 " + later.string()));
    ASSERT_TRUE(run(decode + " -vn -ac 1 -ar 48000 -f f32le " + sound.string()));
    const auto a = read_bytes(first);
    const auto b = read_bytes(later);
    ASSERT_EQ(a.size(), 640u * 360u * 3u);
    ASSERT_EQ(b.size(), a.size());
    std::size_t changed = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
      changed += std::abs(int(a[i]) - int(b[i])) > 24 ? 1 : 0;
    }
    const auto bytes = read_bytes(sound);
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    const double tone = tone_power(samples, 1000.0);
    const double off_tone = tone_power(samples, 3100.0);
    std::printf("[ figures ] %zu of %zu picture bytes changed in a second; tone power %.5f, off the tone %.7f, "
                "%.2f s of sound\n",
                changed, a.size(), tone, off_tone, static_cast<double>(samples.size()) / 48000.0);
    EXPECT_GT(changed, 200u) << "the clip's pictures stand still in the recording";
    EXPECT_GT(static_cast<double>(samples.size()) / 48000.0, 2.0);
    EXPECT_GT(tone, 1e-3) << "the clip is not heard in the recording";
    EXPECT_GT(tone, 100 * off_tone);
  }

  void use_boxes() {
    app->set_ui_service([this]() -> ui::IService& { return boxes; });
  }

  BoxesUi boxes;
  fs::path clip;
};

// Deleting the object whose clip plays ends its player (stopped, off the player list, its source with it); a
// player no object shows is not saved, one that plays sound only and one an object shows are.
TEST_F(ReloadedShow, DeletingAnObjectEndsItsPlayerAndSavesKeepOnlyShownPlayers) {
  FileSourceCreator creator;
  const auto add_source = [&](const std::string& name) {
    auto made = creator.create("File Media Source\n" + clip.string(), name, {});
    EXPECT_TRUE(made.ok) << made.error;
    app->get_media_assets().sources().add(creator.get_name(), made.value);
    return made.value;
  };
  const auto on_cube = add_source("on cube");
  const auto on_sphere = add_source("on sphere");
  const auto cube = scene().find_obj("Cube");
  ASSERT_TRUE(cube);
  tasks().creation().add_sphere();
  const auto sphere = scene().root_objects().back();
  const auto cube_player = tasks().creation().add_player_to_object(cube, on_cube.source, true)->get_media_player();
  ASSERT_TRUE(tasks().creation().add_player_to_object(sphere, on_sphere.source, true));
  // A video player left on the list by no object, as deleting an object used to leave one.
  auto& players = app->get_assets_manager().get_player_store();
  ASSERT_TRUE(players.add_player("left over", on_sphere.source, false));
  ASSERT_TRUE(cube_player);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!cube_player->is_playing() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(cube_player->is_playing());

  ASSERT_TRUE(app->delete_object(cube));
  EXPECT_TRUE(cube_player->is_stopped());
  std::vector<std::string> listed;
  for (const auto& entry : players.list_players()) {
    listed.push_back(entry.name);
  }
  EXPECT_EQ(listed, (std::vector<std::string>{sphere->name(), "left over"}));
  std::vector<std::string> sources;
  for (const auto& record : app->get_media_assets().sources().get(creator.get_name())) {
    sources.push_back(record.name);
  }
  EXPECT_EQ(sources, (std::vector<std::string>{"on sphere"})) << "the source only the cube played goes with it";

  const fs::path show = temp_dir() / "show";
  app->save_worskpace(show.string());
  const std::string saved = read_text(show / "workspace" / "media_assets" / "players.json");
  EXPECT_NE(saved.find("\"player_name\": \"" + sphere->name() + "\""), std::string::npos) << saved;
  EXPECT_EQ(saved.find("left over"), std::string::npos) << saved;
  EXPECT_EQ(saved.find("\"Cube\""), std::string::npos) << saved;
}

// The show as it was made, before any load: what the loaded ones must match.
TEST_F(ReloadedShow, ClipPlaysAndIsHeardInTheShowAsMade) {
  save_show_with_clip(temp_dir() / "show");
  record(temp_dir() / "made.mp4");
  expect_clip_played_and_heard(temp_dir() / "made.mp4");
}

TEST_F(ReloadedShow, ClipPlaysAndIsHeardAfterTheOpenEditorLoadsIt) {
  const fs::path show = temp_dir() / "show";
  save_show_with_clip(show);
  app->load_workspace_(show.string());
  EXPECT_TRUE(boxes.messages.empty()) << boxes.messages.front();
  record(temp_dir() / "reloaded.mp4");
  expect_clip_played_and_heard(temp_dir() / "reloaded.mp4");
}

TEST_F(ReloadedShow, ClipPlaysAndIsHeardWhenTheNextStartLoadsIt) {
  const fs::path show = temp_dir() / "show";
  save_show_with_clip(show);
  restart();
  use_boxes();
  app->load_workspace_(show.string());
  const auto cube = scene().find_obj("Cube");
  EXPECT_TRUE(boxes.messages.empty()) << boxes.messages.front();
  ASSERT_TRUE(cube && cube->get_component<engine::VideoPlayerComponent>()) << "no clip on the cube";
  record(temp_dir() / "next_start.mp4");
  expect_clip_played_and_heard(temp_dir() / "next_start.mp4");
}

// A show that records to a file, saved and loaded by the next start: Start Recording opens the set-up pop-up with
// that destination and those settings, not the defaults.
TEST_F(ReloadedShow, ALoadedShowsRecordingOpensWithItsDestinationAndSettings) {
  const fs::path show = temp_dir() / "show";
  const fs::path file = temp_dir() / "talk.mp4";
  make_recording(file, 25, 3000000, 10, false);
  app->save_worskpace(show.string());
  restart();
  use_boxes();
  app->load_workspace_(show.string());
  EXPECT_TRUE(boxes.messages.empty()) << boxes.messages.front();
  base->made.clear();
  tasks().presentation().start_recording();
  ASSERT_EQ(base->made.size(), 1u);
  EXPECT_EQ(base->made.front().what, "recording");
  ASSERT_TRUE(base->made.front().setup) << "the pop-up opens empty";
  const RecordingSetup& setup = *base->made.front().setup;
  EXPECT_EQ(fs::path(setup.destination), file);
  EXPECT_EQ(setup.video.size, (utils::ImgSize{640, 360}));
  EXPECT_EQ(setup.video.frame_rate_num, 25u);
  EXPECT_EQ(setup.video.bit_rate, 3000000u);
  ASSERT_EQ(setup.audio.size(), 1u);
  EXPECT_EQ(setup.audio.front().sample_rate, 48000u);
}

} // namespace
} // namespace service_test
