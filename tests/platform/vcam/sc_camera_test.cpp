// The virtual webcam over a v4l2loopback output node of the scripted kernel:
// which node it takes, the format it writes, and how refusals read.
#include <gtest/gtest.h>

#include "fake_v4l2.h"
#include "platform/vcam/sc_camera.h"

namespace {

using namespace ostrel::platform::vcam;
using fake_v4l2::FakeNode;

// A node that can both capture and output and reports the loopback driver's name. `formats` lists
// the only pixel formats its output side will accept.
FakeNode loopback(const std::string& path, std::set<std::uint32_t> formats) {
  FakeNode n;
  n.path = path;
  n.driver = loopback_driver;
  n.caps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_VIDEO_OUTPUT | V4L2_CAP_STREAMING | V4L2_CAP_READWRITE;
  n.output_formats = std::move(formats);
  return n;
}

// An ordinary camera: it offers a capture format but is given neither the loopback driver name nor
// output formats, so the virtual camera must pass it over.
FakeNode webcam(const std::string& path) {
  FakeNode n;
  n.path = path;
  n.formats = {{V4L2_PIX_FMT_YUYV, {{640, 480}}}};
  return n;
}

// Two pixels (B, G, R): pure red and pure blue.
const std::vector<std::uint8_t> red_blue = {0, 0, 255, 255, 0, 0};

TEST(ScCamera, WithoutALoopbackNodeCreationFailsWithAClearReason) {
  fake_v4l2::ScopedFakeIo io;
  io->add(webcam("/dev/video0"));
  EXPECT_EQ(scCreateCamera(2, 1, 60.0f), nullptr);
  EXPECT_EQ(scLastError(), "no v4l2loopback output device found (is the v4l2loopback module loaded?)");
  // A width of 0 gives no camera either.
  EXPECT_EQ(scCreateCamera(0, 1, 60.0f), nullptr);
  // Nodes opened while searching must be closed again even when no camera comes of it.
  EXPECT_EQ(io->open_descriptors(), 0);
}

TEST(ScCamera, TakesTheLoopbackNodeByDriverNameAndWritesBgr24AsSent) {
  fake_v4l2::ScopedFakeIo io;
  io->add(webcam("/dev/video0"));
  io->add(loopback("/dev/video5", {V4L2_PIX_FMT_BGR24, V4L2_PIX_FMT_YUYV}));
  scCamera cam = scCreateCamera(2, 1, 60.0f);
  ASSERT_NE(cam, nullptr) << scLastError();
  // The node takes YUYV as well, but BGR24 is chosen because the frames arrive in that layout and
  // need no conversion.
  EXPECT_EQ(io->node("/dev/video5").output_format.pixelformat, static_cast<std::uint32_t>(V4L2_PIX_FMT_BGR24));
  ASSERT_TRUE(scSendFrame(cam, red_blue.data()));
  ASSERT_EQ(io->node("/dev/video5").written.size(), 1u);
  EXPECT_EQ(io->node("/dev/video5").written[0], red_blue);
  scDeleteCamera(cam);
  EXPECT_EQ(io->open_descriptors(), 0);
}

// `taken` is the one format the node accepts, `padding` the extra bytes after each row, and
// `written` the exact bytes expected for the red and blue pixels.
struct FormatCase {
  std::uint32_t taken;
  std::uint32_t padding;
  std::vector<std::uint8_t> written;
};

TEST(ScCamera, FallsBackToAFormatTheNodeTakesHonouringItsRowPadding) {
  // In the XBGR32 case each pixel gains a fourth byte of 255, and 4 zero bytes pad the row, 12
  // bytes in all. In YUYV red has Y 82, U 90, V 240 and blue has Y 41, U 240, V 110; the pair
  // shares the averages U 165 and V 175.
  const FormatCase cases[] = {
      {V4L2_PIX_FMT_RGB24, 0, {255, 0, 0, 0, 0, 255}},
      {V4L2_PIX_FMT_XBGR32, 4, {0, 0, 255, 255, 255, 0, 0, 255, 0, 0, 0, 0}},
      // Studio-range Y and the pair's averaged chroma (purple).
      {V4L2_PIX_FMT_YUYV, 0, {82, 165, 41, 175}},
  };
  for (const FormatCase& c : cases) {
    fake_v4l2::ScopedFakeIo io;
    // Offering a single format makes the camera go through its preferences until it reaches this
    // one.
    FakeNode n = loopback("/dev/video1", {c.taken});
    n.row_padding = c.padding;
    io->add(n);
    scCamera cam = scCreateCamera(2, 1, 60.0f);
    ASSERT_NE(cam, nullptr) << scLastError();
    ASSERT_TRUE(scSendFrame(cam, red_blue.data()));
    EXPECT_EQ(io->node("/dev/video1").written.at(0), c.written) << ostrel::platform::v4l2::fourcc_text(c.taken);
    scDeleteCamera(cam);
  }
}

TEST(ScCamera, BusyOrUnsuitableNodesAreSkippedAndAVanishedNodeRefusesFrames) {
  fake_v4l2::ScopedFakeIo io;
  FakeNode busy = loopback("/dev/video1", {V4L2_PIX_FMT_BGR24});
  // The busy node fails when its format is set, while the second is free but takes only NV12. The
  // error text must give a separate reason for each.
  busy.output_busy = true;
  io->add(busy);
  io->add(loopback("/dev/video2", {V4L2_PIX_FMT_NV12}));
  {
    EXPECT_EQ(scCreateCamera(2, 1, 60.0f), nullptr);
    const std::string why = scLastError();
    EXPECT_NE(why.find("/dev/video1: VIDIOC_S_FMT failed: Device or resource busy"), std::string::npos) << why;
    EXPECT_NE(why.find("/dev/video2 accepts none of BGR24, RGB24, BGR32, YUYV at 2x1"), std::string::npos) << why;
  }
  // The two unusable nodes are still present, so success here shows that the search goes on past
  // them.
  io->add(loopback("/dev/video3", {V4L2_PIX_FMT_BGR24}));
  scCamera cam = scCreateCamera(2, 1, 60.0f);
  ASSERT_NE(cam, nullptr);
  // The node disappears after it was opened, so the failure shows up when the frame is written.
  io->vanish("/dev/video3");
  EXPECT_FALSE(scSendFrame(cam, red_blue.data()));
  EXPECT_NE(scLastError().find("No such device"), std::string::npos) << scLastError();
  scDeleteCamera(cam);
  // The descriptor of the vanished node must be closed too, along with those from the failed
  // creation.
  EXPECT_EQ(io->open_descriptors(), 0);
}

} // namespace
