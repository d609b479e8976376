// Sub-group files on lavapipe: a subtree through the real writer and reader,
// crafted files, every truncation of a real file, and failed exports.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

#include "../dump_fixtures.h"
#include "../log_sink.h"
#include "app/workspace/sub_group/sub_group_file.h"
#include "backend/graph/backend.h"
#include "backend/graph/material_properties.h"
#include "backend/graph/renderer_impl.h"
#include "engine/camera_component.h"
#include "engine/light_component.h"
#include "support/gpu_test.h"

namespace {

using namespace ostrel;
using namespace ostrel::engine;
using namespace ostrel::engine::sub_group;
namespace fs = std::filesystem;
namespace mat = backend::material;

// Writes a subtree of one scene to a sub-group file and reads it back into a second scene on a
// real device, comparing objects, components, mesh data and texture pixels. The fixture builds the
// subtree, exports it to a folder of its own and imports the bytes from memory, so a test can cut
// or edit them in between. Both scenes share one device and one material library, which is why
// imported materials get new names. The backend must be set before materials are made, and what
// depends on it must be let go before it is reset. The later tests feed in damaged files and
// failing streams.
std::string file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class SubGroupFile : public test_support::GpuTest {
protected:
  void SetUp() override {
    GpuTest::SetUp();
    // The renderer is built on *device, so the base set-up has to run first.
    backend::set_backend(std::make_unique<backend::Backend>(
        std::make_unique<backend::RendererImpl>(*device, KELVO_RESOURCES_DIR "/materials.json")));
    // The process id and test name keep tests that run at the same time out of each other's files;
    // the removal below clears what an earlier process with the same id may have left.
    folder = fs::temp_directory_path() / ("sub_group_" + std::to_string(::getpid()) + "_" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder);
    fs::create_directories(folder);
  }
  void TearDown() override {
    for (Scene* s : {&scene, &target}) {
      // Walks a copy of the root list, because remove_obj changes the list itself.
      for (const auto& root : std::vector(std::as_const(*s).root_objects())) {
        s->remove_obj(root);
      }
    }
    // Shared pointers to materials and objects go first, then the library while the backend that
    // owns it is still set. The device goes last, as the renderer was built on it.
    kept.clear();
    group.reset();
    library().clear();
    backend::reset_backend();
    fs::remove_all(folder);
    GpuTest::TearDown();
  }

  // Looks the library up through the current backend on each call, so it must not be used after
  // reset_backend.
  backend::MaterialManager& library() { return backend::get_backend()->materials; }

  // Adds a named object with a transform to the source scene; a null parent makes it a root.
  std::shared_ptr<IGameObject> object(const std::string& name, const std::shared_ptr<IGameObject>& parent,
                                      const glm::vec3& at) {
    auto created = scene.create_obj_named(name);
    auto transform = std::make_shared<TranslationComponent>();
    transform->translate = at;
    // Derived from the position so that one expected vector covers both fields: {1,2,3} gives a
    // rotation of {0.5,1,1.5}.
    transform->rotate = at * 0.5f;
    created->add_component(transform);
    scene.add_obj(created, parent);
    return created;
  }

  // A group holding a textured mesh object, a light and a camera.
  void build_subtree() {
    // The children are added as Box, Lamp, Cam, Sky, and the import test reads them by index in
    // that order.
    group = object("Group", nullptr, {0, 0, 0});
    auto box = object("Box", group, {1, 2, 3});
    box->add_component(std::make_shared<GraphicsComponent>());
    auto meshes = std::make_shared<MeshComponent>();
    meshes->meshes()->push_back(kelvo::create_mesh(*ctx, workspace_test::triangle_mesh("Tri")));
    box->add_component(meshes);
    // The library hands out a weak pointer, so it is locked here and later put in kept, where the
    // import test compares it with the imported material.
    auto paint = library().create_material("default", "Paint").lock();
    mat::set_ambient(paint->properties, {0.25f, 0.5f, 0.75f, 1.0f});
    utils::Image image({4, 4}, utils::pixel::rgba8);
    for (std::size_t i = 0; i < image.data.size(); ++i) {
      // The product wraps at 256, so byte 20 is 260 - 256 = 4. Neighbouring bytes differ, which
      // makes shifted or swapped data show up.
      image.data[i] = static_cast<unsigned char>(i * 13);
    }
    auto wall = ctx->create_texture("Wall", test_support::texture_desc(4, 4), false);
    ctx->update_texture(wall, image);
    pixels = image.data;
    backend::SamplerDesc clamp;
    clamp.address_u = 2;
    mat::set_diffuse_texture(paint->properties, wall);
    // The sampler is bound to this texture within the material, and the import test asks for it by
    // the imported texture.
    mat::set_texture_sampler(paint->properties, wall, ctx->create_sampler(clamp));
    auto materials = std::make_shared<MaterialComponent>();
    materials->materials().push_back(paint);
    box->add_component(materials);
    kept.push_back(paint);

    auto lamp = object("Lamp", group, {4, 5, 6});
    lamp->add_component(std::make_shared<LightComponent>());
    auto cam = object("Cam", group, {7, 8, 9});
    cam->add_component(std::make_shared<CameraComponent>(64, 48));
    auto hidden = std::make_shared<GraphicsComponent>();
    // Cam is hidden while Box stays visible, so both values of the flag make the trip.
    hidden->set_visible(0);
    cam->add_component(hidden);

    std::vector<utils::Image> faces;
    for (int f = 0; f < 6; ++f) {
      faces.push_back(image);
      // Each face gets one value of its own, from 0 to 200 in steps of 40, so faces that come back
      // in another order are noticed.
      faces.back().data.assign(faces.back().data.size(), static_cast<unsigned char>(f * 40));
    }
    auto cube = ctx->create_texture(
        "Sky", test_support::texture_desc(4, 4, utils::pixel::rgba8, false, backend::texture::target_type::cube_map),
        false);
    ctx->update_cube_texture(cube, faces);
    for (const auto& face : faces) {
      sky_pixels.push_back(face.data);
    }
    object("Sky", group, {0, 9, 0})->add_component(std::make_shared<SkyboxComponent>(cube));
  }

  // attach_objects runs only once read has returned. A file that fails part-way throws before
  // that, and the root list of target stays as it was.
  StoreSet import(const std::string& bytes) {
    kelvo::stream::InputStream in(bytes);
    auto query = make_comp_serializer_query();
    StoreSet stores = read(in, *query, target, *device, library());
    attach_objects(stores, target);
    return stores;
  }

  std::string export_subtree(const std::string& name) {
    const fs::path path = folder / name;
    // EXPECT and not ASSERT, since ASSERT returns without a value and this function has to return
    // one.
    EXPECT_TRUE(write_file(path, {group}, *device));
    return file_bytes(path);
  }

  Scene scene{nullptr};
  Scene target{nullptr};
  std::shared_ptr<IGameObject> group;
  // Keeps the source materials alive and at hand for comparison with the imported ones.
  std::vector<std::shared_ptr<backend::Material>> kept;
  // The bytes given to the wall texture and to the cube faces, as the import test expects to read
  // them back.
  std::vector<unsigned char> pixels;
  std::vector<std::vector<unsigned char>> sky_pixels;
  fs::path folder;
};

TEST_F(SubGroupFile, SubtreeWithLightAndCameraImportsObjectByObject) {
  build_subtree();
  const std::string bytes = export_subtree("group.sub_grp");
  workspace_test::save_seed("group.sub_grp", bytes);
  EXPECT_TRUE(bytes.starts_with("\nOstrel_SubGroup;Spec Version=0.0.1\nMesh_Table;Version=0.0.1\n"));

  StoreSet stores = import(bytes);
  // Asserted because the next line indexes the list; the same goes for the number of children.
  ASSERT_EQ(target.root_objects().size(), 1u);
  const auto root = target.root_objects()[0];
  ASSERT_EQ(root->children().size(), 4u);
  const std::vector<std::pair<std::string, glm::vec3>> expected = {
      {"Box", {1, 2, 3}}, {"Lamp", {4, 5, 6}}, {"Cam", {7, 8, 9}}, {"Sky", {0, 9, 0}}};
  EXPECT_EQ(root->name(), "Group");
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto child = root->children()[i];
    SCOPED_TRACE(expected[i].first);
    EXPECT_EQ(child->name(), expected[i].first);
    EXPECT_EQ(child->parent().lock(), root);
    const auto transform = child->get_component<TranslationComponent>();
    ASSERT_NE(transform, nullptr);
    EXPECT_EQ(transform->translate, expected[i].second);
    EXPECT_EQ(transform->rotate, expected[i].second * 0.5f);
    // Lights and cameras have no sub-group data: they are not carried.
    EXPECT_FALSE(child->has_component<LightComponent>());
    EXPECT_FALSE(child->has_component<CameraComponent>());
  }
  const auto box = root->children()[0];
  const auto lamp = root->children()[1];
  const auto cam = root->children()[2];
  // Box and Cam each have a GraphicsComponent, with opposite flags. Lamp has none, which shows
  // that the import does not add one by default.
  EXPECT_EQ(box->get_component<GraphicsComponent>()->is_visible(), 1);
  EXPECT_EQ(cam->get_component<GraphicsComponent>()->is_visible(), 0);
  EXPECT_FALSE(lamp->has_component<GraphicsComponent>());
  EXPECT_FALSE(lamp->has_component<MeshComponent>());
  EXPECT_FALSE(cam->has_component<MaterialComponent>());

