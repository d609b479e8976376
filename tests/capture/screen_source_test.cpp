// Monitor and window sources: play states, frame times, the repeat rate,
// pacing, input forwarding and closing, over a recording screen and over X.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <thread>

#include <gtest/gtest.h>

#include "capture/screen_source.h"

#include "desktop_test_window.h"
#include "screen_test_support.h"
#include "support/x11_user.h"

using namespace ostrel::screen;
using desktop_test::eventually;
using ostrel::input::Key_code;
using ostrel::utils::ImgSize;
using Picture = ostrel::media::ResourcePtr<ostrel::utils::Image>;
using Clock = std::chrono::steady_clock;

namespace {
// Allocations of a picture's size (1 MiB and more) made anywhere in the program.
std::atomic<std::uint64_t> large_allocations{0};
} // namespace

void* operator new(std::size_t size) {
  if (size >= (std::size_t{1} << 20)) {
    large_allocations.fetch_add(1, std::memory_order_relaxed);
  }
  if (void* p = std::malloc(size == 0 ? 1 : size)) {
    return p;
  }
  throw std::bad_alloc();
}
// Not inlined, so that the compiler does not take the free for a mismatch.
__attribute__((noinline)) void operator delete(void* p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

const ostrel::utils::ImageMetaData small_layout(ImgSize{4, 2}, ostrel::utils::pixel::rgba8, {});

// Pictures of 4 × 2 whose first byte numbers them (1, 2, 3, ...), made in
// the reader's pool.
class RecordingCapture : public IScreenCapture {
public:
  ImgSize size() override { return {4, 2}; }
  Picture get_frame() override {
    std::lock_guard lock(mutex);
    auto image = pool.get_frame(small_layout);
    image->data[0] = static_cast<unsigned char>(++taken);
    return image;
  }
  void set_frame_pool(ostrel::media::VideoFramePool p) override {
    std::lock_guard lock(mutex);
    pool = std::move(p);
  }
  void start() override { ++starts; }
  void stop() override { ++stops; }
  bool is_started() override { return starts > stops; }

  std::mutex mutex;
  ostrel::media::VideoFramePool pool;
  std::atomic<int> taken{0}, starts{0}, stops{0};
};

// A capture on a clock of its own: picture n (its first four bytes) is made
// at (n - 1) / 30 s after the start and queued three deep, as the capture
// session queues them; what a full queue pushes out is counted, and so are
// the worker's hold-ups of two intervals or more.
class ClockedCapture : public RecordingCapture {
public:
  static constexpr auto interval = std::chrono::microseconds(1'000'000 / 30);

  Picture get_frame() override {
    std::lock_guard lock(mutex);
    const auto now = Clock::now();
    if (last_call != Clock::time_point{} && now - last_call >= 2 * interval) {
      ++held_up;
    }
    last_call = now;
    const auto made = static_cast<std::uint32_t>((now - started) / interval) + 1;
    for (; next <= made; ++next) {
      if (queue.size() == 3) {
        queue.pop_front();
        ++dropped;
      }
      queue.push_back(next);
    }
    if (queue.empty()) {
      return {};
    }
    auto image = pool.get_frame(small_layout);
    std::memcpy(image->data.data(), &queue.front(), sizeof(std::uint32_t));
    queue.pop_front();
    return image;
  }
  void start() override {
    std::lock_guard lock(mutex);
    started = Clock::now();
    RecordingCapture::start();
  }

  Clock::time_point started, last_call;
  std::uint32_t next = 1;
  std::deque<std::uint32_t> queue;
  std::uint32_t dropped = 0, held_up = 0;
};

struct Click {
  bool right;
  int x, y;
};

class RecordingScreen : public IScreen {
public:
  explicit RecordingScreen(bool shared_capture, bool clocked = false) : shared_(shared_capture), clocked_(clocked) {}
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
      capture = clocked_ ? std::make_shared<ClockedCapture>() : std::make_shared<RecordingCapture>();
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
  bool clocked_;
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

Source make_source(unsigned rate = 0, bool shared = true, bool clocked = false) {
  auto screen = std::make_unique<RecordingScreen>(shared, clocked);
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

// A reader that reads once per frame interval, as a player at the capture's
// rate does, gets every picture of a capture at 30 a second, counted on the
// capture's own clock: all of its first three seconds. Only what a held-up
// worker or reader explains may be missing: the capture queue's losses, and
// the ring's after a hold-up.
TEST(ScreenSource, ReaderAtThirtyASecondGetsEveryPictureOfTheCapture) {
  auto [screen, source] = make_source(0, true, true);
  auto stream = std::static_pointer_cast<VideoSourceStream>(source->get_video_stream(0));
  ASSERT_TRUE(source->set_state(0));
  constexpr std::uint32_t counted = 90;
  constexpr auto interval = ClockedCapture::interval;
  std::vector<bool> seen(counted + 1, false);
  std::uint32_t newest = 0;
  int late_ticks = 0; // reads begun two intervals or more late
  auto tick = Clock::now();
  const auto give_up = tick + std::chrono::seconds(30);
  while (newest < counted && Clock::now() < give_up) {
    if (Clock::now() - tick >= 2 * interval) {
      ++late_ticks;
    }
    auto r = stream->read_frame();
    if (r.status == 0) {
      std::uint32_t id = 0;
      std::memcpy(&id, r.frame->payload->data.data(), sizeof(id));
      if (id >= 1 && id <= counted) {
        seen[id] = true;
      }
      newest = std::max(newest, id);
    }
    // A late reader catches up: its reads stay on their grid.
    tick += interval;
    std::this_thread::sleep_until(tick);
  }
  ASSERT_GE(newest, counted);
  const auto missing = static_cast<std::uint64_t>(std::count(seen.begin() + 1, seen.end(), false));
  auto* capture = static_cast<ClockedCapture*>(screen->capture.get());
  std::uint32_t dropped = 0, held_up = 0;
  {
    std::lock_guard lock(capture->mutex);
    dropped = capture->dropped;
    held_up = capture->held_up;
  }
  const std::uint64_t overwritten = stream->overwritten();
  EXPECT_LE(overwritten, 5u * static_cast<std::uint64_t>(late_ticks + held_up)) << "ring losses without a hold-up";
  EXPECT_LE(missing, dropped + overwritten) << missing << " of " << counted << " pictures missing; capture dropped "
                                            << dropped << ", ring lost " << overwritten;
  source->set_state(2);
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
  EXPECT_FALSE(source->take_close_notice()) << "nothing to tell while it is open";
  screen->close_window();
  EXPECT_EQ(source->get_state(), 2);
  EXPECT_FALSE(source->set_state(0));
  EXPECT_EQ(source->get_state(), 2);
  EXPECT_FALSE(source->get_input().has_value());
  // Ended, as a clip at its end, not merely idle: its player stops instead of showing the last picture.
  EXPECT_EQ(source->get_video_stream(0)->read_frame().status, 1);
  EXPECT_EQ(source->get_video_stream(0)->frame_size(), (ImgSize{0, 0}));
  EXPECT_TRUE(source->closed());
  EXPECT_EQ(source->title(), "recording");
  EXPECT_TRUE(source->take_close_notice());
  EXPECT_FALSE(source->take_close_notice()) << "told once";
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
  EXPECT_EQ(source->get_video_stream(0)->read_frame().status, 1);
  EXPECT_EQ(source->title(), "window source-2");
  EXPECT_TRUE(source->take_close_notice());

  window_test::DisplayLock lock("input"); // no test monitor added meanwhile
  auto monitor = create_monitor_source(list_monitors().at(0), 0);
  ASSERT_NE(monitor, nullptr);
  ASSERT_TRUE(monitor->set_state(0));
  auto frame = next_frame(*monitor);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->payload->meta.size, (ImgSize{1920, 1080}));
  EXPECT_TRUE(monitor->get_input().has_value()); // a monitor source is never closed
}

// A 1080p monitor source converts each picture once into a buffer of its
// pool: after the pool has filled, pictures cost no allocation, and each
// shows the window exactly, opaque.
TEST(ScreenSource, MonitorPicturesAreMadeInPooledBuffersAndShowTheScreen) {
  window_test::DisplayLock lock("input"); // no test monitor added, nobody's window on top
  desktop_test::TestWindow window("pooled monitor source-3", 1500, 800, 200, 150);
  window.raise();
  window.paint(5);
  auto source = create_monitor_source(list_monitors().at(0), 0);
  ASSERT_NE(source, nullptr);
  ASSERT_TRUE(source->set_state(0));
  auto stream = source->get_video_stream(0);
  auto exact = [&](const ostrel::utils::Image& image) {
    if (image.meta.size != ImgSize{1920, 1080} || image.meta.step != 1920u * 4) {
      return false;
    }
    for (std::size_t i = 3; i < image.data.size(); i += 4) {
      if (image.data[i] != 255) {
        return false;
      }
    }
    for (unsigned y = 0; y < window.height(); ++y) {
      for (unsigned x = 0; x < window.width(); ++x) {
        const unsigned char* p = image.data.data() + (800 + y) * image.meta.step + (1500 + x) * 4;
        if (!(desktop_test::Rgba{p[0], p[1], p[2], p[3]} ==
              desktop_test::TestWindow::expected(5, x, y, window.width(), window.height()))) {
          return false;
        }
      }
    }
    return true;
  };
  // Warm-up: the window shows, and the pool has what the queue and the ring hold.
  ASSERT_TRUE(eventually([&] {
    auto r = stream->read_frame();
    return r.status == 0 && screen_test::shows(*r.frame->payload, 1500, 800, window, 5);
  }));
  const auto warm_until = Clock::now() + std::chrono::milliseconds(500);
  while (Clock::now() < warm_until) {
    stream->read_frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const std::uint64_t before = large_allocations.load();
  int pictures = 0, checked = 0;
  const auto give_up = Clock::now() + std::chrono::seconds(20);
  while (pictures < 60 && Clock::now() < give_up) {
    auto r = stream->read_frame();
    if (r.status == 0) {
      if (pictures++ % 15 == 0) {
        EXPECT_TRUE(exact(*r.frame->payload)) << "picture " << pictures;
        ++checked;
      }
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  const std::uint64_t allocations = large_allocations.load() - before;
  ASSERT_EQ(pictures, 60);
  EXPECT_EQ(checked, 4);
  // A hold-up may grow the pool, never beyond the capture queue and the ring.
  EXPECT_LE(allocations, 8u) << allocations << " large allocations for 60 pictures";
  source->set_state(2);
}
