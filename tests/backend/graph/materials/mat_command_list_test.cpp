/*
 * Checks how MatCommandList records materials, instances and meshes and joins them into one
 * command stream. Each command goes to the list of the current material's type, and merge()
 * strings these lists together in byte order of the type names. The tests read the result back as
 * a plain list of kinds or step by step through a cursor. In those kinds 3 is a material, 4 an
 * instance, 0 a mesh and 1 a dynamic mesh.
 */
#include "backend/graph/mat_command_list.h"

#include <gtest/gtest.h>

#include "backend/device/resource_descs.h"
#include "backend/device/resource_handles.h"
#include "log_capture.h"

namespace ostrel::backend {
namespace {

using Kinds = std::vector<std::uint32_t>;

std::shared_ptr<Texture> make_texture(std::uint32_t id) { return std::make_shared<Texture>(id, "tex"); }
// The sampler takes a function that yields its description, not the description itself. A default
// one will do, as the tests only care which sampler object turns up.
std::shared_ptr<Sampler> make_sampler(std::uint32_t id) {
  return std::make_shared<Sampler>(id, [] { return SamplerDesc{}; });
}
std::shared_ptr<MeshWrapper> make_mesh(std::uint32_t id, bool dynamic = false) {
  return std::make_shared<MeshWrapper>(
      MeshWrapper{std::make_shared<Mesh>(id, Mesh::draw_mode_std::triangles), dynamic});
}
// Only x is set; it serves as a tag by which an instance is recognised after merging.
Instance placed_at(float x) {
  Instance instance;
  instance.position = {x, 0.0f, 0.0f};
  return instance;
}

class MatCommandListTest : public ::testing::Test {
protected:
  // Has to stay above recorder: members are initialised in the order they are declared, and
  // recorder's initialiser reads this one.
  std::shared_ptr<Sampler> default_sampler = make_sampler(99);
  MatCommandList recorder{default_sampler};
  Material plain{"default", "plain", 1};
};

TEST_F(MatCommandListTest, MeshesAndInstancesWithoutAMaterialAreDropped) {
  // No material has been pushed yet, so there is no current type whose list could take these two.
  recorder.add_mesh(make_mesh(1));
  recorder.add_instance(placed_at(1.0f));
  EXPECT_TRUE(recorder.merge()->kinds().empty());

  recorder.push_material(plain);
  recorder.merge();
  recorder.clear();
  // The type pushed last is still current, but its list is gone.
  recorder.add_instance(placed_at(2.0f));
  recorder.add_mesh(make_mesh(2));
  EXPECT_TRUE(recorder.merge()->kinds().empty());

  // Pushing the material again brings its list back. The result is one material and mesh 3, with
  // nothing left of the calls dropped before.
  recorder.push_material(plain);
  recorder.add_mesh(make_mesh(3));
  EXPECT_EQ(recorder.merge()->kinds(), (Kinds{3, 0}));
}

TEST_F(MatCommandListTest, CommandsFollowTheirMaterialAndTypesMergeInByteOrder) {
  const Material second_default{"default", "other", 2};
  const Material of_b{"b", "b", 3};
  const Material of_a{"a", "a", 4};
  const Material of_upper{"Z", "z", 5};
  // The two "default" materials are pushed with a "b" between them, so their commands sit together
  // only if merging groups by type.
  const std::vector<std::pair<const Material*, std::shared_ptr<MeshWrapper>>> pushes{
      {&plain, make_mesh(1)}, {&of_b, make_mesh(2)},     {&second_default, make_mesh(3, true)},
      {&of_a, make_mesh(4)},  {&of_upper, make_mesh(5)},
  };
  float x = 0.0f;
  for (const auto& [material, mesh] : pushes) {
    recorder.push_material(*material);
    // The instance's x becomes the push index plus one, so x = 3 belongs to push 2. The expected
    // pairs below rely on this.
    recorder.add_instance(placed_at(x += 1.0f));
    recorder.add_mesh(mesh);
  }
  const auto merged = recorder.merge();
  // Five groups of material, instance and mesh. Only push 2 is dynamic, and as the second
  // "default" material it is merged last, hence the single 1 at the end.
  ASSERT_EQ(merged->kinds(), (Kinds{3, 4, 0, 3, 4, 0, 3, 4, 0, 3, 4, 0, 3, 4, 1}));

  // "Z" < "a" < "b" < "default"; within "default" the call order holds.
  const std::vector<std::pair<float, std::size_t>> expected{{5.0f, 4}, {4.0f, 3}, {2.0f, 1}, {1.0f, 0}, {3.0f, 2}};
  auto cursor = merged->cursor();
  for (const auto& [position, push] : expected) {
    EXPECT_EQ(cursor.next_kind(), material_command);
    // The material is read only to move the cursor on to the instance behind it.
    cursor.get_material();
    EXPECT_EQ(cursor.next_kind(), instance_command);
    EXPECT_EQ(cursor.get_instance().position.x, position);
    // The kind has to be taken before the mesh can be read; its value, 0 or 1, was already checked
    // through kinds().
    cursor.next_kind();
    const auto mesh = cursor.get_mesh();
    EXPECT_EQ(mesh.mesh, pushes[push].second->mesh);
    EXPECT_EQ(mesh.flag, pushes[push].second->dynamic);
  }
  EXPECT_EQ(cursor.remaining(), 0u);

  // Merging leaves the per-type lists as they were.
  EXPECT_EQ(recorder.merge()->kinds(), merged->kinds());
}

// The expected command lists ambient, diffuse, specular and shineness, then four texture slots and
// four sampler slots. Slots 0 to 2 are ambient, diffuse and specular; the fourth stays null in all
// cases.
struct MaterialCase {
  const char* what;
  std::function<void(material::MetaDataList&)> fill;
  cmd_list::Material expected;
};

// A slot without a texture gets the default sampler, while a slot with a texture gets the sampler
// set for that texture, or null if none was set.
TEST_F(MatCommandListTest, MaterialCommandsCarryColoursTexturesAndSamplers) {
  const auto ambient_tex = make_texture(1);
  const auto diffuse_tex = make_texture(2);
  const auto specular_tex = make_texture(3);
  const auto ambient_sampler = make_sampler(1);
  const auto specular_sampler = make_sampler(3);
  const auto& d = default_sampler;

  const std::vector<MaterialCase> cases{
      {"no properties", [](material::MetaDataList&) {}, {{}, {}, {}, 1.0f, {}, {d, d, d, nullptr}}},
      {"flags only",
       [](material::MetaDataList& p) {
         // Flags leave no trace in the command: the expected values equal those of an empty
         // property list.
         material::set_alpha_discard(p, true);
         material::set_transparency(p, true);
       },
       {{}, {}, {}, 1.0f, {}, {d, d, d, nullptr}}},
      {"colours and shineness",
       [](material::MetaDataList& p) {
         material::set_ambient(p, {0.1f, 0.2f, 0.3f, 0.4f});
         material::set_diffuse(p, {0.5f, 0.6f, 0.7f, 0.8f});
         material::set_specular(p, {0.9f, 1.0f, 0.0f, 1.0f});
         material::set_shineness(p, 64.0f);
       },
       {{0.1f, 0.2f, 0.3f, 0.4f}, {0.5f, 0.6f, 0.7f, 0.8f}, {0.9f, 1.0f, 0.0f, 1.0f}, 64.0f, {}, {d, d, d, nullptr}}},
      {"diffuse texture without a sampler",
       [&](material::MetaDataList& p) { material::set_diffuse_texture(p, diffuse_tex); },
       {{}, {}, {}, 1.0f, {nullptr, diffuse_tex, nullptr, nullptr}, {d, nullptr, d, nullptr}}},
      {"all textures, two samplers",
       [&](material::MetaDataList& p) {
         // Set in another order than the slots, to show that the slot follows from the property
         // and not from its place in the list.
         material::set_specular_texture(p, specular_tex);
         material::set_ambient_texture(p, ambient_tex);
         material::set_diffuse_texture(p, diffuse_tex);
         material::set_texture_sampler(p, ambient_tex, ambient_sampler);
         material::set_texture_sampler(p, specular_tex, specular_sampler);
       },
       {{},
        {},
        {},
        1.0f,
        {ambient_tex, diffuse_tex, specular_tex, nullptr},
        {ambient_sampler, nullptr, specular_sampler, nullptr}}},
      {"one texture in two slots, sampler of the first entry",
       [&](material::MetaDataList& p) {
         material::set_ambient_texture(p, ambient_tex);
         material::set_specular_texture(p, ambient_tex);
         // Samplers are looked up by texture, so this one call serves both the ambient and the
         // specular slot, while the empty diffuse slot keeps the default.
         material::set_texture_sampler(p, ambient_tex, ambient_sampler);
       },
       {{},
        {},
        {},
        1.0f,
        {ambient_tex, nullptr, ambient_tex, nullptr},
        {ambient_sampler, d, ambient_sampler, nullptr}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Material material{"default", "m", 3};
    c.fill(material.properties);
    // Without this the cursor would start at the material command of the previous case.
    recorder.clear();
    recorder.push_material(material);
    auto merged = recorder.merge();
    auto cursor = merged->cursor();
    ASSERT_EQ(cursor.next_kind(), material_command);
    const auto command = cursor.get_material();
    EXPECT_EQ(command.ambient, c.expected.ambient);
    EXPECT_EQ(command.diffuse, c.expected.diffuse);
    EXPECT_EQ(command.specular, c.expected.specular);
    EXPECT_EQ(command.shineness, c.expected.shineness);
    EXPECT_EQ(command.textures, c.expected.textures);
    EXPECT_EQ(command.samplers, c.expected.samplers);
  }
}

TEST_F(MatCommandListTest, AMeshWrapperWithoutAMeshRecordsNothing) {
  recorder.push_material(plain);
  recorder.add_mesh(std::make_shared<MeshWrapper>());
  EXPECT_EQ(recorder.merge()->kinds(), Kinds{3});
}

// A skinned object hands its block over every frame: the error is said once per block.
TEST_F(MatCommandListTest, SkeletonsAreRefusedWithAnErrorOncePerSkeleton) {
  materials_test::LogCapture log("backend");
  recorder.push_material(plain);
  const Skeleton first, second;
  // Three rounds with two skeletons make six refused calls but only two log lines, so clear() must
  // not forget which skeletons were already reported.
  for (int frame = 0; frame < 3; ++frame) {
    recorder.set_skeleton(first);
    recorder.set_skeleton(second);
    recorder.clear();
    recorder.push_material(plain);
  }
  EXPECT_EQ(log.text(), "error Set Skeleton not set in mat commandlist|\n"
                        "error Set Skeleton not set in mat commandlist|\n");
  EXPECT_EQ(recorder.merge()->kinds(), Kinds{3});
}

} // namespace
} // namespace ostrel::backend