  const auto meshes = box->get_component<MeshComponent>();
  ASSERT_EQ(meshes->meshes()->size(), 1u);
  // Fetches the mesh back from the device, so the comparison covers the upload after reading as
  // well as the file.
  const kelvo::MeshData mesh = kelvo::download_mesh(*ctx, *meshes->meshes()->at(0));
  EXPECT_EQ(mesh.name, "Tri");
  EXPECT_EQ(mesh.vertices, workspace_test::triangle_mesh().vertices);
  EXPECT_EQ(mesh.indices, workspace_test::triangle_mesh().indices);

  const auto materials = box->get_component<MaterialComponent>()->materials();
  ASSERT_EQ(materials.size(), 1u);
  const auto paint = materials[0].lock();
  ASSERT_NE(paint, nullptr);
  // The source material is still alive, and the import must make its own rather than reuse the one
  // of that name.
  EXPECT_NE(paint, kept[0]);
  EXPECT_EQ(paint->get_name(), "Paint_1"); // the name was taken in this library
  EXPECT_EQ(mat::get_ambient(paint->properties)->b, 0.75f);
  const auto wall = mat::get_diffuse_texture(paint->properties);
  // Both the result and the pointer inside it can be empty, and the lines below dereference both.
  ASSERT_TRUE(wall && *wall);
  EXPECT_EQ((*wall)->name, "Wall");
  EXPECT_EQ(ctx->read_image_view((*wall)->views.at(0)).at(0)->data, pixels);
  // Asking with the new texture shows that the sampler was bound again to the imported texture and
  // not to the source one.
  EXPECT_EQ(mat::get_texture_sampler(paint->properties, *wall)->get_desc().address_u, 2u);

