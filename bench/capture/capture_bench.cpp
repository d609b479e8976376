// Recording throughput and CPU of the MP4 writer at 1080p30 against the
// `ffmpeg` command fed the same frames in the same run and writing the same
// kind of file (H.264 4:2:0, veryfast, the same key-frame distance,
// fragmented MP4), and the delay from a drawn pipe frame to the recording's
// encoder.

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include "backend/device/device.h"
#include "backend/device/device_context.h"
#include "backend/device/resource_descs.h"
#include "backend/pass_base/camera.h"
#include "backend/pass_base/screen.h"
#include "capture/mp4_url_sink.h"
#include "capture/pipe_filter_outputs.h"
#include "media/media_manager.h"
#include "tests/support/device_only_common.h"

namespace ostrel {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::uint32_t W = 1920, H = 1080;
constexpr int frames_per_run = 300; // ten seconds at 30 frames per second
constexpr int distinct = 30;
// The writer's key-frame distance at 30 frames a second (twice the rate).
constexpr int gop = 60;

// User and system seconds of this process (`RUSAGE_SELF`, every thread) or of
// its waited-for children and their descendants (`RUSAGE_CHILDREN`).
double cpu_seconds(int who) {
  rusage u{};
  getrusage(who, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Run {
  double wall = 0;     // seconds
  double cpu = 0;      // seconds of the encoding process
  double feed_cpu = 0; // seconds this process spent feeding the command (reference only)
};

std::string out_path(const char* name) {
  return (std::filesystem::temp_directory_path() /
          (std::string("kelvo_capture_bench_") + std::to_string(::getpid()) + "_" + name))
      .string();
}

// Moving content, so the encoder does real work: a diagonal gradient with a
// bright block that travels across it.
const std::vector<utils::Image>& rgba_frames() {
  static const std::vector<utils::Image> frames = [] {
    std::vector<utils::Image> out;
    for (int k = 0; k < distinct; ++k) {
      utils::Image img(utils::ImgSize{W, H}, utils::pixel::rgba8);
      for (std::uint32_t y = 0; y < H; ++y) {
        std::uint8_t* row = img.data.data() + y * img.meta.step;
        for (std::uint32_t x = 0; x < W; ++x) {
          const bool block =
              x / 120 == static_cast<std::uint32_t>(k % 16) && y / 120 == static_cast<std::uint32_t>(k % 9);
          row[4 * x + 0] = block ? 250 : static_cast<std::uint8_t>((x + y + 8 * k) & 0xFF);
          row[4 * x + 1] = block ? 250 : static_cast<std::uint8_t>((x * 3 / 8 + k) & 0xFF);
          row[4 * x + 2] = block ? 250 : static_cast<std::uint8_t>((y / 4 + 2 * k) & 0xFF);
          row[4 * x + 3] = 255;
        }
      }
      out.push_back(std::move(img));
    }
    return out;
  }();
  return frames;
}

media::VideoInfo hd_info(std::uint32_t bit_rate) {
  media::VideoInfo v;
  v.bit_rate = bit_rate; // 0: the encoder's own quality setting, as the command's default
  v.frame_rate_num = 30;
  v.frame_rate_den = 1;
  v.size = {W, H};
  return v;
}

// The recording sink as a streamer drives it: clone, flip and swap on the
// pushing thread, then the writer's copy, colour conversion and encoding.
// One run of frames_per_run frames.
Run run_ours(std::vector<media::VideoFrame>& pushed, const std::string& path) {
  auto sink = kelvo::create_file_sink(path, hd_info(0), {});
  const double cpu0 = cpu_seconds(RUSAGE_SELF);
  const auto start = Clock::now();
  sink->set_state(0);
  auto stream = sink->get_video_stream(0);
  for (int i = 0; i < frames_per_run; ++i) {
    media::VideoFrame& f = pushed[i % distinct];
    f.meta.time_stamp = i * 1'000'000LL / 30;
    stream->write_frame(f);
  }
  sink->set_state(1);
  return Run{std::chrono::duration<double>(Clock::now() - start).count(), cpu_seconds(RUSAGE_SELF) - cpu0, 0};
}

// The reference: the ffmpeg command encoding the same frames from a pipe into
// the file the writer makes: 4:2:0, the same key frames, fragmented from the
// start. Its CPU is the child's (the shell and ffmpeg, waited for by pclose).
Run run_reference(const std::vector<std::vector<std::uint8_t>>& bgra, const std::string& path) {
  const std::string cmd = "ffmpeg -nostdin -hide_banner -loglevel error -y -f rawvideo -pix_fmt bgra -s 1920x1080 "
                          "-r 30 -i - -c:v libx264 -preset veryfast -pix_fmt yuv420p -g " +
                          std::to_string(gop) + " -movflags frag_keyframe+empty_moov+default_base_moof -f mp4 '" +
                          path + "'";
  const double children0 = cpu_seconds(RUSAGE_CHILDREN);
  const double self0 = cpu_seconds(RUSAGE_SELF);
  const auto start = Clock::now();
  FILE* pipe = ::popen(cmd.c_str(), "w");
  if (!pipe) {
    return Run{-1, 0, 0};
  }
  for (int i = 0; i < frames_per_run; ++i) {
    const auto& b = bgra[i % distinct];
    std::fwrite(b.data(), 1, b.size(), pipe);
  }
  if (::pclose(pipe) != 0) {
    return Run{-1, 0, 0};
  }
  return Run{std::chrono::duration<double>(Clock::now() - start).count(), cpu_seconds(RUSAGE_CHILDREN) - children0,
             cpu_seconds(RUSAGE_SELF) - self0};
}

// Both encoders in turn within each iteration, so that the load of the
// machine weighs on both alike; `ratio_to_ffmpeg` is ours over the command's
// speed, `cpu_ratio` our CPU per frame over the command's.
void BM_Mp4Writer_vs_FfmpegCommand_1080p30(benchmark::State& state) {
  const auto& frames = rgba_frames();
  std::vector<media::VideoFrame> pushed;
  std::vector<std::vector<std::uint8_t>> bgra;
  for (const auto& f : frames) {
    media::VideoFrame v;
    v.meta.format = utils::pixel::rgba8;
    v.payload = media::DefaultClone<utils::Image>::make(new utils::Image(f));
    pushed.push_back(std::move(v));
    std::vector<std::uint8_t> b(f.data.begin(), f.data.end());
    for (std::size_t i = 0; i + 4 <= b.size(); i += 4) {
      std::swap(b[i], b[i + 2]);
    }
    bgra.push_back(std::move(b));
  }
  const std::string ours_path = out_path("ours.mp4");
  const std::string ref_path = out_path("reference.mp4");
  Run ours, ref;
  for (auto _ : state) {
    const Run a = run_ours(pushed, ours_path);
    const Run b = run_reference(bgra, ref_path);
    if (b.wall < 0) {
      state.SkipWithError("the ffmpeg command failed");
      return;
    }
    state.SetIterationTime(a.wall);
    ours.wall += a.wall;
    ours.cpu += a.cpu;
    ref.wall += b.wall;
    ref.cpu += b.cpu;
    ref.feed_cpu += b.feed_cpu;
  }
  const double n = static_cast<double>(state.iterations()) * frames_per_run;
  state.counters["ours_fps"] = n / ours.wall;
  state.counters["ffmpeg_fps"] = n / ref.wall;
  state.counters["ours_x_realtime"] = n / ours.wall / 30.0;
  state.counters["ratio_to_ffmpeg"] = ref.wall / ours.wall;
  state.counters["ours_cpu_ms_per_frame"] = 1000.0 * ours.cpu / n;
  state.counters["ffmpeg_cpu_ms_per_frame"] = 1000.0 * ref.cpu / n;
  state.counters["feed_cpu_ms_per_frame"] = 1000.0 * ref.feed_cpu / n;
  state.counters["cpu_ratio"] = ours.cpu / ref.cpu;
  std::filesystem::remove(ours_path);
  std::filesystem::remove(ref_path);
}
BENCHMARK(BM_Mp4Writer_vs_FfmpegCommand_1080p30)->UseManualTime()->Iterations(4)->Unit(benchmark::kMillisecond);

using test_support::DeviceOnlyCommon;

// Notes when each picture reaches the recording's video stream, then passes
// it on to the real one.
class ArrivalSink : public media::IMediaSink {
public:
  explicit ArrivalSink(std::shared_ptr<media::IMediaSink> inner) : inner_(std::move(inner)) {
    video_ = std::make_shared<Stream>(this, inner_->get_video_stream(0));
  }
  int video_stream_count() override { return 1; }
  int audio_stream_count() override { return 0; }
  std::shared_ptr<media::IVideoSinkStream> get_video_stream(unsigned i) override { return i == 0 ? video_ : nullptr; }
  std::shared_ptr<media::IAudioSinkStream> get_audio_stream(unsigned) override { return nullptr; }
  std::vector<int> get_sink_types() override { return {1}; }
  bool set_state(const int& s) override { return inner_->set_state(s); }
  int get_state() override { return inner_->get_state(); }

  struct Stream : media::IVideoSinkStream {
    Stream(ArrivalSink* o, std::shared_ptr<media::IVideoSinkStream> i) : owner(o), inner(std::move(i)) {}
    int get_index() override { return 0; }
    bool write_frame(const media::VideoFrame& frame) override {
      {
        std::lock_guard lock(owner->mutex);
        // The picture's number is its first pixel's red value.
        owner->arrivals.emplace_back(frame.payload ? frame.payload->data[0] : -1, Clock::now());
      }
      return inner->write_frame(frame);
    }
    media::VideoInfo video_info() override { return inner->video_info(); }
    ArrivalSink* owner;
    std::shared_ptr<media::IVideoSinkStream> inner;
  };

  std::mutex mutex;
  std::vector<std::pair<int, Clock::time_point>> arrivals;

private:
  std::shared_ptr<media::IMediaSink> inner_;
  std::shared_ptr<Stream> video_;
};

// Frames drawn at 30 per second into a recorder filter; for each, how many
// frame intervals pass until it reaches the encoder's stream.
void BM_PipeToRecordingDelay(benchmark::State& state) {
  auto device = backend::create_device();
  auto ctx = device->create_immediate_context();
  constexpr std::uint32_t w = 1280, h = 720;
  std::vector<std::shared_ptr<backend::Texture>> textures;
  for (int k = 0; k < 200; ++k) {
    utils::Image img(utils::ImgSize{w, h}, utils::pixel::rgba8);
    std::memset(img.data.data(), 40, img.data.size());
    img.data[0] = static_cast<std::uint8_t>(k);
    backend::TextureDesc desc;
    desc.meta = img.meta;
    auto t = ctx->create_texture("pipe colour", desc, false);
    ctx->update_texture(t, img);
    textures.push_back(t);
  }
  media::VideoInfo info = hd_info(4'000'000);
  info.size = {w, h};
  const std::string path = out_path("delay.mp4");
  double worst = 0, sum = 0;
  int counted = 0;
  for (auto _ : state) {
    media::MediaManager manager;
    auto arrival = std::make_shared<ArrivalSink>(kelvo::create_file_media_sink(path, info, {}));
    auto streamer = manager.create_media_streamer(arrival);
    kelvo::RecordFilter filter(streamer, kelvo::win::WriterInfo{path, info, {}});
    filter.init(std::make_unique<DeviceOnlyCommon>(*device));
    streamer->play();
    backend::Camera camera;
    backend::Screen screen;
    std::vector<Clock::time_point> drawn;
    const auto start = Clock::now();
    for (int k = 0; k < 200; ++k) {
      std::this_thread::sleep_until(start + std::chrono::microseconds(33'333 * k));
      drawn.push_back(Clock::now());
      filter.process(camera, screen, {{textures[k]}, nullptr});
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    streamer->stop();
    std::lock_guard lock(arrival->mutex);
    for (const auto& [n, at] : arrival->arrivals) {
      if (n < 0 || n >= 200 || n < 10) { // the first frames pay the start-up
        continue;
      }
      const double frames_late = std::chrono::duration<double>(at - drawn[n]).count() * 30.0;
      worst = std::max(worst, frames_late);
      sum += frames_late;
      ++counted;
    }
  }
  state.counters["max_frames_late"] = worst;
  state.counters["mean_frames_late"] = counted ? sum / counted : 0;
  state.counters["frames_arrived"] = counted;
  std::filesystem::remove(path);
}
BENCHMARK(BM_PipeToRecordingDelay)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace ostrel
