// The reference scene (ground, textured box, sphere, cone; directional, spot and point lights
// with shadows; the labelled skybox) rendered offscreen through the renderer at 1280 x 720 on
// this machine's Vulkan driver, with 1 and 3 cameras.
//
// Latency: each frame is submitted and waited for; its time from submission to completion on the
// GPU is one sample (median and p99 reported). Throughput: frames back to back, as the editor
// submits them (no more than two in flight). Both report CPU time per frame (every thread of the
// process, the driver's included), minor page faults per frame, parallel efficiency (CPU per
// frame / (cores x wall time per frame)), pipelines created per steady frame and the machine's
// load average when it ends. The reference
// in the same run is a memcpy of one camera's picture and depth per frame (the bytes a frame
// must at least write).
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "backend/device/device_dx11.h"
#include "backend/device/logger.h"
#include "backend/graph/render_system_impl.h"
#include "support/reference_scene.h"

namespace {

using namespace ostrel;
using namespace ostrel::backend;
using Clock = std::chrono::steady_clock;

constexpr utils::ImgSize kSize{1280, 720};
constexpr int kWarmFrames = 5;

struct Usage {
  double cpu_seconds = 0;
  long minor_faults = 0;
};

Usage usage_now() {
  rusage r{};
  getrusage(RUSAGE_SELF, &r);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; };
  return {seconds(r.ru_utime) + seconds(r.ru_stime), r.ru_minflt};
}

struct SceneSetup {
  explicit SceneSetup(std::size_t cameras) {
    // Creation is logged at info; keep it out of the figures.
    get_device_logger()->set_level(spdlog::level::warn);
    get_logger()->set_level(spdlog::level::warn);
    device = std::make_unique<DeviceDX11>();
    scene = std::make_unique<test_support::ReferenceScene>(*device, KELVO_RESOURCES_DIR "/materials.json", kSize,
                                                           cameras, 45.0);
    for (int i = 0; i < kWarmFrames; ++i) {
      scene->frame();
    }
    scene->renderer->render_system().wait_submitted();
  }
  ~SceneSetup() {
    scene.reset();
    device.reset();
  }
  std::uint64_t pipelines_created() { return device->native_device()->back()->pipelines().created(); }

  std::unique_ptr<DeviceDX11> device;
  std::unique_ptr<test_support::ReferenceScene> scene;
};

double percentile(std::vector<double> samples, double p) {
  std::sort(samples.begin(), samples.end());
  const auto at = static_cast<std::size_t>(p * static_cast<double>(samples.size() - 1) + 0.5);
  return samples[std::min(at, samples.size() - 1)];
}

void report(benchmark::State& state, const Usage& before, const Usage& after, double wall_seconds,
            std::uint64_t pipelines, std::size_t frames) {
  const auto n = static_cast<double>(frames);
  const double cores = std::thread::hardware_concurrency();
  const double cpu = (after.cpu_seconds - before.cpu_seconds) / n;
  state.counters["cpu_ms_per_frame"] = cpu * 1e3;
  state.counters["wall_ms_per_frame"] = wall_seconds / n * 1e3;
  state.counters["minor_faults_per_frame"] = static_cast<double>(after.minor_faults - before.minor_faults) / n;
  state.counters["parallel_efficiency"] = cpu / (cores * wall_seconds / n);
  state.counters["pipelines_per_frame"] = static_cast<double>(pipelines) / n;
  // Efficiency and wall time mean little without the machine's load: other work takes cores
  // from the driver's rasteriser threads (compare runs at equal load, or under chrt -r 1).
  double load = 0;
  if (getloadavg(&load, 1) == 1) {
    state.counters["load_average"] = load;
  }
}

void BM_ReferenceFrameLatency(benchmark::State& state) {
  SceneSetup setup(static_cast<std::size_t>(state.range(0)));
  RenderSystemImpl& system = setup.scene->renderer->render_system();
  std::vector<double> samples;
  const std::uint64_t pipelines_before = setup.pipelines_created();
  const Usage before = usage_now();
  const auto start = Clock::now();
  for (auto _ : state) {
    const auto submitted = Clock::now();
    setup.scene->frame();
    system.wait_submitted();
    samples.push_back(std::chrono::duration<double, std::milli>(Clock::now() - submitted).count());
  }
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  report(state, before, usage_now(), wall, setup.pipelines_created() - pipelines_before, samples.size());
  state.counters["median_ms"] = percentile(samples, 0.5);
  state.counters["p99_ms"] = percentile(samples, 0.99);
}
BENCHMARK(BM_ReferenceFrameLatency)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond)->Iterations(60)->UseRealTime();

void BM_ReferenceFrameThroughput(benchmark::State& state) {
  SceneSetup setup(static_cast<std::size_t>(state.range(0)));
  RenderSystemImpl& system = setup.scene->renderer->render_system();
  std::size_t frames = 0;
  const std::uint64_t pipelines_before = setup.pipelines_created();
  const Usage before = usage_now();
  const auto start = Clock::now();
  for (auto _ : state) {
    setup.scene->frame();
    ++frames;
  }
  system.wait_submitted();
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  report(state, before, usage_now(), wall, setup.pipelines_created() - pipelines_before, frames);
}
BENCHMARK(BM_ReferenceFrameThroughput)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond)->Iterations(60)->UseRealTime();

// What a frame must at least write: one camera's colour and depth picture.
void BM_ReferenceMemcpyOfAPicture(benchmark::State& state) {
  const std::size_t bytes = kSize.width * kSize.height * 4 * 2;
  std::vector<unsigned char> from(bytes, 1), to(bytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_ReferenceMemcpyOfAPicture)->Unit(benchmark::kMillisecond);

} // namespace
