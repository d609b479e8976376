// What a recording keeps: sound at its own times beside its pictures, and the
// last moments before a kill.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "av_marks.h"
#include "capture/mp4_url_sink.h"
#include "mp4_decode.h"

namespace {

using namespace ostrel;
using namespace mp4_test;
namespace fs = std::filesystem;

constexpr std::uint32_t W = 320, H = 240;
constexpr std::int64_t frame_us = 1'000'000 / 30;

std::string temp_file(const std::string& name) {
  return (fs::temp_directory_path() / ("kelvo_sync_" + std::to_string(::getpid()) + "_" + name)).string();
}

std::int64_t frame_time(std::int64_t k) { return k * 1'000'000 / 30; }

// Writes `pictures` marks straight to the recording sink, each picture with
// what `sound` writes for it (before the picture when `sound_first`), and
// finds the marks in the file.
Marks record_to_sink(const std::string& name, std::int64_t pictures, bool sound_first,
                     const std::function<void(std::int64_t, media::IAudioSinkStream&)>& sound) {
  const std::string path = temp_file(name);
  {
    auto sink = kelvo::create_file_sink(path, video_info(W, H), {audio_info()});
    EXPECT_TRUE(sink->set_state(0));
    auto video = sink->get_video_stream(0);
    auto audio = sink->get_audio_stream(0);
    for (std::int64_t k = 0; k < pictures; ++k) {
      if (sound_first) {
        sound(k, *audio);
      }
      video->write_frame(mark_picture(W, H, frame_time(k), frame_us));
      if (!sound_first) {
        sound(k, *audio);
      }
    }
    sink->set_state(1);
  }
  Marks m = find_marks(path);
  fs::remove(path);
  return m;
}

// Sound whose stamps skip 0.7 s and later step back 60 ms is written at its
// stamps: each beep stays on its flash.
TEST(RecordingSync, SoundIsWrittenAtItsStampsAcrossGapsAndOverlaps) {
  std::uint64_t sample = 0;
  bool stepped_back = false;
  const Marks m = record_to_sink("gaps.mp4", 4 * 30, false, [&](std::int64_t k, media::IAudioSinkStream& audio) {
    while (static_cast<std::int64_t>(sample * 1000 / 48) < frame_time(k + 1)) {
      const std::int64_t t = static_cast<std::int64_t>(sample * 1000 / 48);
      if (t >= 1'200'000 && t < 1'900'000) {
        sample += 1024; // never sent: a hole in the sound
        continue;
      }
      if (t >= 3'200'000 && !stepped_back) {
        sample -= 48 * 60; // the same 60 ms sent twice
        stepped_back = true;
      }
      audio.write_frame(mark_sound(sample, 1024));
      sample += 1024;
    }
  });
  ASSERT_EQ(m.flashes_us.size(), 3u);
  const Pairing p = pair_marks(m);
  EXPECT_EQ(p.unpaired, 0) << describe(m);
  EXPECT_LE(p.worst_us, frame_us) << describe(m) << "; first " << p.first_offset_us << " last " << p.last_offset_us;
  EXPECT_NEAR(static_cast<double>(m.audio_end_us - m.flashes_us.front()), 3e6, 60'000);
}

// Sound written well before the first picture (the picture encoder holds its
// first frames back) still leaves the pictures at their times.
TEST(RecordingSync, SoundAheadOfTheFirstPictureKeepsThePicturesTimes) {
  std::uint64_t sample = 0;
  const Marks m = record_to_sink("ahead.mp4", 3 * 30, true, [&](std::int64_t k, media::IAudioSinkStream& audio) {
    // The sound runs 0.7 s ahead of the pictures.
    while (static_cast<std::int64_t>(sample * 1000 / 48) < frame_time(k) + 700'000) {
      audio.write_frame(mark_sound(sample, 1024));
      sample += 1024;
    }
  });
  EXPECT_EQ(m.pictures, 90u);
  ASSERT_EQ(m.flashes_us.size(), 2u) << describe(m);
  const Pairing p = pair_marks(m);
  EXPECT_EQ(p.unpaired, 0) << describe(m);
  EXPECT_LE(p.worst_us, frame_us) << describe(m);
}

// A recording child killed at a few moments, its pictures coming 30 or 5
// times a second: the file opens, its key pictures come at the chosen
// interval, and no more than 1.5 s before the kill is lost, with sound or
// without any (a machine without a sound device).
TEST(RecordingSync, KilledRecordingsLoseAtMostASecondAndAHalf) {
  struct Case {
    std::int64_t kill_at_us;
    bool sound;
    int fps;
    std::string path;
    pid_t child = -1;
    int fd = -1;
    std::int64_t last_written_us = -1;
    std::int64_t size_at_kill = 0;
  };
  constexpr std::uint32_t gop = 15; // the pop-up's GOP: a key picture each half second at 30 a second
  std::vector<Case> cases;
  for (const int fps : {30, 5}) {
    for (const bool sound : {true, false}) {
      for (const std::int64_t at : {1'200'000, 2'500'000, 5'000'000}) {
        cases.push_back(
            {at, sound, fps,
             temp_file(std::to_string(fps) + "_" + std::to_string(at) + (sound ? "_sound.mp4" : "_mute.mp4"))});
      }
    }
  }
  for (Case& c : cases) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    c.child = ::fork();
    ASSERT_GE(c.child, 0);
    if (c.child == 0) {
      ::close(fds[0]);
      auto info = video_info(W, H);
      info.reserved = gop;
      auto sink = kelvo::create_file_sink(c.path, info, {audio_info()});
      sink->set_state(0);
      auto video = sink->get_video_stream(0);
      auto audio = sink->get_audio_stream(0);
      const auto start = std::chrono::steady_clock::now();
      const std::int64_t interval = 1'000'000 / c.fps;
      std::uint64_t sample = 0;
      for (std::int64_t k = 0;; ++k) {
        const std::int64_t t = k * interval;
        std::this_thread::sleep_until(start + std::chrono::microseconds(t));
        video->write_frame(mark_picture(W, H, t, interval));
        while (c.sound && static_cast<std::int64_t>(sample * 1000 / 48) < t + interval) {
          audio->write_frame(mark_sound(sample, 1024));
          sample += 1024;
        }
        if (::write(fds[1], &t, sizeof t) != sizeof t) {
          ::_exit(1);
        }
      }
    }
    ::close(fds[1]);
    c.fd = fds[0];
  }
  // Kill each child once it reports a picture at its moment.
  std::size_t running = cases.size();
  while (running > 0) {
    std::vector<pollfd> fds;
    for (const Case& c : cases) {
      fds.push_back({c.fd, POLLIN, 0});
    }
    ASSERT_GT(::poll(fds.data(), fds.size(), 10'000), 0);
    for (std::size_t i = 0; i < cases.size(); ++i) {
      Case& c = cases[i];
      std::int64_t t = 0;
      if (c.fd < 0 || !(fds[i].revents & POLLIN) || ::read(c.fd, &t, sizeof t) != sizeof t) {
        continue;
      }
      c.last_written_us = t;
      if (t >= c.kill_at_us) {
        ::kill(c.child, SIGKILL);
        int status = 0;
        ::waitpid(c.child, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status));
        ::close(c.fd);
        c.fd = -1;
        c.size_at_kill = static_cast<std::int64_t>(fs::file_size(c.path));
        --running;
      }
    }
  }
  for (const Case& c : cases) {
    const std::string what = std::to_string(c.kill_at_us / 1000) + " ms at " + std::to_string(c.fps) + " a second" +
                             (c.sound ? " with sound" : " without");
    const std::int64_t interval = 1'000'000 / c.fps;
    EXPECT_GT(c.size_at_kill, 0) << what << ": the header at least";
    Marks m;
    ASSERT_NO_THROW(m = find_marks(c.path)) << what;
    const std::int64_t kept = m.pictures > 0 ? m.last_picture_us - m.first_picture_us + interval : 0;
    std::cout << what << ": " << c.size_at_kill << " bytes, " << m.pictures << " pictures, "
              << (c.last_written_us + interval - kept) / 1000 << " ms lost\n";
    EXPECT_LE(c.last_written_us + interval - kept, 1'500'000) << what;
    // Flashes (and an encoder fitted to the rate) add key pictures of their own; between them the GOP rules.
    for (std::size_t k = 1; k < m.key_us.size(); ++k) {
      EXPECT_LE(m.key_us[k] - m.key_us[k - 1], gop * interval + 1'000) << what << ": " << describe(m);
    }
    if (c.sound && m.pictures > 0) {
      Marks heard = m;
      std::erase_if(heard.flashes_us, [&](std::int64_t t) { return t + beep_us > m.audio_end_us; });
      EXPECT_EQ(pair_marks(heard).unpaired, 0) << what << ": " << describe(m);
    }
    fs::remove(c.path);
  }
}

// Flash and beep through the streamer, the sink writer and the file, with an
// encoder that holds every picture up and the first for a second, and the
// whole recording process stopped for 2.5 s on the way: every beep stays
// within one picture of its flash, and no sound is dropped.
TEST(RecordingSync, FlashAndBeepStayTogetherThroughASlowEncoderAndAStall) {
  RecordOptions o;
  o.path = temp_file("stall.mp4");
  o.length_us = 9'000'000;
  o.picture_delay_us = 20'000;
  o.first_picture_delay_us = 1'000'000;
  Recorded r;
  ASSERT_TRUE(record_marks_in_child(o, 3'500'000, 2'500'000, &r));
  const Marks m = find_marks(o.path);
  fs::remove(o.path);
  const Pairing p = pair_marks(m);
  std::cout << describe(m) << "\nworst " << p.worst_us << " us, first " << p.first_offset_us << " us, last "
            << p.last_offset_us << " us; dropped " << r.dropped_video << " pictures, " << r.dropped_audio
            << " sound frames\n";
  EXPECT_GE(m.flashes_us.size(), 5u) << "9 s less the stall";
  EXPECT_EQ(p.unpaired, 0) << describe(m);
  EXPECT_LE(p.worst_us, frame_us) << describe(m);
  EXPECT_EQ(r.dropped_audio, 0u);
  EXPECT_NEAR(static_cast<double>(m.audio_end_us), static_cast<double>(m.last_picture_us), 200'000) << describe(m);
}

} // namespace
