/*
 * Moves meshes, textures and samplers between the device stores and a byte stream that mixes text
 * lines with raw payloads. Writing reads each object back through an immediate context and emits
 * it in store order. Parsing runs strictly forward and hands each finished item to a sink, which
 * either makes device objects and adds them to the stores or collects the items in memory. The
 * numbers in the "Begin_" lines are not read back, so an item's position after loading comes from
 * its order in the stream alone. The download and upload sides must agree on the attribute
 * locations, and every writer has a parser that expects the same framing.
 */
#include "app/workspace/formats/block_dump.h"

#include <cstring>
#include <limits>
#include <stdexcept>
#include <variant>

#include <fmt/format.h>

#include "base/logger.h"
#include "app/workspace/formats/cube_faces.h"
#include "app/workspace/formats/key_values.h"
#include "backend/device/map_at.h"

namespace ostrel::kelvo {

namespace {

// [SECTION] Helpers

void put(stream::IOutputStream& out, std::string_view text) {
  // A failed write becomes an exception here, so the writers below need not test each result; the
  // stream then holds whatever was written before.
  if (!out.write(text)) {
    throw std::runtime_error("Error in Writing Block Dump");
  }
}

void put(stream::IOutputStream& out, std::span<const std::byte> bytes) {
  if (!out.write(bytes)) {
    throw std::runtime_error("Error in Writing Block Dump");
  }
}

bool starts_with(const std::string& line, std::string_view prefix) { return line.starts_with(prefix); }

void expect_line(stream::IInputStream& in, std::string_view expected, std::string_view what) {
  const std::string line = in.read_line_str();
  if (line != expected) {
    throw std::runtime_error(fmt::format("{} not closed: \"{}\" where \"{}\" belongs", what, line, expected));
  }
}

// Names go into ";"-separated, line-framed text: either would cut them.
void check_name(const std::string& name, std::string_view what) {
  if (name.find_first_of(";\n") != std::string::npos) {
    throw std::invalid_argument(fmt::format("{} name \"{}\" holds ';' or a line end and cannot be stored", what, name));
  }
  // The reader takes framing lines up to a bound; the name shares its line with a few short fields.
  if (name.size() > stream::max_line_bytes - 1024) {
    throw std::invalid_argument(fmt::format("{} name of {} bytes is too long to be stored", what, name.size()));
  }
}

// An empty array leaves no trace in the stream, and the parser's array simply stays empty. Three
// vertices give "Data=Vertices;Count=3;Element_Size=12", a line end, "Begin(", 36 raw bytes and
// ")End". The payload may contain line ends or the text ")End" itself, so the reader has to go by
// the stated sizes and not search for the end.
template <typename V> void write_block(stream::IOutputStream& out, std::string_view name, const V& array) {
  if (array.empty()) {
    return;
  }
  using E = typename V::value_type;
  put(out, fmt::format("Data={};Count={};Element_Size={}\n", name, array.size(), sizeof(E)));
  put(out, "Begin(");
  put(out, std::as_bytes(std::span(array)));
  put(out, ")End\n");
}

std::string_view draw_mode_name(const backend::Mesh::DrawMode& mode) {
  if (mode.valueless_by_exception()) {
    throw std::bad_variant_access();
  }
  if (std::holds_alternative<backend::Mesh::Patch>(mode)) {
    return "patch";
  }
  switch (std::get<backend::Mesh::draw_mode_std>(mode)) {
  case backend::Mesh::draw_mode_std::triangles:
    return "triangles";
  case backend::Mesh::draw_mode_std::lines:
    return "line";
  default:
    throw std::invalid_argument("Draw Mode Doesn't Match");
  }
}

template <typename V> void read_back(backend::IDeviceContext<0>& ctx, std::uint32_t mesh, V& array, std::uint32_t loc) {
  using E = typename V::value_type;
  // Passes the address of the vector object, not of its elements. The arrays are still empty when
  // download_mesh calls this, so a pointer to their elements would have no room behind it.
  ctx.read_attribute(mesh, &array, 0, 4, sizeof(E), loc);
}

template <typename V>
void upload(backend::IDeviceContext<0>& ctx, std::uint32_t mesh, const V& array, std::uint32_t loc) {
  using E = typename V::value_type;
  // An absent attribute is not sent at all, so its location keeps the state the mesh was created
  // with.
  if (!array.empty()) {
    ctx.update_attribute(mesh, &array, 0, 4, sizeof(E), loc);
  }
}

// A block's elements into `array`, after checking they are elements of its kind.
template <typename V> void take_block(const DataBlock& block, V& array) {
  using E = typename V::value_type;
  // Only the size is compared: 8 bytes for texture coordinates, 12 for the other arrays. Triangles
  // and three-float vectors have the same size and are told apart by the block's name alone.
  if (block.element_size != static_cast<std::int32_t>(sizeof(E))) {
    throw std::runtime_error(
        fmt::format("Data block {} has elements of {} bytes, not {}", block.name, block.element_size, sizeof(E)));
  }
  // The copy fills the array exactly only if the payload is count times element size bytes long,
  // which parse_mesh_block checks before it calls this. For 3 elements of 12 bytes, both sides are
  // 36 bytes.
  array.resize(static_cast<std::size_t>(block.count));
  std::memcpy(array.data(), block.payload.data(), block.payload.size());
}

template <typename V> void check_count(const MeshData& mesh, const V& array, std::string_view what) {
  // An empty attribute counts as absent and passes; one that is present needs exactly one element
  // per vertex.
  if (!array.empty() && array.size() != mesh.vertices.size()) {
    throw std::runtime_error(
        fmt::format("Mesh \"{}\" has {} {} for {} vertices", mesh.name, array.size(), what, mesh.vertices.size()));
  }
}

} // namespace

void check_mesh(const MeshData& mesh) {
  check_count(mesh, mesh.colors, "colours");
  check_count(mesh, mesh.normals, "normals");
  check_count(mesh, mesh.tex_coords, "texture coordinates");
  check_count(mesh, mesh.tangents, "tangents");
  check_count(mesh, mesh.bitangents, "bitangents");
  for (const auto& triangle : mesh.indices) {
    for (std::uint32_t index : triangle) {
      // With 4 vertices the indices 0 to 3 pass and 4 fails. Without vertices, any triangle at all
      // is refused.
      if (index >= mesh.vertices.size()) {
        throw std::runtime_error(
            fmt::format("Mesh \"{}\" names vertex {} of {}", mesh.name, index, mesh.vertices.size()));
      }
    }
  }
}

namespace {

// Reading a line consumes it, so a line that turns out not to be a block header is handed back
// through other_line. That is how parse_mesh_block gets to see its closing line without stepping
// back in the stream.
std::optional<DataBlock> read_data_block(stream::IInputStream& in, std::string* other_line) {
  std::string line = in.read_line_str();
  if (line.size() < 4 || !starts_with(line, "Data")) {
    if (other_line) {
      *other_line = std::move(line);
    }
    return std::nullopt;
  }
  const KeyValues pairs = parse_key_values(line);
  DataBlock block;
  block.name = find_value(pairs, "Data");
  block.count = parse_int(find_value(pairs, "Count"), "Count");
  block.element_size = parse_int(find_value(pairs, "Element_Size"), "Element_Size");
  // No line end follows "Begin(", so the marker is read as exactly six bytes; reading a line here
  // would swallow part of the payload.
  std::array<std::byte, 6> marker{};
  stream::read_exact(in, marker);
  if (std::memcmp(marker.data(), "Begin(", marker.size()) != 0) {
    // The block is returned with its stated count but an empty payload, and the six bytes are gone
    // from the stream. Callers have to compare the payload with the count before using it.
    return block;
  }
  // The signs are tested before the casts below, which would turn -1 into a huge unsigned value.
  // Two non-negative 32-bit numbers then multiply without overflow in 64 bits.
  if (block.count < 0 || block.element_size < 0) {
    throw std::runtime_error(fmt::format("Data block {} has a negative size", block.name));
  }
  const std::uint64_t bytes = static_cast<std::uint64_t>(block.count) * static_cast<std::uint64_t>(block.element_size);
  // Compared before the resize, so that a false count fails with a message instead of first
  // allocating up to the claimed size.
  if (bytes > in.remaining()) {
    throw std::runtime_error(
        fmt::format("Data block {} claims {} bytes, {} are left", block.name, bytes, in.remaining()));
  }
  block.payload.resize(static_cast<std::size_t>(bytes));
  stream::read_exact(in, block.payload);
  // The payload ends in the middle of a line, so the rest of that line must be exactly ")End".
  // Anything else means that the stated size and the written bytes disagree.
  if (in.read_line_str() != ")End") {
    throw std::runtime_error("Error in Reading Points ");
  }
  return block;
}

// Hands parsed items to the stores, making their device objects.
class StoreSink : public IBlockDumpSink {
public:
  explicit StoreSink(DevObjStores& stores_) : stores(stores_) {}

