/*
 * Checks how MaterialManager names, numbers, finds, renames and releases its materials. Names are
 * made unique without regard to case, whereas lookup compares them exactly, so a material may be
 * registered under another name than the one asked for. create_material() hands out a weak pointer
 * and the registry holds the owning one. The tests therefore lock the result wherever the object
 * has to outlive the registry's reference.
 */
#include "backend/graph/material_manager.h"

#include <stdexcept>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "log_capture.h"

namespace ostrel::backend {
namespace {

using materials_test::LogCapture;
using Names = std::vector<std::string>;

TEST(MaterialManager, StartsWithTheDefaultMaterial) {
  MaterialManager manager;
  EXPECT_EQ(manager.list_materials(), Names{"default_material"});
  const auto found = manager.find_material("default_material");
  ASSERT_TRUE(found);
  EXPECT_EQ((*found)->get_type(), "default");
  EXPECT_EQ((*found)->id, 1);
  EXPECT_TRUE((*found)->properties.empty());
}

// The expected id is 3 plus 2 for each name registered before: with "x" and "X_1" in place, which
// took 3 and 5, the requested material gets 7.
struct NameCase {
  const char* what;
  Names registered; // created first, in order, with their names free
  std::string requested;
  std::string expected;
  std::int32_t expected_id;
};

// The suffix is the lowest free number and goes behind the whole requested name. With "x" and
// "X_1" taken, "x" becomes "x_2", because "x_1" equals "X_1" when case is ignored; a taken "x_1"
// becomes "x_1_1" and is not counted up to "x_2".
TEST(MaterialManager, NamesAreMadeUniqueIgnoringCase) {
  // Each creation takes two counter steps; the default material took 1 and 2.
  const std::vector<NameCase> cases{
      {"free name", {}, "Wood", "Wood", 3},
      {"the default's name", {}, "default_material", "default_material_1", 3},
      {"the default's name again", {"default_material_1"}, "default_material", "default_material_2", 5},
      {"in capitals", {}, "DEFAULT_MATERIAL", "DEFAULT_MATERIAL_1", 3},
      {"suffix taken in another case", {"x", "X_1"}, "x", "x_2", 7},
      {"a suffixed name taken", {"x", "x_1"}, "x_1", "x_1_1", 7},
      {"empty name once", {}, "", "", 3},
      {"empty name twice", {""}, "", "_1", 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MaterialManager manager;
    for (const auto& name : c.registered) {
      // The names in the table must be free when created. If one were altered here, the case would
      // test another state than the one it describes.
      ASSERT_EQ(manager.create_material("default", name).lock()->get_name(), name);
    }
    const auto made = manager.create_material("wood", c.requested).lock();
    ASSERT_TRUE(made);
    EXPECT_EQ(made->get_name(), c.expected);
    EXPECT_EQ(made->get_type(), "wood");
    EXPECT_EQ(made->id, c.expected_id);
    EXPECT_TRUE(made->properties.empty());
    EXPECT_EQ(manager.list_materials().back(), c.expected);
  }
}

TEST(MaterialManager, LookupIsExactAndInCreationOrder) {
  MaterialManager manager;
  // Clashes with "default_material" apart from case, so it is registered as "DEFAULT_MATERIAL_1"
  // and the name asked for finds nothing.
  const auto upper = manager.create_material("default", "DEFAULT_MATERIAL").lock();
  const auto stone = manager.create_material("rock", "Stone").lock();
  EXPECT_EQ(manager.list_materials(), (Names{"default_material", "DEFAULT_MATERIAL_1", "Stone"}));
  EXPECT_FALSE(manager.find_material("DEFAULT_MATERIAL"));
  EXPECT_FALSE(manager.find_material("stone"));
  EXPECT_EQ(manager.find_material("Stone"), stone);
  EXPECT_EQ(manager.find_material("DEFAULT_MATERIAL_1"), upper);
}

TEST(MaterialManager, RunningOutOfSuffixesThrowsAndLogsTheName) {
  MaterialManager manager;
  manager.create_material("default", "m");
  // Together with "m" these take every suffix from 1 to 255; the capital M shows that case is
  // ignored here too. The next "m" has nowhere left to go.
  for (int i = 1; i <= 255; ++i) {
    manager.create_material("default", fmt::format("M_{}", i));
  }
  // Taken before "wood" exists, which is why "wood" is appended to the expected list further down.
  const auto names_before = manager.list_materials();
  auto wood = manager.create_material("default", "wood").lock();
  const std::string message = "Too many Duplicate Material Name m ";

  {
    LogCapture log("backend");
    try {
      manager.create_material("default", "m");
      FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), message);
    }
    EXPECT_EQ(log.text(), "error " + message + "|\n");
  }
  {
    LogCapture log("backend");
    // A rename meets the same limit and must leave the old name alone. Unlike the refused creation
    // it uses up no id: the next material is 3 above wood, the usual 2 plus 1.
    EXPECT_THROW(manager.rename_material(*wood, "m"), std::runtime_error);
    EXPECT_EQ(log.text(), "error " + message + "|\n");
    EXPECT_EQ(wood->get_name(), "wood");
  }
  auto expected = names_before;
  expected.push_back("wood");
  EXPECT_EQ(manager.list_materials(), expected);
  // The refused creation used up one id.
  EXPECT_EQ(manager.create_material("default", "next").lock()->id, wood->id + 3);
}

struct RenameCase {
  const char* what;
  std::string new_name;
  std::string expected;
};

// A material's own current name counts as taken, so renaming "Wood" to "Wood" gives "Wood_1". The
// id, type, properties and place in the list stay as they were.
TEST(MaterialManager, RenameGivesTheUniqueFormAndKeepsEverythingElse) {
  const std::vector<RenameCase> cases{
      {"own name", "Wood", "Wood_1"},
      {"own name in another case", "wood", "wood_1"},
      {"free name", "Stone", "Stone"},
      {"another material's name", "MARBLE", "MARBLE_1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MaterialManager manager;
    auto wood = manager.create_material("timber", "Wood").lock();
    wood->properties.push_back(std::make_unique<material::CheckMetaData>("flag"));
    manager.create_material("default", "marble");
    EXPECT_TRUE(manager.rename_material(*wood, c.new_name));
    EXPECT_EQ(wood->get_name(), c.expected);
    EXPECT_EQ(wood->id, 3);
    EXPECT_EQ(wood->get_type(), "timber");
    EXPECT_EQ(wood->properties.size(), 1u);
    EXPECT_EQ(manager.list_materials(), (Names{"default_material", c.expected, "marble"}));
  }
}

TEST(MaterialManager, ClearAndDestructionReleaseOnlyTheRegistrysReferences) {
  auto manager = std::make_unique<MaterialManager>();
  // Kept as a weak pointer, so the registry is the sole owner and clear() destroys it, while the
  // locked one below survives.
  const auto dropped = manager->create_material("default", "dropped");
  const auto kept = manager->create_material("default", "kept").lock();
  const auto default_material = manager->find_material("default_material");

  manager->clear();
  EXPECT_TRUE(manager->list_materials().empty());
  EXPECT_FALSE(manager->find_material("default_material"));
  EXPECT_TRUE(dropped.expired());
  EXPECT_EQ(kept->get_name(), "kept");

  // After clear() the counter starts again at 1 and the default material is not made anew. The
  // name "kept" is free although the old object of that name is still alive.
  const auto first = manager->create_material("default", "kept");
  EXPECT_EQ(first.lock()->id, 1);
  EXPECT_EQ(first.lock()->get_name(), "kept");
  EXPECT_EQ(manager->list_materials(), Names{"kept"});

  // This reference carries first past the manager's end; second has none and expires with it.
  const auto held = first.lock();
  const auto second = manager->create_material("default", "second");
  manager.reset();
  EXPECT_TRUE(second.expired());
  EXPECT_FALSE(first.expired());
  EXPECT_EQ(held->get_name(), "kept");
}

TEST(MaterialManager, MetallicMaterialsAreDefaultTypedAndRedMetal) {
  MaterialManager manager;
  const auto first = create_metallic_material(manager, "Steel");
  const auto second = create_metallic_material(manager, "Steel");
  EXPECT_EQ(first->get_name(), "Steel");
  EXPECT_EQ(second->get_name(), "Steel_1");
  for (const auto& made : {first, second}) {
    SCOPED_TRACE(made->get_name());
    EXPECT_EQ(manager.find_material(made->get_name()), made);
    EXPECT_EQ(made->get_type(), "default");
    const auto& p = made->properties;
    EXPECT_EQ(material::get_ambient(p), material::Color(0.1f, 0.1f, 0.1f, 1.0f));
    EXPECT_EQ(material::get_diffuse(p), material::Color(1.0f, 0.0f, 0.0f, 1.0f));
    EXPECT_EQ(material::get_specular(p), material::Color(1.0f, 1.0f, 1.0f, 1.0f));
    EXPECT_EQ(material::get_shineness(p), 32.0f);
    // Exactly the four properties read above, so no texture or flag entry comes along.
    EXPECT_EQ(p.size(), 4u);
  }
}

} // namespace
} // namespace ostrel::backend
