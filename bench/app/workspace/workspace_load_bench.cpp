// Whole workspace loads on lavapipe. BM_LoadRoots: a show of 100,000 root
// objects against one of 10,000 in the same run; the load should grow with
// the show (within ten times), not with its square. BM_TablePeakMemory: the
// peak memory a load of a large component table takes, against the table's
// size on disk (peak_per_file, to stay within 4). BM_MeshTablePeakMemory: the
// same for the older layout's "mesh_points.json" (one large mesh, or many small
// ones), beside BM_MeshTableAsOneTree, the same file parsed as one document
// tree, as that layout was read before it was streamed.

#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>

#include <malloc.h>
#include <unistd.h>

#include "app/media_assets/media_assets.h"
#include "app/workspace/manager/workspace_manager.h"
#include "bench_editor.h"

namespace {

using namespace ostrel;
using namespace ostrel::kelvo;
namespace fs = std::filesystem;
using nlohmann::json;

using workspace_bench::Editor;

fs::path bench_folder(const std::string& name) {
  return fs::temp_directory_path() / ("kelvo_load_bench_" + std::to_string(::getpid()) + "_" + name);
}

// A saved empty workspace whose scene and component table are then written
// by hand: `roots` root objects, each with a translation component of its own.
fs::path make_show(Editor& editor, std::size_t roots, bool pretty) {
  const fs::path folder = bench_folder(std::to_string(roots) + (pretty ? "p" : "c"));
  if (!editor.manager->save(folder.string()).ok) {
    return {};
  }
  std::ofstream master(folder / "master.json", std::ios::trunc);
  std::ofstream components(folder / "components.json", std::ios::trunc);
  master << R"({"Objs":[)";
  components << R"({"Components":[)";
  for (std::size_t i = 0; i < roots; ++i) {
    const char* comma = i == 0 ? "" : ",";
    master << comma << R"({"Components":[)" << i << R"(],"name":"Object )" << i << R"("})";
    const json entry = {{"data",
                         {{"rotate", {{"X", 0.5}, {"Y", 0.25}, {"Z", 0.125}}},
                          {"scale", {{"X", 1.0}, {"Y", 1.0}, {"Z", 1.0}}},
                          {"translate", {{"X", double(i)}, {"Y", 2.0}, {"Z", -3.0}}}}},
                        {"key", "Translation"}};
    components << comma << (pretty ? entry.dump(4) : entry.dump());
  }
  master << "]}";
  components << "]}";
  return folder;
}

void BM_LoadRoots(benchmark::State& state) {
  const auto roots = static_cast<std::size_t>(state.range(0));
  Editor editor;
  const fs::path folder = make_show(editor, roots, false);
  // The open scene is the show itself, as when a show is opened again.
  if (folder.empty() || !editor.manager->load(folder.string(), nullptr).ok) {
    state.SkipWithError("the show was not made");
    return;
  }
  for (auto _ : state) {
    const WorkspaceResult result = editor.manager->load(folder.string(), nullptr);
    if (!result.ok) {
      state.SkipWithError(result.message.c_str());
      break;
    }
  }
  state.counters["roots"] = static_cast<double>(roots);
  fs::remove_all(folder);
}
BENCHMARK(BM_LoadRoots)->Arg(10'000)->Arg(100'000)->Iterations(1)->Unit(benchmark::kMillisecond);

// A line of /proc/self/status ("VmRSS", "VmHWM") in bytes.
double status_bytes(const std::string& key) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(key + ":")) {
      return std::stod(line.substr(key.size() + 1)) * 1024.0;
    }
  }
  return 0.0;
}

// The peak memory of a read of a file of `file` bytes, and the two against each other.
void count_peak(benchmark::State& state, double file, double peak) {
  state.counters["file_MiB"] = file / (1 << 20);
  state.counters["peak_MiB"] = peak / (1 << 20);
  state.counters["peak_per_file"] = peak / file;
}

