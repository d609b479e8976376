// The stores' GPU round trips on lavapipe: the block dump and the JSON tables
// through the real writers and readers together.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <unistd.h>

#include "app/workspace/formats/block_dump.h"
#include "app/workspace/formats/mesh_table.h"
#include "app/workspace/formats/texture_table.h"
#include "backend/graph/material_properties.h"
#include "dump_fixtures.h"
#include "log_sink.h"
#include "support/gpu_test.h"

namespace {

using namespace ostrel;
using namespace ostrel::kelvo;
namespace fs = std::filesystem;

// Byte i is seed + 7 * i modulo 256, so seed 1 starts 1, 8, 15, 22. As 7 is odd, no value repeats
// within 256 bytes, and a shifted row or swapped channel cannot go unnoticed in the small images
// used here.
utils::Image pattern(std::uint64_t w, std::uint64_t h, unsigned char seed) {
  utils::Image image({w, h}, utils::pixel::rgba8);
  for (std::size_t i = 0; i < image.data.size(); ++i) {
    image.data[i] = static_cast<unsigned char>(seed + i * 7);
  }
  return image;
}

// Gives each test its own folder, material library and set of stores on a real device. The helpers
// make objects directly through the context, so that what goes into a store does not depend on the
// readers under test.
class WorkspaceGpu : public test_support::GpuTest {
protected:
  void SetUp() override {
    GpuTest::SetUp();
    // The process id and test name keep tests that run in parallel out of each other's files. The
    // folder is emptied first, as process ids are reused and an earlier run may have left its
    // files behind.
    folder = fs::temp_directory_path() / ("workspace_gpu_" + std::to_string(::getpid()) + "_" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder);
    fs::create_directories(folder);
    stores = std::make_unique<DevObjStores>(*device, library);
    // Serializing the texture store writes image files, which land in this folder.
    stores->textures.image_folder = folder;
  }
  void TearDown() override {
    // Materials hold textures, whose deleters need the device.
    stores.reset();
    library.clear();
    // Setting the variable to anything, even an empty value, keeps the files for inspection.
    if (!std::getenv("KELVO_KEEP_TEST_FILES")) {
      fs::remove_all(folder);
    }
    // The base goes last, because the stores and materials released above still need the device.
    GpuTest::TearDown();
  }

  // The texture is always created as rgba8 and takes its size from the image, so callers must pass
  // rgba8 pixels. With mips set, the description asks for a mip chain, while the upload supplies
  // the full-size image.
  std::shared_ptr<backend::Texture> texture_2d(const std::string& name, const utils::Image& image, bool mips = false) {
    auto texture = ctx->create_texture(name,
                                       test_support::texture_desc(std::uint32_t(image.meta.size.width),
                                                                  std::uint32_t(image.meta.size.height),
                                                                  utils::pixel::rgba8, mips),
                                       false);
    ctx->update_texture(texture, image);
    return texture;
  }

  // The faces begin with the bytes 0, 40, 80, 120, 160 and 200, so two faces that change places
  // make a comparison fail.
  std::shared_ptr<backend::Texture> cube(const std::string& name) {
    std::vector<utils::Image> faces;
    for (unsigned char f = 0; f < 6; ++f) {
      faces.push_back(pattern(4, 4, static_cast<unsigned char>(f * 40)));
    }
    auto texture = ctx->create_texture(
        name, test_support::texture_desc(4, 4, utils::pixel::rgba8, false, backend::texture::target_type::cube_map),
        false);
    ctx->update_cube_texture(texture, faces);
    return texture;
  }

  std::shared_ptr<backend::MeshWrapper> mesh(const MeshData& data) { return create_mesh(*ctx, data); }

  // Reads back through the first view and returns one byte vector per image: one for a plain 2D
  // texture, six for a cube map. A texture without views throws at at(0).
  std::vector<std::vector<unsigned char>> pixels(const std::shared_ptr<backend::Texture>& texture) {
    std::vector<std::vector<unsigned char>> out;
    for (const auto& image : ctx->read_image_view(texture->views.at(0))) {
      out.push_back(image->data);
    }
    return out;
  }

