// The camera layer over the scripted V4L2 kernel: device names, the format
// choice, what the callback receives, and the ways a camera misbehaves.
#include <gtest/gtest.h>

#include <cstring>

#include "capture/camera_capture_device.h"
#include "capture/camera_frame_convert.h"
#include "fake_v4l2.h"
#include "jpeg_fixture.h"
#include "support/log_capture.h"

namespace {

using namespace ostrel;
using fake_v4l2::FakeNode;
using fake_v4l2::ScriptedFrame;

// Every test that opens a camera uses this one path. Stride, padding and queued frames are set on
// the returned node before it is added to the fake kernel.
FakeNode node(std::vector<fake_v4l2::FakeFormat> formats) {
  FakeNode n;
  n.path = "/dev/video0";
  n.formats = std::move(formats);
  return n;
}

// One delivered frame. The bytes are copied inside the callback, so the checks do not depend on
// what happens to the capture buffer afterwards.
struct Grabbed {
  utils::ImgSize size;
  std::vector<std::uint8_t> bytes; // |pitch| × height from the top row
  std::int64_t pitch = 0;
};

// Opens /dev/video0, starts it and records what the callback receives.
std::unique_ptr<hal::IVideoCaptureDevice> open_started(std::vector<Grabbed>& out) {
  // 800x600 is not among the sizes these tests offer, so a camera that opens here does so at a
  // size of its own. Null means that the device was not found or refused to open.
  auto dev = hal::create_capture_device("/dev/video0");
  if (!dev || !dev->open({800, 600})) {
    return nullptr;
  }
  // The callback holds a reference to `out`, so callers declare their vector before the device and
  // it outlives it.
  dev->set_callback([&out](const utils::ImgSize& size, unsigned char* top, std::uint64_t pitch) {
    Grabbed g{size, {}, static_cast<std::int64_t>(pitch)};
    g.bytes.assign(top, top + g.pitch * static_cast<std::int64_t>(size.height));
    out.push_back(std::move(g));
  });
  dev->start();
  return dev;
}

TEST(CameraDevice, NamesAreNodePathsMatchedExactly) {
  fake_v4l2::ScopedFakeIo io;
  io->add(node({{V4L2_PIX_FMT_YUYV, {{640, 480}}}}));
  test_support::LogCapture log("hal");
  EXPECT_EQ(hal::list_capture_devices(), std::vector<std::string>{"/dev/video0"});
  // Only the case differs, and that is enough for a null result and a log line.
  EXPECT_EQ(hal::create_capture_device("/dev/VIDEO0"), nullptr);
  EXPECT_TRUE(log.has_line("Device Not Found /dev/VIDEO0"));
  EXPECT_NE(hal::create_capture_device("/dev/video0"), nullptr);
}

TEST(CameraDevice, DeviceGoneBetweenListingAndConstructionThrowsItsOwnMessage) {
  fake_v4l2::ScopedFakeIo io;
  FakeNode n = node({{V4L2_PIX_FMT_YUYV, {{640, 480}}}});
  // The node is there for one open only, so the name is still found in the listing and the
  // constructor then fails. This throws, unlike an unknown name, which gives null.
  n.vanish_after_opens = 1;
  io->add(n);
  test_support::LogCapture log("hal");
  try {
    hal::create_capture_device("/dev/video0");
    FAIL() << "no error";
  } catch (const hal::ErrorException& e) {
    // The message itself, not whatever errno happens to hold.
    EXPECT_STREQ(e.what(), "Device Name not available");
  }
  EXPECT_TRUE(log.has_line("Capture Device /dev/video0 Doesn't Exists"));
}

// One set of offered formats and the expected outcome. When `opens` is false the type and size are
// not compared, but the log line still is.
struct ChoiceCase {
  const char* name;
  std::vector<fake_v4l2::FakeFormat> offered;
  bool opens;
  hal::CaptureType type;
  utils::ImgSize size;
  const char* log_line;
};

TEST(CameraDevice, FormatChoiceFollowsRgb32Rgb24Yuy2ThenMotionJpegWhateverTheRequestedSize) {
  // The kind of format decides, not the order of listing: XBGR32 wins at 160x120 although BGR24
  // comes first. Within the chosen format the first listed size is taken, so YUYV stays at 640x480
  // even when 1920x1080 is requested and offered. A stepwise range gives its largest size.
  const std::vector<ChoiceCase> cases = {
      {"yuyv and bgr24",
       {{V4L2_PIX_FMT_YUYV, {{640, 480}}}, {V4L2_PIX_FMT_BGR24, {{320, 240}}}},
       true,
       hal::CaptureType::RGB24,
       {320, 240},
       "Choosing Capture RGB24"},
      {"32-bit listed after 24-bit",
       {{V4L2_PIX_FMT_BGR24, {{320, 240}}}, {V4L2_PIX_FMT_XBGR32, {{160, 120}}}},
       true,
       hal::CaptureType::RGB32,
       {160, 120},
       "Choosing Capture RGB32"},
      {"xrgb32 counts as 32-bit",
       {{V4L2_PIX_FMT_YUYV, {{640, 480}}}, {V4L2_PIX_FMT_XRGB32, {{176, 144}}}},
       true,
       hal::CaptureType::RGB32,
       {176, 144},
       "Choosing Capture RGB32"},
      {"yuyv and mjpg",
       {{V4L2_PIX_FMT_MJPEG, {{1920, 1080}}}, {V4L2_PIX_FMT_YUYV, {{640, 480}, {1920, 1080}}}},
       true,
       hal::CaptureType::YUY2,
       {640, 480},
       "Choosing Capture YUY2"},
      {"mjpg only",
       {{V4L2_PIX_FMT_MJPEG, {{1280, 720}, {640, 360}}}},
       true,
       hal::CaptureType::RGB32,
       {1280, 720},
       "Choosing Capture MJPG, decoded to RGB32"},
      {"nv12 only",
       {{V4L2_PIX_FMT_NV12, {{640, 480}}}},
       false,
       hal::CaptureType::RGB32,
       {0, 0},
       "Capture Device /dev/video0 offers no usable format (NV12)"},
      {"stepwise range at its largest",
       {{V4L2_PIX_FMT_YUYV, {{160, 120}, {1024, 768}}, true}},
       true,
       hal::CaptureType::YUY2,
       {1024, 768},
       "Width 1024 Height 768"},
  };
  for (const ChoiceCase& c : cases) {
    // Both requests must lead to the same result, though 800x600 lies within the stepwise range
    // and 1920x1080 is listed outright in one case.
    for (const utils::ImgSize requested : {utils::ImgSize{800, 600}, utils::ImgSize{1920, 1080}}) {
      fake_v4l2::ScopedFakeIo io;
      io->add(node(c.offered));
      test_support::LogCapture log("hal");
      // Declared after the fake and the log, so it is destroyed first, while both are still in
      // place.
      auto dev = hal::create_capture_device("/dev/video0");
      ASSERT_NE(dev, nullptr) << c.name;
      // Until open succeeds there is no negotiated format, and size and stride read as zero.
      EXPECT_EQ(dev->get_format().size, (utils::ImgSize{0, 0})) << c.name;
      EXPECT_EQ(dev->get_format().stride, 0) << c.name;
      EXPECT_EQ(dev->open(requested), c.opens) << c.name;
      EXPECT_TRUE(log.has_line(c.log_line)) << c.name << "\n" << log.text();
      if (c.opens) {
        EXPECT_EQ(dev->get_format().type, c.type) << c.name;
        EXPECT_EQ(dev->get_format().size, c.size) << c.name;
      }
    }
  }
}

TEST(CameraDevice, DeliversTheMappedBufferWithItsPaddedPitchOnlyWhileRunning) {
  fake_v4l2::ScopedFakeIo io;
  FakeNode n = node({{V4L2_PIX_FMT_YUYV, {{8, 4}}}});
  n.row_padding = 16;
  // A row is 8 pixels * 2 bytes plus 16 of padding, so 32, and four rows make 128 bytes. Their
  // values run from 0 to 127 without repeating, so a shifted row cannot pass unnoticed.
  std::vector<std::uint8_t> frame((8 * 2 + 16) * 4);
  for (std::size_t i = 0; i < frame.size(); ++i) {
    frame[i] = static_cast<std::uint8_t>(i);
  }
  n.frames = {ScriptedFrame::of(frame), ScriptedFrame::of(frame)};
  io->add(n);

  std::vector<Grabbed> got;
  auto dev = hal::create_capture_device("/dev/video0");
  ASSERT_TRUE(dev->open({}));
  dev->set_callback([&](const utils::ImgSize& size, unsigned char* top, std::uint64_t pitch) {
    got.push_back({size, std::vector<std::uint8_t>(top, top + pitch * size.height), static_cast<std::int64_t>(pitch)});
  });
  dev->grab(); // not started
  EXPECT_TRUE(got.empty());
  // Both frames are still queued: a grab before start must not take one from the driver.
  EXPECT_EQ(io->node("/dev/video0").frames.size(), 2u);

  dev->start();
  dev->grab();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].size, (utils::ImgSize{8, 4}));
  // The pitch is 32 rather than the 16 bytes of pixels, and the padding is handed over along with
  // them.
  EXPECT_EQ(got[0].pitch, 32);
  EXPECT_EQ(dev->get_format().stride, 32);
  EXPECT_EQ(got[0].bytes, frame);

  dev->stop();
  // The second frame is still waiting, so it is the stop, not an empty queue, that keeps the
  // callback silent.
  dev->grab();
  EXPECT_EQ(got.size(), 1u);
}

