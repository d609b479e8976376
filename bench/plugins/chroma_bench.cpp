// The chroma key on 1920 × 1080 frames, one thread, frames rotated beyond the
// last-level cache: keying directly and through the table, on green-screen-like
// and on noise-like content, beside a copy of the same bytes from memory (the
// least a pass over a frame costs). The run that changes the tolerance every
// few frames reports its worst frame as well as its mean. Restoring a chain of
// keys reports what it adds to the resident memory.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <sstream>
#include <vector>

#include <unistd.h>

#include <benchmark/benchmark.h>

#include "plugins/keyshade_3/chroma.h"

using namespace ostrel;
using v_filter::Filter;

namespace {

constexpr std::uint64_t W = 1920;
constexpr std::uint64_t H = 1080;
constexpr std::size_t frames_in_rotation = 12; // 12 × 8.3 MB

enum Content { green_screen = 0, noise = 1 };

std::vector<utils::Image> make_frames(Content content) {
  std::vector<utils::Image> frames;
  std::uint32_t seed = 99;
  for (std::size_t f = 0; f < frames_in_rotation; ++f) {
    utils::Image img(utils::ImgSize{W, H}, utils::pixel::rgba8);
    for (std::uint64_t y = 0; y < H; ++y) {
      for (std::uint64_t x = 0; x < W; ++x) {
        unsigned char* p = img.data.data() + (y * W + x) * 4;
        seed = seed * 1664525 + 1013904223;
        if (content == noise) {
          p[0] = static_cast<unsigned char>(seed >> 24);
          p[1] = static_cast<unsigned char>(seed >> 16);
          p[2] = static_cast<unsigned char>(seed >> 8);
        } else {
          // A presenter in front of a green wall: the wall with sensor grain,
          // a figure in the middle third.
          const bool figure = x > W / 3 && x < 2 * W / 3 && y > H / 5;
          const int grain = static_cast<int>(seed >> 29) - 4;
          p[0] = static_cast<unsigned char>(std::clamp((figure ? 180 : 20) + grain, 0, 255));
          p[1] = static_cast<unsigned char>(std::clamp((figure ? 140 : 200) + grain, 0, 255));
          p[2] = static_cast<unsigned char>(std::clamp((figure ? 120 : 30) + grain, 0, 255));
        }
        p[3] = 255;
      }
    }
    frames.push_back(std::move(img));
  }
  return frames;
}

const std::vector<utils::Image>& source(Content content) {
  static const std::vector<utils::Image> sets[2] = {make_frames(green_screen), make_frames(noise)};
  return sets[content];
}

// Keys copies of the source frames; the copy is timed apart and subtracted
// through the reference benchmark, which does only the copy.
void run_key(benchmark::State& state, Filter& filter) {
  const auto& frames = source(static_cast<Content>(state.range(0)));
  std::vector<utils::Image> work = frames;
  std::size_t i = 0;
  for (auto _ : state) {
    state.PauseTiming();
    utils::Image& frame = work[i % work.size()];
    std::memcpy(frame.data.data(), frames[i % frames.size()].data.data(), frame.data.size());
    ++i;
    state.ResumeTiming();
    filter.process(frame);
    benchmark::DoNotOptimize(frame.data.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * W * H * 4));
}

void quiet_build(Filter& filter) {
  std::stringstream sink;
  auto* old = std::cout.rdbuf(sink.rdbuf());
  filter.build_lut();
  std::cout.rdbuf(old);
}

void BM_KeyDirect(benchmark::State& state) {
  Filter filter;
  filter.set_color(20, 200, 30);
  // Settings change every frame, so the table never becomes valid.
  std::int32_t t = 20;
  const auto& frames = source(static_cast<Content>(state.range(0)));
  std::vector<utils::Image> work = frames;
  std::size_t i = 0;
  for (auto _ : state) {
    state.PauseTiming();
    filter.set_tolerance(t ^= 1);
    utils::Image& frame = work[i % work.size()];
    std::memcpy(frame.data.data(), frames[i % frames.size()].data.data(), frame.data.size());
    ++i;
    state.ResumeTiming();
    filter.process(frame);
    benchmark::DoNotOptimize(frame.data.data());
  }
  filter.wait_for_build();
}

void BM_KeyThroughTable(benchmark::State& state) {
  Filter filter;
  filter.set_color(20, 200, 30);
  quiet_build(filter);
  run_key(state, filter);
}

void BM_CopyFromMemory(benchmark::State& state) {
  const auto& frames = source(green_screen);
  std::vector<utils::Image> work = frames;
  std::size_t i = 0;
  for (auto _ : state) {
    utils::Image& frame = work[i % work.size()];
    std::memcpy(frame.data.data(), frames[(i + 5) % frames.size()].data.data(), frame.data.size());
    ++i;
    benchmark::DoNotOptimize(frame.data.data());
  }
}

double thread_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// 600 frames (10 s at 60 fps) with the tolerance moved every 6th frame (100
// ms), as while a slider is dragged; the worst and median frame are reported.
void BM_SliderDrag(benchmark::State& state) {
  const auto& frames = source(static_cast<Content>(state.range(0)));
  std::vector<utils::Image> work = frames;
  std::vector<double> times;
  std::vector<double> cpu_times;
  std::stringstream sink;
  auto* old = std::cout.rdbuf(sink.rdbuf());
  for (auto _ : state) {
    Filter filter;
    filter.set_color(20, 200, 30);
    times.clear();
    cpu_times.clear();
    for (int f = 0; f < 600; ++f) {
      if (f % 6 == 0) {
        filter.set_tolerance(10 + f / 6 % 40);
      }
      utils::Image& frame = work[f % work.size()];
      std::memcpy(frame.data.data(), frames[f % frames.size()].data.data(), frame.data.size());
      const auto t0 = std::chrono::steady_clock::now();
      const double c0 = thread_cpu_ms();
      filter.process(frame);
      cpu_times.push_back(thread_cpu_ms() - c0);
      times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    filter.wait_for_build();
  }
  std::cout.rdbuf(old);
  std::sort(times.begin(), times.end());
  state.counters["worst_ms"] = times.back();
  state.counters["median_ms"] = times[times.size() / 2];
  state.counters["p99_ms"] = times[times.size() * 99 / 100];
  // The frame thread's own time, without the waits a loaded machine adds.
  std::sort(cpu_times.begin(), cpu_times.end());
  state.counters["worst_cpu_ms"] = cpu_times.back();
  state.counters["median_cpu_ms"] = cpu_times[cpu_times.size() / 2];
}

} // namespace

std::uint64_t resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::uint64_t size = 0;
  std::uint64_t resident = 0;
  statm >> size >> resident;
  return resident * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

// Restoring a chain of eight keys as the chain file of the report lists them (one key colour each): the
// resident growth and the time, with the tables the restore built before (the reference, arg 1) and without.
void BM_RestoreChainOf8(benchmark::State& state) {
  const bool with_tables = state.range(0) == 1;
  double grown = 0;
  for (auto _ : state) {
    const std::uint64_t before = resident_bytes();
    std::vector<std::unique_ptr<v_filter::ImageFilter>> chain;
    for (unsigned i = 0; i < 8; ++i) {
      v_filter::FltDeserializer deserializer;
      deserializer.deserialize({{"lower_color", {{"R", 0}, {"G", 255}, {"B", i}}}, {"tolerance", 10}});
      chain.push_back(deserializer.take());
      if (with_tables) {
        quiet_build(static_cast<Filter&>(*chain.back()));
      }
    }
    const std::uint64_t after = resident_bytes();
    grown = std::max(grown, static_cast<double>(after > before ? after - before : 0));
    benchmark::DoNotOptimize(chain.data());
  }
  state.counters["resident_growth_mib"] = grown / (1 << 20);
}

BENCHMARK(BM_KeyDirect)->Arg(green_screen)->Arg(noise)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeyThroughTable)->Arg(green_screen)->Arg(noise)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyFromMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RestoreChainOf8)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SliderDrag)->Arg(green_screen)->Arg(noise)->Unit(benchmark::kMillisecond)->Iterations(1);
