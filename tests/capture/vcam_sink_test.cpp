// The virtual-camera sink over a scripted v4l2loopback node: switching on
// and off, the RGBA to BGR conversion, and frames the camera cannot take.
#include <gtest/gtest.h>

#include <thread>

#include "capture/vcam_sink.h"
#include "fake_v4l2.h"
#include "platform/vcam/sc_camera.h"
#include "support/log_capture.h"

namespace {

using namespace ostrel;
using fake_v4l2::FakeNode;

// The by-value parameter takes a copy of a named image before it is moved to the heap object given
// to the payload, so a test can push the same image several times.
media::VideoFrame frame_of(utils::Image image) {
  media::VideoFrame f;
  f.payload = media::DefaultClone<utils::Image>::make(new utils::Image(std::move(image)));
  return f;
}

// A `step` of 0 leaves the row layout at its default. `bytes` fills the start of the buffer and
// may be shorter than it, or empty where the test does not look at the pixels, but must not be
// longer, since nothing bounds the copy.
utils::Image rgba(std::uint64_t w, std::uint64_t h, std::vector<std::uint8_t> bytes, std::uint64_t step = 0) {
  utils::Image image({w, h}, utils::pixel::rgba8, step ? utils::RowSteps{step} : utils::RowSteps{});
  std::copy(bytes.begin(), bytes.end(), image.data.begin());
  return image;
}

// Tests that leave this out run with no camera at all, which is the case the sink must report.
void add_loopback(fake_v4l2::FakeIo& io) {
  FakeNode n;
  n.path = "/dev/video7";
  n.driver = platform::vcam::loopback_driver;
  n.caps = V4L2_CAP_VIDEO_OUTPUT | V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
  n.output_formats = {V4L2_PIX_FMT_BGR24};
  io.add(n);
}

TEST(VCamSink, OneVideoStreamNoAudioAndItsDescription) {
  vcam::VCamSink sink({1280, 720});
  EXPECT_EQ(sink.video_stream_count(), 1);
  EXPECT_EQ(sink.audio_stream_count(), 0);
  EXPECT_EQ(sink.get_sink_types(), std::vector<int>{0});
  EXPECT_EQ(sink.get_state(), 1);
  try {
    sink.get_video_stream(1);
    // Reached only when nothing was thrown. `FAIL` ends the test there, so a missing exception
    // cannot pass unnoticed.
    FAIL();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "One Video Stream only in VCam");
  }
  try {
    sink.get_audio_stream(0);
    FAIL();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "No Audio Sink for VCam");
  }
  const media::VideoInfo info = sink.get_video_stream(0)->video_info();
  // 1280 * 720 * 3 = 2764800, the bytes of one RGB frame. The frame rate of 60 is not multiplied
  // in.
  EXPECT_EQ(info.bit_rate, 1280u * 720 * 3);
  EXPECT_EQ(info.frame_rate_num, 60u);
  EXPECT_EQ(info.frame_rate_den, 1u);
  EXPECT_EQ(info.size, (utils::ImgSize{1280, 720}));
  EXPECT_EQ(info.format, utils::pixel::rgb8);
}

TEST(VCamSink, WithoutALoopbackDeviceSwitchingOnFailsClearlyAndTheSinkStaysOff) {
  fake_v4l2::ScopedFakeIo io;
  test_support::LogCapture log("vcam");
  vcam::VCamSink sink({2, 1});
  // State 0 is on. A failed switch leaves the earlier state 1 in place, so the push further down
  // is refused as well.
  EXPECT_FALSE(sink.set_state(0));
  EXPECT_EQ(sink.get_state(), 1);
  EXPECT_TRUE(log.has_line("VCam 2x1 not switched on: no v4l2loopback output device found (is the v4l2loopback "
                           "module loaded?)"))
      << log.text();
  EXPECT_FALSE(sink.get_video_stream(0)->write_frame(frame_of(rgba(2, 1, {1, 2, 3, 4, 5, 6, 7, 8}))));
}

