// The recorded-presentation source: one image per read within a group, the
// last one held, the next group on Right or mouse input, play reopening.
#include <gtest/gtest.h>

#include <thread>

#include "backend/device/input_codes.h"
#include "capture/img_seq_source.h"
#include "img_seq_fixture.h"

namespace {

using namespace ostrel;
using img_seq_fixture::SeqFile;

class ImgSeqSource : public ::testing::Test {
protected:
  void SetUp() override {
    // Group 1: images 1, 2, 3; group 2: images 4, 5 (4 × 3 pictures); group 3: image 6.
    path_ = SeqFile()
                .image(1, false)
                .image(2, true)
                .image(3, true)
                .image(4, false, true, false, 4, 3)
                .image(5, true, false, false, 4, 3)
                .image(6, false, true)
                .write("img_seq_source.seq");
  }
  void TearDown() override { std::filesystem::remove(path_); }

  // The value of the picture the next read returns (0 for no frame).
  int read(img_seq::MSource& source) {
    auto frame = source.read_video_frame();
    if (!frame) {
      return 0;
    }
    EXPECT_EQ(frame->meta.format, utils::pixel::rgba8);
    EXPECT_EQ(frame->payload->data.size(), frame->payload->meta.byte_size());
    return frame->payload->data.empty() ? -1 : frame->payload->data[0];
  }
  std::vector<int> reads(img_seq::MSource& source, int n) {
    std::vector<int> got;
    for (int i = 0; i < n; ++i) {
      got.push_back(read(source));
    }
    return got;
  }

  std::filesystem::path path_;
};

TEST_F(ImgSeqSource, StoppedSourceGivesNoFrameAndRefusesInput) {
  img_seq::MSource source(path_);
  EXPECT_EQ(source.get_state(), 2);
  EXPECT_EQ(read(source), 0);
  auto stream = source.get_video_stream(0);
  EXPECT_EQ(stream->read_frame().status, 2);
  EXPECT_EQ(stream->frame_size(), (utils::ImgSize{10, 10}));
  EXPECT_EQ(source.get_video_stream(1), nullptr);
  auto* input = source.input_handler().value();
  EXPECT_FALSE(input->key_input(static_cast<int>(input::Key_code::Right)));
  EXPECT_FALSE(input->mouse_input(0, 1, 1, 0));
  EXPECT_EQ(input->get_response_time(), std::chrono::milliseconds(10));
}

TEST_F(ImgSeqSource, GroupsPlayThroughThenHoldAndAdvanceOnRightOrMouse) {
  img_seq::MSource source(path_);
  ASSERT_TRUE(source.set_state(0));
  auto* input = source.input_handler().value();
  EXPECT_EQ(reads(source, 5), (std::vector<int>{1, 2, 3, 3, 3}));

  EXPECT_FALSE(input->key_input(static_cast<int>(input::Key_code::Left)));
  EXPECT_EQ(read(source), 3);
  EXPECT_TRUE(input->key_input(static_cast<int>(input::Key_code::Right)));
  // The held image shows once more, then the new group.
  EXPECT_EQ(reads(source, 4), (std::vector<int>{3, 4, 5, 5}));
  EXPECT_EQ(source.get_video_stream(0)->frame_size(), (utils::ImgSize{4, 3}));

  EXPECT_TRUE(input->mouse_input(1, 5, 5, 1));
  EXPECT_EQ(reads(source, 3), (std::vector<int>{5, 6, 6}));
  // Past the last group the last image stays.
  EXPECT_TRUE(input->key_input(static_cast<int>(input::Key_code::Right)));
  EXPECT_TRUE(input->mouse_input(1, 5, 5, 1));
  EXPECT_EQ(reads(source, 2), (std::vector<int>{6, 6}));
}

TEST_F(ImgSeqSource, PlayAfterPauseReopensFromTheFirstImageStopCloses) {
  img_seq::MSource source(path_);
  ASSERT_TRUE(source.set_state(0));
  EXPECT_EQ(reads(source, 2), (std::vector<int>{1, 2}));
  ASSERT_TRUE(source.set_state(1));
  EXPECT_EQ(read(source), 3); // paused still reads
  ASSERT_TRUE(source.set_state(1));
  ASSERT_TRUE(source.set_state(0));
  EXPECT_EQ(read(source), 1);
  ASSERT_TRUE(source.set_state(0)); // same state: nothing reopened
  EXPECT_EQ(read(source), 2);
  ASSERT_TRUE(source.set_state(2));
  EXPECT_EQ(read(source), 0);
  EXPECT_EQ(source.get_state(), 2);
}

// Reads on a player thread, input on the editor's and play/stop on the control
// thread may overlap; each read works on the holder it took.
TEST_F(ImgSeqSource, ReadsInputAndStateChangesMayOverlap) {
  img_seq::MSource source(path_);
  ASSERT_TRUE(source.set_state(0));
  auto* input = source.input_handler().value();
  // jthreads stop and join even when a step below fails.
  std::jthread reader([&](std::stop_token stop) {
    while (!stop.stop_requested()) {
      if (auto frame = source.read_video_frame()) {
        EXPECT_EQ(frame->payload->data.size(), frame->payload->meta.byte_size());
      }
      source.get_video_stream(0)->frame_size();
    }
  });
  std::jthread presenter([&](std::stop_token stop) {
    for (int i = 0; i < 200 && !stop.stop_requested(); ++i) {
      input->key_input(static_cast<int>(input::Key_code::Right));
      input->mouse_input(0, 0, 0, 0);
    }
  });
  for (int i = 0; i < 50; ++i) {
    source.set_state(i % 3);
  }
}

TEST(ImgSeqSourceFile, PlayingAnUnreadableFileRaisesAndKeepsTheState) {
  const auto bad = SeqFile(7).image(1, false).write("img_seq_bad.seq");
  img_seq::MSource wrong_version(bad);
  try {
    wrong_version.set_state(0);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Header Version No Match");
  }
  EXPECT_EQ(wrong_version.get_state(), 2);
  EXPECT_FALSE(wrong_version.read_video_frame().has_value());
  std::filesystem::remove(bad);

  img_seq::MSource missing(std::filesystem::temp_directory_path() / "kelvo_no_such_file.seq");
  EXPECT_THROW(missing.set_state(0), std::runtime_error);
  EXPECT_EQ(missing.get_state(), 2);
}

} // namespace
