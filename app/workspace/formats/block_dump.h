#pragma once
// The block dump "bin_data": the mesh, texture and sampler tables framed by
// short text lines, with raw payloads whose lengths are stated before them.
//
// Reading is split in two: the parse layer turns bytes into CPU records and
// checks every stated size against what the stream holds; the GPU layer
// makes device objects of them and adds them to the stores.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/image.h"
#include "app/workspace/formats/dump_records.h"
#include "app/workspace/formats/streams.h"
#include "app/workspace/store/device_stores.h"
#include "backend/device/device_context.h"

namespace ostrel::kelvo {

inline constexpr const char* mesh_table_line = "Mesh_Table;Version=0.0.1";
inline constexpr const char* mesh_table_end_line = "Mesh_Table_End";
inline constexpr const char* texture_table_line = "Texture_Table;Version=0.0.1";
inline constexpr const char* texture_table_end_line = "Texture_Table_End";
inline constexpr const char* sampler_table_line = "Sampler_Table;Version=0.0.1";
inline constexpr const char* sampler_table_end_line = "Sampler_Table_End";

using Vec3List = std::vector<std::array<float, 3>>;
using Vec2List = std::vector<std::array<float, 2>>;
using TriangleList = std::vector<std::array<std::uint32_t, 3>>;

struct DataBlock {
  std::string name;
  std::int32_t count = 0;
  std::int32_t element_size = 0;
  std::vector<std::byte> payload;
};

// A mesh's arrays on the CPU side.
struct MeshData {
  bool dynamic = false;
  std::string name;
  Vec3List vertices, colors, normals;
  Vec2List tex_coords;
  Vec3List tangents, bitangents;
  TriangleList indices;
};

struct TextureData {
  std::string name;
  TextureDumpRecord record;
  std::vector<utils::Image> images;
};

// What a whole block dump holds.
struct BlockDumpContent {
  std::vector<MeshData> meshes;
  std::vector<TextureData> textures;
  std::vector<backend::SamplerDesc> samplers;
};

// [SECTION] Writing
void write_data_block(stream::IOutputStream& out, const std::string& name, const Vec3List& array);
void write_mesh_data(stream::IOutputStream& out, std::uint32_t index, const MeshData& mesh,
                     const backend::Mesh::DrawMode& mode);
void write_mesh_table(IDevObjStore<std::shared_ptr<backend::MeshWrapper>>& store, backend::Device& device,
                      stream::IOutputStream& out);
void write_texture_block(const std::shared_ptr<backend::Texture>& texture, backend::Device& device,
                         stream::IOutputStream& out);
void write_texture_table(IDevObjStore<std::shared_ptr<backend::Texture>>& store, backend::Device& device,
                         stream::IOutputStream& out);
void write_sampler_table(IDevObjStore<std::shared_ptr<backend::Sampler>>& store, stream::IOutputStream& out);
// The three tables with their opening and closing lines. The material table
// is serialised first, as it adds textures and samplers to their stores.
void write_block_dump(DevObjStores& stores, stream::IOutputStream& out);

// A mesh's arrays read back from the GPU.
MeshData download_mesh(backend::IDeviceContext<0>& ctx, const backend::MeshWrapper& mesh);

// [SECTION] Parsing (no GPU)
// One data block, or none when the next line is no data block header (that
// line is consumed).
std::optional<DataBlock> read_data_block(stream::IInputStream& in);
// One mesh after its "Begin_Mesh" line, through its "End_Mesh" line.
MeshData parse_mesh_block(stream::IInputStream& in);
// One texture after its "Begin_Texture" line, through its separator.
TextureData parse_texture_block(stream::IInputStream& in);
// The sampler block, up to and without its closing line; none when the next
// line is not the block's opening line (that line is consumed).
std::optional<std::vector<backend::SamplerDesc>> parse_sampler_records(stream::IInputStream& in);
// Throws std::runtime_error "Error in Reading Samplers" unless the next line is "End_Samplers".
void expect_samplers_end(stream::IInputStream& in);

// Receives the items of a block dump as they are parsed.
class IBlockDumpSink {
public:
  virtual ~IBlockDumpSink() = default;
  virtual void mesh(MeshData&& mesh) = 0;
  virtual void texture(TextureData&& texture) = 0;
  virtual void samplers(std::vector<backend::SamplerDesc>&& samplers) = 0;
};

// The whole file in order, each item handed to the sink when it is complete.
void parse_block_dump(stream::IInputStream& in, IBlockDumpSink& sink);
// The whole file into memory.
BlockDumpContent parse_block_dump(stream::IInputStream& in);

// Fails when the arrays would make the GPU read out of bounds: attributes of
// another length than the positions, or triangles naming absent vertices.
void check_mesh(const MeshData& mesh);

// [SECTION] GPU side
void upload_mesh(backend::IDeviceContext<0>& ctx, const backend::Mesh& mesh, const MeshData& data);
std::shared_ptr<backend::MeshWrapper> create_mesh(backend::IDeviceContext<0>& ctx, const MeshData& data);
std::shared_ptr<backend::Texture> create_texture(backend::IDeviceContext<0>& ctx, const TextureData& data);

std::shared_ptr<backend::MeshWrapper> read_mesh_block(stream::IInputStream& in, backend::Device& device);
std::shared_ptr<backend::Texture> read_texture_block(stream::IInputStream& in, backend::Device& device);
void read_texture_table(TextureStore& store, stream::IInputStream& in);
void read_sampler_table(SamplerStore& store, stream::IInputStream& in);
// Reads the whole file into the (emptied) stores.
void read_block_dump(DevObjStores& stores, stream::IInputStream& in);

} // namespace ostrel::kelvo
