/*
 * Builds block dumps in memory from small pieces and parses them back, with no device involved.
 * Meshes and the texture and sampler records go through the real writers and encoders, while the
 * lines around them are spelled out by hand, so a test notices when the format moves. The block
 * builders return strings that whole_dump joins in the order meshes, textures, samplers.
 */
#pragma once
// Block dump pieces the tests build byte by byte.

#include <cstring>
#include <string>
#include <vector>

#include "app/workspace/formats/block_dump.h"

namespace workspace_test {

using namespace ostrel;
using namespace ostrel::kelvo;

inline std::string bytes_of(const void* data, std::size_t size) {
  return std::string(static_cast<const char*>(data), size);
}

// A triangle with positions, texture coordinates and its one triangle.
inline MeshData triangle_mesh(const std::string& name = "Tri") {
  MeshData mesh;
  mesh.name = name;
  mesh.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  mesh.tex_coords = {{0, 0}, {1, 0}, {0, 1}};
  mesh.indices = {{0, 1, 2}};
  return mesh;
}

inline std::string mesh_dump(const MeshData& mesh) {
  stream::OutputStream out;
  write_mesh_data(out, 0, mesh, backend::Mesh::draw_mode_std::triangles);
  return out.str();
}

// Four bytes per pixel, so a 2 by 2 image takes 16 bytes.
inline TextureDumpRecord rgba_record(std::uint64_t w, std::uint64_t h, std::uint32_t target = 0) {
  TextureDumpRecord record;
  record.target = target;
  record.meta = utils::ImageMetaData({w, h}, utils::pixel::rgba8, {});
  record.image_size = w * h * 4;
  return record;
}

// A texture block after its "Begin_Texture" line: `count` images of
// `image_bytes` bytes each, then the separator and closing line.
inline std::string texture_block(const std::string& name, const TextureDumpRecord& record, std::uint32_t count,
                                 std::size_t image_bytes) {
  // The image_bytes argument is independent of record.image_size, so the caller must keep the two
  // in step for a consistent block.
  std::string out = "Name=" + name + "\n";
  const TextureRecordBytes raw = encode_texture_record(record);
  out += bytes_of(raw.data(), raw.size());
  out += bytes_of(&count, 4);
  for (std::uint32_t i = 0; i < count; ++i) {
    out += std::string(image_bytes, static_cast<char>('a' + i));
  }
  return out + "\nEnd_Texture\n";
}

// Nothing is inserted between the pieces, so each non-empty one must bring its own closing
// newline.
inline std::string whole_dump(const std::string& meshes, const std::string& textures, const std::string& samplers) {
  return std::string("Mesh_Table;Version=0.0.1\n") + meshes + "Mesh_Table_End\nTexture_Table;Version=0.0.1\n" +
         textures + "Texture_Table_End\nSampler_Table;Version=0.0.1\n" + samplers + "Sampler_Table_End\n";
}

// The records follow one another as raw bytes, and End_Samplers comes straight after the last with
// no newline between.
inline std::string sampler_block(const std::vector<backend::SamplerDesc>& descs) {
  std::string out = "Begin_Samplers;count=" + std::to_string(descs.size()) + "\n";
  for (const auto& desc : descs) {
    const SamplerRecordBytes raw = encode_sampler_record(desc);
    out += bytes_of(raw.data(), raw.size());
  }
  return out + "End_Samplers\n";
}

inline BlockDumpContent parse(const std::string& bytes) {
  stream::InputStream in(bytes);
  return parse_block_dump(in);
}

} // namespace workspace_test