  backend::MaterialManager library;
  std::unique_ptr<DevObjStores> stores;
  fs::path folder;
};

// Two triangles share the diagonal from corner 0 to corner 2, and u grows with x. The data has
// neither colours nor tangents, which lets tests check that absent attributes stay absent in the
// block dump and that the JSON table reader makes tangents.
MeshData lit_quad() {
  MeshData data;
  data.name = "Quad";
  data.vertices = {{-1, -1, 0}, {-1, 1, 0}, {1, 1, 0}, {1, -1, 0}};
  data.normals = {{0, 0, -1}, {0, 0, -1}, {0, 0, -1}, {0, 0, -1}};
  data.tex_coords = {{0, 1}, {0, 0}, {1, 0}, {1, 1}};
  data.indices = {{0, 1, 2}, {0, 2, 3}};
  return data;
}

// A skybox saved before holds its six images in the skybox pop-up's order (front, back, left, right, top, bottom),
// in the block dump and in the older JSON table alike; read, each lands in the cube face of its name, and it is
// written back in that order.
TEST_F(WorkspaceGpu, ASavedSkyboxPutsEachImageInTheCubeFaceOfItsName) {
  // The letters of the cube's +x, -x, +y, -y, +z, -z faces.
  const auto slices = [&](const std::shared_ptr<backend::Texture>& texture) {
    std::string letters;
    for (const auto& face : pixels(texture)) {
      // Each face is filled with a single letter, so its first byte identifies the whole image.
      letters += static_cast<char>(face.at(0));
    }
    return letters;
  };
  // Saved image i is filled with the letter 'a' + i.
  const std::string saved = workspace_test::whole_dump(
      "",
      "Begin_Texture 0\n" +
          workspace_test::texture_block("SkyBox Texture", workspace_test::rgba_record(2, 2, 1), 6, 16),
      workspace_test::sampler_block({}));
  stream::InputStream in(saved);
  read_block_dump(*stores, in);
  ASSERT_EQ(stores->textures.size(), 1u);
  // The saved order a to f is front, back, left, right, top, bottom. The +x face is the right one,
  // saved fourth, hence d; -x is left, c; then top e, bottom f, front a and back b.
  EXPECT_EQ(slices(stores->textures.get(0)), "dcefab") << "right, left, top, bottom, front, back";
  stream::OutputStream out;
  write_block_dump(*stores, out);
  // Writing has to undo the reordering done on reading. If only one direction applied it, the
  // faces would move with each save.
  EXPECT_EQ(out.str(), saved);

  nlohmann::json entry = nlohmann::json::parse(R"({"name":"SkyBox Texture","GenerateMipMap":false,
      "TargetType":"cube_map","store_image":true,"width":2,"height":2,"step":8,"pix_type":1,"Images":[]})");
  for (int i = 0; i < 6; ++i) {
    utils::Image face({2, 2}, utils::pixel::rgba8);
    // Fills all four channels, alpha included, so the first byte of a face is the letter whichever
    // channel comes first.
    std::fill(face.data.begin(), face.data.end(), static_cast<unsigned char>('a' + i));
    const std::string file = "old_" + std::to_string(i) + ".png";
    utils::write_png((folder / file).string(), face);
    entry["Images"].push_back(file);
  }
  TextureStore table(*device, folder);
  table.deserialize({{"Textures", {entry}}});
  ASSERT_EQ(table.size(), 1u);
  EXPECT_EQ(slices(table.get(0)), "dcefab") << "right, left, top, bottom, front, back";
  // Writes new files named after the texture. The input files are called old_0.png to old_5.png,
  // so the checks below cannot pass by reading those again.
  table.serialize();
  EXPECT_EQ(utils::load_image((folder / "SkyBox Texture_0.png").string()).data.at(0), 'a') << "front first";
  EXPECT_EQ(utils::load_image((folder / "SkyBox Texture_3.png").string()).data.at(0), 'd') << "right fourth";
}

TEST_F(WorkspaceGpu, EmptyStoresGiveTheBareTables) {
  stream::OutputStream out;
  write_block_dump(*stores, out);
  // The sampler table holds a block with count=0 even when it is empty, while the mesh and texture
  // tables shrink to their opening and closing lines.
  EXPECT_EQ(out.str(), "Mesh_Table;Version=0.0.1\nMesh_Table_End\nTexture_Table;Version=0.0.1\nTexture_Table_End\n"
                       "Sampler_Table;Version=0.0.1\nBegin_Samplers;count=0\nEnd_Samplers\nSampler_Table_End\n");
  stream::InputStream in(out.str());
  read_block_dump(*stores, in);
  EXPECT_EQ(stores->meshes.size() + stores->textures.size() + stores->samplers.size(), 0u);
}