TEST(CameraDevice, WithoutAStatedStrideFramesStillArriveWithThePitchWarning) {
  fake_v4l2::ScopedFakeIo io;
  FakeNode n = node({{V4L2_PIX_FMT_BGR24, {{2, 2}}}});
  // The driver reports no row length, so the pitch has to come from the width: 2 pixels * 3 bytes
  // = 6. The format's stride stays 0, which differs from that pitch and brings the warning on the
  // first frame.
  n.zero_bytes_per_line = true;
  n.frames = {ScriptedFrame::of(std::vector<std::uint8_t>(12, 3))};
  io->add(n);
  test_support::LogCapture log("hal");
  std::vector<Grabbed> got;
  auto dev = open_started(got);
  ASSERT_NE(dev, nullptr);
  EXPECT_TRUE(log.has_line("Cannot get Stride Length"));
  EXPECT_EQ(dev->get_format().stride, 0);
  dev->grab();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].pitch, 6);
  EXPECT_TRUE(log.has_line("Capture Type Stride != pitch"));
}

TEST(CameraDevice, ShortAndDamagedBuffersAreDroppedAndCountedNotOverRead) {
  fake_v4l2::ScopedFakeIo io;
  FakeNode n = node({{V4L2_PIX_FMT_BGR24, {{4, 2}}}});
  const std::vector<std::uint8_t> full(4 * 3 * 2, 9);
  ScriptedFrame short_frame = ScriptedFrame::of(full);
  // Reports 17 of the 24 bytes a 4x2 picture needs: the first row and 5 bytes of the second.
  short_frame.bytes_used = 4 * 3 + 5;
  ScriptedFrame damaged = ScriptedFrame::of(full);
  // This buffer has its full length, so the error flag alone must cause the drop.
  damaged.error_flag = true;
  n.frames = {short_frame, short_frame, damaged, ScriptedFrame::of(full)};
  io->add(n);

  std::vector<Grabbed> got;
  {
    test_support::LogCapture log("hal");
    auto dev = open_started(got);
    ASSERT_NE(dev, nullptr);
    // One grab for each scripted frame; only the last is whole, which also shows that bad frames
    // do not stop the camera.
    for (int i = 0; i < 4; ++i) {
      dev->grab();
    }
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].bytes, full);
    // Two short frames, but a single line so far: repeats are counted silently.
    EXPECT_EQ(log.count("short buffer"), 1u) << log.text();
    // The totals are logged when the device is destroyed, so that has to happen while the log is
    // still being captured.
    dev.reset();
    EXPECT_TRUE(log.has_line("Capture Device /dev/video0: 2 frames dropped (short buffer)")) << log.text();
    EXPECT_TRUE(log.has_line("Capture Device /dev/video0: 1 frames dropped (damaged buffer)")) << log.text();
    EXPECT_TRUE(log.has_line("Capture Device Source Shutdown /dev/video0"));
  }
  // Dropped frames and shutdown must leave no descriptor open.
  EXPECT_EQ(io->open_descriptors(), 0);
}

