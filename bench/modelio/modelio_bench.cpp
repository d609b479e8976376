// Importing a generated model of 1,000,000 triangles in 1,000 nodes (an OBJ file of 1,000
// objects) onto lavapipe: Assimp's ReadFile against our conversion of what it read, measured in
// the same iteration, and the memory the import takes beside the mesh data it produces.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#include <spdlog/spdlog.h>

#include "backend/device/device_dx11.h"
#include "backend/device/immediate_context_impl.h"
#include "backend/graph/material_manager.h"
#include "engine/logger.h"
#include "engine/scene.h"
#include "modelio/import_context.h"
#include "modelio/logger.h"

namespace {

using namespace ostrel;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int nodes = 1000;
// Each node: a grid of 20 x 25 cells, two triangles a cell.
constexpr int cells_x = 20;
constexpr int cells_y = 25;

fs::path write_model() {
  const fs::path path = fs::temp_directory_path() / ("kelvo_bench_modelio_" + std::to_string(::getpid()) + ".obj");
  std::ofstream out(path);
  std::size_t base = 1;
  char line[128];
  for (int n = 0; n < nodes; ++n) {
    out << "o part_" << n << "\n";
    const float x0 = static_cast<float>(n % 40) * 30.0f;
    const float y0 = static_cast<float>(n / 40) * 30.0f;
    for (int y = 0; y <= cells_y; ++y) {
      for (int x = 0; x <= cells_x; ++x) {
        std::snprintf(line, sizeof line, "v %.3f %.3f %.3f\nvt %.4f %.4f\n", x0 + x, y0 + y, 0.01f * ((x * y) % 7),
                      x / float(cells_x), y / float(cells_y));
        out << line;
      }
    }
    for (int y = 0; y < cells_y; ++y) {
      for (int x = 0; x < cells_x; ++x) {
        const std::size_t a = base + y * (cells_x + 1) + x;
        const std::size_t b = a + 1;
        const std::size_t c = a + cells_x + 1;
        const std::size_t d = c + 1;
        out << "f " << a << '/' << a << ' ' << b << '/' << b << ' ' << d << '/' << d << "\nf " << a << '/' << a << ' '
            << d << '/' << d << ' ' << c << '/' << c << '\n';
      }
    }
    base += (cells_x + 1) * (cells_y + 1);
  }
  return path;
}

// The model file, removed when the program ends.
struct ModelFile {
  fs::path path = write_model();
  ~ModelFile() {
    std::error_code ec;
    fs::remove(path, ec);
  }
};

// Resident set now and its peak since the last reset, in bytes.
std::size_t status_kb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string word;
  while (in >> word) {
    if (word == key) {
      std::size_t kb = 0;
      in >> kb;
      return kb * 1024;
    }
  }
  return 0;
}
std::size_t rss() { return status_kb("VmRSS:"); }
std::size_t peak() { return status_kb("VmHWM:"); }
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The bytes of the arrays the import uploads: positions, normals, texture coordinates, triangles.
std::size_t mesh_bytes(const aiScene& scene) {
  std::size_t bytes = 0;
  for (unsigned m = 0; m < scene.mNumMeshes; ++m) {
    const aiMesh& mesh = *scene.mMeshes[m];
    bytes += mesh.mNumVertices * (12 + 12 + 8) + mesh.mNumFaces * 12;
  }
  return bytes;
}

void BM_ImportMillionTriangles(benchmark::State& state) {
  spdlog::set_level(spdlog::level::warn);
  modelIO::get_logger()->set_level(spdlog::level::warn);
  engine::get_logger()->set_level(spdlog::level::warn);
  static const ModelFile model_file;
  const fs::path& path = model_file.path;
  backend::DeviceDX11 device;
  auto context = std::make_shared<backend::ImmediateContextImpl>(device);
  double read_s = 0.0;
  double convert_s = 0.0;
  double whole_ratio = 0.0;
  double convert_ratio = 0.0;
  double read_ratio = 0.0;
  double scene_ratio = 0.0;
  std::size_t triangles = 0;
  bool first = true;
  for (auto _ : state) {
    engine::Scene scene{{}};
    backend::MaterialManager materials;
    const std::size_t before = rss();
    reset_peak();
    Assimp::Importer importer;
    const auto t0 = Clock::now();
    const aiScene* read = importer.ReadFile(path.string(), modelIO::ImportContext::read_flags);
    const auto t1 = Clock::now();
    if (read == nullptr) {
      state.SkipWithError("ReadFile failed");
      return;
    }
    // Counted before the conversion frees the arrays.
    const double data = static_cast<double>(mesh_bytes(*read));
    triangles = 0;
    for (unsigned m = 0; m < read->mNumMeshes; ++m) {
      triangles += read->mMeshes[m]->mNumFaces;
    }
    // As a file import does: the conversion owns the scene and frees each mesh's arrays once
    // they are on the device.
    std::unique_ptr<aiScene> model(importer.GetOrphanedScene());
    const std::size_t after_read = rss();
    const std::size_t read_peak = peak();
    reset_peak();
    const auto t2 = Clock::now();
    {
      modelIO::ImportContext import([&scene]() -> engine::Scene& { return scene; }, *context, materials, nullptr);
      auto root = import.run_scene(*model, {}, true, model.get());
      benchmark::DoNotOptimize(root);
    }
    const auto t3 = Clock::now();
    const std::size_t convert_peak = peak();
    read_s = std::chrono::duration<double>(t1 - t0).count();
    convert_s = std::chrono::duration<double>(t3 - t2).count();
    state.SetIterationTime(convert_s);
    // Memory freed by one iteration stays resident for the next, so only the first one, in a
    // process that has imported nothing yet, shows what an import takes.
    if (first) {
      whole_ratio = static_cast<double>(std::max(read_peak, convert_peak) - before) / data;
      read_ratio = static_cast<double>(read_peak - before) / data;
      scene_ratio = static_cast<double>(after_read - before) / data;
      convert_ratio = static_cast<double>(convert_peak > after_read ? convert_peak - after_read : 0) / data;
      first = false;
    }
    state.counters["mesh_MB"] = data / 1e6;
  }
  state.counters["read_ms"] = read_s * 1000.0;
  state.counters["convert_ms"] = convert_s * 1000.0;
  state.counters["convert_over_read"] = convert_s / read_s;
  state.counters["peak_over_mesh_whole"] = whole_ratio;
  state.counters["peak_over_mesh_convert"] = convert_ratio;
  state.counters["peak_over_mesh_read"] = read_ratio;
  state.counters["read_rss_over_mesh"] = scene_ratio;
  state.counters["triangles"] = static_cast<double>(triangles);
}
BENCHMARK(BM_ImportMillionTriangles)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