TEST_F(WorkspaceGpu, BlockDumpRoundTripRestoresEveryItemInItsPosition) {
  // The second mesh differs from the first by its dynamic flag and its colours, so a reader that
  // carried state over from one block to the next would be caught.
  MeshData with_colours = lit_quad();
  with_colours.name = "Coloured";
  with_colours.dynamic = true;
  with_colours.colors = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}};
  stores->meshes.add(mesh(lit_quad()));
  stores->meshes.add(mesh(with_colours));
  const utils::Image image = pattern(8, 4, 3);
  stores->textures.add(texture_2d("Mipped", image, true));
  stores->textures.add(cube("Sky"));
  backend::SamplerDesc clamp;
  clamp.address_u = clamp.address_v = 2;
  clamp.max_lod = 3.0f;
  stores->samplers.add(ctx->create_sampler({}));
  stores->samplers.add(ctx->create_sampler(clamp));
  // Taken from the original texture before anything is written, so the comparison at the end does
  // not rest on the dump.
  const auto sky_pixels = pixels(stores->textures.get(1));

  stream::OutputStream out;
  write_block_dump(*stores, out);
  workspace_test::save_seed("bin_data", out.str());
  workspace_test::save_seed("mesh_points.json", stores->meshes.serialize().dump(4));
  workspace_test::save_seed("samplers.json", stores->samplers.serialize().dump(4));
  // Separate stores, so whatever they hold afterwards came from the bytes and not from the objects
  // added above.
  DevObjStores read(*device, library);
  stream::InputStream in(out.str());
  read_block_dump(read, in);

  ASSERT_EQ(read.meshes.size(), 2u);
  const MeshData first = download_mesh(*ctx, *read.meshes.get(0));
  EXPECT_EQ(first.name, "Quad");
  EXPECT_EQ(first.vertices, lit_quad().vertices);
  EXPECT_EQ(first.normals, lit_quad().normals);
  EXPECT_TRUE(first.colors.empty());
  EXPECT_EQ(first.indices, lit_quad().indices);
  EXPECT_TRUE(read.meshes.get(1)->dynamic);
  EXPECT_EQ(download_mesh(*ctx, *read.meshes.get(1)).colors, with_colours.colors);

  ASSERT_EQ(read.textures.size(), 2u);
  EXPECT_EQ(read.textures.get(0)->name, "Mipped");
  // The pixel check below looks at the first view only, so this line is what shows that the mip
  // chain survived.
  EXPECT_GT(read.textures.get(0)->mip_levels, 1u);
  EXPECT_EQ(pixels(read.textures.get(0)).at(0), image.data);
  EXPECT_EQ(read.textures.get(1)->target, backend::texture::target_type::cube_map);
  EXPECT_EQ(pixels(read.textures.get(1)), sky_pixels);
  EXPECT_TRUE(read.textures.store_image(1));

  ASSERT_EQ(read.samplers.size(), 2u);
  EXPECT_EQ(read.samplers.get(1)->get_desc().address_v, 2u);
  EXPECT_EQ(read.samplers.get(1)->get_desc().max_lod, 3.0f);

  // What was read writes the same bytes again.
  stream::OutputStream again;
  write_block_dump(read, again);
  // Catches the fields that no check above looks at: one that was lost or altered on reading would
  // change the second dump.
  EXPECT_EQ(again.str(), out.str());
}

TEST_F(WorkspaceGpu, BlockDumpFileWritesAndReadsThroughTheFileStreams) {
  stores->meshes.add(mesh(lit_quad()));
  const fs::path path = folder / "bin_data";
  {
    stream::OutputStream out(path);
    write_block_dump(*stores, out);
    // The file counts as written only once close succeeds, so its result is asserted before
    // anything is read. The block then ends the stream's life before the same path is opened
    // again.
    ASSERT_TRUE(out.close());
  }
  DevObjStores read(*device, library);
  stream::InputStream in(path);
  read_block_dump(read, in);
  EXPECT_EQ(read.meshes.size(), 1u);
  EXPECT_THROW(stream::InputStream(folder / "missing"), std::runtime_error);

  // A write abandoned part-way (never closed) leaves the previous file whole.
  const auto before = fs::file_size(path);
  {
    stream::OutputStream out(path);
    out.write(std::string_view("Mesh_Table;Version=0.0.1\n"));
  }
  EXPECT_EQ(fs::file_size(path), before);
  // The one entry is bin_data itself, so the abandoned write left no partial file beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
  // The parent folder does not exist. The stream reports this when it is constructed, not at the
  // first write or at close.
  EXPECT_THROW(stream::OutputStream(folder / "no" / "bin_data"), std::runtime_error);
}

