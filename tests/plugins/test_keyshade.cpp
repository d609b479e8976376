/*
 * Checks that the chroma key filter clears the same pixels whichever way it computes them. After a
 * settings change the filter keys frames directly; the sixth such frame starts a thread that
 * builds a lookup table, and later frames go through that table until a setting changes again. The
 * tests compare both paths with each other and with keep_factor, and count builds by the line each
 * one prints, so they capture stdout and call wait_for_build before reading it. The rest covers
 * row padding, saved settings, and frames processed while another thread changes the colour.
 */
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "plugins/keyshade_3/chroma.h"
#include "tests/plugins/loaded_plugin.h"

namespace ostrel::v_filter {
namespace {

using testing::LoadedPlugin;

using Pixel = std::array<unsigned char, 4>;

// Lays the pixels out as a single row, so pixel i starts at byte 4 * i and no row step matters.
utils::Image frame_of(const std::vector<Pixel>& pixels) {
  utils::Image frame(utils::ImgSize{pixels.size(), 1}, utils::pixel::rgba8);
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    std::copy(pixels[i].begin(), pixels[i].end(), frame.data.begin() + static_cast<std::ptrdiff_t>(4 * i));
  }
  return frame;
}

// Counts table builds in captured output by the line printed for each one.
int lut_lines(const std::string& out) {
  int count = 0;
  for (std::size_t at = out.find("Generate LUT\n"); at != std::string::npos; at = out.find("Generate LUT\n", at + 1)) {
    ++count;
  }
  return count;
}

struct KeyCase {
  const char* what;
  Rgb key;
  std::int32_t tolerance;
  Pixel pixel;
  // A kept pixel must come back unchanged, alpha included; otherwise all four bytes become 0.
  bool kept;
};

// In the names, s is the sum of the three channel differences and d is s / 3 rounded down; a pixel
// is keyed when d is at most the tolerance. At tolerance 20, s = 62 gives d = 20 and is keyed,
// while s = 63 gives 21 and is kept. White against black has d = 255, so 255 keys it and 254 does
// not. A negative tolerance keys even that.
const KeyCase key_cases[] = {
    {"s 17, d 5", {0, 17, 0}, 20, {0, 0, 0, 255}, false},
    {"s 83, d 27", {0, 17, 0}, 20, {30, 40, 30, 255}, true},
    {"s 62 at tolerance 20", {0, 17, 0}, 20, {62, 17, 0, 255}, false},
    {"s 63 at tolerance 20", {0, 17, 0}, 20, {21, 38, 21, 255}, true},
    {"key colour at tolerance 0", {10, 20, 30}, 0, {10, 20, 30, 255}, false},
    {"s 2 at tolerance 0", {10, 20, 30}, 0, {11, 20, 31, 255}, false},
    {"s 3 at tolerance 0", {10, 20, 30}, 0, {11, 21, 31, 255}, true},
    {"negative tolerance", {0, 0, 0}, -1, {255, 255, 255, 255}, false},
    {"tolerance 255", {0, 0, 0}, 255, {255, 255, 255, 255}, false},
    {"tolerance 254", {0, 0, 0}, 254, {255, 255, 255, 255}, true},
    {"half-transparent kept", {0, 17, 0}, 20, {200, 100, 50, 128}, true},
};

// Direct keying (a fresh filter) and keying once the table is built (a
// restored filter after six frames) must agree with the rule and with each
// other. A restored filter builds no table until then: each took 64 MiB.
TEST(Keyshade, KeysByScaledDistanceDirectAndThroughTable) {
  LoadedPlugin loaded("keyshade_3.so");
  std::vector<Pixel> pixels;
  // Every case's pixel goes into one row, so each setting is also tried on the pixels of the other
  // cases.
  for (const KeyCase& c : key_cases) {
    pixels.push_back(c.pixel);
  }
  for (const KeyCase& c : key_cases) {
    SCOPED_TRACE(c.what);
    auto direct = loaded.flt().create_filter();
    auto& keyer = static_cast<Filter&>(*direct);
    keyer.set_color(c.key[0], c.key[1], c.key[2]);
    keyer.set_tolerance(c.tolerance);
    utils::Image one = frame_of({c.pixel});
    direct->process(one);
    // One frame is too few to start a build, so this result came from direct keying.
    EXPECT_FALSE(keyer.lut_valid());
    const Pixel expected = c.kept ? c.pixel : Pixel{0, 0, 0, 0};
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), one.data.begin()));

    auto deserializer = loaded.flt().create_deserializer();
    ::testing::internal::CaptureStdout();
    deserializer->deserialize(
        {{"lower_color", {{"R", c.key[0]}, {"G", c.key[1]}, {"B", c.key[2]}}}, {"tolerance", c.tolerance}});
    EXPECT_EQ(lut_lines(::testing::internal::GetCapturedStdout()), 0);
    auto restored = deserializer->take();
    auto& restored_keyer = static_cast<Filter&>(*restored);
    EXPECT_FALSE(restored_keyer.lut_valid());

    utils::Image computed = frame_of(pixels);
    // Only the second frame of this filter, so it is still keyed directly and can serve as the
    // reference for the restored one.
    direct->process(computed);
    ::testing::internal::CaptureStdout();
    // The sixth frame is itself keyed directly; the build starts once it is done.
    for (int frame = 1; frame <= 6; ++frame) {
      utils::Image before_table = frame_of(pixels);
      restored->process(before_table);
      EXPECT_EQ(before_table.data, computed.data);
    }
    // The build prints and publishes its table from another thread, so both checks below have to
    // wait for it.
    restored_keyer.wait_for_build();
    EXPECT_EQ(lut_lines(::testing::internal::GetCapturedStdout()), 1);
    ASSERT_TRUE(restored_keyer.lut_valid());

    utils::Image through_table = frame_of(pixels);
    restored->process(through_table);
    EXPECT_EQ(through_table.data, computed.data);
  }
}

