// The pipeline cache of named shaders on lavapipe: a hit, and a miss that
// re-creates a pipeline because four target sizes take turns.
#include <benchmark/benchmark.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "backend/device/device_dx11.h"
#include "backend/device/logger.h"
#include "backend/graph/pipeline_resources.h"
#include "bench_graph_ps_spv.h"
#include "bench_graph_vs_spv.h"

namespace {

using namespace ostrel;
using namespace ostrel::backend;
namespace fs = std::filesystem;

// Binary mode keeps the SPIR-V bytes unchanged on disk. The stream closes on return, so each file
// is complete before the loader opens it.
void write(const fs::path& path, const void* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// A device and a cache over one described shader "Flat", loaded from files.
struct CacheSetup {
  CacheSetup() {
    // Pipeline creation is logged at info; keep it out of the figures.
    get_device_logger()->set_level(spdlog::level::warn);
    get_logger()->set_level(spdlog::level::warn);
    // The process id keeps benchmark processes that run at the same time out of each other's
    // files.
    dir = fs::temp_directory_path() / ("kelvo_bench_graph_" + std::to_string(::getpid()));
    fs::create_directories(dir / "bin");
    write(dir / "bin/vs.spv", bench_graph_vs_spv, bench_graph_vs_spv_size);
    write(dir / "bin/ps.spv", bench_graph_ps_spv, bench_graph_ps_spv_size);
    const nlohmann::json stage_vs = {{"Entry_Point", "main"}, {"Profile", "5_0"}, {"Byte_Code", "vs.spv"}};
    const nlohmann::json stage_ps = {{"Entry_Point", "main"}, {"Profile", "5_0"}, {"Byte_Code", "ps.spv"}};
    const nlohmann::json attributes =
        nlohmann::json::array({{{"format_type", "vec3"}, {"semantic_type", "POSITION"}, {"resource_loc", 0}},
                               {{"format_type", "vec2"}, {"semantic_type", "TEXCOORD"}, {"resource_loc", 3}}});
    const nlohmann::json shader = {
        {"name", "Flat"}, {"VS_Data", stage_vs}, {"PS_Data", stage_ps}, {"Attributes", attributes}};
    // json::array is spelled out because a braced list of one element may be taken for a copy of
    // that element instead of an array.
    const std::string text =
        nlohmann::json{{"root_location", "bin"}, {"shaders", nlohmann::json::array({shader})}}.dump();
    write(dir / "materials.json", text.data(), text.size());

    device = std::make_unique<DeviceDX11>();
    // Held under the interface type because make_shared passes this variable on as an lvalue, and
    // a unique_ptr can't be copied, so ShaderResources has to take it by reference.
    std::unique_ptr<shader_loader::IShaderLoader> loader =
        std::make_unique<shader_loader::FileShaderLoader>((dir / "materials.json").string(), *device);
    pipelines = std::make_unique<PipelineResources>(*device, std::make_shared<ShaderResources>(loader));
  }
  // The cache goes before the device it was built on, and both before the files. The error_code
  // overload keeps a failed removal from throwing out of the destructor, which would end the
  // process.
  ~CacheSetup() {
    pipelines.reset();
    device.reset();
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }

  fs::path dir;
  std::unique_ptr<DeviceDX11> device;
  std::unique_ptr<PipelineResources> pipelines;
};

void BM_PipelineCacheHit(benchmark::State& state) {
  CacheSetup setup;
  const utils::ImgSize size{1920, 1080};
  // Creates the pipeline ahead of the loop, so that the timed requests find it cached.
  setup.pipelines->get_pipeline("Flat", size);
  for (auto _ : state) {
    benchmark::DoNotOptimize(setup.pipelines->get_pipeline("Flat", size));
  }
}
BENCHMARK(BM_PipelineCacheHit);

// Three slots and four sizes in turn: every request replaces the oldest slot.
void BM_PipelineCacheMiss(benchmark::State& state) {
  CacheSetup setup;
  const std::array<utils::ImgSize, 4> sizes = {{{1920, 1080}, {1280, 720}, {640, 480}, {800, 600}}};
  // Fills the slots before timing. They then hold 1280x720, 640x480 and 800x600, so the first
  // timed request, 1920x1080, misses and pushes out 1280x720, the size asked for next.
  for (const auto& size : sizes) {
    setup.pipelines->get_pipeline("Flat", size);
  }
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(setup.pipelines->get_pipeline("Flat", sizes[i++ % sizes.size()]));
  }
}
BENCHMARK(BM_PipelineCacheMiss);

} // namespace