TEST_F(WorkspaceGpu, TextureTableRoundTripWithImageFiles) {
  const utils::Image image = pattern(4, 2, 9);
  stores->textures.add(texture_2d("Wall", image));
  stores->textures.add(texture_2d("Wall", pattern(4, 2, 100))); // same name: its own files
  // The name contains a path separator, which must not carry over into the file name: the six
  // files become .._Sky_0.png to .._Sky_5.png inside the folder.
  stores->textures.add(cube("../Sky"));
  stores->textures.add(texture_2d("Empty", image));
  // Position 3 is the texture called Empty. Its description is still saved, but no image file is
  // written and no Images list is given.
  stores->textures.set_store_image(3, false);
  const nlohmann::json doc = stores->textures.serialize();
  workspace_test::save_seed("textures.json", doc.dump(4));
  // A file is named after the texture and the index of the image. A second texture of the same
  // name gets its own number in between, as in Wall_1_0.png, because otherwise it would overwrite
  // the first one's pixels.
  EXPECT_EQ(doc["Textures"][0]["Images"], nlohmann::json({"Wall_0.png"}));
  EXPECT_EQ(doc["Textures"][1]["Images"], nlohmann::json({"Wall_1_0.png"}));
  EXPECT_EQ(doc["Textures"][2]["Images"][5], ".._Sky_5.png");
  EXPECT_EQ(doc["Textures"][3]["store_image"], false);
  EXPECT_FALSE(doc["Textures"][3].contains("Images"));
  EXPECT_TRUE(fs::exists(folder / ".._Sky_0.png"));
  EXPECT_FALSE(fs::exists(folder.parent_path() / "Sky_0.png"));

  TextureStore read(*device, folder);
  read.deserialize(doc);
  ASSERT_EQ(read.size(), 4u);
  EXPECT_EQ(pixels(read.get(0)).at(0), image.data);
  EXPECT_EQ(pixels(read.get(1)).at(0), pattern(4, 2, 100).data);
  EXPECT_EQ(read.get(2)->target, backend::texture::target_type::cube_map);
  // The original name is kept in the entry, so changing the file name does not rename the texture.
  EXPECT_EQ(read.get(2)->name, "../Sky");
  // No pixels were stored for this one, so its size can come only from the width and height in the
  // entry.
  EXPECT_EQ(read.get(3)->views.at(0).meta.size, (utils::ImgSize{4, 2}));

  TextureStore empty(*device, folder);
  // An empty texture store still writes its version, unlike the mesh, sampler and material stores,
  // which give null.
  EXPECT_EQ(empty.serialize().dump(), R"({"Version":"0.0.1"})");

  // Pixels that cannot be stored fail the table rather than vanish.
  stores->textures.image_folder = folder / "missing";
  EXPECT_THROW(stores->textures.serialize(), std::runtime_error);
}

TEST_F(WorkspaceGpu, TextureTableRefusesEntriesThatReachOutsideOrLie) {
  const auto entry = [](const char* text) { return nlohmann::json::parse(text); };
  // Pairs an entry with a fragment of the message it must cause. The file none.png has an
  // acceptable name and fails only because it does not exist in the folder, so the message has to
  // name it. Widths of 1e12 and 0 are both valid JSON numbers and must be stopped by a range check
  // before a texture is made.
  const std::vector<std::pair<const char*, const char*>> cases = {
      {R"({"name":"a","GenerateMipMap":false,"TargetType":"texture_2D","Images":["../x.png"]})", "plain file name"},
      {R"({"name":"a","GenerateMipMap":false,"TargetType":"texture_2D","Images":["/etc/passwd"]})", "plain file name"},
      {R"({"name":"a","GenerateMipMap":false,"TargetType":"texture_2D","Images":["none.png"]})", "none.png"},
      {R"({"name":"a","GenerateMipMap":false,"TargetType":"texture_2D","Images":[]})", "invalid vector subscript"},
      {R"({"name":"a","GenerateMipMap":false,"TargetType":"texture_2D","store_image":false,"width":4,"height":4,
          "step":16,"pix_type":3})",
       "Unhandled Index"},
      {R"({"name":"a","GenerateMipMap":false,"TargetType":"texture_2D","store_image":false,"width":1e12,"height":4,
          "step":16,"pix_type":1})",
       "width"},
      {R"({"name":"a","GenerateMipMap":false,"TargetType":"texture_2D","store_image":false,"width":0,"height":4,
          "step":16,"pix_type":1})",
       "width"},
      {R"({"GenerateMipMap":false,"TargetType":"texture_2D","Images":[]})", "name"},
      {R"({"name":"a","TargetType":"texture_2D","Images":[]})", "GenerateMipMap"},
      {R"([1])", "not an object"},
  };
  for (const auto& [text, error] : cases) {
    // A new deserializer for each case, so nothing left over from a failed entry can influence the
    // next one.
    TextureDeserializer deserializer(*device, folder);
    try {
      deserializer.deserialize(entry(text));
      ADD_FAILURE() << text;
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find(error), std::string::npos) << text << ": " << e.what();
    }
  }
  // A cube map without six faces makes no texture and reaches no store.
  TextureStore store(*device, folder);
  // This call stands outside a try block on purpose: an incomplete cube map is skipped without an
  // exception, whereas the entries above throw.
  store.deserialize(entry(R"({"Textures":[{"name":"c","GenerateMipMap":true,"TargetType":"cube_map",
                                          "Images":["a.png"]}]})"));
  EXPECT_EQ(store.size(), 0u);
}