// Rows keyed four pixels at a time, with odd lengths left over, against the
// rule pixel by pixel.
TEST(Keyshade, DirectKeyingOfWholeRowsFollowsTheRule) {
  LoadedPlugin loaded("keyshade_3.so");
  // A fixed seed makes each run use the same data. The 32-bit product wraps, which is well defined
  // for unsigned values, and the top byte is taken because the low bits of such a generator repeat
  // quickly.
  std::uint32_t seed = 7;
  const auto next = [&] {
    seed = seed * 1664525 + 1013904223;
    return static_cast<unsigned char>(seed >> 24);
  };
  for (const std::int32_t tolerance : {-5, 0, 1, 20, 84, 254, 255, 1000}) {
    // 1 and 3 are shorter than a group of four, 4 and 64 leave nothing over, 7 leaves three pixels
    // and 1001 leaves one.
    for (const std::uint64_t width : {1u, 3u, 4u, 7u, 64u, 1001u}) {
      SCOPED_TRACE(::testing::Message() << "tolerance " << tolerance << ", width " << width);
      // Braces evaluate their elements left to right, so the key is the same on every run.
      const Rgb key{next(), next(), next()};
      auto filter = loaded.flt().create_filter();
      static_cast<Filter&>(*filter).set_color(key[0], key[1], key[2]);
      static_cast<Filter&>(*filter).set_tolerance(tolerance);
      utils::Image frame(utils::ImgSize{width, 3}, utils::pixel::rgba8);
      for (std::size_t i = 0; i < frame.data.size(); i += 4) {
        // Near the key half the time, so both outcomes occur at every tolerance.
        for (int c = 0; c < 3; ++c) {
          // The offset runs from -16 to 15 and the cast wraps: a key channel of 5 with offset -16
          // becomes 245, far from the key rather than near it.
          frame.data[i + c] = (i / 4) % 2 == 0 ? next() : static_cast<unsigned char>(key[c] + next() % 32 - 16);
        }
        frame.data[i + 3] = next();
      }
      utils::Image expected = frame;
      for (std::size_t i = 0; i < expected.data.size(); i += 4) {
        unsigned char* p = expected.data.data() + i;
        // keep_factor gives exactly 0 for a keyed pixel, so the comparison needs no margin.
        if (keep_factor(key, tolerance, p[0], p[1], p[2]) == 0.0F) {
          std::fill(p, p + 4, 0);
        }
      }
      filter->process(frame);
      EXPECT_EQ(frame.data, expected.data);
    }
  }
}