  const auto sky = root->children()[3]->get_component<SkyboxComponent>();
  ASSERT_NE(sky, nullptr);
  ASSERT_NE(sky->get_texture(), nullptr);
  const auto& cube = sky->get_texture()->texture;
  EXPECT_EQ(cube->target, backend::texture::target_type::cube_map);
  std::vector<std::vector<unsigned char>> read_faces;
  // One image comes back per cube face, so comparing the lists checks the face order too.
  for (const auto& face : ctx->read_image_view(cube->views.at(0))) {
    read_faces.push_back(face->data);
  }
  EXPECT_EQ(read_faces, sky_pixels);

  // A second import makes independent copies.
  StoreSet again = import(bytes);
  ASSERT_EQ(target.root_objects().size(), 2u);
  const auto copy = target.root_objects()[1]->children()[0];
  EXPECT_NE(copy, box);
  // Different device ids show that the second import uploaded its own mesh.
  EXPECT_NE(copy->get_component<MeshComponent>()->meshes()->at(0)->mesh->id, meshes->meshes()->at(0)->mesh->id);
  // "Paint" and "Paint_1" are both taken by now, so the number goes up by one.
  EXPECT_EQ(copy->get_component<MaterialComponent>()->materials()[0].lock()->get_name(), "Paint_2");
}

TEST_F(SubGroupFile, EveryTruncationOfARealFileFails) {
  build_subtree();
  const std::string bytes = export_subtree("group.sub_grp");
  // Runs from an empty file to one that lacks just its last byte. Calling parse alone keeps scene
  // and device work out of the loop.
  for (std::size_t size = 0; size < bytes.size(); ++size) {
    kelvo::stream::InputStream in(bytes.substr(0, size));
    EXPECT_ANY_THROW((void)parse(in)) << "cut at " << size << " of " << bytes.size();
  }
  // Shows that the failures above come from the cut and not from the file.
  kelvo::stream::InputStream whole(bytes);
  EXPECT_NO_THROW((void)parse(whole));
}