TEST_F(WorkspaceGpu, MeshTableRoundTripMakesUpPerVertexTangents) {
  workspace_test::ProcessLog log;
  EXPECT_TRUE(stores->meshes.serialize().is_null());
  stores->meshes.add(mesh(lit_quad()));
  // A mesh with a name but no vertex data. It is written with null Points instead of being left
  // out, since dropping it would shift the positions of the meshes after it.
  auto empty = std::make_shared<backend::MeshWrapper>();
  empty->mesh = ctx->create_mesh(backend::Mesh::draw_mode_std::triangles);
  empty->mesh->set_name("Nothing");
  stores->meshes.add(empty);
  const nlohmann::json doc = stores->meshes.serialize();
  EXPECT_EQ(doc["Meshes"][0]["DynamicMesh"], "OFF");
  EXPECT_FALSE(doc["Meshes"][0]["Points"].contains("Tangents"));
  EXPECT_TRUE(doc["Meshes"][1]["Points"].is_null());

  MeshStore read(*device);
  read.deserialize(doc);
  ASSERT_EQ(read.size(), 2u);
  // The document has no tangents for the quad, so the reader computes them and says so in the log.
  // Without this line the test could not tell generated tangents from stored ones.
  EXPECT_TRUE(log.contains("Generating Mesh Tangent on Workspace Load"));
  const MeshData quad = download_mesh(*ctx, *read.get(0));
  EXPECT_EQ(quad.vertices, lit_quad().vertices);
  ASSERT_EQ(quad.tangents.size(), quad.vertices.size());
  for (const auto& t : quad.tangents) {
    // From corner 1 to corner 2 the position changes by (2, 0, 0) while the texture coordinate
    // changes by (1, 0), so the direction of growing u is +x and the unit tangent has x = 1. The
    // tolerance allows for rounding in the calculation.
    EXPECT_NEAR(t[0], 1.0f, 1e-5f);
  }
  EXPECT_EQ(read.get(1)->mesh->name, "Nothing");
}

TEST_F(WorkspaceGpu, MeshTableRefusesMisshapenEntries) {
  // With a single vertex the only valid index is 0, so a triangle that names vertex 1 is refused.
  // A colour list must be as long as the vertex list, hence the two colours that fail against one
  // vertex.
  const std::vector<std::pair<const char*, const char*>> cases = {
      {R"({"name":"m","DynamicMesh":"on","Points":{"Vertices":[[0,0]]}})", "not 3 numbers"},
      {R"({"name":"m","DynamicMesh":"on","Points":{"Vertices":[[0,0,"x"]]}})", "not 3 numbers"},
      {R"({"name":"m","DynamicMesh":"on","Points":{"Vertices":[[0,0,0]],"Indices":[[0,0,1]]}})", "names vertex 1"},
      {R"({"name":"m","DynamicMesh":"on","Points":{"Vertices":[[0,0,0]],"Indices":[[0,0,-1]]}})", "Indices"},
      {R"({"name":"m","DynamicMesh":"on","Points":{"Vertices":[[0,0,0]],"Colors":[[0,0,0],[1,1,1]]}})",
       "2 colours for 1 vertices"},
      {R"({"name":7,"DynamicMesh":"on","Points":null})", "type must be string"},
      {R"({"name":"m","Points":null})", "DynamicMesh"},
  };
  for (const auto& [text, error] : cases) {
    try {
      parse_mesh_entry(nlohmann::json::parse(text));
      ADD_FAILURE() << text;
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find(error), std::string::npos) << text << ": " << e.what();
    }
  }
  // The flag is compared with case: lower-case "on" is accepted but reads as not dynamic. The
  // entries above can use it because it is not an error by itself.
  EXPECT_FALSE(parse_mesh_entry(nlohmann::json::parse(R"({"name":"m","DynamicMesh":"on","Points":null})")).dynamic);
}

