// Monitor and window sources: play states, frame times, the repeat rate,
// input forwarding and closing, over a recording screen and over X.

#include <atomic>
#include <mutex>

#include <gtest/gtest.h>

#include "capture/screen_source.h"

#include "desktop_test_window.h"
#include "support/x11_user.h"

using namespace ostrel::screen;
using desktop_test::eventually;
using ostrel::input::Key_code;
using ostrel::utils::ImgSize;

namespace {

// Pictures of 4 × 2 whose first byte numbers them (1, 2, 3, ...).
class RecordingCapture : public IScreenCapture {
public:
  ImgSize size() override { return {4, 2}; }
  ostrel::utils::Image get_frame() override {
    ostrel::utils::Image image(ImgSize{4, 2}, ostrel::utils::pixel::rgba8);
    image.data[0] = static_cast<unsigned char>(++taken);
    return image;
  }
  void start() override { ++starts; }
  void stop() override { ++stops; }
  bool is_started() override { return starts > stops; }

  std::atomic<int> taken{0}, starts{0}, stops{0};
};

struct Click {
  bool right;
  int x, y;
};

class RecordingScreen : public IScreen {
public:
  explicit RecordingScreen(bool shared_capture) : shared_(shared_capture) {}
  ImgSize size() override { return {4, 2}; }
  void set_input_callback(InputCallback) override {}
  void set_close_callback(std::function<void()> callback) override {
    std::lock_guard lock(mutex);
    close = std::move(callback);
  }
  bool is_open() override { return !closed; }
  bool is_closed() override { return closed; }
  bool mouse_input(bool right, const int (&p)[2]) override {
    clicks.push_back({right, p[0], p[1]});
    return true;
  }
  bool keyboard_input(Key_code key) override {
    keys.push_back(key);
    return true;
  }
  std::uint64_t input_response_time() override { return response; }
  void set_input_response_time(std::uint64_t ms) override { response = ms; }
  std::string name() override { return "recording"; }
  std::shared_ptr<IScreenCapture> make_capture() override {
    if (!shared_ || !capture) {
      capture = std::make_shared<RecordingCapture>();
      ++made;
    }
    return capture;
  }
  void close_window() {
    closed = true;
    std::lock_guard lock(mutex);
    if (close) {
      close();
    }
  }

  bool shared_;
  std::mutex mutex;
  std::function<void()> close;
  std::atomic<bool> closed{false};
  std::shared_ptr<RecordingCapture> capture;
  int made = 0;
  std::vector<Click> clicks;
  std::vector<Key_code> keys;
  std::uint64_t response = 25;
};

struct Source {
  RecordingScreen* screen;
  std::shared_ptr<WinSource> source;
};

Source make_source(unsigned rate = 0, bool shared = true) {
  auto screen = std::make_unique<RecordingScreen>(shared);
  auto* raw = screen.get();
  return {raw, std::make_shared<WinSource>(std::move(screen), rate)};
}

std::optional<ostrel::media::VideoFrame> next_frame(WinSource& source) {
  std::optional<ostrel::media::VideoFrame> frame;
  eventually([&] {
    auto r = source.get_video_stream(0)->read_frame();
    if (r.status == 0) {
      frame = std::move(r.frame);
    }
    return frame.has_value();
  });
  return frame;
}

} // namespace