TEST(Keyshade, TableIsRebuiltAfterTheSixthDirectFrame) {
  LoadedPlugin loaded("keyshade_3.so");
  auto filter = loaded.flt().create_filter();
  auto& keyer = static_cast<Filter&>(*filter);
  const std::vector<Pixel> pixels = {{0, 0, 0, 255}, {30, 40, 30, 255}, {0, 17, 0, 9}};
  // Each frame below starts as a copy of this one, because process overwrites its input.
  const utils::Image source = frame_of(pixels);
  utils::Image first = source;
  filter->process(first);

  // Frames 1 to 5 direct, the build at the end of frame 6; a frame of
  // height 0 counts as one of them.
  ::testing::internal::CaptureStdout();
  for (int frame = 2; frame <= 5; ++frame) {
    utils::Image f = source;
    filter->process(f);
  }
  utils::Image empty(utils::ImgSize{4, 0}, utils::pixel::rgba8);
  filter->process(empty);
  // The sixth frame starts the build on its own thread and does not wait.
  keyer.wait_for_build();
  EXPECT_EQ(lut_lines(::testing::internal::GetCapturedStdout()), 1);
  EXPECT_TRUE(keyer.lut_valid());
  utils::Image seventh = source;
  filter->process(seventh);
  // The first frame was keyed directly and the seventh through the table, under the same settings.
  EXPECT_EQ(seventh.data, first.data);

  keyer.set_tolerance(30);
  // A new tolerance drops the table at once, since it was built for the old one.
  EXPECT_FALSE(keyer.lut_valid());
  ::testing::internal::CaptureStdout();
  // The seventh frame went through the table and is not counted towards the next build, so these
  // five stay one short of it.
  for (int frame = 1; frame <= 5; ++frame) {
    utils::Image f = source;
    filter->process(f);
  }
  EXPECT_EQ(lut_lines(::testing::internal::GetCapturedStdout()), 0);
  ::testing::internal::CaptureStdout();
  utils::Image sixth = source;
  filter->process(sixth);
  keyer.wait_for_build();
  EXPECT_EQ(lut_lines(::testing::internal::GetCapturedStdout()), 1);

  // A change before every frame: a build after every sixth frame.
  ::testing::internal::CaptureStdout();
  for (int frame = 0; frame < 12; ++frame) {
    // A change drops the table but does not restart the count. If it did, the count would never
    // reach six here and nothing would be built; instead builds follow the 6th and 12th frames.
    keyer.set_color(static_cast<std::uint8_t>(frame), 17, 0);
    utils::Image f = source;
    filter->process(f);
    // Lets a build finish before the next colour change, so the two cannot overlap.
    keyer.wait_for_build();
  }
  EXPECT_EQ(lut_lines(::testing::internal::GetCapturedStdout()), 2);
  EXPECT_TRUE(keyer.lut_valid());
}

// Only whole pixels of a row are keyed: with a row step of 4·W + 6 the group
// right after the pixels is keyed, the two bytes after it are not touched.
TEST(Keyshade, PaddedRowsStayInsideTheBuffer) {
  LoadedPlugin loaded("keyshade_3.so");
  auto filter = loaded.flt().create_filter();
  utils::Image frame(utils::ImgSize{2, 2}, utils::pixel::rgba8, utils::RowSteps{14});
  for (std::size_t row = 0; row < 2; ++row) {
    for (std::size_t i = 0; i < 14; ++i) {
      // Each group of four reads 0, 17, 0, 0, which a fresh filter keys, so a 17 turned into 0
      // shows that its group was processed.
      frame.data[row * 14 + i] = i % 4 == 1 ? 17 : 0;
    }
  }
  ASSERT_EQ(frame.data.size(), 28U);
  filter->process(frame);
  for (std::size_t row = 0; row < 2; ++row) {
    EXPECT_EQ(frame.data[row * 14 + 9], 0) << row;
    // A fourth group would start at byte 12 of the row; in the last row that is bytes 26 to 29 of
    // a 28-byte buffer.
    EXPECT_EQ(frame.data[row * 14 + 13], 17) << row;
  }
}

