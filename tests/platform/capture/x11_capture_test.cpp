// The capture stand-in over a real X server: pixel conversion, frames of a
// covered window, the pool's buffer limit, the frames' grid and the item's
// Closed event.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/capture/x11_graphics_capture.h"

#include "desktop_test_window.h"

using namespace ostrel::platform::desktop;
using desktop_test::eventually;
using desktop_test::Rgba;
using desktop_test::TestWindow;

namespace {

struct ConvertCase {
  const char* name;
  bool red_first;
  DirectXPixelFormat format;
  std::uint32_t width;
  std::uint64_t source_pitch;
  std::uint64_t destination_pitch;
};

// The surface read as RGBA, packed.
std::vector<std::uint8_t> read(const Direct3D11CaptureFrame& frame) {
  auto d = frame.Surface().Description();
  std::vector<std::uint8_t> out(static_cast<std::size_t>(d.Width) * d.Height * 4);
  frame.Surface().Read(out.data(), static_cast<std::uint64_t>(d.Width) * 4);
  return out;
}

bool shows(const std::vector<std::uint8_t>& px, int width, const TestWindow& w, std::uint32_t seed) {
  for (unsigned y = 0; y < w.height(); y += 7) {
    for (unsigned x = 0; x < w.width(); x += 7) {
      const std::uint8_t* p = &px[(static_cast<std::size_t>(y) * width + x) * 4];
      if (!(Rgba{p[0], p[1], p[2], p[3]} == TestWindow::expected(seed, x, y, w.width(), w.height()))) {
        return false;
      }
    }
  }
  return true;
}

// A free-threaded pool of two RGBA buffers of the item's size.
Direct3D11CaptureFramePool rgba_pool(const GraphicsCaptureItem& item) {
  return Direct3D11CaptureFramePool::CreateFreeThreaded(DirectXPixelFormat::R8G8B8A8UIntNormalized, 2, item.Size());
}

} // namespace

TEST(ConvertPixels, ChannelOrderAlphaAndRowPitch) {
  const ConvertCase cases[] = {
      {"blue-first to RGBA", false, DirectXPixelFormat::R8G8B8A8UIntNormalized, 3, 12, 12},
      {"red-first to RGBA", true, DirectXPixelFormat::R8G8B8A8UIntNormalized, 3, 12, 12},
      {"blue-first to BGRA", false, DirectXPixelFormat::B8G8R8A8UIntNormalized, 3, 12, 12},
      // A pitch beyond width × 4 on either side: rows are taken and put one by one.
      {"padded source, packed destination", false, DirectXPixelFormat::R8G8B8A8UIntNormalized, 1366, 5472, 5464},
      {"packed source, padded destination", true, DirectXPixelFormat::R8G8B8A8UIntNormalized, 5, 20, 32},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint32_t h = 3;
    std::vector<std::uint8_t> src(c.source_pitch * h, 0xEE);
    for (std::uint32_t y = 0; y < h; ++y) {
      for (std::uint32_t x = 0; x < c.width; ++x) {
        std::uint8_t* p = &src[y * c.source_pitch + 4 * x];
        // (r, g, b) = (x, y, x + y), the fourth byte undefined as X leaves it.
        std::uint8_t r = static_cast<std::uint8_t>(x), g = static_cast<std::uint8_t>(y),
                     b = static_cast<std::uint8_t>(x + y);
        p[0] = c.red_first ? r : b;
        p[1] = g;
        p[2] = c.red_first ? b : r;
        p[3] = 0x11;
      }
    }
    std::vector<std::uint8_t> dst(c.destination_pitch * h, 0x77);
    convert_pixels(src.data(), c.source_pitch, c.red_first, dst.data(), c.destination_pitch, c.format, c.width, h);
    bool rgba = c.format == DirectXPixelFormat::R8G8B8A8UIntNormalized;
    for (std::uint32_t y = 0; y < h; ++y) {
      for (std::uint32_t x = 0; x < c.width; ++x) {
        const std::uint8_t* p = &dst[y * c.destination_pitch + 4 * x];
        std::uint8_t r = static_cast<std::uint8_t>(x), b = static_cast<std::uint8_t>(x + y);
        ASSERT_EQ(p[0], rgba ? r : b) << x << "," << y;
        ASSERT_EQ(p[1], static_cast<std::uint8_t>(y));
        ASSERT_EQ(p[2], rgba ? b : r);
        ASSERT_EQ(p[3], 0xFF);
      }
      // Padding past the row is left alone.
      for (std::uint64_t i = 4ull * c.width; i < c.destination_pitch; ++i) {
        ASSERT_EQ(dst[y * c.destination_pitch + i], 0x77);
      }
    }
  }
}

TEST(GraphicsCapture, CoveredWindowGivesItsOwnPicture) {
  TestWindow target("capture target platform-1", 700, 200, 160, 120);
  TestWindow cover("capture cover platform-1", 690, 190, 200, 160);
  cover.paint(99);
  auto item = GraphicsCaptureItem::CreateForWindow(static_cast<HWND>(target.id()));
  EXPECT_EQ(item.Size(), (SizeInt32{160, 120}));
  auto pool = rgba_pool(item);
  std::atomic<int> arrived{0};
  pool.FrameArrived([&arrived](const Direct3D11CaptureFramePool&) { ++arrived; });
  auto session = pool.CreateCaptureSession(item);
  session.MinUpdateInterval(std::chrono::milliseconds(10));
  session.StartCapture();
  cover.raise();
  // What the window drew before it was redirected is not kept where it was
  // covered (as a program redraws on its next frame): draw after the start.
  ASSERT_TRUE(eventually([&] { return arrived > 0; }));

  std::uint32_t seed = 1;
  bool matched = false;
  for (; seed <= 3; ++seed) {
    target.paint(seed);
    matched = eventually([&] {
      auto frame = pool.TryGetNextFrame();
      return frame && shows(read(frame), 160, target, seed);
    });
    EXPECT_TRUE(matched) << "seed " << seed;
  }
  EXPECT_GT(arrived.load(), 0);
  session.Close();
  pool.Close();
}

