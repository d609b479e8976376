// Texture transfers of a 1920x1080 RGBA8 frame against memcpy of the same
// bytes from memory, and deferred-recording throughput by slot count. The
// memcpy reference rotates through buffers well beyond the last-level cache,
// as a frame arriving from a decoder or the GPU is never in cache. Each
// transfer also reports how many whole copies of the frame its path makes at
// the least (upload: image to staging memory, staging to the texture;
// read-back: texture to staging memory, staging to the image) and its time
// over that floor.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "backend/device/bound_targets.h"
#include "backend/device/creation_helpers.h"
#include "backend/device/deferred_context_impl.h"
#include "backend/device/device_dx11.h"
#include "backend/device/immediate_context_impl.h"
#include "bench_device_ps_spv.h"
#include "bench_device_vs_spv.h"

namespace {

using namespace ostrel;
using namespace ostrel::backend;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kWidth = 1920, kHeight = 1080;

utils::Image frame() {
  utils::Image image({kWidth, kHeight}, utils::pixel::rgba8);
  for (std::size_t i = 0; i < image.data.size(); ++i) {
    image.data[i] = static_cast<unsigned char>(i * 7);
  }
  return image;
}

// Frame-sized buffers, 8 × 2 × 8.3 MB: more than any last-level cache here.
struct RotatingFrames {
  static constexpr std::size_t count = 8;
  std::vector<std::vector<unsigned char>> src, dst;
  std::size_t next = 0;
  RotatingFrames() {
    for (std::size_t i = 0; i < count; ++i) {
      src.emplace_back(std::size_t{kWidth} * kHeight * 4, static_cast<unsigned char>(i));
      dst.emplace_back(std::size_t{kWidth} * kHeight * 4, 0);
    }
  }
  void copy() {
    const std::size_t i = next++ % count;
    std::memcpy(dst[i].data(), src[(i + 3) % count].data(), dst[i].size());
    benchmark::DoNotOptimize(dst[i].data());
    benchmark::ClobberMemory();
  }
};

// Median time of a memcpy of one frame's bytes from memory, measured in this run.
double memcpy_seconds() {
  static const double seconds = [] {
    RotatingFrames frames;
    std::vector<double> runs;
    for (int i = 0; i < 31; ++i) {
      const auto t0 = Clock::now();
      frames.copy();
      runs.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    }
    std::nth_element(runs.begin(), runs.begin() + 15, runs.end());
    return runs[15];
  }();
  return seconds;
}

TextureDesc frame_desc() {
  TextureDesc desc;
  desc.meta = utils::ImageMetaData({kWidth, kHeight}, utils::pixel::rgba8, {});
  return desc;
}

// Runs `body` per iteration, waits for the GPU, reports its time as a ratio to
// one memcpy and to `copies` of them.
template <class Body> void timed(benchmark::State& state, DeviceDX11& device, int copies, Body body) {
  double total = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    body();
    {
      std::lock_guard lock(device.group.mutex);
      device.group.context->Flush();
    }
    device.native_device()->back()->executor().wait_idle();
    total += std::chrono::duration<double>(Clock::now() - t0).count();
  }
  state.counters["vs_memcpy"] = total / static_cast<double>(state.iterations()) / memcpy_seconds();
  state.counters["copies_at_least"] = copies;
  state.counters["vs_floor"] = total / static_cast<double>(state.iterations()) / (copies * memcpy_seconds());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kWidth * kHeight * 4);
}

void BM_Memcpy(benchmark::State& state) {
  RotatingFrames frames;
  for (auto _ : state) {
    frames.copy();
  }
  state.counters["vs_memcpy"] = 1.0;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kWidth * kHeight * 4);
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);

void BM_UpdateTexture(benchmark::State& state) {
  DeviceDX11 device;
  ImmediateContextImpl ctx(device);
  auto texture = ctx.create_texture("frame", frame_desc(), false);
  const utils::Image image = frame();
  timed(state, device, 2, [&] { ctx.update_texture(texture, image); });
}
BENCHMARK(BM_UpdateTexture)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DeferredUpdateTexture(benchmark::State& state) {
  DeviceDX11 device;
  ImmediateContextImpl ctx(device);
  auto texture = ctx.create_texture("frame", frame_desc(), false);
  const utils::Image image = frame();
  timed(state, device, 2, [&] {
    DeferredContextImpl deferred(device);
    deferred.begin();
    deferred.update_texture(texture, image);
    deferred.end();
    deferred.submit().get();
  });
}
BENCHMARK(BM_DeferredUpdateTexture)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadBack(benchmark::State& state) {
  DeviceDX11 device;
  ImmediateContextImpl ctx(device);
  auto texture = ctx.create_texture("frame", frame_desc(), false);
  ctx.update_texture(texture, frame());
  timed(state, device, 2, [&] { benchmark::DoNotOptimize(ctx.read_image_view(texture->views[0])); });
}
BENCHMARK(BM_ReadBack)->Unit(benchmark::kMillisecond)->UseRealTime();

