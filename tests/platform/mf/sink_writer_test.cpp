// The sink-writer stand-in: the media types it takes and refuses, the order
// of its calls, how it reads a picture's rows, and that every picture it takes
// is in the file at its time, however fast or slowly the pictures come.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <unistd.h>

#include "mp4_decode.h"
#include "platform/mf/mf_api.h"

namespace {

using namespace ostrel;
using namespace ostrel::platform;

// Each test runs between MFStartup and MFShutdown and writes to one file, which is removed
// afterwards whether or not the test passed.
class SinkWriterTest : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_EQ(MFStartup(MF_VERSION), S_OK); }
  void TearDown() override {
    MFShutdown();
    std::filesystem::remove(path);
  }

  // Uses EXPECT because the ASSERT macros return without a value and so cannot stand in a function
  // that returns the writer. After a failure the caller gets whatever the pointer then holds.
  com_ptr<IMFSinkWriter> writer() {
    com_ptr<IMFSinkWriter> w;
    // Widens the path byte by byte, which holds as long as the path is ASCII.
    const std::wstring url(path.begin(), path.end());
    EXPECT_EQ(MFCreateSinkWriterFromURL(url.c_str(), nullptr, nullptr, w.put()), S_OK);
    return w;
  }

  // The process id keeps test programs running at the same time apart. Tests within one process
  // share the name, so each must be done with the file before the next.
  std::string path =
      (std::filesystem::temp_directory_path() / ("kelvo_mf_" + std::to_string(::getpid()) + ".mp4")).string();
};

// The output type of a video stream. The frame rate is a fraction, so zero in either part can be
// passed in to test the refusals.
com_ptr<IMFMediaType> h264(UINT32 w, UINT32 h, UINT32 fps_num, UINT32 fps_den) {
  com_ptr<IMFMediaType> t;
  MFCreateMediaType(t.put());
  t->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
  t->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_H264);
  MFSetAttributeSize(t.get(), MF_MT_FRAME_SIZE, w, h);
  MFSetAttributeRatio(t.get(), MF_MT_FRAME_RATE, fps_num, fps_den);
  return t;
}

// An input type with neither frame rate nor stride; tests that need rows read top-down add the
// stride themselves.
com_ptr<IMFMediaType> rgb32(UINT32 w, UINT32 h) {
  com_ptr<IMFMediaType> t;
  MFCreateMediaType(t.put());
  t->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
  t->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_RGB32);
  MFSetAttributeSize(t.get(), MF_MT_FRAME_SIZE, w, h);
  return t;
}

// Serves for both sides of a sound stream: AAC as the output type and PCM as the input type, with
// 16 bits a sample.
com_ptr<IMFMediaType> audio(const GUID& subtype, UINT32 rate, UINT32 channels) {
  com_ptr<IMFMediaType> t;
  MFCreateMediaType(t.put());
  t->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio);
  t->SetGUID(MF_MT_SUBTYPE, subtype);
  t->SetUINT32(MF_MT_AUDIO_BITS_PER_SAMPLE, 16);
  t->SetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, rate);
  t->SetUINT32(MF_MT_AUDIO_NUM_CHANNELS, channels);
  return t;
}

// A sample of one buffer holding `bytes`.
com_ptr<IMFSample> sample(const std::vector<std::uint8_t>& bytes, LONGLONG time) {
  com_ptr<IMFMediaBuffer> b;
  MFCreateMemoryBuffer(static_cast<DWORD>(bytes.size()), b.put());
  BYTE* p = nullptr;
  b->Lock(&p, nullptr, nullptr);
  std::memcpy(p, bytes.data(), bytes.size());
  b->Unlock();
  // Filling the memory does not tell the buffer how much of it is used; a new buffer has a current
  // length of 0 until it is set.
  b->SetCurrentLength(static_cast<DWORD>(bytes.size()));
  com_ptr<IMFSample> s;
  MFCreateSample(s.put());
  s->AddBuffer(b.get());
  // Sample times count in units of 100 ns, so one millisecond is 10,000.
  s->SetSampleTime(time);
  return s;
}

