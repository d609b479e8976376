// What the whole import of a large model costs against the model library's own read of the same
// file, in one run: `import_over_read` is the file import (trial read in the checking program,
// the editor's read, the conversion onto lavapipe) over Assimp's ReadFile with the importer's
// flags. The files are generated here: glTF, BVH, binary PLY and binary STL.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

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
#include "modelio/scene_importer.h"
#include "modelio/trial_read.h"

namespace {

using namespace ostrel;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Generates one large model per format, then times two ways of reading it: Assimp alone and the
// editor's full import. Each benchmark function owns its file as a static object, made at the
// first call and removed at program exit, and hands it to one shared timing routine. The writers
// stream raw values or text whose order and counts must match the header or JSON describing them.
fs::path temp_file(const std::string& name) {
  return fs::temp_directory_path() / ("kelvo_bench_import_" + std::to_string(::getpid()) + "_" + name);
}

// Writes the value's own bytes in the host's order, so T alone sets the field's width, and the
// little-endian formats below need a little-endian host.
template <class T> void put(std::ofstream& out, T value) {
  out.write(reinterpret_cast<const char*>(&value), sizeof value);
}

// A grid of side x side vertices in the z = 0 plane, with a little relief.
float relief(int x, int y) { return 0.1f * std::sin(0.05f * float(x)) * std::cos(0.07f * float(y)); }

// One mesh of 700 x 700 vertices (about a million triangles) with normals and texture
// coordinates, its buffer in a file beside it.
void write_gltf(const fs::path& path) {
  constexpr int side = 700;
  const fs::path bin = path.string() + ".bin";
  std::ofstream data(bin, std::ios::binary);
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      put(data, float(x));
      put(data, float(y));
      put(data, relief(x, y));
    }
  }
  for (int i = 0; i < side * side; ++i) {
    put(data, 0.0f);
    put(data, 0.0f);
    put(data, 1.0f);
  }
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      put(data, float(x) / side);
      put(data, float(y) / side);
    }
  }
  std::size_t indices = 0;
  for (int y = 0; y + 1 < side; ++y) {
    for (int x = 0; x + 1 < side; ++x) {
      // Corners of one cell: a and b on this row, c and d on the next. The first cell gives 0, 1,
      // 700, 701; its triangles 0-1-701 and 0-701-700 run counter-clockwise seen from +z, in
      // agreement with the normals. With 490,000 vertices the indices need 32 bits.
      const std::uint32_t a = y * side + x, b = a + 1, c = a + side, d = c + 1;
      for (std::uint32_t i : {a, b, d, a, d, c}) {
        put(data, i);
        ++indices;
      }
    }
  }
  data.close();
  const std::size_t n = side * side;
  // Positions and normals take 12 bytes a vertex, texture coordinates 8, and each index 4. The
  // views below follow the order written above: with n = 490,000 the indices start at n * 32 =
  // 15,680,000 and the total is 27,406,424 bytes. Reordering a block means changing the offsets
  // too.
  const std::size_t total = n * 12 * 2 + n * 8 + indices * 4;
  std::ofstream out(path);
  out << R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],"nodes":[{"name":"grid","mesh":0}],)"
      << R"("meshes":[{"primitives":[{"attributes":{"POSITION":0,"NORMAL":1,"TEXCOORD_0":2},"indices":3}]}],)"
      << R"("accessors":[{"bufferView":0,"componentType":5126,"count":)" << n
      << R"(,"type":"VEC3","min":[0,0,-1],"max":[)" << side << "," << side << R"(,1]},)"
      << R"({"bufferView":1,"componentType":5126,"count":)" << n << R"(,"type":"VEC3"},)"
      << R"({"bufferView":2,"componentType":5126,"count":)" << n << R"(,"type":"VEC2"},)"
      << R"({"bufferView":3,"componentType":5125,"count":)" << indices << R"(,"type":"SCALAR"}],)"
      << R"("bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":)" << n * 12 << "},"
      << R"({"buffer":0,"byteOffset":)" << n * 12 << R"(,"byteLength":)" << n * 12 << "},"
      << R"({"buffer":0,"byteOffset":)" << n * 24 << R"(,"byteLength":)" << n * 8 << "},"
      << R"({"buffer":0,"byteOffset":)" << n * 32 << R"(,"byteLength":)" << indices * 4 << "}],"
      << R"("buffers":[{"byteLength":)" << total << R"(,"uri":")" << bin.filename().string() << R"("}]})";
}