  void mesh(MeshData&& data) override {
    auto ctx = stores.meshes.device.create_immediate_context();
    stores.meshes.add(create_mesh(*ctx, data));
  }
  void texture(TextureData&& data) override {
    auto ctx = stores.textures.device.create_immediate_context();
    stores.textures.add(create_texture(*ctx, data));
  }
  void samplers(std::vector<backend::SamplerDesc>&& descs) override {
    auto ctx = stores.samplers.device.create_immediate_context();
    for (const backend::SamplerDesc& desc : descs) {
      stores.samplers.add(ctx->create_sampler(desc));
    }
  }

  DevObjStores& stores;
};

// Keeps the items in stream order without touching a device. Samplers are assigned rather than
// appended because the parser delivers them at most once, as a whole list.
class MemorySink : public IBlockDumpSink {
public:
  void mesh(MeshData&& data) override { content.meshes.push_back(std::move(data)); }
  void texture(TextureData&& data) override { content.textures.push_back(std::move(data)); }
  void samplers(std::vector<backend::SamplerDesc>&& descs) override { content.samplers = std::move(descs); }

  BlockDumpContent content;
};

// The texture blocks through the table's closing line.
void parse_texture_table(stream::IInputStream& in, IBlockDumpSink& sink) {
  for (;;) {
    const std::string line = in.read_line_str();
    if (!starts_with(line, "Begin_Texture")) {
      if (line != texture_table_end_line) {
        throw std::runtime_error(fmt::format("Texture table not closed: \"{}\"", line));
      }
      return;
    }
    sink.texture(parse_texture_block(in));
    // parse_texture_block stops right after the last image byte. The first read here therefore
    // returns the empty rest of that line, and the next one returns "End_Texture" in a dump
    // written by write_texture_table.
    while (in.read_line_str() != "End_Texture") {
    }
  }
}

} // namespace

// [SECTION] Writing

void write_data_block(stream::IOutputStream& out, const std::string& name, const Vec3List& array) {
  write_block(out, name, array);
}

void write_mesh_data(stream::IOutputStream& out, std::uint32_t index, const MeshData& mesh,
                     const backend::Mesh::DrawMode& mode) {
  // Checked before the first write, so a refused name does not leave a half-written mesh block
  // behind.
  check_name(mesh.name, "Mesh");
  put(out, fmt::format("Begin_Mesh {}\n", index));
  put(out,
      fmt::format("Dynamic_Mesh={};Draw_Mode={};Name={};\n", mesh.dynamic ? 1 : 0, draw_mode_name(mode), mesh.name));
  // The parser picks the target array by block name, so the names are part of the format while the
  // order of these calls is not.
  write_block(out, "Vertices", mesh.vertices);
  write_block(out, "Colors", mesh.colors);
  write_block(out, "Normals", mesh.normals);
  write_block(out, "TexCoords", mesh.tex_coords);
  write_data_block(out, "Tangents", mesh.tangents);
  write_data_block(out, "BiTangents", mesh.bitangents);
  write_block(out, "Indices", mesh.indices);
  put(out, "End_Mesh\n");
}

// Locations 0 to 5 stand for the same arrays as in upload_mesh; changing one side alone would swap
// attributes on a round trip. The wrapper must hold a mesh, since it is dereferenced without a
// test.
MeshData download_mesh(backend::IDeviceContext<0>& ctx, const backend::MeshWrapper& wrapper) {
  MeshData data;
  const std::uint32_t id = wrapper.mesh->id;
  data.dynamic = wrapper.dynamic;
  data.name = wrapper.mesh->name;
  read_back(ctx, id, data.vertices, 0);
  read_back(ctx, id, data.colors, 1);
  read_back(ctx, id, data.normals, 2);
  read_back(ctx, id, data.tex_coords, 3);
  read_back(ctx, id, data.tangents, 4);
  read_back(ctx, id, data.bitangents, 5);
  ctx.read_indices(id, &data.indices, 4, 12);
  return data;
}

void write_mesh_table(IDevObjStore<std::shared_ptr<backend::MeshWrapper>>& store, backend::Device& device,
                      stream::IOutputStream& out) {
  if (store.size() == 0) {
    return;
  }
  auto ctx = device.create_immediate_context();
  for (std::uint32_t i = 0; i < store.size(); ++i) {
    const std::shared_ptr<backend::MeshWrapper> mesh = store.get(i);
    write_mesh_data(out, i, download_mesh(*ctx, *mesh), mesh->mesh->get_draw_mode());
  }
}

void write_texture_block(const std::shared_ptr<backend::Texture>& texture, backend::Device& device,
                         stream::IOutputStream& out) {
  check_name(texture->name, "Texture");
  auto ctx = device.create_immediate_context();
  backend::ImageList images = ctx->read_image_view(backend::vector_at(texture->views, 0));
  // Cube maps are stored as six faces, the count that parse_texture_block demands; create_texture
  // turns them back into slices before the upload.
  if (texture->target == backend::texture::target_type::cube_map) {
    images = cube_slices_to_faces(std::move(images));
  }
  // The first image's description and size are recorded once and applied to every image by the
  // reader, so all images of a texture must share one layout and length.
  const utils::Image& first = *backend::vector_at(images, 0);
  TextureDumpRecord record;
  record.mip_levels = texture->mip_levels;
  record.target = static_cast<std::uint32_t>(texture->target);
  record.samples = static_cast<std::uint32_t>(texture->samples);
  // The read-back image's description is the one that lays out its bytes.
  record.meta = first.meta;
  record.image_size = first.data.size();
  put(out, fmt::format("Name={}\n", texture->name));
  put(out, encode_texture_record(record));
  const auto count = static_cast<std::uint32_t>(images.size());
  // The count goes out as the four bytes it has in memory, and the parser reads it back the same
  // way, so both sides need the same byte order.
  put(out, std::as_bytes(std::span(&count, 1)));
  for (const auto& image : images) {
    put(out, std::as_bytes(std::span(image->data)));
  }
  // Ends the line that the raw image bytes leave open, so that "End_Texture" starts on a line of
  // its own.
  put(out, "\n");
}

void write_texture_table(IDevObjStore<std::shared_ptr<backend::Texture>>& store, backend::Device& device,
                         stream::IOutputStream& out) {
  for (std::uint32_t i = 0; i < store.size(); ++i) {
    put(out, fmt::format("Begin_Texture {}\n", i));
    write_texture_block(store.get(i), device, out);
    put(out, "End_Texture\n");
  }
}

void write_sampler_table(IDevObjStore<std::shared_ptr<backend::Sampler>>& store, stream::IOutputStream& out) {
  // The records are gathered first because the opening line states their number, which is derived
  // from the total length divided by the record size.
  std::vector<std::byte> records;
  for (const auto& sampler : store.get_all()) {
    const SamplerRecordBytes record = encode_sampler_record(sampler->get_desc());
    records.insert(records.end(), record.begin(), record.end());
  }
  put(out, fmt::format("Begin_Samplers;count={}\n", records.size() / sampler_record_size));
  put(out, records);
  put(out, "End_Samplers\n");
}

// The framing lines are written even for empty stores, because parse_block_dump looks for the
// three tables in this fixed order.
void write_block_dump(DevObjStores& stores, stream::IOutputStream& out) {
  put(out, std::string(mesh_table_line) + "\n");
  write_mesh_table(stores.meshes, stores.meshes.device, out);
  put(out, std::string(mesh_table_end_line) + "\n");
  put(out, std::string(texture_table_line) + "\n");
  write_texture_table(stores.textures, stores.textures.device, out);
  put(out, std::string(texture_table_end_line) + "\n");
  put(out, std::string(sampler_table_line) + "\n");
  write_sampler_table(stores.samplers, out);
  put(out, std::string(sampler_table_end_line) + "\n");
}

// [SECTION] Parsing

std::optional<DataBlock> read_data_block(stream::IInputStream& in) { return read_data_block(in, nullptr); }

MeshData parse_mesh_block(stream::IInputStream& in) {
  MeshData mesh;
  const KeyValues header = parse_key_values(in.read_line_str());
  // A header line without this key is accepted: the mesh then stays non-dynamic and unnamed, and
  // the line is consumed all the same.
  if (has_key(header, "Dynamic_Mesh")) {
    mesh.dynamic = parse_int(find_value(header, "Dynamic_Mesh"), "Dynamic_Mesh") != 0;
    find_value(header, "Draw_Mode");
    mesh.name = find_value(header, "Name");
  }
  std::string closing;
  // The loop ends at the first line that is not a block header, which is then left in `closing`
  // for the check below.
  while (std::optional<DataBlock> block = read_data_block(in, &closing)) {
    if (block->count == 0) {
      continue;
    }
    // Catches a block whose "Begin(" marker was missing, as its payload is empty while its count
    // is not. The sign needs its own test: a count of -1 with element size 0 gives a product of 0,
    // which matches an empty payload.
    if (block->payload.size() != static_cast<std::uint64_t>(block->count) * std::uint64_t(block->element_size) ||
        block->count < 0) {
      throw std::runtime_error(fmt::format("Data block {} holds no payload", block->name));
    }
    // A block with an unknown name is ignored, its bytes having been read already. If a name
    // occurs twice, the later block replaces the earlier one.
    if (block->name == "Vertices") {
      take_block(*block, mesh.vertices);
    } else if (block->name == "Colors") {
      take_block(*block, mesh.colors);
    } else if (block->name == "Normals") {
      take_block(*block, mesh.normals);
    } else if (block->name == "TexCoords") {
      take_block(*block, mesh.tex_coords);
    } else if (block->name == "Tangents") {
      take_block(*block, mesh.tangents);
    } else if (block->name == "BiTangents") {
      take_block(*block, mesh.bitangents);
    } else if (block->name == "Indices") {
      take_block(*block, mesh.indices);
    }
  }
  if (closing != "End_Mesh") {
    throw std::runtime_error(fmt::format("Mesh block not closed: \"{}\"", closing));
  }
  // Has to wait until all blocks are in, because colours or indices may precede the vertices they
  // are measured against.
  check_mesh(mesh);
  return mesh;
}

TextureData parse_texture_block(stream::IInputStream& in) {
  TextureData texture;
  texture.name = find_value(parse_key_values(in.read_line_str()), "Name");
  utils::get_logger()->info("Reading Texture {}", texture.name);
  TextureRecordBytes record_bytes{};
  stream::read_exact(in, record_bytes);
  texture.record = decode_texture_record(record_bytes);
  std::uint32_t count = 0;
  stream::read_exact(in, std::as_writable_bytes(std::span(&count, 1)));
  utils::get_logger()->info("Img View Count {}", count);
  const bool cube = texture.record.target == 1;
  // Zero images gets its own exception type, std::out_of_range, so it must be tested before the
  // general count check, which would report it as std::runtime_error.
  if (count == 0) {
    throw std::out_of_range("invalid vector subscript");
  }
  if (count != (cube ? 6u : 1u)) {
    throw std::runtime_error(fmt::format("Texture \"{}\" holds {} images where a {} has {}", texture.name, count,
                                         cube ? "cube map" : "2D texture", cube ? 6 : 1));
  }
  const std::uint64_t size = texture.record.image_size;
  if (size * count > in.remaining()) {
    throw std::runtime_error(fmt::format("Texture \"{}\" claims {} bytes of images, {} are left", texture.name,
                                         size * count, in.remaining()));
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    utils::Image image;
    // Each image gets the one description and size from the record; the stream has no headers
    // between images.
    image.meta = texture.record.meta;
    image.data.resize(static_cast<std::size_t>(size));
    stream::read_exact(in, std::as_writable_bytes(std::span(image.data)));
    utils::get_logger()->info("Read Image Cpu");
    texture.images.push_back(std::move(image));
  }
  return texture;
}

std::optional<std::vector<backend::SamplerDesc>> parse_sampler_records(stream::IInputStream& in) {
  const std::string line = in.read_line_str();
  if (line.size() < 14 || !starts_with(line, "Begin_Samplers")) {
    return std::nullopt;
  }
  const std::int32_t n = parse_int(find_value(parse_key_values(line), "count"), "count");
  // The negative case is tested first, so the cast only sees valid counts. A count of 0 is allowed
  // and gives an empty list, which differs from no list: the closing line is still expected after
  // it.
  if (n < 0 || static_cast<std::uint64_t>(n) * sampler_record_size > in.remaining()) {
    throw std::runtime_error(fmt::format("Sampler block claims {} samplers, {} bytes are left", n, in.remaining()));
  }
  std::vector<backend::SamplerDesc> descs;
  for (std::int32_t i = 0; i < n; ++i) {
    SamplerRecordBytes record{};
    stream::read_exact(in, record);
    descs.push_back(decode_sampler_record(record));
  }
  return descs;
}

void expect_samplers_end(stream::IInputStream& in) {
  if (in.read_line_str() != "End_Samplers") {
    utils::get_logger()->error("Error in Reading Samplers");
    throw std::runtime_error("Error in Reading Samplers");
  }
}

void parse_block_dump(stream::IInputStream& in, IBlockDumpSink& sink) {
  // Each comparison consumes a line whether or not it matches. A line that is not the expected
  // opening line skips that table, and the search for the next table goes on with the following
  // line.
  if (in.read_line_str() == mesh_table_line) {
    for (;;) {
      const std::string line = in.read_line_str();
      if (!starts_with(line, "Begin_Mesh")) {
        if (line != mesh_table_end_line) {
          throw std::runtime_error(fmt::format("Mesh table not closed: \"{}\"", line));
        }
        break;
      }
      sink.mesh(parse_mesh_block(in));
    }
    utils::get_logger()->info("Mesh Read");
  }
  if (in.read_line_str() == texture_table_line) {
    parse_texture_table(in, sink);
    utils::get_logger()->info("Texture Read");
  }
  if (in.read_line_str() == sampler_table_line) {
    // Without its sampler block the table's lines are not known to follow.
    if (std::optional<std::vector<backend::SamplerDesc>> descs = parse_sampler_records(in)) {
      sink.samplers(std::move(*descs));
      expect_samplers_end(in);
      expect_line(in, sampler_table_end_line, "Sampler table");
    }
    utils::get_logger()->info("Sampler Read");
  }
}

BlockDumpContent parse_block_dump(stream::IInputStream& in) {
  MemorySink sink;
  parse_block_dump(in, sink);
  // The explicit move is needed because a member of a local object is not moved implicitly on
  // return; without it all arrays would be copied.
  return std::move(sink.content);
}

// [SECTION] GPU side

void upload_mesh(backend::IDeviceContext<0>& ctx, const backend::Mesh& mesh, const MeshData& data) {
  // The data is sent as it is. Parsed meshes have passed check_mesh; a caller that builds MeshData
  // by other means has to run it first.
  upload(ctx, mesh.id, data.vertices, 0);
  upload(ctx, mesh.id, data.colors, 1);
  upload(ctx, mesh.id, data.normals, 2);
  upload(ctx, mesh.id, data.tex_coords, 3);
  upload(ctx, mesh.id, data.tangents, 4);
  upload(ctx, mesh.id, data.bitangents, 5);
  if (!data.indices.empty()) {
    ctx.update_indices(mesh.id, &data.indices, 4, 12);
  }
}

std::shared_ptr<backend::MeshWrapper> create_mesh(backend::IDeviceContext<0>& ctx, const MeshData& data) {
  auto wrapper = std::make_shared<backend::MeshWrapper>();
  wrapper->mesh = ctx.create_mesh(backend::Mesh::draw_mode_std::triangles);
  wrapper->mesh->set_name(data.name);
  wrapper->dynamic = data.dynamic;
  upload_mesh(ctx, *wrapper->mesh, data);
  return wrapper;
}

std::shared_ptr<backend::Texture> create_texture(backend::IDeviceContext<0>& ctx, const TextureData& data) {
  backend::TextureDesc desc;
  // Only the images of one level per face are stored, so the smaller levels are requested from the
  // device again. A record with 11 levels gives 1, one with 0 or 1 levels gives 0.
  desc.generate_mips = data.record.mip_levels > 1 ? 1 : 0;
  desc.meta = data.record.meta;
  desc.target = static_cast<backend::texture::target_type>(data.record.target);
  desc.samples = static_cast<backend::texture::sample_bits>(data.record.samples);
  std::shared_ptr<backend::Texture> texture = ctx.create_texture(data.name, desc, false);
  if (desc.target == backend::texture::target_type::cube_map) {
    utils::get_logger()->info("Update Texture CubeMap");
    ctx.update_cube_texture(texture, faces_to_cube_slices(data.images));
  } else {
    utils::get_logger()->info("Update Texture 2D");
    ctx.update_texture(texture, backend::vector_at(data.images, 0));
  }
  return texture;
}

std::shared_ptr<backend::MeshWrapper> read_mesh_block(stream::IInputStream& in, backend::Device& device) {
  // The block is parsed completely before a context is created, so malformed input throws without
  // leaving a device object behind.
  const MeshData data = parse_mesh_block(in);
  return create_mesh(*device.create_immediate_context(), data);
}

std::shared_ptr<backend::Texture> read_texture_block(stream::IInputStream& in, backend::Device& device) {
  const TextureData data = parse_texture_block(in);
  return create_texture(*device.create_immediate_context(), data);
}

void read_texture_table(TextureStore& store, stream::IInputStream& in) {
  // Starts after the table's opening line, which the caller has already read. parse_texture_table
  // only calls texture(), so the other two operations are inherited just to make the class
  // complete, and the inherited content stays empty.
  class Sink : public MemorySink {
  public:
    explicit Sink(TextureStore& s) : store(s) {}
    void texture(TextureData&& data) override {
      store.add(create_texture(*store.device.create_immediate_context(), data));
    }
    TextureStore& store;
  } sink(store);
  parse_texture_table(in, sink);
}

void read_sampler_table(SamplerStore& store, stream::IInputStream& in) {
  const std::optional<std::vector<backend::SamplerDesc>> descs = parse_sampler_records(in);
  if (!descs) {
    return;
  }
  auto ctx = store.device.create_immediate_context();
  for (const backend::SamplerDesc& desc : *descs) {
    store.add(ctx->create_sampler(desc));
  }
  // Checked after the samplers have been added, so they remain in the store if this throws. The
  // table's own closing line is left in the stream for the caller.
  expect_samplers_end(in);
}

// Items enter the stores while parsing is still going on, so a failure midway leaves the earlier
// ones there. Stored positions match those of the dump only if the stores start out empty.
void read_block_dump(DevObjStores& stores, stream::IInputStream& in) {
  StoreSink sink(stores);
  parse_block_dump(in, sink);
}

} // namespace ostrel::kelvo
