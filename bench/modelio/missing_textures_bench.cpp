// What 600 texture names that find no file cost a model's import in a folder of 30,000 files,
// against the same names in a folder holding only the model, in one run: the names are looked
// up as the importer's texture loader looks them up (as given, without regard to case, then by
// file name beside the model).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

#include "backend/device/device_dx11.h"
#include "backend/device/immediate_context_impl.h"
#include "modelio/texture_reader.h"

namespace {

using namespace ostrel;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Folder {
  explicit Folder(const std::string& name, int files)
      : path(fs::temp_directory_path() / ("kelvo_bench_textures_" + std::to_string(::getpid()) + "_" + name)) {
    fs::create_directories(path);
    for (int i = 0; i < files; ++i) {
      std::ofstream(path / ("file" + std::to_string(i) + ".dat")).close();
    }
    std::ofstream(path / "model.obj").close();
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  fs::path path;
};

double missing_names_seconds(const Folder& folder, backend::IDeviceContext<0>& context) {
  const auto start = Clock::now();
  const modelIO::TextureLoader loader = modelIO::file_texture_loader(folder.path / "model.obj", context);
  for (int m = 0; m < 600; ++m) {
    benchmark::DoNotOptimize(loader("Maps\\Missing" + std::to_string(m) + ".png"));
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_MissingTexturesInALargeFolder(benchmark::State& state) {
  static const Folder large("large", 30000);
  static const Folder empty("empty", 0);
  backend::DeviceDX11 device;
  auto context = std::make_shared<backend::ImmediateContextImpl>(device);
  double in_large = 0.0;
  double in_empty = 0.0;
  for (auto _ : state) {
    in_large = missing_names_seconds(large, *context);
    in_empty = missing_names_seconds(empty, *context);
    state.SetIterationTime(in_large);
  }
  state.counters["large_folder_ms"] = in_large * 1000.0;
  state.counters["empty_folder_ms"] = in_empty * 1000.0;
  state.counters["large_over_empty"] = in_large / in_empty;
}
BENCHMARK(BM_MissingTexturesInALargeFolder)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