TEST(CameraDevice, VanishedDeviceStopsRunningAndIsReportedOnce) {
  fake_v4l2::ScopedFakeIo io;
  FakeNode n = node({{V4L2_PIX_FMT_YUYV, {{4, 2}}}});
  // A good frame first, 4 * 2 pixels * 2 bytes = 16, so that the loss hits a camera that is
  // already running.
  n.frames = {ScriptedFrame::of(std::vector<std::uint8_t>(16, 1)), ScriptedFrame::vanishing()};
  io->add(n);
  test_support::LogCapture log("hal");
  std::vector<Grabbed> got;
  auto dev = open_started(got);
  ASSERT_NE(dev, nullptr);
  dev->grab();
  EXPECT_TRUE(dev->is_running());
  dev->grab();
  // The grab before this one meets the loss. These two find the device stopped and must neither
  // deliver a frame nor log again.
  dev->grab();
  dev->grab();
  EXPECT_EQ(got.size(), 1u);
  EXPECT_FALSE(dev->is_running());
  EXPECT_EQ(log.count("Lost"), 1u) << log.text();
  EXPECT_TRUE(log.has_line("Capture Device /dev/video0 Lost: No such device"));
}

TEST(CameraDevice, MotionJpegFramesArriveDecodedAsRgb32) {
  fake_v4l2::ScopedFakeIo io;
  const int w = 32;
  const int h = 16;
  FakeNode n = node({{V4L2_PIX_FMT_MJPEG, {{w, h}}}});
  n.frames = {ScriptedFrame::of({1, 2, 3}),
              ScriptedFrame::of(fake_v4l2::encode_jpeg(w, h, fake_v4l2::quadrant_rgb(w, h)))};
  io->add(n);
  std::vector<Grabbed> got;
  auto dev = open_started(got);
  ASSERT_NE(dev, nullptr);
  dev->grab(); // not a picture: dropped
  dev->grab();
  ASSERT_EQ(got.size(), 1u);
  // Decoded pixels take 4 bytes each with no padding between rows, so 32 pixels give 128.
  EXPECT_EQ(got[0].pitch, w * 4);
  const utils::Image rgba = hal::convert_to_rgba(dev->get_format().type, got[0].size, got[0].bytes.data(), w * 4);
  // Samples column 4 in rows 4 and 12 of the 16, away from the colour edges that JPEG smears. Red
  // above and blue below means that a flipped picture or swapped channels would both fail, and the
  // thresholds leave room for lossy coding.
  const std::uint8_t* top_left = rgba.data.data() + (4 * rgba.meta.step) + 4 * 4;
  const std::uint8_t* bottom_left = rgba.data.data() + (12 * rgba.meta.step) + 4 * 4;
  EXPECT_GT(top_left[0], 240);
  EXPECT_LT(top_left[2], 16);
  EXPECT_GT(bottom_left[2], 240);
  EXPECT_LT(bottom_left[0], 16);
  EXPECT_EQ(top_left[3], 255);
}

