// The V4L2 back end against the scripted kernel: what it lists, how it
// negotiates, how it streams, and how it reports a device that went away.
#include <algorithm>
#include <climits>

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

#include "fake_v4l2.h"
#include "jpeg_fixture.h"
#include "platform/capture/v4l2_device.h"
#include "platform/capture/v4l2_mjpg_decoder.h"

namespace {

using namespace ostrel::platform::v4l2;
using fake_v4l2::FakeNode;

std::string av_text_of(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

FakeNode camera(const std::string& path) {
  FakeNode n;
  n.path = path;
  n.formats = {{V4L2_PIX_FMT_YUYV, {{640, 480}, {320, 240}}}, {V4L2_PIX_FMT_MJPEG, {{1280, 720}, {2560, 1440}}, true}};
  return n;
}

TEST(V4l2Device, ListsOnlyNodesThatStreamCaptureInNodeOrder) {
  fake_v4l2::ScopedFakeIo io;
  io->add(camera("/dev/video10"));
  io->add(camera("/dev/video2"));
  FakeNode meta = camera("/dev/video3");
  meta.caps = V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING; // a UVC camera's metadata node
  io->add(meta);
  FakeNode locked = camera("/dev/video4");
  locked.unopenable = true;
  io->add(locked);

  EXPECT_EQ(list_capture_nodes(*io), (std::vector<std::string>{"/dev/video2", "/dev/video10"}));
  EXPECT_EQ(io->open_descriptors(), 0);
}

TEST(V4l2Device, EnumeratesFormatsAndSizesInDriverOrderWithRangesAtTheirLargest) {
  fake_v4l2::ScopedFakeIo io;
  io->add(camera("/dev/video0"));
  V4l2Device dev(current_io(), "/dev/video0");
  EXPECT_EQ(dev.caps().driver, "uvcvideo");
  EXPECT_EQ(dev.capture_types(),
            (std::vector<NativeType>{
                {V4L2_PIX_FMT_YUYV, 640, 480}, {V4L2_PIX_FMT_YUYV, 320, 240}, {V4L2_PIX_FMT_MJPEG, 2560, 1440}}));
}

TEST(V4l2Device, StreamsScriptedFramesThroughMappedBuffersUntilTheDeviceVanishes) {
  fake_v4l2::ScopedFakeIo io;
  FakeNode n = camera("/dev/video0");
  n.frames.push_back(fake_v4l2::ScriptedFrame::of(std::vector<std::uint8_t>(320 * 240 * 2, 7)));
  n.frames.push_back(fake_v4l2::ScriptedFrame::vanishing());
  io->add(n);
  {
    V4l2Device dev(current_io(), "/dev/video0");
    const StreamFormat f = dev.set_capture_format({V4L2_PIX_FMT_YUYV, 320, 240});
    EXPECT_EQ(f.bytes_per_line, 640u);
    dev.start_streaming(3);

    const DequeuedBuffer got = dev.dequeue(10);
    ASSERT_EQ(got.status, DequeueStatus::frame);
    EXPECT_EQ(got.bytes_used, 320u * 240 * 2);
    EXPECT_EQ(got.data[0], 7);
    dev.requeue(got.index);

    EXPECT_EQ(dev.dequeue(10).status, DequeueStatus::lost);
    EXPECT_EQ(dev.dequeue(10).status, DequeueStatus::lost);
    EXPECT_THROW(dev.requeue(0), V4l2Error);
  }
  EXPECT_EQ(io->open_descriptors(), 0);
}

TEST(V4l2Device, MissingNodeIsAnErrorWithTheSystemText) {
  fake_v4l2::ScopedFakeIo io;
  try {
    V4l2Device dev(current_io(), "/dev/video9");
    FAIL();
  } catch (const V4l2Error& e) {
    EXPECT_EQ(e.code(), ENOENT);
    EXPECT_NE(std::string(e.what()).find("/dev/video9"), std::string::npos);
  }
}

// A real JPEG decodes to the picture it was made from, as B, G, R, X rows.
TEST(MjpgDecoder, DecodesARealJpegIntoBgrxRows) {
  const int w = 64;
  const int h = 32;
  const auto jpeg = fake_v4l2::encode_jpeg(w, h, fake_v4l2::quadrant_rgb(w, h));
  MjpgDecoder decoder;
  const std::size_t step = w * 4 + 16; // padded destination rows
  std::vector<std::uint8_t> out(step * h, 0);
  std::string error;
  ASSERT_TRUE(decoder.decode(jpeg, w, h, out.data(), step, error)) << error;

  struct Probe {
    int x, y;
    int b, g, r;
  };
  const Probe probes[] = {{8, 8, 0, 0, 255}, {56, 8, 0, 255, 0}, {8, 24, 255, 0, 0}, {56, 24, 255, 255, 255}};
  for (const Probe& p : probes) {
    const std::uint8_t* px = out.data() + p.y * step + p.x * 4;
    EXPECT_NEAR(px[0], p.b, 12) << p.x << "," << p.y;
    EXPECT_NEAR(px[1], p.g, 12) << p.x << "," << p.y;
    EXPECT_NEAR(px[2], p.r, 12) << p.x << "," << p.y;
  }
}

TEST(MjpgDecoder, RefusesGarbageTruncationAndAnotherSize) {
  const auto jpeg = fake_v4l2::encode_jpeg(32, 16, fake_v4l2::quadrant_rgb(32, 16));
  MjpgDecoder decoder;
  std::vector<std::uint8_t> out(64 * 4 * 32);
  std::string error;
  EXPECT_FALSE(decoder.decode(jpeg, 64, 32, out.data(), 64 * 4, error));
  EXPECT_NE(error.find("32x16"), std::string::npos) << error;

  const std::vector<std::uint8_t> garbage(500, 0x5a);
  EXPECT_FALSE(decoder.decode(garbage, 32, 16, out.data(), 32 * 4, error));
  EXPECT_FALSE(decoder.decode({}, 32, 16, out.data(), 32 * 4, error));
  // Still usable after refusals.
  EXPECT_TRUE(decoder.decode(jpeg, 32, 16, out.data(), 32 * 4, error)) << error;
}

// An 85-byte frame whose progressive header claims 44816x4608 took 1.9 GB before the size check. With every
// FFmpeg allocation capped at 1 MiB it is refused for its size, not for want of memory, and a real frame of
// the stream's size still decodes under the cap.
TEST(MjpgDecoder, RefusesAHeaderLargerThanTheStreamBeforeAllocatingItsPicture) {
  const std::vector<std::uint8_t> claims_44816x4608 = {
      0x0f, 0x0f, 0x01, 0xff, 0xd8, 0xff, 0x4a, 0x46, 0x49, 0x46, 0x00, 0x01, 0x02, 0x00, 0x00, 0x01, 0x00,
      0x01, 0x00, 0x64, 0x73, 0x74, 0x5f, 0x76, 0x5f, 0x63, 0x68, 0x72, 0x07, 0x11, 0x13, 0x12, 0x00, 0xa6,
      0x73, 0x74, 0x5f, 0x68, 0x5f, 0xff, 0xc2, 0x00, 0x11, 0x08, 0x12, 0x00, 0xaf, 0x10, 0x03, 0x01, 0x12,
      0x00, 0x42, 0x12, 0x00, 0x03, 0x12, 0x00, 0xff, 0xda, 0x00, 0x0c, 0x00, 0x08, 0x01, 0x00, 0x03, 0x71,
      0x12, 0x00, 0x02, 0x12, 0x00, 0x03, 0x12, 0x00, 0x38, 0x08, 0xa1, 0x4e, 0x1c, 0xcb, 0x89, 0x4d, 0xd9};
  ASSERT_EQ(claims_44816x4608.size(), 85u);
  const auto real = fake_v4l2::encode_jpeg(16, 16, fake_v4l2::quadrant_rgb(16, 16));
  MjpgDecoder decoder;
  std::vector<std::uint8_t> out(16 * 4 * 16);
  std::string error;
  struct AllocationCap {
    AllocationCap() { av_max_alloc(std::size_t{1} << 20); }
    ~AllocationCap() { av_max_alloc(INT_MAX); }
  } cap;
  EXPECT_FALSE(decoder.decode(claims_44816x4608, 16, 16, out.data(), 16 * 4, error));
  EXPECT_EQ(error.find(av_text_of(AVERROR(ENOMEM))), std::string::npos) << error;
  EXPECT_NE(error.find("16x16"), std::string::npos) << error;
  EXPECT_TRUE(decoder.decode(real, 16, 16, out.data(), 16 * 4, error)) << error;
}

// The scaler wrote whole blocks of 16 pixels, past the end of the picture for other widths (found by fuzzing:
// heap corruption in the camera layer). Nothing is written past the rows asked for.
TEST(MjpgDecoder, WritesNothingPastThePicture) {
  MjpgDecoder decoder;
  for (const auto& [w, h] : std::vector<std::pair<int, int>>{{1, 2}, {17, 3}, {30, 8}, {64, 2}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    const auto jpeg = fake_v4l2::encode_jpeg(w, h, fake_v4l2::quadrant_rgb(w, h));
    const std::size_t picture = static_cast<std::size_t>(w) * 4 * h;
    std::vector<std::uint8_t> out(picture + 256, 0xab);
    std::string error;
    ASSERT_TRUE(decoder.decode(jpeg, w, h, out.data(), static_cast<std::size_t>(w) * 4, error)) << error;
    EXPECT_EQ(std::count(out.begin() + static_cast<std::ptrdiff_t>(picture), out.end(), 0xab), 256);
  }
}

} // namespace