TEST(Keyshade, SettingsRoundTrip) {
  LoadedPlugin loaded("keyshade_3.so");
  struct Case {
    nlohmann::json in;
    nlohmann::json out;
  };
  // What is written back can differ from what was read: a tolerance of -1 comes out as its
  // unsigned 32-bit value, and 12.9 loses its fraction.
  const Case cases[] = {
      {{{"lower_color", {{"R", 1}, {"G", 200}, {"B", 255}}}, {"tolerance", 33}},
       {{"lower_color", {{"R", 1}, {"G", 200}, {"B", 255}}}, {"tolerance", 33}}},
      {{{"lower_color", {{"R", 44}, {"G", 0}, {"B", 7}}}, {"tolerance", -1}},
       {{"lower_color", {{"R", 44}, {"G", 0}, {"B", 7}}}, {"tolerance", 4294967295U}}},
      {{{"lower_color", {{"R", 3}, {"G", 4}, {"B", 5}}}, {"tolerance", 12.9}},
       {{"lower_color", {{"R", 3}, {"G", 4}, {"B", 5}}}, {"tolerance", 12}}},
  };
  auto serializer = loaded.flt().create_serializer();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in.dump());
    auto deserializer = loaded.flt().create_deserializer();
    ::testing::internal::CaptureStdout();
    deserializer->deserialize(c.in);
    ::testing::internal::GetCapturedStdout();
    auto filter = deserializer->take();
    // The serializer gets a plain pointer to a filter that lives for one pass of the loop, so it
    // is set again before each use.
    serializer->filter = filter.get();
    EXPECT_EQ(serializer->serialize(), c.out);
  }

  // A missing key or a value of the wrong type surfaces as the JSON library's own exception, which
  // is not a std::invalid_argument; the two loops therefore tell malformed settings from
  // out-of-range ones.
  const nlohmann::json bad[] = {
      {{"tolerance", 3}},
      {{"lower_color", {{"R", 1}, {"G", 2}}}, {"tolerance", 3}},
      {{"lower_color", {{"R", 1}, {"G", 2}, {"B", 3}}}},
      {{"lower_color", {{"R", "1"}, {"G", 2}, {"B", 3}}}, {"tolerance", 3}},
  };
  auto deserializer = loaded.flt().create_deserializer();
  for (const nlohmann::json& settings : bad) {
    SCOPED_TRACE(settings.dump());
    EXPECT_THROW(deserializer->deserialize(settings), nlohmann::json::exception);
  }
  // Numbers outside their field are refused rather than wrapped or converted
  // with undefined results.
  const nlohmann::json out_of_range[] = {
      {{"lower_color", {{"R", 300}, {"G", 0}, {"B", 7}}}, {"tolerance", 3}},
      {{"lower_color", {{"R", 1}, {"G", 300.5}, {"B", 7}}}, {"tolerance", 3}},
      {{"lower_color", {{"R", 1}, {"G", 2}, {"B", -1}}}, {"tolerance", 3}},
      {{"lower_color", {{"R", 1}, {"G", 2}, {"B", 3}}}, {"tolerance", 1e20}},
  };
  for (const nlohmann::json& settings : out_of_range) {
    SCOPED_TRACE(settings.dump());
    EXPECT_THROW(deserializer->deserialize(settings), std::invalid_argument);
  }
  // The same deserializer went through every failing call, so this shows that none of them left a
  // half-configured filter behind.
  EXPECT_EQ(deserializer->take(), nullptr);
}

} // namespace
} // namespace ostrel::v_filter

namespace ostrel::v_filter {
namespace {

// Two frame threads and a settings change racing them: every frame is keyed
// with one colour, so a frame of one colour comes out all kept or all keyed.
TEST(Keyshade, EachFrameIsKeyedWithOneSetting) {
  LoadedPlugin loaded("keyshade_3.so");
  auto filter = loaded.flt().create_filter();
  auto& keyer = static_cast<Filter&>(*filter);
  // The changer alternates between this very colour, at distance 0, and white, at distance (255 +
  // 238 + 255) / 3 = 249.
  const std::vector<Pixel> pixels(256, Pixel{0, 17, 0, 255});
  std::atomic<int> mixed{0};
  std::atomic<bool> done{false};
  const auto worker = [&] {
    // Both workers together process 40 frames, enough to pass the sixth direct frame and bring
    // table builds into the race.
    for (int i = 0; i < 20; ++i) {
      utils::Image frame = frame_of(pixels);
      filter->process(frame);
      const auto first = frame.data.begin();
      // Comparing with the frame's own first pixel works whichever colour was in force, which the
      // test cannot know.
      for (std::size_t p = 4; p < frame.data.size(); p += 4) {
        if (!std::equal(first, first + 4, frame.data.begin() + static_cast<std::ptrdiff_t>(p))) {
          ++mixed;
          // Counts a mixed frame once, however many of its pixels differ.
          break;
        }
      }
    }
  };
  ::testing::internal::CaptureStdout();
  std::thread a(worker);
  std::thread b(worker);
  std::thread changer([&] {
    for (int i = 0; !done; ++i) {
      keyer.set_color(i % 2 == 0 ? 255 : 0, i % 2 == 0 ? 255 : 17, i % 2 == 0 ? 255 : 0);
    }
  });
  a.join();
  b.join();
  // Set only after both workers have finished, so the colour keeps changing during all their
  // frames; the changer loops until it sees this, so it has to be joined last.
  done = true;
  changer.join();
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(mixed, 0);
}

} // namespace
} // namespace ostrel::v_filter