TEST(ScreenSource, PlayStatesAndFrameTimes) {
  auto [screen, source] = make_source();
  EXPECT_EQ(source->get_state(), 2);
  EXPECT_EQ(source->video_stream_count(), 1);
  EXPECT_EQ(source->audio_stream_count(), 0);
  EXPECT_EQ(source->get_source_types(), std::set<int>{0});
  EXPECT_EQ(source->get_audio_stream(0), nullptr);
  auto stream = source->get_video_stream(7); // any index
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->frame_size(), (ImgSize{4, 2}));
  std::this_thread::sleep_for(std::chrono::milliseconds(70));
  EXPECT_EQ(stream->read_frame().status, 2);

  ASSERT_TRUE(source->set_state(0));
  EXPECT_EQ(source->get_state(), 0);
  auto first = next_frame(*source);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->meta.format, ostrel::utils::pixel::rgba8);
  EXPECT_EQ(first->payload->meta.size, (ImgSize{4, 2}));
  auto later = next_frame(*source);
  ASSERT_TRUE(later);
  EXPECT_GE(later->meta.time_stamp, first->meta.time_stamp);
  EXPECT_GT(later->payload->data[0], first->payload->data[0]);

  // Pause keeps the capture and frames keep coming.
  ASSERT_TRUE(source->set_state(1));
  EXPECT_EQ(source->get_state(), 1);
  EXPECT_TRUE(next_frame(*source));

  // Stop releases the capture, and stops it (nobody reads it any more).
  ASSERT_TRUE(source->set_state(2));
  EXPECT_EQ(stream->read_frame().status, 2);
  EXPECT_EQ(screen->capture->stops.load(), 1);

  // Times run from the last start.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_TRUE(source->set_state(0));
  auto again = next_frame(*source);
  ASSERT_TRUE(again);
  EXPECT_LT(again->meta.time_stamp, later->meta.time_stamp + 100000);
  EXPECT_EQ(screen->capture->starts.load(), 2);
}

TEST(ScreenSource, PauseWhileStoppedThenPlayGivesFrames) {
  auto [screen, source] = make_source();
  ASSERT_TRUE(source->set_state(1));
  ASSERT_TRUE(source->set_state(0));
  EXPECT_EQ(source->get_state(), 0);
  EXPECT_TRUE(next_frame(*source)); // a capture is made: the source is not left dead
}

TEST(ScreenSource, RateRepeatsEachPictureOnTheFollowingPasses) {
  auto [screen, source] = make_source(2);
  ASSERT_TRUE(source->set_state(0));
  std::vector<int> ids;
  eventually([&] {
    auto r = source->get_video_stream(0)->read_frame();
    if (r.status == 0) {
      ids.push_back(r.frame->payload->data[0]);
    }
    return ids.size() >= 12;
  });
  ASSERT_GE(ids.size(), 12u);
  // Whole runs (not the first, which may have started before reading) are three long.
  std::vector<int> runs;
  for (std::size_t i = 0; i < ids.size();) {
    std::size_t j = i;
    while (j < ids.size() && ids[j] == ids[i]) {
      ++j;
    }
    runs.push_back(static_cast<int>(j - i));
    i = j;
  }
  ASSERT_GE(runs.size(), 3u);
  for (std::size_t k = 1; k + 1 < runs.size(); ++k) {
    EXPECT_EQ(runs[k], 3) << "run " << k;
  }
}

TEST(ScreenSource, InputIsForwardedToTheScreen) {
  auto [screen, source] = make_source();
  auto input = source->get_input();
  ASSERT_TRUE(input && *input);
  struct Case {
    int action, button;
    bool forwarded, right;
  };
  const Case cases[] = {
      {1, 1, true, true}, {1, 0, true, false}, {1, 2, true, false}, {0, 1, false, false}, {2, 0, false, false}};
  for (const auto& c : cases) {
    screen->clicks.clear();
    EXPECT_EQ((*input)->mouse_input(c.action, 12, 34, c.button), c.forwarded);
    ASSERT_EQ(screen->clicks.size(), c.forwarded ? 1u : 0u);
    if (c.forwarded) {
      EXPECT_EQ(screen->clicks[0].right, c.right);
      EXPECT_EQ(screen->clicks[0].x, 12);
      EXPECT_EQ(screen->clicks[0].y, 34);
    }
  }
  EXPECT_TRUE((*input)->key_input(39));
  ASSERT_EQ(screen->keys.size(), 1u);
  EXPECT_EQ(screen->keys[0], Key_code::Right);
  (*input)->set_response_time(std::chrono::milliseconds(0));
  EXPECT_EQ((*input)->get_response_time(), std::chrono::milliseconds(0));
  EXPECT_EQ(source->input_handler(), input);
}

