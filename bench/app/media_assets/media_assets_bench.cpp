// CPU of the play-stream mix (8 players to the speakers and to 2 recording streamers, 48 kHz stereo) per second of
// audio, beside the least work such a mix is (summing the eight blocks and copying the sum to three outputs) done in
// the same run; and CPU of an idle registry holding four stopped cameras.

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include "app/media_assets/creators/cam_source_creator.h"
#include "app/media_assets/media_assets.h"
#include "fake_v4l2.h"

namespace ostrel::kelvo {
namespace {

// Measures the CPU time the whole process spends on live audio mixing, on the same mixing done by
// hand, and on a registry left idle. In the two audio benchmarks feed() is the producer: it pushes
// sine blocks into each player's output buffer in real time, while the mix or a plain thread
// drains them. Each benchmark reads cpu_seconds() before and after, because wall time stays near
// the audio's length whatever the load. The dummy SDL audio driver is set during static
// initialization, before main; a driver already named in the environment is kept.
const bool dummy_audio = [] { return ::setenv("SDL_AUDIODRIVER", "dummy", 0) == 0; }();

// RUSAGE_SELF adds up the user and system time of all threads in the process, so work done on
// mixer threads counts too, while time spent asleep does not.
double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto tv = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return tv(usage.ru_utime) + tv(usage.ru_stime);
}

constexpr std::uint64_t block = 1024;

// Builds one planar block: 1024 left samples, then the same 1024 as right. The phase comes from
// the absolute sample index `first`, so consecutive blocks join without a jump. At amplitude 0.1,
// eight players sum to at most 0.8, within the float range of -1 to 1.
media::AudioFrame tone_block(float hz, std::uint64_t first) {
  auto* sample = new media::AudioSample();
  sample->meta = media::make_audio_meta_data(media::common_audio_format(), block);
  // 1024 samples x 2 channels x 4 bytes = 8192 bytes.
  sample->data.resize(block * 2 * sizeof(float));
  auto* out = reinterpret_cast<float*>(sample->data.data());
  for (std::uint64_t i = 0; i < block; ++i) {
    out[i] = out[block + i] = 0.1f * std::sin(2.0f * 3.14159265f * hz * static_cast<float>(first + i) / 48000.0f);
  }
  return media::AudioFrame{media::AudioFrameMetaData{0, media::planar_float_stereo()},
                           media::DefaultClone<media::AudioSample>::make(sample)};
}

// A player whose one audio source is fed by the benchmark.
class FedPlayer final : public media::IMediaPlayer {
public:
  class Audio final : public media::IAudioSource {
  public:
    bool is_playing() override { return true; }
    bool is_stopped() override { return false; }
    bool is_paused() override { return false; }
    int frame_samples() override { return static_cast<int>(block); }
    std::uint64_t sample_rate() override { return 48000; }
    media::AudioDescription audio_description() override { return media::planar_float_stereo(); }
    std::optional<media::AudioFrame> silent_frame() override { return std::nullopt; }
    // feed() pushes through this pointer without a null check, so an output has to be set before
    // feeding starts.
    void set_output(const std::shared_ptr<media::AudioLockBuffer>& output) override { output_ = output; }
    std::shared_ptr<media::AudioLockBuffer> get_output() override { return output_; }