TEST(CameraDevice, RgbOrderedFormatsArriveInTheCaptureTypesByteOrder) {
  struct Case {
    std::uint32_t fourcc;
    std::vector<std::uint8_t> pixel; // one pixel as the driver sends it
    std::vector<std::uint8_t> delivered;
  };
  // Delivery is always blue first. RGB24 and XRGB32 have their bytes reversed on the way, so 0,
  // 10, 20, 30 arrives as 30, 20, 10, 0, while BGR24 and XBGR32 already have that order and pass
  // unchanged.
  const Case cases[] = {
      {V4L2_PIX_FMT_RGB24, {10, 20, 30}, {30, 20, 10}},
      {V4L2_PIX_FMT_BGR24, {10, 20, 30}, {10, 20, 30}},
      {V4L2_PIX_FMT_XRGB32, {0, 10, 20, 30}, {30, 20, 10, 0}},
      {V4L2_PIX_FMT_XBGR32, {30, 20, 10, 0}, {30, 20, 10, 0}},
  };
  for (const Case& c : cases) {
    fake_v4l2::ScopedFakeIo io;
    FakeNode n = node({{c.fourcc, {{1, 1}}}});
    // Padding makes the row longer than its pixel, so a conversion that reversed the entire row
    // would pull in the 0xee filler.
    n.row_padding = 4;
    std::vector<std::uint8_t> frame = c.pixel;
    frame.resize(frame.size() + 4, 0xee);
    n.frames = {ScriptedFrame::of(frame)};
    io->add(n);
    std::vector<Grabbed> got;
    auto dev = open_started(got);
    ASSERT_NE(dev, nullptr);
    dev->grab();
    ASSERT_EQ(got.size(), 1u);
    // Cuts off the padding, whose content after delivery is not part of the check.
    got[0].bytes.resize(c.delivered.size());
    EXPECT_EQ(got[0].bytes, c.delivered) << platform::v4l2::fourcc_text(c.fourcc);
  }
}

