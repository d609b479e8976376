// Parsing a block dump of large meshes and textures against copying the same
// bytes from memory: the parse should cost little beyond the copy.

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/workspace/formats/block_dump.h"

namespace {

using namespace ostrel;
using namespace ostrel::kelvo;

// Compares the speed of parsing a block dump with that of copying the same bytes. make_dump()
// builds the input in memory, with text markers around binary payloads: one mesh, then the
// textures, then an empty sampler table. dump() keeps that one string for both benchmarks, so
// their bytes-per-second figures compare directly.
std::string make_dump(std::size_t vertices, std::uint64_t side, int textures) {
  stream::OutputStream out;
  out.write(std::string_view("Mesh_Table;Version=0.0.1\n"));
  MeshData mesh;
  mesh.name = "Big";
  for (std::size_t i = 0; i < vertices; ++i) {
    const float f = static_cast<float>(i);
    mesh.vertices.push_back({f, f, f});
    mesh.normals.push_back({0, 0, 1});
    mesh.tex_coords.push_back({f, f});
  }
  // Only whole triangles are made: 200,000 vertices give 66,666, and the last two vertices stay
  // unused.
  for (std::uint32_t i = 0; i + 2 < vertices; i += 3) {
    mesh.indices.push_back({i, i + 1, i + 2});
  }
  write_mesh_data(out, 0, mesh, backend::Mesh::draw_mode_std::triangles);
  out.write(std::string_view("Mesh_Table_End\nTexture_Table;Version=0.0.1\n"));
  TextureDumpRecord record;
  record.meta = utils::ImageMetaData({side, side}, utils::pixel::rgba8, {});
  // Four bytes per rgba8 pixel: a side of 1024 gives 4 MiB, so eight textures hold 32 MiB. The
  // pixel vector below takes its length from this field, which keeps record and payload in step.
  record.image_size = side * side * 4;
  const TextureRecordBytes raw = encode_texture_record(record);
  const std::vector<std::byte> pixels(record.image_size, std::byte{7});
  const std::uint32_t one = 1;
  for (int t = 0; t < textures; ++t) {
    out.write("Begin_Texture " + std::to_string(t) + "\nName=T\n");
    out.write(raw);
    out.write(std::as_bytes(std::span(&one, 1)));
    out.write(pixels);
    out.write(std::string_view("\nEnd_Texture\n"));
  }
  out.write(std::string_view("Texture_Table_End\nSampler_Table;Version=0.0.1\nBegin_Samplers;count=0\n"
                             "End_Samplers\nSampler_Table_End\n"));
  return out.str();
}

// Built on the first call and kept; both benchmarks call it ahead of their loops, so building is
// never timed.
const std::string& dump() {
  static const std::string bytes = make_dump(200000, 1024, 8);
  return bytes;
}

void BM_ParseBlockDump(benchmark::State& state) {
  const std::string& bytes = dump();
  for (auto _ : state) {
    // Made anew each round, as parsing consumes the stream; its construction is therefore part of
    // the measured time.
    stream::InputStream in(bytes);
    BlockDumpContent content = parse_block_dump(in);
    benchmark::DoNotOptimize(content.textures.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ParseBlockDump)->Unit(benchmark::kMillisecond);

// The reference: the stream's own copy of the bytes plus one copy out of it.
void BM_CopyBytes(benchmark::State& state) {
  const std::string& bytes = dump();
  for (auto _ : state) {
    std::string stream_copy(bytes);
    // The vector is zero-filled before the copy, so the reference also pays for that pass over the
    // memory.
    std::vector<char> out(bytes.size());
    std::memcpy(out.data(), stream_copy.data(), bytes.size());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_CopyBytes)->Unit(benchmark::kMillisecond);

} // namespace