TEST(VCamSink, SendsPushedFramesAsUnpaddedTopDownBgrWhileOn) {
  fake_v4l2::ScopedFakeIo io;
  add_loopback(*io);
  vcam::VCamSink sink({2, 2});
  // The stream is fetched before any camera exists and stays in use through each later switch, so
  // it must follow the sink's current state.
  auto stream = sink.get_video_stream(0);
  // Rows of 12 bytes: two pixels and four bytes of padding.
  const auto image = rgba(2, 2, {10, 20, 30, 40, 1, 2, 3, 4, 0, 0, 0, 0, 5, 6, 7, 8, 9, 10, 11, 12, 0, 0, 0, 0}, 12);
  EXPECT_FALSE(stream->write_frame(frame_of(image)));

  ASSERT_TRUE(sink.set_state(0));
  // Switching on twice succeeds both times, and the descriptor count below shows that the second
  // call opened no further camera.
  ASSERT_TRUE(sink.set_state(0));
  EXPECT_EQ(sink.get_state(), 0);
  EXPECT_EQ(io->open_descriptors(), 1); // one camera
  EXPECT_TRUE(stream->write_frame(frame_of(image)));
  EXPECT_TRUE(stream->write_copy(frame_of(image)));
  const auto& written = io->node("/dev/video7").written;
  ASSERT_EQ(written.size(), 2u);
  // Pixel 10, 20, 30, 40 becomes 30, 20, 10: red and blue swap and alpha is dropped. The four
  // padding bytes of each row are skipped, leaving 2 * 2 * 3 = 12 bytes with the first row still
  // first.
  EXPECT_EQ(written[0], (std::vector<std::uint8_t>{30, 20, 10, 3, 2, 1, 7, 6, 5, 11, 10, 9}));

  // State 2 closes the camera too, not just state 1.
  ASSERT_TRUE(sink.set_state(2));
  EXPECT_EQ(sink.get_state(), 2);
  EXPECT_EQ(io->open_descriptors(), 0);
  EXPECT_FALSE(stream->write_frame(frame_of(image)));
}

// The camera reads its own size from every buffer, so frames of another size or
// with fewer bytes than their layout are dropped and counted, never sent.
TEST(VCamSink, FramesTheCameraCannotTakeAreDroppedAndCounted) {
  fake_v4l2::ScopedFakeIo io;
  add_loopback(*io);
  test_support::LogCapture log("vcam");
  vcam::VCamSink sink({2, 1});
  auto stream = sink.get_video_stream(0);
  ASSERT_TRUE(sink.set_state(0));

  EXPECT_FALSE(stream->write_frame(frame_of(rgba(4, 2, {}))));
  EXPECT_FALSE(stream->write_frame(frame_of(rgba(1, 1, {}))));
  // The size is right, but a 2x1 RGBA picture needs 8 bytes and only 5 remain, so this counts as
  // malformed rather than as another size. The frame without a payload below falls under the same
  // count.
  utils::Image cut = rgba(2, 1, {});
  cut.data.resize(5);
  EXPECT_FALSE(stream->write_frame(frame_of(cut)));
  EXPECT_FALSE(stream->write_frame(media::VideoFrame{}));
  EXPECT_TRUE(stream->write_frame(frame_of(rgba(2, 1, {}))));
  // The node disappears while the sink is still on, so a well-formed frame reaches the write and
  // is refused there.
  io->vanish("/dev/video7");
  EXPECT_FALSE(stream->write_frame(frame_of(rgba(2, 1, {}))));
  EXPECT_EQ(io->node("/dev/video7").written.size(), 1u);
  // Five frames fail but only three lines appear, one for each kind of failure. The second of a
  // kind just raises its count.
  EXPECT_EQ(log.count("(repeats counted)"), 3u) << log.text();
  EXPECT_TRUE(log.has_line("VCam frame dropped: 4x2 for a camera of 2x1 (repeats counted)")) << log.text();

  // Switching off writes the totals: 1 sent + 2 + 2 + 1 = 6, the number of pushes above.
  ASSERT_TRUE(sink.set_state(1));
  EXPECT_TRUE(log.has_line("VCam frames: 1 sent, 2 of another size, 2 malformed, 1 refused")) << log.text();
}

// Pushes from a streamer worker may overlap switching off: a push never sends to
// a camera being deleted.
TEST(VCamSink, PushesMayOverlapSwitchingOnAndOff) {
  fake_v4l2::ScopedFakeIo io;
  add_loopback(*io);
  vcam::VCamSink sink({2, 1});
  auto stream = sink.get_video_stream(0);
  {
    // The result of a push is ignored because it depends on whether the sink happens to be on. At
    // the end of the block the `jthread` destructor requests the stop and joins, so no push is
    // running when the descriptors are counted.
    std::jthread pusher([&](std::stop_token stop) {
      while (!stop.stop_requested()) {
        stream->write_frame(frame_of(rgba(2, 1, {1, 2, 3, 4, 5, 6, 7, 8})));
      }
    });
    for (int i = 0; i < 40; ++i) {
      // Even rounds switch on and odd rounds switch off. The last round, 39, is odd, which is why
      // no descriptor may be left open.
      EXPECT_TRUE(sink.set_state(i % 2));
    }
  }
  EXPECT_EQ(io->open_descriptors(), 0);
}

} // namespace