TEST(GraphicsCapture, HeldFramesStopNewOnesAtTheBufferCount) {
  TestWindow target("capture buffers platform-2", 40, 600, 64, 64);
  target.paint(5);
  auto item = GraphicsCaptureItem::CreateForWindow(static_cast<HWND>(target.id()));
  auto pool = rgba_pool(item);
  auto session = pool.CreateCaptureSession(item);
  session.MinUpdateInterval(std::chrono::milliseconds(5));
  session.StartCapture();
  std::vector<Direct3D11CaptureFrame> held;
  ASSERT_TRUE(eventually([&] {
    if (auto f = pool.TryGetNextFrame()) {
      held.push_back(f);
    }
    return held.size() == 2;
  }));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(pool.TryGetNextFrame()); // both buffers are held
  held.clear();
  EXPECT_TRUE(eventually([&] { return static_cast<bool>(pool.TryGetNextFrame()); }));
  session.Close();
  // A closed session cannot start again.
  EXPECT_THROW(session.StartCapture(), hresult_error);
}

// Frames come on a fixed grid of update intervals: a pass held up for two and
// a half intervals loses the intervals it missed, and the frames after it keep
// their times on the grid (its phase measured as the median of 15 frames
// before and 15 after, so that single late wake-ups do not count).
TEST(GraphicsCapture, AHeldUpPassKeepsTheFramesOnTheirGrid) {
  TestWindow target("capture grid platform-5", 120, 600, 32, 32);
  target.paint(2);
  auto item = GraphicsCaptureItem::CreateForWindow(static_cast<HWND>(target.id()));
  auto pool = rgba_pool(item);
  constexpr auto interval = std::chrono::microseconds(20000);
  constexpr int before = 15, after = 15;
  std::mutex mutex;
  std::vector<std::chrono::microseconds> times;
  pool.FrameArrived([&](const Direct3D11CaptureFramePool& p) {
    auto frame = p.TryGetNextFrame();
    if (!frame) {
      return;
    }
    std::size_t n;
    {
      std::lock_guard lock(mutex);
      times.push_back(frame.SystemRelativeTime());
      n = times.size();
    }
    frame.Close();
    if (n == before) {
      std::this_thread::sleep_for(interval * 5 / 2);
    }
  });
  auto session = pool.CreateCaptureSession(item);
  session.MinUpdateInterval(interval);
  session.StartCapture();
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(mutex);
    return times.size() >= static_cast<std::size_t>(before + after);
  }));
  session.Close();
  std::lock_guard lock(mutex);
  // Phases against the first frame, in (-interval / 2, interval / 2].
  auto median_phase = [&](std::size_t from, std::size_t count) {
    std::vector<std::int64_t> phases;
    for (std::size_t i = from; i < from + count; ++i) {
      std::int64_t d = (times[i] - times[0]).count() % interval.count();
      phases.push_back(d > interval.count() / 2 ? d - interval.count() : d);
    }
    std::sort(phases.begin(), phases.end());
    return phases[phases.size() / 2];
  };
  const std::int64_t shift = median_phase(before, after) - median_phase(0, before);
  EXPECT_LT(std::abs(shift), interval.count() / 4) << "the grid moved by " << shift << " us";
}

TEST(GraphicsCapture, ClosedIsRaisedOnceWhenTheWindowGoes) {
  auto target = std::make_unique<TestWindow>("capture closed platform-3", 20, 20, 32, 32);
  auto item = GraphicsCaptureItem::CreateForWindow(static_cast<HWND>(target->id()));
  std::atomic<int> closed{0};
  item.Closed([&closed](const GraphicsCaptureItem&) { ++closed; });
  target.reset();
  EXPECT_TRUE(eventually([&] { return closed == 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(closed.load(), 1);
  // The closed window keeps its last size.
  EXPECT_EQ(item.Size(), (SizeInt32{32, 32}));
}

TEST(GraphicsCapture, MissingTargetsAndBadPoolsAreRefused) {
  EXPECT_THROW(GraphicsCaptureItem::CreateForWindow(null_window), hresult_error);
  EXPECT_THROW(GraphicsCaptureItem::CreateForWindow(static_cast<HWND>(0x7FFFFFF0)), hresult_error);
  EXPECT_THROW(GraphicsCaptureItem::CreateForMonitor(static_cast<HMONITOR>(12345)), hresult_error);
  EXPECT_THROW(Direct3D11CaptureFramePool::CreateFreeThreaded(DirectXPixelFormat::R8G8B8A8UIntNormalized, 0, {4, 4}),
               hresult_error);
  EXPECT_THROW(Direct3D11CaptureFramePool::CreateFreeThreaded(DirectXPixelFormat::R8G8B8A8UIntNormalized, 2, {0, 4}),
               hresult_error);
}

TEST(GraphicsCapture, StartFailsForAWindowThatWentAway) {
  auto target = std::make_unique<TestWindow>("capture gone platform-4", 20, 80, 32, 32);
  auto item = GraphicsCaptureItem::CreateForWindow(static_cast<HWND>(target->id()));
  auto pool = rgba_pool(item);
  auto session = pool.CreateCaptureSession(item);
  target.reset();
  try {
    session.StartCapture();
    FAIL() << "started a capture of a destroyed window";
  } catch (const hresult_error& e) {
    EXPECT_EQ(e.code(), ostrel::platform::E_FAIL);
  }
}