// The mesh table file streamed gives the meshes the document reader gives, and refuses what it refuses, naming the
// file and the mesh; numbers past a double's range read as the nearest float, as those past a float's do.
TEST_F(WorkspaceGpu, MeshTableFileStreamsTheMeshesTheDocumentHolds) {
  stores->meshes.add(mesh(lit_quad()));
  MeshData coloured = lit_quad();
  // The name contains text that looks like an oversized number. Whatever the streaming reader does
  // to bring such numbers into range must leave strings alone.
  coloured.name = "Coloured 1e99999";
  coloured.dynamic = true;
  coloured.colors.assign(coloured.vertices.size(), {0.25f, 0.5f, 1.0f});
  stores->meshes.add(mesh(coloured));
  const fs::path file = folder / "mesh_points.json";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before it is read below.
  std::ofstream(file) << stores->meshes.serialize().dump(4);
  MeshStore streamed(*device);
  read_mesh_table_file(streamed, file);
  MeshStore whole(*device);
  // The same content read through the in-memory document serves as the reference, so the loop
  // checks that both readers agree, including on the tangents they generate.
  whole.deserialize(stores->meshes.serialize());
  ASSERT_EQ(streamed.size(), 2u);
  for (std::uint32_t i = 0; i < 2; ++i) {
    const MeshData a = download_mesh(*ctx, *streamed.get(i));
    const MeshData b = download_mesh(*ctx, *whole.get(i));
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.dynamic, b.dynamic);
    EXPECT_EQ(a.vertices, b.vertices);
    EXPECT_EQ(a.colors, b.colors);
    EXPECT_EQ(a.tangents, b.tangents);
    EXPECT_EQ(a.indices, b.indices);
    EXPECT_EQ(a.tex_coords, b.tex_coords);
  }
  EXPECT_EQ(download_mesh(*ctx, *streamed.get(1)).name, "Coloured 1e99999");

  std::ofstream(file, std::ios::trunc)
      << R"({"Meshes":[{"name":"far","DynamicMesh":"OFF","Points":{"Vertices":[[1e99999,-1E+99999,1e300],[0,1,0],)"
      << R"([1,0,0]],"Indices":[[0,1,2]]}}]})";
  MeshStore far(*device);
  read_mesh_table_file(far, file);
  ASSERT_EQ(far.size(), 1u);
  constexpr float most = std::numeric_limits<float>::max();
  // The first two coordinates exceed even a double and 1e300 exceeds a float, whose largest value
  // is about 3.4e38. All three become the largest finite float with their sign kept, so no
  // infinity reaches the mesh.
  EXPECT_EQ(download_mesh(*ctx, *far.get(0)).vertices.front(), (std::array<float, 3>{most, -most, most}));

  // The brackets are balanced, so the text is well-formed JSON and is refused for its depth alone,
  // even though it sits under a key that describes no part of a mesh.
  const std::string deep = std::string(200, '[') + std::string(200, ']');
  // Each text comes with all the fragments its message must contain. Where a mesh is at fault,
  // several cases also require its position, so that a bad entry can be found in a large file.
  const std::pair<std::string, std::vector<std::string>> refused[] = {
      {R"({"Meshes":[{"name":"m","DynamicMesh":"on","Points":{"Vertices":[[0,0]]}}]})",
       {"not 3 numbers", "mesh 0 \"m\""}},
      {R"({"Meshes":[{"name":"m","DynamicMesh":"on","Points":{"Vertices":[[0,0,"x"]]}}]})", {"not 3 numbers"}},
      {R"({"Meshes":[{"name":"m","DynamicMesh":"on","Points":{"Vertices":[[0,0,[0]]]}}]})", {"not 3 numbers"}},
      {R"({"Meshes":[{"name":"m","DynamicMesh":"on","Points":{"Vertices":[[0,0,0]],"Indices":[[0,0,1]]}}]})",
       {"names vertex 1", "mesh 0"}},
      {R"({"Meshes":[{"name":"m","DynamicMesh":"on","Points":{"Vertices":[[0,0,0]],"Indices":[[0,0,-1]]}}]})",
       {"Indices"}},
      {R"({"Meshes":[{"name":"a","DynamicMesh":"on","Points":null},{"name":7,"DynamicMesh":"on"}]})",
       {"\"name\" of mesh 1"}},
      {R"({"Meshes":[{"name":"m","Points":null}]})", {"DynamicMesh"}},
      {R"({"Meshes":[{"name":"m","DynamicMesh":"on"}]})", {"Points"}},
      {R"({"Meshes":[5]})", {"Mesh entry 0 is not an object"}},
      {R"({"Meshes":{}})", {"\"Meshes\" is not a list"}},
      {R"({"Meshes":[],"Meshes":[]})", {"given twice"}},
      {R"([])", {"not an object with a \"Meshes\" list"}},
      {R"({"Meshes":[{"name":"m","DynamicMesh":"on","Points":null,"Other":)" + deep + "}]}", {"nested deeper"}},
      {R"({"Meshes":[{"name":"m")", {"parse error"}},
  };
  for (const auto& [text, parts] : refused) {
    // The trace shows which case failed. It is cut to 120 characters because one text holds 400
    // brackets.
    SCOPED_TRACE(text.substr(0, 120));
    std::ofstream(file, std::ios::trunc) << text;
    MeshStore read(*device);
    try {
      read_mesh_table_file(read, file);
      ADD_FAILURE() << "loaded";
    } catch (const std::exception& e) {
      const std::string what = e.what();
      // The path is required in every message here, since the parser's own wording would not say
      // which file was being read.
      EXPECT_NE(what.find(file.string()), std::string::npos) << what;
      for (const std::string& part : parts) {
        EXPECT_NE(what.find(part), std::string::npos) << what;
      }
    }
  }
  // Null, an object without the list and a missing file hold no meshes.
  for (const char* text : {"null", R"({"Other":[1,2]})"}) {
    // The text null is what an empty mesh store serializes to, so loading it has to succeed and
    // give nothing.
    std::ofstream(file, std::ios::trunc) << text;
    MeshStore read(*device);
    read_mesh_table_file(read, file);
    EXPECT_EQ(read.size(), 0u) << text;
  }
  // Removing the file first makes this the missing-file case. It is not an error for the mesh
  // table, whereas opening a missing file as an input stream throws.
  fs::remove(file);
  MeshStore none(*device);
  read_mesh_table_file(none, file);
  EXPECT_EQ(none.size(), 0u);
}