// Conversion honours the type and the signed pitch: a bottom-up buffer (pointer at the
// last row in memory, negative pitch) gives the same picture as a top-down one.
TEST(CameraFrameConvert, EachTypeAndPitchSignGivesTheSameRgbaPicture) {
  const utils::ImgSize size{2, 2};
  // Red and green over blue and white: four different pixels, so a swap of rows, columns or
  // channels is visible. Alpha is 255 although the fourth byte of the RGB32 input is 0.
  const std::uint8_t expected[2][2][4] = {{{255, 0, 0, 255}, {0, 255, 0, 255}},
                                          {{0, 0, 255, 255}, {255, 255, 255, 255}}};
  // A tolerance of 0 asks for exact bytes. A negative one is a flag, not an amount: it selects the
  // looser YUY2 checks.
  struct Case {
    hal::CaptureType type;
    std::vector<std::vector<std::uint8_t>> rows; // top row first
    int tolerance;
  };
  const Case cases[] = {
      {hal::CaptureType::RGB32, {{0, 0, 255, 0, 0, 255, 0, 0}, {255, 0, 0, 0, 255, 255, 255, 0}}, 0},
      {hal::CaptureType::RGB24, {{0, 0, 255, 0, 255, 0}, {255, 0, 0, 255, 255, 255}}, 0},
      // Y U Y V with studio-range values of red/green and blue/white pairs (chroma shared, so only luma is exact).
      {hal::CaptureType::YUY2, {{82, 90, 82, 240}, {235, 128, 235, 128}}, -1},
  };
  for (const Case& c : cases) {
    const std::uint64_t row = hal::row_bytes(c.type, size.width);
    // Three extra bytes a row, for example 8 + 3 = 11 for RGB32, so code that assumed packed rows
    // would read the 0xcd filler.
    const std::uint64_t padded = row + 3;
    for (const bool bottom_up : {false, true}) {
      std::vector<std::uint8_t> memory(padded * 2, 0xcd);
      // In a bottom-up buffer the top row is the last in memory.
      for (int y = 0; y < 2; ++y) {
        const int slot = bottom_up ? 1 - y : y;
        std::memcpy(memory.data() + slot * padded, c.rows[y].data(), row);
      }
      // For a bottom-up buffer the top row sits one pitch into memory, and stepping by the
      // negative pitch reaches the row at offset 0.
      const unsigned char* top = memory.data() + (bottom_up ? padded : 0);
      // The parameter is unsigned, so a pitch of -11 travels as its 64-bit wraparound value and
      // the converter has to read it as signed again.
      const auto pitch = static_cast<std::uint64_t>(bottom_up ? -static_cast<std::int64_t>(padded)
                                                              : static_cast<std::int64_t>(padded));
      const utils::Image image = hal::convert_to_rgba(c.type, size, top, pitch);
      if (c.tolerance < 0) {
        // Second row is grey-white: both pixels equal and bright; first row reddish.
        EXPECT_GT(image.data[image.meta.step + 0], 250);
        EXPECT_EQ(image.data[image.meta.step + 0], image.data[image.meta.step + 4]);
        EXPECT_GT(image.data[0], 200);
        EXPECT_LT(image.data[2], 40);
        continue;
      }
      for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 2; ++x) {
          for (int ch = 0; ch < 4; ++ch) {
            EXPECT_EQ(image.data[y * image.meta.step + x * 4 + ch], expected[y][x][ch])
                << static_cast<int>(c.type) << " bottom_up " << bottom_up << " at " << x << "," << y;
          }
        }
      }
    }
  }
  std::vector<std::uint8_t> tiny(8);
  // Two RGB32 pixels need 8 bytes a row, so a pitch of 4 would make the rows overlap and is
  // refused.
  EXPECT_THROW(hal::convert_to_rgba(hal::CaptureType::RGB32, size, tiny.data(), 4), std::invalid_argument);
}

} // namespace