TEST(ScreenSource, ClosedWindowStopsTheSourceForGood) {
  auto [screen, source] = make_source();
  ASSERT_TRUE(source->set_state(0));
  ASSERT_TRUE(next_frame(*source));
  screen->close_window();
  EXPECT_EQ(source->get_state(), 2);
  EXPECT_FALSE(source->set_state(0));
  EXPECT_EQ(source->get_state(), 2);
  EXPECT_FALSE(source->get_input().has_value());
  EXPECT_EQ(source->get_video_stream(0)->read_frame().status, 2);
  EXPECT_EQ(source->get_video_stream(0)->frame_size(), (ImgSize{0, 0}));
}

TEST(ScreenSource, StreamOutlivingItsSourceAnswersEmpty) {
  auto [screen, source] = make_source();
  auto stream = source->get_video_stream(0);
  source.reset();
  EXPECT_EQ(stream->frame_size(), (ImgSize{0, 0}));
  EXPECT_EQ(stream->read_frame().status, 2);
}

TEST(ScreenSource, MissingScreensAreRefused) {
  EXPECT_THROW(WinSource(std::unique_ptr<IScreen>(), 0), std::runtime_error);
  EXPECT_EQ(create_monitor_source(Monitor{"Display 42", {}}, 0), nullptr);
  EXPECT_EQ(create_window_source(Window_pms{"no such window source-1", {}, 0}, 0), nullptr);
  try {
    WinSource s(Window_pms{"no such window source-1", {}, 0}, 0);
    FAIL() << "made a source without a window";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Screen Window Not Present");
  }
}

TEST(ScreenSource, WindowSourceOverXDeliversItsPictureUntilTheWindowCloses) {
  auto window = std::make_unique<desktop_test::TestWindow>("window source-2", 1300, 300, 64, 48);
  auto windows = list_windows();
  auto it = std::find_if(windows.begin(), windows.end(), [&](const Window_pms& w) { return w.id == window->id(); });
  ASSERT_NE(it, windows.end());
  auto source = create_window_source(*it, 0);
  ASSERT_NE(source, nullptr);
  ASSERT_TRUE(source->set_state(0));
  window->paint(3);
  EXPECT_TRUE(eventually([&] {
    auto r = source->get_video_stream(0)->read_frame();
    return r.status == 0 && r.frame->payload->meta.size == ImgSize{64, 48} &&
           r.frame->payload->data[0] == desktop_test::TestWindow::expected(3, 0, 0, 64, 48).r;
  }));
  // Stopped and played again: the window's one capture runs again.
  ASSERT_TRUE(source->set_state(2));
  ASSERT_TRUE(source->set_state(0));
  window->paint(4);
  EXPECT_TRUE(eventually([&] {
    auto r = source->get_video_stream(0)->read_frame();
    return r.status == 0 && r.frame->payload->data[0] == desktop_test::TestWindow::expected(4, 0, 0, 64, 48).r;
  }));
  window.reset();
  EXPECT_TRUE(eventually([&] { return source->get_state() == 2 && !source->get_input(); }));
  EXPECT_FALSE(source->set_state(0));

  window_test::DisplayLock lock("input"); // no test monitor added meanwhile
  auto monitor = create_monitor_source(list_monitors().at(0), 0);
  ASSERT_NE(monitor, nullptr);
  ASSERT_TRUE(monitor->set_state(0));
  auto frame = next_frame(*monitor);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->payload->meta.size, (ImgSize{1920, 1080}));
  EXPECT_TRUE(monitor->get_input().has_value()); // a monitor source is never closed
}