// A motion capture of 60 joints (a root and five limbs of 12) over 20000 frames.
void write_bvh(const fs::path& path) {
  constexpr int limbs = 5, depth = 12, frames = 20000;
  std::ofstream out(path);
  out << "HIERARCHY\nROOT hips\n{\n OFFSET 0 0 0\n CHANNELS 6 Xposition Yposition Zposition Zrotation Xrotation "
         "Yrotation\n";
  for (int l = 0; l < limbs; ++l) {
    for (int d = 0; d < depth; ++d) {
      out << "JOINT limb" << l << "_" << d << "\n{\n OFFSET 0 1 0\n CHANNELS 3 Zrotation Xrotation Yrotation\n";
    }
    out << "End Site\n{\n OFFSET 0 1 0\n}\n";
    // Joints of a limb nest inside each other, so its twelve braces close only after the end site;
    // the root's brace closes after the last limb.
    for (int d = 0; d < depth; ++d) {
      out << "}\n";
    }
  }
  out << "}\nMOTION\nFrames: " << frames << "\nFrame Time: 0.0083333\n";
  char number[32];
  for (int f = 0; f < frames; ++f) {
    // A frame's line follows the order of the hierarchy: six root channels, then three for each of
    // the 60 limb joints, 186 values.
    out << "0 0 0 0 0 0";
    for (int j = 0; j < limbs * depth; ++j) {
      for (int c = 0; c < 3; ++c) {
        std::snprintf(number, sizeof number, " %.3f", std::sin(0.01 * f + j + c) * 30.0);
        out << number;
      }
    }
    out << "\n";
  }
}

// The same kind of grid, 720 x 720 vertices, as binary PLY.
void write_ply(const fs::path& path) {
  constexpr int side = 720;
  std::ofstream out(path, std::ios::binary);
  // The counts must equal what the loops write: 518,400 vertices of 12 bytes and 2 * 719 * 719 =
  // 1,033,922 triangles of 13 bytes.
  out << "ply\nformat binary_little_endian 1.0\nelement vertex " << side * side
      << "\nproperty float x\nproperty float y\nproperty float z\nelement face " << 2 * (side - 1) * (side - 1)
      << "\nproperty list uchar uint vertex_indices\nend_header\n";
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      put(out, float(x));
      put(out, float(y));
      put(out, relief(x, y));
    }
  }
  for (int y = 0; y + 1 < side; ++y) {
    for (int x = 0; x + 1 < side; ++x) {
      const std::uint32_t a = y * side + x, b = a + 1, c = a + side, d = c + 1;
      for (const auto& t : {std::array<std::uint32_t, 3>{a, b, d}, std::array<std::uint32_t, 3>{a, d, c}}) {
        // The list length is declared uchar, so it must go out as one byte; a plain 3 would write
        // four.
        put(out, std::uint8_t{3});
        for (std::uint32_t i : t) {
          put(out, i);
        }
      }
    }
  }
}