TEST_F(SinkWriterTest, RefusesTypesItCannotEncode) {
  auto w = writer();
  struct Case {
    const char* what;
    com_ptr<IMFMediaType> type;
  };
  // Valid in all but the interlace mode, so a refusal can only come from that.
  auto interlaced = h264(64, 64, 30, 1);
  interlaced->SetUINT32(MF_MT_INTERLACE_MODE, MFVideoInterlace_FieldInterleavedUpperFirst);
  com_ptr<IMFMediaType> no_size;
  MFCreateMediaType(no_size.put());
  no_size->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
  no_size->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_H264);
  const std::vector<Case> cases = {
      {"zero frame rate", h264(64, 64, 0, 1)},
      {"zero time base", h264(64, 64, 30, 0)},
      {"one pixel wide", h264(1, 64, 30, 1)},
      {"no frame size", no_size},
      {"interlaced", interlaced},
      {"raw video as output", rgb32(64, 64)},
      {"zero sample rate", audio(MFAudioFormat_AAC, 0, 2)},
      {"three channels", audio(MFAudioFormat_AAC, 48000, 3)},
  };
  for (const auto& c : cases) {
    // Starting at 99 shows that a refused AddStream really writes 0 to the index rather than
    // leaving it alone.
    DWORD index = 99;
    EXPECT_EQ(w->AddStream(c.type.get(), &index), MF_E_INVALIDMEDIATYPE) << c.what;
    EXPECT_EQ(index, 0u) << c.what;
  }
  // None of the refused types may have left a stream behind, so the writer still counts as empty.
  EXPECT_EQ(w->BeginWriting(), MF_E_SINK_NO_STREAMS);
  DWORD index = 0;
  ASSERT_EQ(w->AddStream(h264(64, 64, 30, 1).get(), &index), S_OK);
  // The input picture must have the size of the output type, here 64 by 64; a smaller one is
  // refused, not scaled.
  EXPECT_EQ(w->SetInputMediaType(index, rgb32(32, 32).get(), nullptr), MF_E_INVALIDMEDIATYPE) << "other size";
  EXPECT_EQ(w->SetInputMediaType(7, rgb32(64, 64).get(), nullptr), MF_E_INVALIDSTREAMNUMBER);
  // Both attempts above were refused, so the one stream still has no input type and writing cannot
  // begin.
  EXPECT_EQ(w->BeginWriting(), MF_E_INVALIDMEDIATYPE) << "a stream without input type";
}

TEST_F(SinkWriterTest, KeepsTheOrderOfCallsAndChecksBuffers) {
  auto w = writer();
  DWORD v = 0, a = 0;
  ASSERT_EQ(w->AddStream(h264(64, 64, 30, 1).get(), &v), S_OK);
  ASSERT_EQ(w->AddStream(audio(MFAudioFormat_AAC, 48000, 2).get(), &a), S_OK);
  ASSERT_EQ(w->SetInputMediaType(v, rgb32(64, 64).get(), nullptr), S_OK);
  ASSERT_EQ(w->SetInputMediaType(a, audio(MFAudioFormat_PCM, 48000, 2).get(), nullptr), S_OK);
  // The buffer has the right size and the stream is complete, so only the missing BeginWriting can
  // cause the refusal.
  EXPECT_EQ(w->WriteSample(v, sample(std::vector<std::uint8_t>(64 * 64 * 4), 0).get()), MF_E_INVALIDREQUEST)
      << "before BeginWriting";
  ASSERT_EQ(w->BeginWriting(), S_OK);
  EXPECT_EQ(w->AddStream(h264(64, 64, 30, 1).get(), &v), MF_E_INVALIDREQUEST) << "after BeginWriting";
  // A 64 by 64 picture needs 16,384 bytes at four bytes a pixel; this one is a single byte short.
  EXPECT_EQ(w->WriteSample(v, sample(std::vector<std::uint8_t>(64 * 64 * 4 - 1), 0).get()), MF_E_BUFFERTOOSMALL);
  // A stereo frame of 16-bit samples is 4 bytes, so 6 bytes hold one and a half.
  EXPECT_EQ(w->WriteSample(a, sample(std::vector<std::uint8_t>(6), 0).get()), E_FAIL) << "half a sample frame";
  EXPECT_EQ(w->WriteSample(9, sample(std::vector<std::uint8_t>(4), 0).get()), MF_E_INVALIDSTREAMNUMBER);
  EXPECT_EQ(w->WriteSample(v, sample(std::vector<std::uint8_t>(64 * 64 * 4), 0).get()), S_OK);
  EXPECT_EQ(w->Finalize(), S_OK);
  // Finalize works once; after it the writer also refuses samples that it would have taken before.
  EXPECT_EQ(w->Finalize(), MF_E_INVALIDREQUEST);
  EXPECT_EQ(w->WriteSample(v, sample(std::vector<std::uint8_t>(64 * 64 * 4), 0).get()), MF_E_INVALIDREQUEST);
}

