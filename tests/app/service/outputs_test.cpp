// The editor pipe's outputs: the file-sink description, the recording filter and the external-window filter
// attached to a pipe, and the presentation tasks starting and stopping them, with the state the menu shows.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "app/tasks/modification_tasks.h"
#include "backend/graph/backend.h"
#include "backend/graph/cam_render_container.h"
#include "backend/graph/render_system_impl.h"
#include "backend/graph/renderer_impl.h"
#include "capture/pipe_filter_outputs.h"
#include "engine/camera_component.h"
#include "engine/pipe_component.h"
#include "engine/screen_component.h"
#include "platform/gpu/vk_faults.h"
#include "service_fixture.h"

namespace service_test {
namespace {

media::VideoInfo full_hd() {
  media::VideoInfo video;
  video.bit_rate = 4000000;
  video.reserved = 30; // the group of pictures
  video.frame_rate_den = 1;
  video.frame_rate_num = 30;
  video.size = {1920, 1080};
  return video;
}

media::AudioInfo audio_of(std::uint32_t bit_rate, std::uint32_t sample_rate) {
  media::AudioInfo audio;
  audio.bit_rate = bit_rate;
  audio.sample_rate = sample_rate;
  return audio;
}

TEST(FileSinkDescription, TagLineThenCompactJsonWithSortedKeys) {
  const std::string video = R"("v_info":{"bit_rate":4000000,"dimension":{"height":1080,"width":1920},"gop":30,)"
                            R"("time_base":{"den":30,"num":1}})";
  struct Case {
    const char* what;
    std::string name;
    std::vector<media::AudioInfo> audio;
    std::string text;
  };
  const Case cases[] = {
      {"no audio",
       "/rec/a.mp4",
       {},
       "File Media Sink\n{\"info\":{" + video + R"(},"name":"/rec/a.mp4","url":"/rec/a.mp4"})"},
      {"two audio streams in order",
       "/rec/b.mp4",
       {audio_of(128000, 48000), audio_of(96000, 44100)},
       "File Media Sink\n{\"info\":{\"a_infos\":[{\"bit_rate\":128000,\"sample_rate\":48000},"
       "{\"bit_rate\":96000,\"sample_rate\":44100}]," +
           video + R"(},"name":"/rec/b.mp4","url":"/rec/b.mp4"})"},
      {"a name that is not JSON stays a string",
       "a\",\"url\":\"x\\",
       {},
       "File Media Sink\n{\"info\":{" + video + R"(},"name":"a\",\"url\":\"x\\","url":"a\",\"url\":\"x\\"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(file_sink_description(c.name, full_hd(), c.audio), c.text);
  }
}

template <class T> std::vector<T*> filters_of(engine::PipeComponent& pipe) {
  std::vector<T*> found;
  for (backend::Filter* filter : pipe.get_filters()) {
    if (auto* typed = dynamic_cast<T*>(filter)) {
      found.push_back(typed);
    }
  }
  return found;
}

std::shared_ptr<media::IMediaStreamer> streamer_of(RecordFilter* filter) {
  return filter && filter->recording() ? filter->recording()->second.lock() : nullptr;
}

// Recordings open on a thread of their own: true once that start is over and the filter's streamer plays, false
// after a long wait.
bool plays_soon(RecordFilter* filter) {
  const auto streamer = streamer_of(filter);
  const auto started = [&] { return !filter->opening() && streamer->is_playing(); };
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!started() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return started();
}

using Outputs = ServiceTest;

TEST_F(Outputs, FileSinkAttachesARecordingFilterWithItsStreamer) {
  auto pipe = editor_pipe();
  const std::string file = (temp_dir() / "show.mp4").string();
  ui::IObjectModification& modification = tasks().modification();

  EXPECT_FALSE(modification.create_file_sink_on_selected(file, full_hd(), {}, false)) << "nothing is selected";
  media::VideoInfo empty = full_hd();
  empty.size = {0, 0};
  EXPECT_FALSE(modification.create_file_sink(pipe, file, empty, {}, false));
  EXPECT_TRUE(log.contains("File Sink Not Created " + file)) << log.text();
  EXPECT_TRUE(filters_of<RecordFilter>(*pipe).empty());

  EXPECT_TRUE(modification.create_file_sink(pipe, file, full_hd(), {audio_of(128000, 48000)}, false));
  EXPECT_TRUE(log.contains("debug File Sink Create {}"));
  const auto recorders = filters_of<RecordFilter>(*pipe);
  ASSERT_EQ(recorders.size(), 1u);
  EXPECT_EQ(recorders.front()->recording()->first.path, file);
  auto streamer = streamer_of(recorders.front());
  ASSERT_TRUE(streamer);
  EXPECT_FALSE(streamer->is_playing()) << "not started";
  const auto sinks = app->get_assets_manager().get_media_sinks().get("File Sink");
  ASSERT_EQ(sinks.size(), 1u);
  EXPECT_EQ(sinks.front().config, file_sink_description(file, full_hd(), {audio_of(128000, 48000)}));
  const auto streamers = app->get_assets_manager().get_streamer_store().list_streamers();
  ASSERT_EQ(streamers.size(), 1u);
  EXPECT_EQ(streamers.front().handle, streamer);

  // On the selection: the editor pipe object, started at once.
  tasks().selection().select(app->get_editor_objects().pipe);
  const std::string second = (temp_dir() / "second.mp4").string();
  EXPECT_TRUE(modification.create_file_sink_on_selected(second, full_hd(), {}, true));
  const auto both = filters_of<RecordFilter>(*pipe);
  ASSERT_EQ(both.size(), 2u);
  auto started = streamer_of(both.back());
  ASSERT_TRUE(started);
  EXPECT_TRUE(plays_soon(both.back()));
  started->stop();
}

// Frames drawn while the recorder runs end up in the MP4 file at the recording's size.
TEST_F(Outputs, RecordingOfTheEditorPipeWritesAnMp4File) {
  const fs::path file = temp_dir() / "frames.mp4";
  media::VideoInfo small = full_hd();
  small.size = {320, 180};
  ASSERT_TRUE(tasks().modification().create_file_sink(editor_pipe(), file.string(), small, {}, true));
  ASSERT_TRUE(plays_soon(filters_of<RecordFilter>(*editor_pipe()).front()));
  for (int frame = 0; frame < 20; ++frame) {
    engine->update();
    std::this_thread::sleep_for(std::chrono::milliseconds(35));
  }
  tasks().presentation().stop_recording();
  auto streamer = streamer_of(filters_of<RecordFilter>(*editor_pipe()).front());
  ASSERT_TRUE(streamer && streamer->is_stopped());
  const std::string probe = "ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,width,height "
                            "-of csv=p=0 " +
                            file.string() + " > " + (temp_dir() / "probe.txt").string();
  ASSERT_EQ(std::system(probe.c_str()), 0);
  std::ifstream in(temp_dir() / "probe.txt");
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "h264,320,180");
  if (const char* keep = std::getenv("KELVO_TEST_PICTURES")) {
    fs::copy_file(file, fs::path(keep) / "editor_pipe.mp4", fs::copy_options::overwrite_existing);
  }
}

// While the editor pipe records, its camera is drawn at the recording's picture size, not its own larger one, and
// the file keeps the same framing: the read-back scaled a larger picture to that size before.
TEST_F(Outputs, RecordingDrawsTheEditorCameraAtTheRecordingsSize) {
  const kelvo::EditorObjects objects = app->get_editor_objects();
  auto camera = objects.camera->get_component<engine::CameraComponent>();
  camera->set_dimension(2400, 1800); // as the Screen Display sizes it
  objects.screen->get_component<engine::ScreenComponent>()->set_size(1280, 720);
  const fs::path file = temp_dir() / "full_hd.mp4";
  ASSERT_TRUE(tasks().modification().create_file_sink(editor_pipe(), file.string(), full_hd(), {}, true));
  auto& system = dynamic_cast<backend::RendererImpl&>(*backend::get_backend()->renderer).render_system();
  for (int frame = 0; frame < 20; ++frame) {
    engine->update();
    std::this_thread::sleep_for(std::chrono::milliseconds(35));
  }
  system.wait_submitted();
  std::shared_ptr<backend::Texture> picture;
  for (const auto& container : system.camera_containers) {
    if (container->camera.record->id == camera->get_handle()) {
      picture = container->passes->output().first;
    }
  }
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->views.at(0).meta.size, (utils::ImgSize{1920, 1080}));
  tasks().presentation().stop_recording();
  if (const char* keep = std::getenv("KELVO_TEST_PICTURES")) {
    fs::copy_file(file, fs::path(keep) / "editor_full_hd.mp4", fs::copy_options::overwrite_existing);
  }
}

// The Presentation menu's row follows the recording itself: "Stop Recording" exactly while the editor pipe records
// (opening and paused included), whatever started or stopped it, and a restarted recording reads as running.
TEST_F(Outputs, TheActiveStateFollowsTheRecording) {
  auto pipe = editor_pipe();
  ui::IPresentation& presentation = tasks().presentation();
  EXPECT_FALSE(presentation.is_active());

  // No recording filter: the set-up pop-up for the editor pipe; nothing records until it has made one.
  presentation.start_recording();
  EXPECT_TRUE(log.contains("info Start Recording"));
  ASSERT_EQ(base->made.size(), 1u);
  EXPECT_EQ(base->made.front().what, "recording");
  EXPECT_EQ(base->made.front().pipe, pipe);
  EXPECT_EQ(base->popups.front_title(), "Streamer PopUp");
  EXPECT_FALSE(presentation.is_active()) << "the pop-up is open, nothing records";

  // What the pop-up does: a recording that runs from its opening on.
  ASSERT_TRUE(tasks().modification().create_file_sink(pipe, (temp_dir() / "r.mp4").string(), full_hd(), {}, true));
  auto* filter = filters_of<RecordFilter>(*pipe).front();
  auto streamer = streamer_of(filter);
  ASSERT_TRUE(streamer);
  EXPECT_TRUE(presentation.is_active()) << "opening";
  ASSERT_TRUE(plays_soon(filter));
  EXPECT_TRUE(presentation.is_active());

  // The menu's stop: stopped, and the row offers the start again; a second stop changes nothing.
  presentation.stop_recording();
  EXPECT_TRUE(log.contains("info Stop Recording"));
  EXPECT_TRUE(streamer->is_stopped());
  EXPECT_FALSE(presentation.is_active()) << "stopped";
  presentation.stop_recording();
  EXPECT_FALSE(presentation.is_active());

  // Started again from the menu: the same filter without a pop-up, running; paused still counts as running and
  // starts again without a pop-up.
  presentation.start_recording();
  EXPECT_TRUE(presentation.is_active()) << "restarted";
  EXPECT_TRUE(plays_soon(filter));
  EXPECT_TRUE(presentation.is_active()) << "restarted";
  streamer->pause();
  EXPECT_TRUE(presentation.is_active()) << "paused";
  presentation.start_recording();
  EXPECT_TRUE(plays_soon(filter));
  EXPECT_EQ(base->made.size(), 1u) << "no second pop-up";

  // Stopped elsewhere (the media panel): the row follows.
  streamer->stop();
  EXPECT_FALSE(presentation.is_active());
}

TEST_F(Outputs, PresentToWindowWithoutAFilterOffersThePopUp) {
  ui::IPresentation& presentation = tasks().presentation();
  presentation.start_present_to_window();
  EXPECT_TRUE(log.contains("info Start Present to Window"));
  ASSERT_EQ(base->made.size(), 1u);
  EXPECT_EQ(base->made.front().what, "ext window");
  EXPECT_EQ(base->made.front().pipe, editor_pipe());
  EXPECT_FALSE(presentation.is_active()) << "the window is no recording";
  presentation.stop_present_to_window();
  EXPECT_TRUE(log.contains("info Stop Presnt to Window Implemented"));
  EXPECT_FALSE(presentation.is_active());

  // A base that is gone: no pop-up.
  base.reset();
  presentation.start_present_to_window();
  EXPECT_FALSE(presentation.is_active());

  presentation.start_virtual_camera();
  presentation.stop_virtual_camera();
  EXPECT_TRUE(log.contains("debug Start Virtual Camera Not Implemented"));
  EXPECT_TRUE(log.contains("debug Stop Virtual Camera Not Implemented"));
}

TEST_F(Outputs, ExternalWindowFilterOpensAndClosesItsWindow) {
  if (!std::getenv("DISPLAY")) {
    GTEST_SKIP() << "the presentation window needs a display";
  }
  auto pipe = editor_pipe();
  tasks().modification().add_ext_window_filter(pipe, {640, 360}, false);
  EXPECT_TRUE(log.contains("debug Ext Window Filter"));
  const auto windows = filters_of<ExtWindowFilter>(*pipe);
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_FALSE(windows.front()->is_running());

  // Every opening asks the size: the pop-up, whose answer opens the window there is at that size.
  ui::IPresentation& presentation = tasks().presentation();
  presentation.start_present_to_window();
  ASSERT_EQ(base->made.size(), 1u);
  EXPECT_EQ(base->made.front().what, "ext window");
  EXPECT_FALSE(windows.front()->is_running()) << "not before the size is asked";
  tasks().modification().add_ext_window_filter(pipe, {480, 270}, true);
  ASSERT_EQ(filters_of<ExtWindowFilter>(*pipe).size(), 1u) << "the window there is used again";
  EXPECT_TRUE(windows.front()->is_running());
  EXPECT_EQ(windows.front()->sink().size(), (utils::ImgSize{480, 270}));
  presentation.start_present_to_window();
  EXPECT_EQ(base->made.size(), 1u) << "open already: no pop-up";
  presentation.stop_present_to_window();
  EXPECT_FALSE(windows.front()->is_running());
  EXPECT_FALSE(presentation.is_active());

  // On the selection, started at once; nothing without a selection. A second one while the first runs.
  tasks().modification().add_ext_window_filter_on_selected({320, 180}, true);
  EXPECT_FALSE(windows.front()->is_running());
  tasks().selection().select(app->get_editor_objects().pipe);
  tasks().modification().add_ext_window_filter_on_selected({320, 180}, true);
  EXPECT_EQ(filters_of<ExtWindowFilter>(*pipe).size(), 1u);
  EXPECT_TRUE(windows.front()->is_running());
  tasks().modification().add_ext_window_filter_on_selected({320, 180}, true);
  const auto two = filters_of<ExtWindowFilter>(*pipe);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_TRUE(two.back()->is_running());
  two.back()->stop();
  two.front()->stop();
}

// Frames read back from the GPU in the file `path`, by ffprobe; -1 when it cannot be read.
int pictures_in(const fs::path& path) {
  const fs::path out = path.string() + ".count";
  const std::string probe = "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                            "stream=nb_read_frames -of csv=p=0 " +
                            path.string() + " > " + out.string() + " 2>/dev/null";
  if (std::system(probe.c_str()) != 0) {
    return -1;
  }
  int n = -1;
  std::ifstream(out) >> n;
  fs::remove(out);
  return n;
}

// Start Recording from the menu after a stop records a second take into a new file beside the first, which stays
// whole. A third take whose folder is then removed is told in an error box while it records, and what it holds
// is kept (in the folder above) and plays.
TEST_F(Outputs, EveryTakeIsKeptEvenWhenItsFolderIsRemoved) {
  const fs::path folder = temp_dir() / "takes";
  fs::create_directories(folder);
  media::VideoInfo small = full_hd();
  small.size = {320, 180};
  ASSERT_TRUE(tasks().modification().create_file_sink(editor_pipe(), (folder / "show.mp4").string(), small, {}, true));
  RecordFilter* filter = filters_of<RecordFilter>(*editor_pipe()).front();
  const auto ticks = [&](int n) {
    for (int frame = 0; frame < n; ++frame) {
      engine->update();
      std::this_thread::sleep_for(std::chrono::milliseconds(35));
    }
  };
  for (int take = 0; take < 2; ++take) {
    if (take > 0) {
      tasks().presentation().start_recording();
      EXPECT_EQ(base->popups.size(), 0u) << "a restart asks nothing";
    }
    ASSERT_TRUE(plays_soon(filter));
    ticks(20);
    tasks().presentation().stop_recording();
  }
  const int first = pictures_in(folder / "show.mp4");
  const int second = pictures_in(folder / "show-2.mp4");
  EXPECT_GT(first, 5);
  EXPECT_GT(second, 5);

  tasks().presentation().start_recording();
  ASSERT_TRUE(plays_soon(filter));
  ticks(20);
  fs::remove_all(folder);
  const auto removed = std::chrono::steady_clock::now();
  const auto until = removed + std::chrono::seconds(20);
  while (base->popups.size() == 0 && std::chrono::steady_clock::now() < until) {
    ticks(1);
    base->popups.mailbox().drain();
  }
  const auto told = std::chrono::duration<double>(std::chrono::steady_clock::now() - removed).count();
  std::printf("[ figures ] takes of %d and %d pictures; the removed folder was told after %.2f s\n", first, second,
              told);
  ASSERT_EQ(base->popups.size(), 1u) << "the removed folder was not told";
  EXPECT_EQ(base->popups.front_title(), "error");
  EXPECT_TRUE(streamer_of(filter)->is_stopped());
  EXPECT_GT(pictures_in(temp_dir() / "show-3.mp4"), 5) << "the third take was not kept";
}

// A presentation window whose device cannot make its swap chain ends, and the user is told in an "error" box,
// pushed on the user-interface thread.
TEST_F(Outputs, AFailingPresentationWindowSaysWhyInABox) {
  if (!std::getenv("DISPLAY")) {
    GTEST_SKIP() << "the presentation window needs a display";
  }
  auto pipe = editor_pipe();
  tasks().modification().add_ext_window_filter(pipe, {640, 360}, false);
  const auto windows = filters_of<ExtWindowFilter>(*pipe);
  ASSERT_EQ(windows.size(), 1u);
  platform::vk::inject_fault(platform::vk::FaultSite::swapchain_create, VK_ERROR_OUT_OF_DEVICE_MEMORY);
  windows.front()->start();
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (windows.front()->is_running() && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  platform::vk::clear_faults();
  EXPECT_FALSE(windows.front()->is_running());
  EXPECT_EQ(base->popups.size(), 0u) << "not from the window's thread";
  base->popups.mailbox().drain();
  ASSERT_EQ(base->popups.size(), 1u);
  EXPECT_EQ(base->popups.front_title(), "error");
}

} // namespace
} // namespace service_test