// A million separate triangles as binary STL.
void write_stl(const fs::path& path) {
  constexpr std::uint32_t triangles = 1000000;
  std::ofstream out(path, std::ios::binary);
  // Blank filler: a header beginning with the word solid could make a reader take the file for
  // text.
  const std::string header(80, ' ');
  out.write(header.data(), 80);
  put(out, triangles);
  for (std::uint32_t t = 0; t < triangles; ++t) {
    // Integer division lays the triangles out in rows of 1,000: number 2345 sits at x = 345, y =
    // 2. Each takes 50 bytes, 48 of floats and 2 of attribute count.
    const float x = float(t % 1000), y = float(t / 1000);
    const float v[12] = {0, 0, 1, x, y, 0, x + 1, y, 0, x, y + 1, relief(int(x), int(y))};
    out.write(reinterpret_cast<const char*>(v), sizeof v);
    put(out, std::uint16_t{0});
  }
}

// A generated file, removed with the object.
struct ModelFile {
  ModelFile(const std::string& name, const std::function<void(const fs::path&)>& write) : path(temp_file(name)) {
    write(path);
  }
  // The error code keeps the destructor from throwing; for formats without a .bin file the second
  // removal finds nothing.
  ~ModelFile() {
    std::error_code ec;
    fs::remove(path, ec);
    fs::remove(path.string() + ".bin", ec);
  }
  fs::path path;
};

void import_over_read(benchmark::State& state, const ModelFile& file) {
  spdlog::set_level(spdlog::level::warn);
  modelIO::get_logger()->set_level(spdlog::level::warn);
  engine::get_logger()->set_level(spdlog::level::warn);
  modelIO::set_trial_reader(KELVO_MODEL_CHECK);
  backend::DeviceDX11 device;
  auto context = std::make_shared<backend::ImmediateContextImpl>(device);
  double read_s = 0.0, import_s = 0.0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    {
      // The block puts the freeing of Assimp's scene inside the measured read, just as the
      // imported scene's teardown falls inside the measured import.
      Assimp::Importer importer;
      if (importer.ReadFile(file.path.string(), modelIO::ImportContext::read_flags) == nullptr) {
        state.SkipWithError("ReadFile failed");
        return;
      }
    }
    const auto t1 = Clock::now();
    {
      engine::Scene scene{{}};
      backend::MaterialManager materials;
      auto root = modelIO::SceneImporter::importer(file.path.string(), [&scene]() -> engine::Scene& { return scene; },
                                                   {}, *context, materials, {});
      if (!root) {
        state.SkipWithError("import failed");
        return;
      }
      // The manager is destroyed before the scene, so objects still listed in the scene would
      // outlive it; clearing the list drops those references first.
      scene.root_objects().clear();
    }
    const auto t2 = Clock::now();
    read_s += std::chrono::duration<double>(t1 - t0).count();
    import_s += std::chrono::duration<double>(t2 - t1).count();
    state.SetIterationTime(std::chrono::duration<double>(t2 - t0).count());
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["read_ms"] = read_s / n * 1000.0;
  state.counters["import_ms"] = import_s / n * 1000.0;
  // A ratio of sums, so the iteration count cancels out: 300 ms of reading and 900 ms of importing
  // over three iterations give 100, 300 and 3.
  state.counters["import_over_read"] = import_s / read_s;
}

void BM_ImportOverRead_glTF(benchmark::State& state) {
  static const ModelFile file("grid.gltf", write_gltf);
  import_over_read(state, file);
}
void BM_ImportOverRead_BVH(benchmark::State& state) {
  static const ModelFile file("walk.bvh", write_bvh);
  import_over_read(state, file);
}
void BM_ImportOverRead_PLY(benchmark::State& state) {
  static const ModelFile file("grid.ply", write_ply);
  import_over_read(state, file);
}
void BM_ImportOverRead_STL(benchmark::State& state) {
  static const ModelFile file("triangles.stl", write_stl);
  import_over_read(state, file);
}
// Manual time makes the library report the value given to SetIterationTime, and the fixed count
// stops it from choosing the number of iterations itself.
BENCHMARK(BM_ImportOverRead_glTF)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ImportOverRead_BVH)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ImportOverRead_PLY)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ImportOverRead_STL)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