// Recordings of `kDraws` draws each, on as many threads as the device has
// slots (hardware threads given as the argument: 2 -> 1 slot, 8 -> 4, 16 -> 6).
void BM_DeferredRecording(benchmark::State& state) {
  constexpr int kDraws = 400, kPerThread = 4;
  DeviceDX11 device(static_cast<unsigned>(state.range(0)));
  ImmediateContextImpl ctx(device);
  auto mesh = ctx.create_mesh(Mesh::draw_mode_std::triangles);
  const std::vector<std::array<float, 3>> pos = {{-1, -1, 0}, {-1, 1, 0}, {1, 1, 0}, {1, -1, 0}};
  const std::vector<std::array<float, 2>> uv = {{0, 1}, {0, 0}, {1, 0}, {1, 1}};
  const std::vector<std::array<std::uint32_t, 3>> tris = {{0, 1, 2}, {0, 2, 3}};
  ctx.update_attribute(mesh->id, &pos, 0, 4, 12, 0);
  ctx.update_attribute(mesh->id, &uv, 0, 4, 8, 3);
  ctx.update_indices(mesh->id, &tris, 4, 12);
  ShaderDesc shader;
  shader.vertex.assign(reinterpret_cast<const char*>(bench_device_vs_spv), bench_device_vs_spv_size);
  shader.pixel.assign(reinterpret_cast<const char*>(bench_device_ps_spv), bench_device_ps_spv_size);
  PipelineDesc desc;
  desc.shader = ctx.create_shader("bench", shader);
  desc.input_layout.attributes = {{2, 0, 0}, {1, 3, 3}};
  desc.viewports = {{0, 0, 4, 4, 0.0f, 1.0f}};
  desc.target_states.depth_enable = 0;
  auto pipeline = ctx.create_pipeline(desc);
  TextureDesc target_desc;
  target_desc.meta = utils::ImageMetaData({4, 4}, utils::pixel::rgba8, {});
  auto target = ctx.create_texture("rt", target_desc, false);
  auto rtv = make_render_target_view(device.native_device(), device.textures.native(target->id).get());
  const BoundTargets bound(device.pipelines, device.shaders, device.native_device(), pipeline->id);
  const int threads = static_cast<int>(device.slots.max());

  // Each thread waits only at the end: its next begin waits for a free slot,
  // so recording overlaps the job thread's execution of earlier lists.
  std::atomic<std::int64_t> recording_ns{0};
  auto record = [&] {
    std::vector<std::future<void>> done;
    for (int r = 0; r < kPerThread; ++r) {
      DeferredContextImpl deferred(device);
      deferred.begin();
      const auto t0 = Clock::now();
      deferred.set_pipeline_source([&pipeline] { return pipeline; });
      platform::ID3D11RenderTargetView* views[] = {rtv.get()};
      deferred.native_context()->OMSetRenderTargets(1, views, nullptr);
      apply_pipeline(bound, deferred.native_context());
      for (int d = 0; d < kDraws; ++d) {
        deferred.set_scissor(0, 0, 4 - d % 2, 4);
        deferred.draw_mesh_range(mesh->id, 3 * (d % 2), 3);
      }
      deferred.end();
      recording_ns += std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t0).count();
      done.push_back(deferred.submit());
    }
    for (auto& f : done) {
      f.get();
    }
  };
  for (auto _ : state) {
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
      workers.emplace_back(record);
    }
    for (auto& w : workers) {
      w.join();
    }
  }
  state.counters["slots"] = static_cast<double>(threads);
  // Recording alone (begin to end, waits for slots left out), as if the job
  // thread never held anyone back.
  const double recordings = static_cast<double>(state.iterations()) * threads * kPerThread;
  state.counters["recording_only_per_s"] = recordings / (static_cast<double>(recording_ns.load()) * 1e-9 / threads);
  state.counters["recordings_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * threads * kPerThread, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DeferredRecording)->Arg(2)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
