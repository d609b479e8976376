// The workspace's material and sampler operations.

#include <gtest/gtest.h>

#include "app/workspace/store/material_operations.h"
#include "backend/graph/material_properties.h"
#include "log_sink.h"
#include "support/gpu_test.h"

namespace {

using namespace ostrel;
using namespace ostrel::kelvo;
namespace mat = backend::material;

// Each test gets a device from the base fixture, an empty material library, the stores and the
// operations under test. The operations are built from the library, the device and the material
// store, so the tests can look at the same store directly.
class MaterialOps : public test_support::GpuTest {
protected:
  void SetUp() override {
    GpuTest::SetUp();
    stores = std::make_unique<DevObjStores>(*device, library);
    ops = std::make_unique<MaterialOperations>(library, *device, stores->materials);
  }
  // Undoes SetUp in reverse: the operations go before the stores they were built from, and the
  // library is emptied while the base fixture still stands.
  void TearDown() override {
    ops.reset();
    stores.reset();
    library.clear();
    GpuTest::TearDown();
  }
  // Locks the stored weak pointer. It is null once the material is destroyed, and callers
  // dereference it unchecked, so use it only for live entries.
  std::shared_ptr<backend::Material> at(std::uint32_t i) { return stores->materials.get(i).lock(); }

  workspace_test::ProcessLog log;
  backend::MaterialManager library;
  std::unique_ptr<DevObjStores> stores;
  std::unique_ptr<MaterialOperations> ops;
};

TEST_F(MaterialOps, AddAndRemoveKeepTheStoreInOrder) {
  ops->add_material("A");
  ops->add_material("B");
  ops->add_material("C");
  EXPECT_TRUE(log.contains("info B added to Material"));
  ASSERT_EQ(stores->materials.size(), 3u);
  EXPECT_EQ(mat::get_diffuse(at(0)->properties), (mat::Color{1, 0, 0, 1}));
  // Taken at index 2 before B goes; finding it at 1 afterwards shows that the later entries close
  // the gap in order.
  const std::weak_ptr<backend::Material> c = stores->materials.get(2);

  ops->remove_material(stores->materials.get(1));
  EXPECT_TRUE(log.contains("info Material B removed from Assets"));
  ASSERT_EQ(stores->materials.size(), 2u);
  EXPECT_EQ(stores->materials.find(c), 1u);

  auto outsider = library.create_material("default", "Outside");
  ops->remove_material(outsider);
  EXPECT_TRUE(log.contains("warning Material Outside not present in Assets. Not deleting."));
  EXPECT_EQ(stores->materials.size(), 2u);
}

TEST_F(MaterialOps, TextureSlotsRenameAndSamplers) {
  ops->add_material("Wood");
  const std::weak_ptr<backend::Material> wood = stores->materials.get(0);
  auto texture = ctx->create_texture("Grain", test_support::texture_desc(2, 2), false);
  mat::set_diffuse_texture(at(0)->properties, texture);

  // Slot names are case-sensitive: "diffuse" matches no slot and leaves the texture, while
  // "Diffuse" further down clears it.
  ops->remove_material_texture(wood, "diffuse");
  EXPECT_TRUE(mat::get_diffuse_texture(at(0)->properties));

  const std::shared_ptr<backend::Sampler> sampler = ops->create_sampler(wood, texture);
  ASSERT_TRUE(sampler);
  EXPECT_EQ(mat::get_texture_sampler(at(0)->properties, texture), sampler);
  EXPECT_EQ(sampler->get_desc().max_lod, 0.25f);
  EXPECT_EQ(stores->samplers.size(), 0u);
  // This texture sits in no slot of the material, yet a sampler is still returned for it.
  auto other = ctx->create_texture("Other", test_support::texture_desc(2, 2), false);
  EXPECT_TRUE(ops->create_sampler(wood, other));

  backend::SamplerDesc desc;
  desc.address_u = 2;
  ops->update_sampler(sampler, desc);
  EXPECT_EQ(sampler->get_desc().address_u, 2u);
  EXPECT_TRUE(log.contains("debug Sampler updated"));

  ops->remove_material_texture(wood, "Diffuse");
  EXPECT_FALSE(mat::get_diffuse_texture(at(0)->properties));

  ops->rename_material(wood, "Oak");
  EXPECT_EQ(at(0)->get_name(), "Oak");

  auto gone = library.create_material("default", "Gone");
  std::weak_ptr<backend::Material> expired = gone;
  library.clear();
  // Drops the last strong reference, since the library let go of its own just before; the weak
  // pointer is now expired.
  gone.reset();
  EXPECT_FALSE(ops->create_sampler(expired, texture));
  EXPECT_TRUE(log.contains("debug Material Not Available to Create Sampler"));
  // Materials destroyed by the library stay listed with identity 0.
  EXPECT_EQ(stores->materials.size(), 1u);
  EXPECT_EQ(stores->materials.unique_id(stores->materials.get(0)), 0u);
}

} // namespace