// Arg: the table written as the editor writes it (1) or without spaces (0), which packs more entries into a byte.
void BM_TablePeakMemory(benchmark::State& state) {
  const bool pretty = state.range(0) != 0;
  Editor editor;
  const fs::path folder = make_show(editor, pretty ? 160'000 : 500'000, pretty);
  // Only the component table: no object uses its entries.
  std::ofstream(folder / "master.json", std::ios::trunc) << R"({"Objs":[]})";
  const double file = static_cast<double>(fs::file_size(folder / "components.json"));
  double peak = 0.0;
  for (auto _ : state) {
    // Free heap goes back to the system first, so that what is resident is what is held; then the high-water
    // mark of the resident set is reset to it.
    ::malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    const double before = status_bytes("VmRSS");
    const WorkspaceResult result = editor.manager->load(folder.string(), nullptr);
    peak = status_bytes("VmHWM") - before;
    if (!result.ok) {
      state.SkipWithError(result.message.c_str());
      break;
    }
  }
  count_peak(state, file, peak);
  fs::remove_all(folder);
}
BENCHMARK(BM_TablePeakMemory)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond);

// "mesh_points.json" of about `bytes`, as the editor writes it: one mesh (one_mesh) or meshes of 300 triangles.
void write_mesh_table(const fs::path& file, std::size_t bytes, bool one_mesh) {
  std::ofstream out(file, std::ios::trunc);
  out << R"({"Meshes":[)";
  const std::size_t per_mesh = one_mesh ? bytes / 90 : 300;
  std::size_t written = 0;
  for (std::size_t m = 0; written < bytes; ++m) {
    std::ostringstream mesh;
    mesh << (m == 0 ? "" : ",") << R"({"DynamicMesh":"OFF","MeshID":)" << m << R"(,"Points":{"Indices":[)";
    for (std::size_t t = 0; t < per_mesh; ++t) {
      mesh << (t == 0 ? "" : ",") << "[" << 3 * t << "," << 3 * t + 1 << "," << 3 * t + 2 << "]";
    }
    mesh << R"(],"Vertices":[)";
    for (std::size_t v = 0; v < 3 * per_mesh; ++v) {
      mesh << (v == 0 ? "" : ",") << "[" << 0.001 * double(v) << ",1.25," << -0.5 * double(v % 7) << "]";
    }
    mesh << R"(]},"name":"Mesh )" << m << R"("})";
    const std::string text = mesh.str();
    out << text;
    written += text.size();
  }
  out << "]}";
}

// The peak memory `read` takes over what is resident before it.
template <class Read> double peak_of(const Read& read) {
  ::malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
  const double before = status_bytes("VmRSS");
  read();
  return status_bytes("VmHWM") - before;
}

// Arg: one large mesh (1) or many small ones (0).
void BM_MeshTablePeakMemory(benchmark::State& state) {
  Editor editor;
  const fs::path folder = bench_folder(state.range(0) != 0 ? "mesh1" : "meshes");
  if (!editor.manager->save(folder.string()).ok) {
    state.SkipWithError("the show was not made");
    return;
  }
  fs::remove(folder / "bin_data");
  write_mesh_table(folder / "mesh_points.json", std::size_t{100} << 20, state.range(0) != 0);
  const double file = static_cast<double>(fs::file_size(folder / "mesh_points.json"));
  double peak = 0.0;
  for (auto _ : state) {
    WorkspaceResult result;
    peak = peak_of([&] { result = editor.manager->load(folder.string(), nullptr); });
    if (!result.ok) {
      state.SkipWithError(result.message.c_str());
      break;
    }
  }
  count_peak(state, file, peak);
  fs::remove_all(folder);
}
BENCHMARK(BM_MeshTablePeakMemory)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond);

// The reference: the same file's text parsed into one document tree.
void BM_MeshTableAsOneTree(benchmark::State& state) {
  const fs::path folder = bench_folder("tree");
  fs::create_directories(folder);
  write_mesh_table(folder / "mesh_points.json", std::size_t{100} << 20, true);
  const double file = static_cast<double>(fs::file_size(folder / "mesh_points.json"));
  double peak = 0.0;
  for (auto _ : state) {
    peak = peak_of([&] {
      std::ifstream in(folder / "mesh_points.json", std::ios::binary);
      benchmark::DoNotOptimize(json::parse(in).size());
    });
  }
  count_peak(state, file, peak);
  fs::remove_all(folder);
}
BENCHMARK(BM_MeshTableAsOneTree)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
