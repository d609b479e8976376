// Decode throughput of the media-file reader, A/V pacing and start of a played file, and CPU of the media manager.
// Media files are made with the `ffmpeg` command in a temporary folder.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include "media/media_manager.h"
#include "media/video_reader_wrap.h"

namespace ostrel::media {
namespace {

using Clock = std::chrono::steady_clock;

const std::filesystem::path& bench_dir() {
  static const std::filesystem::path dir = [] {
    auto d = std::filesystem::temp_directory_path() / ("kelvo_media_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(d);
    return d;
  }();
  return dir;
}

std::string make_file(const std::string& name, const std::string& args) {
  const std::string path = (bench_dir() / name).string();
  if (!std::filesystem::exists(path)) {
    const std::string cmd = "ffmpeg -nostdin -hide_banner -loglevel error -y " + args + " '" + path + "'";
    if (std::system(cmd.c_str()) != 0) {
      throw std::runtime_error("ffmpeg failed: " + cmd);
    }
  }
  return path;
}

std::string hd_file() {
  return make_file("hd.mp4", "-f lavfi -i testsrc2=s=1920x1080:r=30:d=10 -f lavfi -i sine=f=440:r=48000:d=10 -ac 2 "
                             "-c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -shortest");
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto tv = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return tv(usage.ru_utime) + tv(usage.ru_stime);
}

// Frames per second of the reader (to rgba8) against `ffmpeg -threads 1 -i FILE -f null -` on the same file.
void BM_ReaderDecodeRatio(benchmark::State& state) {
  const std::string file = hd_file();
  for (auto _ : state) {
    const auto ff_start = Clock::now();
    const std::string cmd = "ffmpeg -nostdin -hide_banner -loglevel error -threads 1 -i '" + file + "' -f null -";
    if (std::system(cmd.c_str()) != 0) {
      state.SkipWithError("ffmpeg failed");
      return;
    }
    const double ffmpeg_s = seconds_since(ff_start);

    const auto start = Clock::now();
    auto source = create_media_source_from_file(file, utils::pixel::rgba8);
    source->set_state(0);
    auto stream = source->get_video_stream(0);
    std::int64_t frames = 0;
    while (stream->read_frame().status == 0) {
      ++frames;
    }
    const double reader_s = seconds_since(start);
    state.SetIterationTime(reader_s);
    state.counters["frames"] = static_cast<double>(frames);
    state.counters["reader_fps"] = static_cast<double>(frames) / reader_s;
    state.counters["ffmpeg_fps"] = static_cast<double>(frames) / ffmpeg_s;
    state.counters["ratio"] = ffmpeg_s / reader_s;
  }
}
BENCHMARK(BM_ReaderDecodeRatio)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// A player of `file` whose sound goes to the default output device, both on one two-worker manager.
struct WithSound {
  WithSound(const std::string& file, std::size_t chain_frames)
      : chain(std::make_shared<AudioLockBuffer>(chain_frames)),
        speaker(manager.create_audio_play_device(common_audio_format())) {
    speaker->set_input(chain);
    speaker->play();
    player = manager.create_media_player(create_media_source_from_file(file, utils::pixel::rgba8));
    player->get_audio_source(0)->set_output(chain);
  }
  MediaManager manager{2};
  std::shared_ptr<AudioLockBuffer> chain;
  std::shared_ptr<AudioPlayDevice> speaker;
  std::shared_ptr<IMediaPlayer> player;
};

// Plays 60 s of a file with sound on SDL's dummy driver; every shown frame's stamp against the reader clock.
void BM_AvSync60s(benchmark::State& state) {
  ::setenv("SDL_AUDIODRIVER", "dummy", 1);
  const std::string file =
      make_file("sync.mkv", "-f lavfi -i testsrc2=s=320x240:r=30:d=61 -f lavfi -i sine=f=440:r=44100:d=61 -ac 2 "
                            "-c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -shortest");
  for (auto _ : state) {
    WithSound playing(file, 16);
    auto& player = playing.player;
    player->play();
    const auto start = Clock::now();
    double max_late = 0;
    double sum_late = 0;
    std::vector<double> lates;
    double max_media = 0;
    std::int64_t shown = 0;
    while (max_media < 60'000'000 && seconds_since(start) < 75) {
      if (auto f = player->get_video_source(0)->read_frame()) {
        const double late = static_cast<double>(seconds_since(start) * 1e6 - static_cast<double>(f->meta.time_stamp));
        max_late = std::max(max_late, std::abs(late));
        sum_late += std::abs(late);
        lates.push_back(std::abs(late));
        max_media = std::max(max_media, static_cast<double>(f->meta.time_stamp));
        ++shown;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    player->stop();
    state.counters["frames_shown"] = static_cast<double>(shown);
    state.counters["media_s"] = max_media / 1e6;
    state.counters["max_drift_ms"] = max_late / 1000.0;
    state.counters["mean_drift_ms"] = shown ? sum_late / static_cast<double>(shown) / 1000.0 : 0;
    state.counters["frame_ms"] = 1000.0 / 30.0;
    if (!lates.empty()) {
      std::sort(lates.begin(), lates.end());
      state.counters["p99_drift_ms"] = lates[lates.size() * 99 / 100] / 1000.0;
    }
  }
}
BENCHMARK(BM_AvSync60s)->Iterations(1)->Unit(benchmark::kSecond);

// When sound and picture start after play, at 1080p (arg 1080) and 4K (arg 2160), on SDL's dummy driver: the
// first picture's release and the first sound queued to the device, against one frame interval (33 ms), and the
// most sound the device queue held against its 0.25 s bound.
void BM_StartTogether(benchmark::State& state) {
  ::setenv("SDL_AUDIODRIVER", "dummy", 1);
  const int height = static_cast<int>(state.range(0));
  const int width = height * 16 / 9;
  const std::string file = make_file("start_" + std::to_string(height) + ".mp4",
                                     "-f lavfi -i testsrc2=s=" + std::to_string(width) + "x" + std::to_string(height) +
                                         ":r=30:d=3 -f lavfi -i sine=f=440:r=44100:d=3 -ac 2 -c:v libx264 "
                                         "-preset ultrafast -pix_fmt yuv420p -c:a aac -shortest");
  for (auto _ : state) {
    WithSound playing(file, 64);
    auto& player = playing.player;
    auto& speaker = playing.speaker;
    const auto start = Clock::now();
    player->play();
    double picture_s = -1;
    double sound_s = -1;
    std::uint32_t most_queued = 0;
    while (seconds_since(start) < 2.5) {
      const std::uint32_t queued = speaker->queued_bytes();
      most_queued = std::max(most_queued, queued);
      if (sound_s < 0 && queued > 0) {
        sound_s = seconds_since(start);
      }
      if (auto f = player->get_video_source(0)->read_frame(); f && picture_s < 0) {
        picture_s = seconds_since(start);
      }
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    player->stop();
    state.counters["picture_ms"] = picture_s * 1000;
    state.counters["sound_ms"] = sound_s * 1000;
    state.counters["sound_behind_ms"] = (sound_s - picture_s) * 1000;
    state.counters["frame_ms"] = 1000.0 / 30.0;
    state.counters["queue_max_ms"] = static_cast<double>(most_queued) / 8.0 / 48.0;
    state.counters["queue_limit_ms"] = static_cast<double>(speaker->queue_limit()) / 8.0 / 48.0;
  }
}
BENCHMARK(BM_StartTogether)->Arg(1080)->Arg(2160)->Iterations(1)->Unit(benchmark::kSecond);

// CPU of an idle two-worker manager over 3 s, as a share of one core: with nothing made (arg 0), and with a
// stopped player of a file that its 5 ms pass keeps visiting (arg 1).
void BM_IdleManagerCpu(benchmark::State& state) {
  for (auto _ : state) {
    MediaManager manager(2);
    std::shared_ptr<IMediaPlayer> player;
    if (state.range(0) == 1) {
      player = manager.create_media_player(create_media_source_from_file(hd_file(), utils::pixel::rgba8));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const double cpu0 = cpu_seconds();
    const auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    state.counters["core_share_pct"] = (cpu_seconds() - cpu0) / seconds_since(start) * 100.0;
    state.counters["passes"] = static_cast<double>(manager.pass_count());
  }
}
BENCHMARK(BM_IdleManagerCpu)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

// CPU of a manager playing a 1080p30 file (reader to rgba8, frames taken as they are due) for 5 s.
void BM_Playing1080p30Cpu(benchmark::State& state) {
  const std::string file = hd_file();
  for (auto _ : state) {
    MediaManager manager(2);
    std::shared_ptr<IMediaSource> source = create_media_source_from_file(file, utils::pixel::rgba8);
    auto player = manager.create_media_player(source);
    player->play();
    const double cpu0 = cpu_seconds();
    const auto start = Clock::now();
    std::int64_t shown = 0;
    while (seconds_since(start) < 5) {
      if (player->get_video_source(0)->read_frame()) {
        ++shown;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    }
    state.counters["core_share_pct"] = (cpu_seconds() - cpu0) / seconds_since(start) * 100.0;
    state.counters["frames_shown"] = static_cast<double>(shown);
    player->stop();
  }
}
BENCHMARK(BM_Playing1080p30Cpu)->Iterations(1)->Unit(benchmark::kSecond);

struct Cleanup {
  Cleanup() { bench_dir(); } // the folder's path must outlive this object
  ~Cleanup() {
    std::error_code ec;
    std::filesystem::remove_all(bench_dir(), ec);
  }
} cleanup;

} // namespace
} // namespace ostrel::media