TEST_F(WorkspaceGpu, SamplerAndMaterialTablesReferToStorePositions) {
  EXPECT_TRUE(stores->samplers.serialize().is_null());
  EXPECT_TRUE(stores->materials.serialize().is_null());
  // Used by both materials, to show that a texture with two users takes a single position in the
  // store.
  auto shared = texture_2d("Shared", pattern(2, 2, 1));
  auto own = texture_2d("Own", pattern(2, 2, 50));
  backend::SamplerDesc desc;
  desc.min_filter = 0;
  auto sampler = ctx->create_sampler(desc);
  namespace mat = backend::material;
  auto first = library.create_material("default", "Wood").lock();
  mat::set_diffuse(first->properties, {0.5f, 0.25f, 1, 1});
  mat::set_shineness(first->properties, 16);
  mat::set_alpha_discard(first->properties, true);
  mat::set_diffuse_texture(first->properties, shared);
  // The sampler is attached to a texture within one material, so the texture has to be set on the
  // properties together with it. The second material uses the same texture with no sampler.
  mat::set_texture_sampler(first->properties, shared, sampler);
  auto second = library.create_material("default", "Stone").lock();
  mat::set_ambient_texture(second->properties, shared);
  mat::set_specular_texture(second->properties, own);
  stores->materials.add(first);
  stores->materials.add(second);

  // Serializing has a side effect that the rest of the test relies on: textures and samplers the
  // materials use are added to their stores, and the document records their positions. Nothing was
  // added to those stores by hand, so the sampler table must be serialized after this call.
  const nlohmann::json materials = stores->materials.serialize();
  workspace_test::save_seed("materials.json", materials.dump(4));
  // Three uses, but two textures: the shared one is found again at position 0 and the second
  // material's own texture takes position 1.
  EXPECT_EQ(stores->textures.size(), 2u);
  EXPECT_EQ(materials["materials"][0]["Diffuse_tex"], 0);
  EXPECT_EQ(materials["materials"][0]["Diffuse_sampler"], 0);
  EXPECT_EQ(materials["materials"][1]["Ambient_tex"], 0);
  EXPECT_EQ(materials["materials"][1]["Specular_tex"], 1);
  EXPECT_FALSE(materials["materials"][1].contains("Specular_sampler"));
  EXPECT_EQ(materials["materials"][0]["AlphaDiscard"], "ON");
  const nlohmann::json samplers = stores->samplers.serialize();
  // The whole text is compared, so every default is pinned along with the one changed field,
  // min_filter. The keys appear in alphabetical order because the JSON library sorts them.
  EXPECT_EQ(samplers["samplers"][0].dump(),
            R"({"address_mode_u":0,"address_mode_v":0,"address_mode_w":0,"border_color":3,"lod_bias":0.0,)"
            R"("mag_filter":1,"max_lod":0.25,"min_filter":0,"min_lod":0.0,"mipmap_mode":0})");

  // Read back as the loaders do: textures and samplers first, then materials.
  stream::OutputStream dump;
  write_block_dump(*stores, dump);
  // A separate library, so the materials found below were made by the reader and are not the
  // originals.
  backend::MaterialManager read_library;
  DevObjStores read(*device, read_library);
  stream::InputStream in(dump.str());
  read_block_dump(read, in);
  read.materials.deserialize(materials);
  ASSERT_EQ(read.materials.size(), 2u);
  auto wood = read.materials.get(0).lock();
  ASSERT_TRUE(wood);
  EXPECT_EQ(wood->get_name(), "Wood");
  EXPECT_EQ(mat::get_diffuse(wood->properties), (mat::Color{0.5f, 0.25f, 1, 1}));
  EXPECT_EQ(mat::get_shineness(wood->properties), 16.0f);
  EXPECT_TRUE(mat::get_alpha_discard(wood->properties));
  // Compares pointers: the material must use the texture held by the store, because positions in a
  // later save are found from the objects the stores hold.
  EXPECT_EQ(*mat::get_diffuse_texture(wood->properties), read.textures.get(0));
  EXPECT_EQ(mat::get_texture_sampler(wood->properties, read.textures.get(0)), read.samplers.get(0));
  auto stone = read.materials.get(1).lock();
  // Both positions were 0, so both materials must end up with one texture object instead of two
  // equal copies.
  EXPECT_EQ(*mat::get_ambient_texture(stone->properties), *mat::get_diffuse_texture(wood->properties));
  EXPECT_EQ(mat::get_texture_sampler(stone->properties, read.textures.get(1)), nullptr);

  SamplerStore json_samplers(*device);
  json_samplers.deserialize(samplers);
  json_samplers.deserialize(samplers);
  // The table has one sampler and was read twice, so reading adds to what the store already holds
  // and does not replace it.
  EXPECT_EQ(json_samplers.size(), 2u);
  EXPECT_EQ(json_samplers.get(0)->get_desc().min_filter, 0u);
}