  private:
    std::shared_ptr<media::AudioLockBuffer> output_;
  };
  int video_source_count() override { return 0; }
  media::IVideoSource* get_video_source(unsigned) override { return nullptr; }
  int audio_source_count() override { return 1; }
  // The index is ignored and the pointer leads into the player itself, so it is valid only as long
  // as the player lives.
  media::IAudioSource* get_audio_source(unsigned) override { return &audio; }
  void play() override {}
  void pause() override {}
  void stop() override {}
  bool is_playing() override { return true; }
  bool is_paused() override { return false; }
  bool is_stopped() override { return false; }
  Audio audio;
};

// A recording sink that takes and drops what it is given.
class DropSink final : public media::IMediaSink {
public:
  class Video final : public media::IVideoSinkStream {
  public:
    int get_index() override { return 0; }
    bool write_frame(const media::VideoFrame&) override { return true; }
    media::VideoInfo video_info() override { return {}; }
  };
  class Audio final : public media::IAudioSinkStream {
  public:
    int get_index() override { return 0; }
    bool write_frame(const media::AudioFrame&) override {
      ++frames;
      return true;
    }
    int samples_per_frame() override { return static_cast<int>(block); }
    media::AudioInfo audio_info() override {
      media::AudioInfo info;
      info.sample_rate = 48000;
      info.description = media::planar_float_stereo();
      return info;
    }
    // Atomic, so that the benchmark can read the count from a thread other than the one writing
    // frames.
    std::atomic<std::uint64_t> frames{0};
  };
  int video_stream_count() override { return 1; }
  int audio_stream_count() override { return 1; }
  std::shared_ptr<media::IVideoSinkStream> get_video_stream(unsigned) override { return video; }
  std::shared_ptr<media::IAudioSinkStream> get_audio_stream(unsigned) override { return audio; }
  std::vector<int> get_sink_types() override { return {1}; }
  bool set_state(const int& s) override {
    state = s;
    return true;
  }
  int get_state() override { return state; }
  std::shared_ptr<Video> video = std::make_shared<Video>();
  std::shared_ptr<Audio> audio = std::make_shared<Audio>();
  int state = 1;
};

// Feeds every player one block per block time, as decoding players do, for `seconds` of audio.
void feed(std::vector<std::shared_ptr<FedPlayer>>& players, double seconds) {
  // Whole microseconds: 1024 * 1,000,000 / 48000 gives 21,333.
  const auto period = std::chrono::microseconds(block * 1'000'000 / 48000);
  auto next = std::chrono::steady_clock::now();
  // Rounded down to whole blocks: 3 s gives 3 * 48000 / 1024 = 140.6, so 140 blocks are fed.
  const auto blocks = static_cast<std::uint64_t>(seconds * 48000 / block);
  for (std::uint64_t b = 0; b < blocks; ++b) {
    for (std::size_t p = 0; p < players.size(); ++p) {
      // Each player has its own pitch, from 220 Hz for the first to 1760 Hz for the eighth.
      players[p]->audio.get_output()->push(tone_block(220.0f * static_cast<float>(p + 1), b * block));
    }
    // The deadline advances from the previous deadline, not from the current time, so the time
    // spent making tones does not add up to drift; a late round is followed by a shorter sleep.
    next += period;
    std::this_thread::sleep_until(next);
  }
}

// The mix is set first, then players and streamers are attached to it, and only then does feeding
// start, so the setup stays outside the CPU reading.
void BM_PlayStreamMixCpuPerAudioSecond(benchmark::State& state) {
  const double seconds = 3.0;
  MediaAssets assets;
  assets.set_play_stream_mix(make_default_play_stream_context());
  std::vector<std::shared_ptr<FedPlayer>> players;
  for (int i = 0; i < 8; ++i) {
    players.push_back(std::make_shared<FedPlayer>());
    assets.get_play_stream_mix()->add_player("player " + std::to_string(i), players.back());
  }
  std::vector<std::shared_ptr<DropSink>> sinks;
  std::vector<std::shared_ptr<media::IMediaStreamer>> streamers;
  for (int i = 0; i < 2; ++i) {
    sinks.push_back(std::make_shared<DropSink>());
    streamers.push_back(assets.create_streamer(sinks.back()));
    assets.get_play_stream_mix()->add_streamer("streamer " + std::to_string(i), streamers.back());
    streamers.back()->play();
  }
  double cpu = 0;
  for (auto _ : state) {
    const double before = cpu_seconds();
    feed(players, seconds);
    cpu = cpu_seconds() - before;
  }
  for (auto& s : streamers) {
    s->stop();
  }
  // 100 stands for one core busy throughout: 0.15 CPU seconds over 3 s of audio gives 5. Work
  // spread over several threads can exceed 100.
  state.counters["cpu_percent_of_core"] = 100.0 * cpu / seconds;
  // Summed over both sinks; a zero here means that no audio reached the recorders and the CPU
  // figure covers no recording.
  state.counters["recorded_blocks"] = static_cast<double>(sinks[0]->audio->frames + sinks[1]->audio->frames);
}
// One iteration already lasts about three seconds, and real time is reported because the
// benchmark's own thread mostly sleeps.
BENCHMARK(BM_PlayStreamMixCpuPerAudioSecond)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same feed with the mixing done by hand: sum the eight blocks, copy the sum to three outputs.
void BM_ReferenceSumAndCopyCpuPerAudioSecond(benchmark::State& state) {
  const double seconds = 3.0;
  std::vector<std::shared_ptr<FedPlayer>> players;
  for (int i = 0; i < 8; ++i) {
    players.push_back(std::make_shared<FedPlayer>());
    // No mix is attached here, so the benchmark supplies the buffers that feed() fills and the
    // mixer thread drains.
    players.back()->audio.set_output(std::make_shared<media::AudioLockBuffer>(5));
  }
  std::atomic<bool> done{false};
  std::vector<float> sum(block * 2);
  std::vector<float> outputs[3] = {std::vector<float>(block * 2), std::vector<float>(block * 2),
                                   std::vector<float>(block * 2)};
  std::thread mixer([&] {
    while (!done) {
      std::fill(sum.begin(), sum.end(), 0.0f);
      bool any = false;
      for (auto& p : players) {
        auto locked = p->audio.get_output()->lock();
        // A player with nothing queued adds silence to this pass instead of holding up the others.
        if (locked->empty()) {
          continue;
        }
        const auto* in = reinterpret_cast<const float*>(locked->front().payload->data.data());
        for (std::size_t i = 0; i < sum.size(); ++i) {
          sum[i] += in[i];
        }
        // Popped only after the sum, since `in` points into the front block's data.
        locked->pop_front();
        any = true;
      }
      if (any) {
        for (auto& out : outputs) {
          std::memcpy(out.data(), sum.data(), sum.size() * sizeof(float));
        }
      }
      benchmark::DoNotOptimize(outputs[0].data());
      // Polls about four times per 21.3 ms block, so queued blocks are picked up soon without a
      // busy loop inflating the reference.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  double cpu = 0;
  for (auto _ : state) {
    const double before = cpu_seconds();
    feed(players, seconds);
    cpu = cpu_seconds() - before;
  }
  // Has to come before the join: the mixer leaves its loop only on seeing this flag. The join in
  // turn keeps the buffers it captured by reference alive until it ends.
  done = true;
  mixer.join();
  state.counters["cpu_percent_of_core"] = 100.0 * cpu / seconds;
}
BENCHMARK(BM_ReferenceSumAndCopyCpuPerAudioSecond)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A registry with four stopped cameras and nothing playing, over one second.
void BM_IdleRegistryWithFourStoppedCamerasCpu(benchmark::State& state) {
  // Stands in for the V4L2 devices, so the result does not depend on cameras attached to the
  // machine. The nodes are added before the creator opens sources on the same paths.
  fake_v4l2::ScopedFakeIo io;
  for (int i = 0; i < 4; ++i) {
    fake_v4l2::FakeNode n;
    n.path = "/dev/video" + std::to_string(i);
    n.formats = {{V4L2_PIX_FMT_YUYV, {{640, 480}}}};
    io->add(n);
  }
  MediaAssets assets;
  CamSourceCreator creator;
  for (int i = 0; i < 4; ++i) {
    const std::string device = "/dev/video" + std::to_string(i);
    auto made = creator.create("Linux Camera Device\n" + device, device, {{"Name", OptionText{device}}});
    if (!made.ok) {
      state.SkipWithError(made.error.c_str());
      return;
    }
    assets.sources().add(creator.get_name(), made.value);
  }
  double cpu = 0;
  for (auto _ : state) {
    const double before = cpu_seconds();
    // This thread sleeps through the interval, so nearly all the CPU time counted comes from
    // whatever background threads are running.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    cpu = cpu_seconds() - before;
  }
  // No division by a length is needed, as the interval is one second: 0.002 CPU seconds gives 0.2
  // percent.
  state.counters["cpu_percent_of_core"] = 100.0 * cpu;
}
BENCHMARK(BM_IdleRegistryWithFourStoppedCamerasCpu)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace ostrel::kelvo