TEST_F(SubGroupFile, EmptyStoresWriteEverySection) {
  StoreSet empty;
  kelvo::stream::OutputStream out;
  write(out, empty, *make_comp_serializer_query(), *device);
  workspace_test::save_seed("empty.sub_grp", out.str());
  // Size=4 counts the four letters of null, the JSON of an empty table. No line break follows the
  // document, so the closing word stands right after it, as in nullEnd_Objs.
  EXPECT_EQ(out.str(), "\nOstrel_SubGroup;Spec Version=0.0.1\nMesh_Table;Version=0.0.1\nMesh_Table_End\n"
                       "Texture_Table;Version=0.0.1\nTexture_Table_End\nSampler_Table;Version=0.0.1\n"
                       "Begin_Samplers;count=0\nEnd_Samplers\nSampler_Table_End\nMaterial_Table;Version=0.0.1\n"
                       "Size=4\nnullEnd_Materials\nMaterial_Table_End\nComponents_Table;Version=0.0.1\nSize=4\n"
                       "nullEnd_Components\nComponents_Table_End\nObjs_Table;Version=0.0.1\nSize=4\nnullEnd_Objs\n"
                       "Objs_Table_End\n");
  const StoreSet read = import(out.str());
  EXPECT_EQ(read.objects->size() + read.components->size() + read.materials->size(), 0u);
}