TEST_F(WorkspaceGpu, GoneMaterialsKeepTheirPlaceAndFlagsReadOnlyAsTheTextON) {
  auto kept = library.create_material("default", "Kept").lock();
  {
    // This material is owned by the local pointer alone, not by the library. The store keeps a
    // weak reference, so its entry has expired by the time the block ends.
    auto gone = std::make_shared<backend::Material>("default", "Gone", 99);
    stores->materials.add(gone);
  }
  stores->materials.add(kept);
  const nlohmann::json doc = stores->materials.serialize();
  ASSERT_EQ(doc["materials"].size(), 2u);
  // The expired material is written as null, not skipped, so Kept stays at position 1 and
  // references made by position remain right.
  EXPECT_TRUE(doc["materials"][0].is_null());

  nlohmann::json edited = doc;
  // The writer uses the text ON. A JSON true and a lower-case "on" are neither refused nor
  // understood as set: both flags read as false.
  edited["materials"][1]["AlphaDiscard"] = true;
  edited["materials"][1]["Transparency"] = "on";
  MaterialStore read(library, stores->textures, stores->samplers);
  read.deserialize(edited);
  ASSERT_EQ(read.size(), 2u);
  // The null entry is read back as an empty reference, so the positions survive the full round
  // trip.
  EXPECT_FALSE(read.get(0).lock());
  const auto material = read.get(1).lock();
  ASSERT_TRUE(material);
  EXPECT_EQ(material->get_name(), "Kept");
  EXPECT_FALSE(backend::material::get_alpha_discard(material->properties));
  EXPECT_FALSE(backend::material::get_transparency(material->properties));
}

TEST_F(WorkspaceGpu, MaterialTableRefusesBadReferences) {
  // No textures have been added to the stores, so position 0 is already past the end. A position
  // of -1 is refused by its key name before any lookup, which keeps it from turning into a huge
  // unsigned index.
  const std::vector<std::pair<const char*, const char*>> cases = {
      {R"({"materials":[{"Name":"a","Type":"default","Diffuse_tex":0}]})", "invalid vector subscript"},
      {R"({"materials":[{"Name":"a","Type":"default","Diffuse_tex":-1}]})", "Diffuse_tex"},
      {R"({"materials":[{"Name":"a","Type":"default","Ambient":{"R":1,"G":1,"B":1}}]})", "A"},
      {R"({"materials":[{"Type":"default"}]})", "Name"},
  };
  for (const auto& [text, error] : cases) {
    try {
      stores->materials.deserialize(nlohmann::json::parse(text));
      ADD_FAILURE() << text;
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find(error), std::string::npos) << text << ": " << e.what();
    }
  }
  // A sampler entry has no optional filter: leaving out min_filter is an error, not a request for
  // the default. The second entry is complete, so its -1 is the only thing that can be refused.
  const std::vector<std::pair<const char*, const char*>> sampler_cases = {
      {R"({"samplers":[{"mag_filter":1}]})", "min_filter"},
      {R"({"samplers":[{"mag_filter":-1,"min_filter":1,"mipmap_mode":0,"address_mode_u":0,"address_mode_v":0,
          "address_mode_w":0,"min_lod":0,"max_lod":1,"lod_bias":0,"border_color":3}]})",
       "mag_filter"},
  };
  for (const auto& [text, error] : sampler_cases) {
    try {
      stores->samplers.deserialize(nlohmann::json::parse(text));
      ADD_FAILURE() << text;
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find(error), std::string::npos) << text << ": " << e.what();
    }
  }
}

} // namespace