// Written without the fixture so that no MFStartup has been made for it. It relies on the
// fixture's tests balancing each startup with a shutdown, as they run in the same process.
TEST(SinkWriterStartup, NeedsTheMediaPlatform) {
  com_ptr<IMFSinkWriter> w;
  EXPECT_EQ(MFCreateSinkWriterFromURL(L"/tmp/never.mp4", nullptr, nullptr, w.put()), MF_E_NOT_INITIALIZED);
  EXPECT_FALSE(w);
  EXPECT_EQ(MFShutdown(), MF_E_NOT_INITIALIZED);
}

// RGB32 without a default stride is read bottom-up, as the platform does; a
// positive default stride reads rows top-down.
TEST_F(SinkWriterTest, ReadsRgb32BottomUpUnlessTheStrideSaysOtherwise) {
  for (const bool top_down : {false, true}) {
    {
      // The inner block lets go of the writer before the file is decoded, and the second round
      // writes to the same path again.
      auto w = writer();
      DWORD v = 0;
      ASSERT_EQ(w->AddStream(h264(64, 64, 30, 1).get(), &v), S_OK);
      auto in = rgb32(64, 64);
      if (top_down) {
        // 64 pixels of 4 bytes make a stride of 256; its positive sign is what asks for top-down
        // rows.
        in->SetUINT32(MF_MT_DEFAULT_STRIDE, 64 * 4);
      }
      ASSERT_EQ(w->SetInputMediaType(v, in.get(), nullptr), S_OK);
      ASSERT_EQ(w->BeginWriting(), S_OK);
      // Memory rows 0..31 red, 32..63 blue, in B, G, R, X order.
      std::vector<std::uint8_t> bytes(64 * 64 * 4);
      for (std::size_t row = 0; row < 64; ++row) {
        for (std::size_t x = 0; x < 64; ++x) {
          std::uint8_t* p = bytes.data() + (row * 64 + x) * 4;
          p[0] = row < 32 ? 0 : 230;
          p[2] = row < 32 ? 230 : 0;
        }
      }
      ASSERT_EQ(w->WriteSample(v, sample(bytes, 0).get()), S_OK);
      ASSERT_EQ(w->Finalize(), S_OK);
    }
    const auto d = mp4_test::decode(path);
    ASSERT_EQ(d.pictures.size(), 1u);
    // Row 8 of the decoded picture comes from memory row 8 when read top-down, which is red, and
    // from memory row 63 - 8 = 55 when read bottom-up, which is blue.
    const auto top = mp4_test::rgb_at(d.pictures[0], 32, 8);
    // The tolerance of 12 allows for the losses of colour conversion and H.264 coding.
    EXPECT_NEAR(top[0], top_down ? 230 : 0, 12) << (top_down ? "top-down" : "bottom-up");
    EXPECT_NEAR(top[2], top_down ? 0 : 230, 12) << (top_down ? "top-down" : "bottom-up");
  }
}