// One object with a transform, and edits of its file.
TEST_F(SubGroupFile, CraftedFiles) {
  // With one object and one transform the component table has a single entry, so the object's list
  // reads "components":[0], the text that two cases replace.
  group = object("Solo", nullptr, {1, 1, 1});
  const std::string base = export_subtree("solo.sub_grp");
  workspace_test::save_seed("solo.sub_grp", base);
  // Replaces the first match only. A text that is not found is reported and the file comes back
  // unchanged, so building the table of cases does not throw.
  const auto edit = [&base](const std::string& from, const std::string& to) {
    std::string out = base;
    const std::size_t at = out.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? out : out.replace(at, from.size(), to);
  };
  // The searched text is 30 characters long, so this is the first digit of the size, which runs up
  // to the line break.
  const std::size_t objs = base.find("Objs_Table;Version=0.0.1\nSize=") + 30;
  const std::string objs_size = base.substr(objs, base.find('\n', objs) - objs);
  const std::string objs_line = "Objs_Table;Version=0.0.1\nSize=";
  // The section's header is part of the match because other sections have a Size= line too.
  const auto objs_sized = [&](const std::string& size) { return edit(objs_line + objs_size, objs_line + size); };
  // An edit of the object document, with its size line made to match.
  const auto objs_edit = [&](const std::string& from, const std::string& to) {
    std::string out = edit(from, to);
    const std::string size = std::to_string(std::stoul(objs_size) + to.size() - from.size());
    return out.replace(out.find(objs_line + objs_size), objs_line.size() + objs_size.size(), objs_line + size);
  };
  // Opens the mesh section and one mesh, then stops at "Begin(". No vertex data follows, just the
  // rest of the real file, so the counts in the header promise bytes that are not there.
  const auto mesh_block = [](const std::string& header) {
    return "Mesh_Table;Version=0.0.1\nBegin_Mesh 0\nDynamic_Mesh=0;Draw_Mode=triangles;Name=M;\n" + header + "\nBegin(";
  };
  const std::string texture = workspace_test::texture_block("T", workspace_test::rgba_record(2, 2), 7, 16);

  struct Case {
    const char* name;
    std::string bytes;
    int objects; // -1: the import fails
  };
  // Each case changes one thing. 4294967300 is 2^32 + 4 and would pass for a size of 4 if cut to
  // 32 bits. A mesh header of another version is no error but yields no objects, and a text among
  // an object's components is passed over while the index beside it still counts.
  const Case cases[] = {
      {"as written", base, 1},
      {"lines before the marker", "junk\n;;=\n" + base, 1},
      {"another marker version", edit("Spec Version=0.0.1", "Spec Version=7.1"), 1},
      {"no marker", edit("Ostrel_SubGroup", "Ostrel_Subgroup"), -1},
      {"mesh header of another version skips the texture section too",
       edit("Mesh_Table;Version=0.0.1", "Mesh_Table;Version=0.0.2"), 0},
      {"negative object table size", objs_sized("-1"), -1},
      {"object table size past the end", objs_sized(std::to_string(std::stoi(objs_size) + 64)), -1},
      {"object table size beyond 32 bits", objs_sized("4294967300"), -1},
      {"object table size not a number", objs_sized(objs_size + "x"), -1},
      {"object table size short of its text", objs_sized(std::to_string(std::stoi(objs_size) - 1)), -1},
      {"no size key", edit("Objs_Table;Version=0.0.1\nSize=", "Objs_Table;Version=0.0.1\nSise="), -1},
      {"closing line changed", edit("End_Objs", "End_Obj"), -1},
      {"section trailer missing", edit("Objs_Table_End\n", ""), -1},
      {"negative sampler count", edit("count=0", "count=-1"), -1},
      {"sampler count past the end", edit("count=0", "count=1000"), -1},
      {"negative vertex count", edit("Mesh_Table;Version=0.0.1", mesh_block("Data=Vertices;Count=-5;Element_Size=12")),
       -1},
      {"vertex count past the end",
       edit("Mesh_Table;Version=0.0.1", mesh_block("Data=Vertices;Count=100000000;Element_Size=12")), -1},
      {"element size absurd",
       edit("Mesh_Table;Version=0.0.1", mesh_block("Data=Vertices;Count=1;Element_Size=2147483647")), -1},
      {"texture with seven images", edit("Texture_Table_End", "Begin_Texture 0\n" + texture + "Texture_Table_End"), -1},
      {"object names a component past the table", objs_edit("\"components\":[0]", "\"components\":[5]"), -1},
      {"object holds a text among its components", objs_edit("\"components\":[0]", "\"components\":[\"a\",0]"), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The target scene carries over from case to case, so counts are compared with the number
    // before this import.
    const std::size_t before = target.root_objects().size();
    if (c.objects < 0) {
      EXPECT_ANY_THROW(import(c.bytes));
      EXPECT_EQ(target.root_objects().size(), before); // nothing reached the scene
      continue;
    }
    // Declared outside the macro because the checks below still need the result.
    StoreSet read;
    ASSERT_NO_THROW(read = import(c.bytes));
    // The cast from int holds because the negative cases have already left through continue.
    EXPECT_EQ(read.objects->size(), std::size_t(c.objects));
    EXPECT_EQ(target.root_objects().size(), before + c.objects);
    if (c.objects == 1) {
      EXPECT_EQ(read.objects->at(0)->get_component<TranslationComponent>()->translate, glm::vec3(1, 1, 1));
    }
  }
}

// Stands in for a full disk: it accepts a set number of bytes, stores nothing and then refuses.
class FailingStream : public IOutputStream {
public:
  explicit FailingStream(std::size_t room) : room_(room) {}
  bool write(std::string_view text) override { return take(text.size()); }
  bool write(std::span<const std::byte> bytes) override { return take(bytes.size()); }

private:
  // A refused write also uses up the remaining room, so later non-empty writes fail as well. With
  // 40 bytes of room, 30 pass and leave 10, then 20 are refused, and after that even 5 are.
  bool take(std::size_t n) {
    if (n > room_) {
      room_ = 0;
      return false;
    }
    // n is at most room_ here, so the unsigned subtraction cannot wrap.
    room_ -= n;
    return true;
  }
  std::size_t room_;
};

TEST_F(SubGroupFile, FailedExportsReportFailureAndLeaveNoPartialFile) {
  workspace_test::ProcessLog log;
  build_subtree();
  const fs::path path = folder / "group.sub_grp";
  // This first export stays on disk as the old file that a later failed export must leave
  // untouched.
  const std::string good = export_subtree("group.sub_grp");

  // Every write is checked: a stream that fails part-way stops the writer.
  for (std::size_t room : {std::size_t(0), std::size_t(40), good.size() / 2, good.size() - 1}) {
    StoreSet stores = collect_stores({group});
    FailingStream out(room);
    EXPECT_THROW(write(out, stores, *make_comp_serializer_query(), *device), std::runtime_error) << room;
  }
  // A missing folder makes the export return false, and the folder is not created on the way.
  EXPECT_FALSE(write_file(folder / "missing" / "x.sub_grp", {group}, *device));
  EXPECT_FALSE(fs::exists(folder / "missing"));

  // A writer error part-way (a mesh name the format cannot hold) keeps the old file whole.
  group->children()[0]->get_component<MeshComponent>()->meshes()->at(0)->mesh->set_name("a;b");
  // The semicolon ends a field in the mesh line, as in Draw_Mode=triangles;Name=M; so this name
  // would break the line apart.
  EXPECT_FALSE(write_file(path, {group}, *device));
  EXPECT_TRUE(log.contains("SubGroup Export to"));
  EXPECT_EQ(file_bytes(path), good);
  // One entry means that just the old file is there, with no temporary file left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

} // namespace
