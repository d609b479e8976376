// Sync of sound and pictures through the editor's recording path (streamer,
// sink writer, MP4 file): a flash and a beep each second at 720p30, the
// process stopped for 2.5 s half way, the file read back; offsets of the
// first and last beep from their flashes. `loaded` runs busy processes beside
// it (run the program under `taskset` to keep them to a few cores).
// Length in seconds: the first argument (KELVO_AV_SECONDS overrides it).
// Also: the same marks from a clip played on an object and recorded from the
// renderer's pipe while the renderer draws 30, 11 and 3 pictures a second in
// turn, or a minute at 3 between two stretches at 30; and what a kill loses
// when pictures come only 5 (or 30) times a second, through the streamer
// alone and through the renderer as the editor records (read from the
// picture itself).

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sched.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <benchmark/benchmark.h>

#include "av_marks.h"
#include "clip_recording.h"
#include "scene_kill.h"

namespace {

using namespace mp4_test;

void AvOffset(benchmark::State& state) {
  const char* env = std::getenv("KELVO_AV_SECONDS");
  const std::int64_t seconds = env ? std::atoll(env) : state.range(0);
  const bool loaded = state.range(1) != 0;
  for (auto _ : state) {
    std::vector<pid_t> busy;
    if (loaded) {
      // Three busy processes per core the program may run on.
      cpu_set_t cores;
      CPU_ZERO(&cores);
      const int n = ::sched_getaffinity(0, sizeof cores, &cores) == 0 ? 3 * CPU_COUNT(&cores) : 3;
      for (int i = 0; i < n; ++i) {
        const pid_t p = ::fork();
        if (p == 0) {
          for (std::uint64_t x = 0;; ++x) {
            asm volatile("" : "+r"(x));
          }
        }
        busy.push_back(p);
      }
    }
    RecordOptions o;
    o.path =
        (std::filesystem::temp_directory_path() / ("kelvo_av_bench_" + std::to_string(::getpid()) + ".mp4")).string();
    o.width = 1280;
    o.height = 720;
    o.length_us = seconds * 1'000'000;
    Recorded r;
    // Stopped mid-second, away from a flash.
    const bool ok = record_marks_in_child(o, o.length_us / 2 + 500'000, 2'500'000, &r);
    for (const pid_t p : busy) {
      ::kill(p, SIGKILL);
      ::waitpid(p, nullptr, 0);
    }
    if (!ok) {
      state.SkipWithError("the recording child failed");
      break;
    }
    const Marks m = find_marks(o.path);
    std::filesystem::remove(o.path);
    const Pairing p = pair_marks(m);
    state.counters["first_offset_ms"] = static_cast<double>(p.first_offset_us) / 1000;
    state.counters["last_offset_ms"] = static_cast<double>(p.last_offset_us) / 1000;
    state.counters["worst_ms"] = static_cast<double>(p.worst_us) / 1000;
    state.counters["worst_at_s"] = static_cast<double>(p.worst_at_us) / 1e6;
    state.counters["flashes"] = static_cast<double>(m.flashes_us.size());
    state.counters["unpaired"] = p.unpaired;
    state.counters["sound_end_minus_picture_end_ms"] = static_cast<double>(m.audio_end_us - m.last_picture_us) / 1000;
    state.counters["dropped_pictures"] = static_cast<double>(r.dropped_video);
    state.counters["dropped_sound_frames"] = static_cast<double>(r.dropped_audio);
  }
}
BENCHMARK(AvOffset)
    ->ArgNames({"seconds", "loaded"})
    ->Args({180, 0})
    ->Args({180, 1})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

std::int64_t rss_kib() {
  std::ifstream status("/proc/self/status");
  std::string key;
  std::int64_t value = 0;
  while (status >> key) {
    if (key == "VmRSS:") {
      status >> value;
      return value;
    }
    status.ignore(1 << 10, '\n');
  }
  return 0;
}

// A 1080p recording with a sound track that gets no sound (a machine without
// a sound device): the file's size after 10 s and at the end, and the
// process's resident memory then.
void SilentTrack(benchmark::State& state) {
  for (auto _ : state) {
    RecordOptions o;
    o.path = (std::filesystem::temp_directory_path() / ("kelvo_silent_bench_" + std::to_string(::getpid()) + ".mp4"))
                 .string();
    o.width = 1920;
    o.height = 1080;
    o.length_us = state.range(0) * 1'000'000;
    o.sound = false;
    o.busy_pictures = true;
    std::int64_t size_10s = -1, rss_10s = 0, rss_end = 0;
    record_marks(o, [&](std::int64_t t) {
      if (size_10s < 0 && t >= 10'000'000) {
        size_10s = static_cast<std::int64_t>(std::filesystem::file_size(o.path));
        rss_10s = rss_kib();
      }
      rss_end = rss_kib();
    });
    state.counters["file_MB_at_10s"] = static_cast<double>(size_10s) / 1e6;
    state.counters["file_MB_at_end"] = static_cast<double>(std::filesystem::file_size(o.path)) / 1e6;
    state.counters["rss_MB_at_10s"] = static_cast<double>(rss_10s) / 1024;
    state.counters["rss_MB_at_end"] = static_cast<double>(rss_end) / 1024;
    std::filesystem::remove(o.path);
  }
}
BENCHMARK(SilentTrack)->ArgNames({"seconds"})->Arg(60)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// A clip on a box recorded from the renderer's pipe, the renderer forced to 30, then 11, then 3 pictures a
// second: per stretch, the worst and the mean offset of a beep from its flash, beside that stretch's frame
// interval (the goal: the worst within it).
void ClipAvOffsetThroughTheRenderer(benchmark::State& state) {
  const std::string clip =
      (std::filesystem::temp_directory_path() / ("kelvo_clip_bench_" + std::to_string(::getpid()) + ".mkv")).string();
  clip_test::ClipRecording o;
  o.clip = clip;
  o.path =
      (std::filesystem::temp_directory_path() / ("kelvo_clip_bench_" + std::to_string(::getpid()) + ".mp4")).string();
  o.resources = KELVO_RESOURCES_DIR;
  o.rates = {30, 11, 3};
  o.segment_us = state.range(0) * 1'000'000;
  for (auto _ : state) {
    clip_test::make_flash_beep_clip(FFMPEG_PROGRAM, clip, static_cast<int>(3 * state.range(0) + 10));
    std::vector<double> reached;
    const std::vector<std::int64_t> starts = clip_test::record_clip(o, &reached);
    const clip_test::SegmentOffsets found = clip_test::offsets_by_segment(o.path, starts, o.segment_us);
    for (std::size_t k = 0; k < o.rates.size(); ++k) {
      const std::string at = "_at_" + std::to_string(o.rates[k]);
      state.counters["worst_ms" + at] = static_cast<double>(found.worst_us[k]) / 1000;
      state.counters["mean_ms" + at] = static_cast<double>(found.mean_us[k]) / 1000;
      state.counters["interval_ms" + at] = 1000.0 / o.rates[k];
      state.counters["fps_reached" + at] = reached[k];
    }
    state.counters["unpaired"] = found.unpaired;
  }
  std::filesystem::remove(clip);
  std::filesystem::remove(o.path);
}
BENCHMARK(ClipAvOffsetThroughTheRenderer)
    ->ArgNames({"seconds_each"})
    ->Arg(6)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// The clip on a box recorded from the renderer's pipe: 20 s at 30 pictures a second, a minute at 3, then 20 s at 30
// again, the rate held by the renderer waiting between frames (the reference) or by the GPU's work taking the frame
// interval on a busy machine (two cores, four threads spinning on them). Per stretch: the worst offset of a beep from
// its flash, the mean, and the most a picture shows the clip ahead of its sound (the goal after the minute: the
// worst within one interval and a block of sound, about 54 ms).
void ClipAvOffsetAfterASlowMinute(benchmark::State& state) {
  const bool gpu_bound = state.range(0) != 0;
  const std::string stem =
      (std::filesystem::temp_directory_path() / ("kelvo_slow_minute_" + std::to_string(::getpid()))).string();
  clip_test::ClipRecording o;
  o.clip = stem + ".mkv";
  o.path = stem + ".mp4";
  o.resources = KELVO_RESOURCES_DIR;
  o.rates = {30, 3, 3, 3, 30};
  o.segment_us = 20'000'000;
  o.gpu_bound = gpu_bound;
  for (auto _ : state) {
    clip_test::make_flash_beep_clip(FFMPEG_PROGRAM, o.clip, 110);
    std::vector<double> reached;
    std::vector<std::int64_t> starts;
    {
      std::optional<clip_test::BusyMachine> busy;
      if (gpu_bound) {
        busy.emplace(2);
      }
      starts = clip_test::record_clip(o, &reached);
    }
    const clip_test::SegmentOffsets found = clip_test::offsets_by_segment(o.path, starts, o.segment_us);
    for (const auto& [k, name] : {std::pair<std::size_t, const char*>{0, "_before"}, {2, "_slow"}, {4, "_after"}}) {
      state.counters[std::string("worst_ms") + name] = static_cast<double>(found.worst_us[k]) / 1000;
      state.counters[std::string("mean_ms") + name] = static_cast<double>(found.mean_us[k]) / 1000;
      state.counters[std::string("picture_ahead_ms") + name] = static_cast<double>(found.lead_us[k]) / 1000;
      state.counters[std::string("fps_reached") + name] = reached[k];
    }
    state.counters["unpaired"] = found.unpaired;
  }
  std::filesystem::remove(o.clip);
  std::filesystem::remove(o.path);
}
BENCHMARK(ClipAvOffsetAfterASlowMinute)
    ->ArgNames({"gpu_bound_and_busy"})
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// Recordings through the streamer killed at moments after the first second, pictures coming `fps` a second:
// the most and the mean of what the file lacks before the kill (the goal: at most 1.5 s).
void KillLoss(benchmark::State& state) {
  const int fps = static_cast<int>(state.range(0));
  // With a second argument: 30 a second, falling to `fps` at 4 s, and killed 1 to 1.5 s after the fall.
  const bool fall = state.range(1) != 0;
  std::int64_t worst = 0, sum = 0;
  int kills = 0, failed = 0;
  for (auto _ : state) {
    const std::vector<std::int64_t> moments =
        fall ? std::vector<std::int64_t>{5'000'000, 5'200'000, 5'400'000}
             : std::vector<std::int64_t>{1'100'000, 1'700'000, 2'300'000, 3'100'000, 4'400'000, 6'900'000};
    for (const std::int64_t at : moments) {
      RecordOptions o;
      o.path = (std::filesystem::temp_directory_path() /
                ("kelvo_kill_bench_" + std::to_string(::getpid()) + "_" + std::to_string(at) + ".mp4"))
                   .string();
      o.width = 1280;
      o.height = 720;
      o.fps = fall ? 30 : static_cast<std::uint32_t>(fps);
      o.fall_to_fps = fall ? static_cast<std::uint32_t>(fps) : 0;
      o.fall_at_us = 4'000'000;
      o.length_us = 60'000'000;
      o.busy_pictures = true;
      const std::int64_t lost = record_marks_killed(o, at);
      std::filesystem::remove(o.path);
      if (lost < 0) {
        ++failed;
        continue;
      }
      worst = std::max(worst, lost);
      sum += lost;
      ++kills;
    }
  }
  state.counters["worst_lost_ms"] = static_cast<double>(worst) / 1000;
  state.counters["mean_lost_ms"] = kills > 0 ? static_cast<double>(sum) / kills / 1000 : 0;
  state.counters["kills"] = kills;
  state.counters["failed"] = failed;
}
BENCHMARK(KillLoss)
    ->ArgNames({"fps", "after_a_fall"})
    ->Args({3, 0})
    ->Args({5, 0})
    ->Args({30, 0})
    ->Args({3, 1})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// A scene drawn by the renderer and recorded as the editor records it, killed at moments between frames: the
// most and the mean the file lacks before the kill, read from the mark its last picture carries (the goal: at
// most 1.5 s). Through the streamer alone, the same rates are KillLoss's.
void KillLossThroughTheRenderer(benchmark::State& state) {
  const double fps = static_cast<double>(state.range(0)) / 10;
  // With a second argument: 30 a second, falling to `fps` at 4 s, and killed 1 to 1.5 s after the fall.
  const bool fall = state.range(1) != 0;
  std::int64_t worst = 0, sum = 0;
  double slowest = 1e9;
  int kills = 0, failed = 0;
  for (auto _ : state) {
    struct Moment {
      std::int64_t at_us, delay_us;
    };
    const std::vector<Moment> moments =
        fall ? std::vector<Moment>{{5'000'000, 0}, {5'000'000, 300'000}, {5'200'000, 150'000}, {5'400'000, 50'000}}
             : std::vector<Moment>{{2'100'000, 0}, {3'300'000, 150'000}, {4'500'000, 300'000}, {5'900'000, 100'000}};
    for (const Moment& m : moments) {
      clip_test::SceneRecording o;
      o.path = (std::filesystem::temp_directory_path() /
                ("kelvo_scene_kill_bench_" + std::to_string(::getpid()) + "_" + std::to_string(m.at_us) + ".mp4"))
                   .string();
      o.resources = KELVO_RESOURCES_DIR;
      o.rates = fall ? std::vector<clip_test::SceneRate>{{30, 4'000'000}, {fps, 0}}
                     : std::vector<clip_test::SceneRate>{{fps, 0}};
      const clip_test::SceneKill k = clip_test::record_scene_killed(SCENE_RECORDER_PROGRAM, o, m.at_us, m.delay_us);
      std::filesystem::remove(o.path);
      if (!k.failure.empty()) {
        ++failed;
        continue;
      }
      worst = std::max(worst, k.lost_us);
      sum += k.lost_us;
      slowest = std::min(slowest, k.fps_before_kill);
      ++kills;
    }
  }
  state.counters["worst_lost_ms"] = static_cast<double>(worst) / 1000;
  state.counters["mean_lost_ms"] = kills > 0 ? static_cast<double>(sum) / kills / 1000 : 0;
  state.counters["frames_in_the_last_second"] = kills > 0 ? slowest : 0;
  state.counters["kills"] = kills;
  state.counters["failed"] = failed;
}
BENCHMARK(KillLossThroughTheRenderer)
    ->ArgNames({"fps_x10", "after_a_fall"})
    ->Args({30, 0})
    ->Args({40, 0})
    ->Args({30, 1})
    ->Args({25, 1})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

} // namespace