// Pictures at 2, 5 and 30 a second, and at rates that change on the way (the
// encoder is fitted to the rate it gets), with the sound written ahead of each
// as a recording does: each picture decodes, in order, at its own time, the
// first included (sound held for it by time, not by count).
TEST_F(SinkWriterTest, EveryPictureDecodesAtItsTimeWhateverTheRate) {
  constexpr UINT32 W = 128, H = 64;
  struct Case {
    const char* what;
    std::vector<std::pair<int, int>> runs; // pictures a second, pictures at that rate
  };
  const std::vector<Case> cases = {
      {"2 a second", {{2, 40}}},
      {"5 a second", {{5, 40}}},
      {"30 a second", {{30, 60}}},
      {"30 then 2 a second", {{30, 45}, {2, 10}}},
      {"2 then 30 a second", {{2, 8}, {30, 120}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::int64_t> times_us;
    for (const auto& [rate, count] : c.runs) {
      // A new run starts one period of its own rate after the last picture. In "30 then 2 a
      // second" the last fast picture is at 1,466,666 us, so the slow run begins at 1,966,666 us.
      const std::int64_t from = times_us.empty() ? 0 : times_us.back() + 1'000'000 / rate;
      for (int k = 0; k < count; ++k) {
        // Multiplying before dividing keeps the rounding from adding up: at 30 a second picture 3
        // falls at 100,000 us, where three rounded periods would give 99,999.
        times_us.push_back(from + k * 1'000'000LL / rate);
      }
    }
    {
      auto w = writer();
      DWORD v = 0, a = 0;
      // The stream is declared at 30 a second in all cases, so the real rate shows only in the
      // sample times.
      ASSERT_EQ(w->AddStream(h264(W, H, 30, 1).get(), &v), S_OK);
      ASSERT_EQ(w->AddStream(audio(MFAudioFormat_AAC, 48000, 2).get(), &a), S_OK);
      auto in = rgb32(W, H);
      in->SetUINT32(MF_MT_DEFAULT_STRIDE, W * 4);
      ASSERT_EQ(w->SetInputMediaType(v, in.get(), nullptr), S_OK);
      ASSERT_EQ(w->SetInputMediaType(a, audio(MFAudioFormat_PCM, 48000, 2).get(), nullptr), S_OK);
      ASSERT_EQ(w->BeginWriting(), S_OK);
      std::int64_t sample_frames = 0;
      for (std::size_t k = 0; k < times_us.size(); ++k) {
        // Writes sound until the next block would start after this picture. At 30 a second picture
        // 1 is at 33,333 us: the block at 21,333 us is written, the one at 42,666 us waits.
        while (sample_frames * 1'000'000 / 48'000 <= times_us[k]) {
          // Each block is 1024 silent frames of 4 bytes, two 16-bit channels. Its time comes from
          // the running frame count, so rounding does not build up over the recording.
          ASSERT_EQ(
              w->WriteSample(a, sample(std::vector<std::uint8_t>(1024 * 4), sample_frames * 10'000'000 / 48'000).get()),
              S_OK);
          sample_frames += 1024;
        }
        // The picture carries its index `k` in its pixels, which read_number gets back after
        // decoding; a dropped, repeated or swapped picture therefore shows.
        utils::Image rgba = mp4_test::numbered_picture(W, H, static_cast<std::uint32_t>(k));
        std::vector<std::uint8_t> bgra(rgba.data.begin(), rgba.data.end());
        for (std::size_t i = 0; i + 4 <= bgra.size(); i += 4) {
          // The picture is made as RGBA but RGB32 memory is in B, G, R, X order, so red and blue
          // change places.
          std::swap(bgra[i], bgra[i + 2]);
        }
        // Microseconds become 100 ns units.
        ASSERT_EQ(w->WriteSample(v, sample(bgra, times_us[k] * 10).get()), S_OK);
      }
      ASSERT_EQ(w->Finalize(), S_OK);
    }
    const auto d = mp4_test::decode(path);
    ASSERT_EQ(d.pictures.size(), times_us.size());
    for (std::size_t k = 0; k < d.pictures.size(); ++k) {
      EXPECT_EQ(mp4_test::read_number(d.pictures[k]), static_cast<int>(k));
      // The first picture's time says nothing: a late track's first sample is stretched back to 0.
      if (k > 0) {
        // Times are compared relative to picture 1, so a constant shift of the whole track cancels
        // out; 1,000 us is the allowed error.
        EXPECT_NEAR(d.times_us[k] - d.times_us[1], times_us[k] - times_us[1], 1'000) << "picture " << k;
      }
    }
  }
}

} // namespace
