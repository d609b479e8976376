/*
 * Records draw commands into a list and checks what walking it gives back. A list keeps two
 * sequences in step, a kind number and a type-erased argument per command, and shares device
 * objects by shared pointer. A cursor steps with next_kind, which makes one argument current, and
 * a getter then takes it by type; visit_commands instead hands the arguments to overloads. Small
 * builders stamp a recognisable number into a mesh, material or instance, so the tests can tell
 * which command came back.
 */
#include "backend/passes/command_list.h"

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "backend/device/resource_descs.h"
#include "backend/device/resource_handles.h"

namespace ostrel::backend {
namespace {

using Kinds = std::vector<std::uint32_t>;

std::shared_ptr<Mesh> make_mesh(std::uint32_t id) { return std::make_shared<Mesh>(id, Mesh::draw_mode_std::triangles); }

// The shineness doubles as a tag for telling materials apart, and slot 1 holds the texture whose
// owners the append test counts.
cmd_list::Material make_material(float shineness) {
  cmd_list::Material material;
  material.diffuse = {1.0f, 0.0f, 0.0f, 1.0f};
  material.shineness = shineness;
  material.textures[1] = std::make_shared<Texture>(1, "diffuse");
  material.samplers[1] = std::make_shared<Sampler>(1, [] { return SamplerDesc{}; });
  return material;
}

Instance placed_at(float x) {
  Instance instance;
  instance.position = {x, 2.0f, 3.0f};
  instance.scale = {4.0f, 5.0f, 6.0f};
  instance.rotation = {0.0f, 1.0f, 0.0f, 0.0f};
  return instance;
}

// A null mesh must leave no trace in either sequence, flagged or not; an entry in just one would
// put later arguments out of step with their kinds.
TEST(CommandList, MeshesAreKindOneWhenFlaggedAndDroppedWithoutAMesh) {
  CommandList list;
  const auto first = make_mesh(1);
  const auto second = make_mesh(2);
  list.add_mesh({nullptr, true});
  list.add_mesh({nullptr, false});
  EXPECT_TRUE(list.kinds().empty());
  EXPECT_TRUE(list.arguments().empty());

  list.add_mesh({first, true});
  list.add_mesh({second, false});
  ASSERT_EQ(list.kinds(), (Kinds{1, 0}));
  auto cursor = list.cursor();
  cursor.next_kind();
  const auto flagged = cursor.get_mesh();
  cursor.next_kind();
  const auto plain = cursor.get_mesh();
  EXPECT_EQ(flagged.mesh, first);
  EXPECT_TRUE(flagged.flag);
  EXPECT_EQ(plain.mesh, second);
  EXPECT_FALSE(plain.flag);
}

// A list with one command of every kind: material, instance, mesh.
CommandList sample_list(float x) {
  CommandList list;
  list.add_material(make_material(x));
  list.add_instance(placed_at(x));
  list.add_mesh({make_mesh(1), false});
  return list;
}

TEST(CommandList, WalkTakesEveryArgumentInOrder) {
  const auto list = sample_list(8.0f);
  auto cursor = list.cursor();
  // The count covers the commands after the current one. It drops at next_kind, not at the getter,
  // so 3 becomes 2 while the material can still be taken.
  ASSERT_EQ(cursor.remaining(), 3u);
  ASSERT_EQ(cursor.next_kind(), material_command);
  const auto material = cursor.get_material();
  EXPECT_EQ(material.shineness, 8.0f);
  EXPECT_EQ(material.diffuse, glm::vec4(1.0f, 0.0f, 0.0f, 1.0f));
  EXPECT_EQ(cursor.remaining(), 2u);
  ASSERT_EQ(cursor.next_kind(), instance_command);
  const auto instance = cursor.get_instance();
  EXPECT_EQ(instance.position, glm::vec3(8.0f, 2.0f, 3.0f));
  EXPECT_EQ(instance.scale, glm::vec3(4.0f, 5.0f, 6.0f));
  EXPECT_EQ(instance.rotation, glm::quat(0.0f, 1.0f, 0.0f, 0.0f));
  ASSERT_EQ(cursor.next_kind(), mesh_command);
  cursor.get_mesh();
  EXPECT_EQ(cursor.remaining(), 0u);
  EXPECT_THROW(cursor.next_kind(), std::out_of_range);
}

TEST(CommandList, UntakenArgumentsAreSkippedByTheNextKind) {
  const auto list = sample_list(1.0f);
  auto cursor = list.cursor();
  EXPECT_EQ(cursor.next_kind(), material_command);
  EXPECT_EQ(cursor.next_kind(), instance_command);
  // The untaken instance is behind the walk; only the mesh is ahead.
  EXPECT_EQ(cursor.remaining(), 1u);
  EXPECT_EQ(cursor.next_kind(), mesh_command);
  EXPECT_EQ(cursor.get_mesh().mesh->id, 1u);
  EXPECT_EQ(cursor.remaining(), 0u);
}

TEST(CommandList, ReadingPastTheEndThrowsEveryTime) {
  const auto list = sample_list(1.0f);
  auto cursor = list.cursor();
  cursor.next_kind();
  cursor.next_kind();
  cursor.next_kind(); // the mesh, left untaken
  // Repeated steps past the end must fail alike. The message is compared word for word, so
  // rewording it breaks this test.
  for (int i = 0; i < 3; ++i) {
    try {
      cursor.next_kind();
      FAIL() << "no exception";
    } catch (const std::out_of_range& e) {
      EXPECT_STREQ(e.what(), "invalid vector subscript");
    }
  }
  // The mesh was never taken, yet the failed steps have put it out of reach: the getter throws
  // instead of returning it.
  EXPECT_THROW(cursor.get_mesh(), std::bad_any_cast);
}

// Executors skip commands they do not use; skipping the last one must end the
// walk, not run it past the end.
TEST(CommandList, AWalkThatSkipsItsLastCommandEndsQuietly) {
  // Each entry appends a different type, so the walk of 3 + 1 = 4 commands ends on a skipped mesh,
  // material and instance in turn.
  const std::vector<std::function<void(CommandList&)>> lasts{
      [](CommandList& l) {
        l.add_mesh({make_mesh(2), false});
      },
      [](CommandList& l) { l.add_material(make_material(2.0f)); },
      [](CommandList& l) { l.add_instance(placed_at(2.0f)); },
  };
  for (std::size_t i = 0; i < lasts.size(); ++i) {
    SCOPED_TRACE(i);
    CommandList list = sample_list(1.0f);
    lasts[i](list);
    auto cursor = list.cursor();
    std::vector<std::uint32_t> seen;
    EXPECT_NO_THROW({
      while (cursor.remaining() > 0) {
        seen.push_back(cursor.next_kind());
        // Takes only the first command's argument; all others are skipped.
        if (seen.size() == 1) {
          cursor.get_material();
        }
      }
    });
    EXPECT_EQ(seen.size(), 4u);
    EXPECT_EQ(cursor.remaining(), 0u);
  }
}

struct WrongGetter {
  const char* what;
  std::function<void(CommandList::Cursor&)> take;
};

TEST(CommandList, AWrongGetterThrowsAndLeavesTheCursorInPlace) {
  const auto list = sample_list(3.0f);
  // Each wrong getter is tried on the material (the first command).
  const std::vector<WrongGetter> cases{
      {"mesh", [](CommandList::Cursor& c) { c.get_mesh(); }},
      {"instance", [](CommandList::Cursor& c) { c.get_instance(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto cursor = list.cursor();
    ASSERT_EQ(cursor.next_kind(), material_command);
    // A failed cast must not use up the argument: the count stays at 2, the right getter still
    // gets the material, and next_kind then goes on to the instance.
    EXPECT_THROW(c.take(cursor), std::bad_any_cast);
    EXPECT_EQ(cursor.remaining(), 2u);
    EXPECT_EQ(cursor.get_material().shineness, 3.0f);
    EXPECT_EQ(cursor.next_kind(), instance_command);
  }
  CommandList empty;
  auto cursor = empty.cursor();
  EXPECT_EQ(cursor.remaining(), 0u);
  // No next_kind has run, so there is no current argument, and the getter throws the same
  // exception as for a wrong type.
  EXPECT_THROW(cursor.get_material(), std::bad_any_cast);
}

TEST(CommandList, AppendCopiesCommandsSharingDeviceObjects) {
  const auto source = sample_list(1.0f);
  // This copy is one owner of the texture. The source's material is a second, and the target's
  // four materials, two from the explicit appends doubled by the self-append, bring the count to
  // 6.
  const auto source_texture = std::any_cast<const cmd_list::Material&>(source.arguments().front()).textures[1];

  CommandList target;
  target.append(CommandList{});
  EXPECT_TRUE(target.kinds().empty());
  target.append(source);
  target.append(CommandList{});
  target.add_instance(placed_at(9.0f));
  target.append(source);
  // Appending a list to itself must copy just the commands it held at the start, 3 + 1 + 3 = 7,
  // and end at 14, although the sequences being read are also growing.
  target.append(target);

  const Kinds one = source.kinds();
  Kinds expected;
  for (const auto& part : {one, Kinds{4}, one}) {
    expected.insert(expected.end(), part.begin(), part.end());
  }
  // The copy is needed because a vector may not insert a range of its own elements; growth would
  // invalidate the iterators.
  const auto doubled = expected;
  expected.insert(expected.end(), doubled.begin(), doubled.end());
  ASSERT_EQ(target.kinds(), expected);
  ASSERT_EQ(target.arguments().size(), expected.size());
  EXPECT_EQ(source.kinds(), (Kinds{3, 4, 0}));
  EXPECT_EQ(source.arguments().size(), 3u);

  // Four copies of the material share the one texture; nothing was duplicated.
  EXPECT_EQ(source_texture.use_count(), 1 + 1 + 4);
  auto cursor = target.cursor();
  std::vector<float> positions;
  while (cursor.remaining() != 0) {
    const auto kind = cursor.next_kind();
    if (kind == instance_command) {
      positions.push_back(cursor.get_instance().position.x);
    } else if (kind == mesh_command) {
      cursor.get_mesh();
    }
  }
  EXPECT_EQ(positions, (std::vector<float>{1.0f, 9.0f, 1.0f, 1.0f, 9.0f, 1.0f}));
}

TEST(CommandList, ClearEmptiesBothSequences) {
  auto list = sample_list(1.0f);
  // Holding the mesh here makes the release visible: the list's reference and this one make 2
  // before the clear, and 1 must be left after it.
  const auto mesh = std::any_cast<const cmd_list::Mesh&>(list.arguments().back()).mesh;
  list.clear();
  EXPECT_TRUE(list.kinds().empty());
  EXPECT_TRUE(list.arguments().empty());
  EXPECT_EQ(mesh.use_count(), 1);
  EXPECT_EQ(list.cursor().remaining(), 0u);
}

// The visitor walk every pass draws with: each argument reaches the overload of
// its type in list order; a kind without an overload is passed by.
TEST(CommandList, VisitorWalkHandsEachArgumentToItsOverloadInOrder) {
  CommandList list = sample_list(2.0f);
  const auto flagged = make_mesh(7);
  list.add_mesh({flagged, true});
  list.append(sample_list(5.0f));

  std::vector<std::string> seen;
  visit_commands(
      list,
      CommandVisitor{
          [&](const cmd_list::Mesh& mesh) {
            // Kinds 0 and 1 both arrive at this overload; the star records the flag, so the
            // flagged mesh reads "mesh 7*".
            seen.push_back("mesh " + std::to_string(mesh.mesh->id) + (mesh.flag ? "*" : ""));
          },
          [&](const cmd_list::Material& material) { seen.push_back("material " + std::to_string(material.shineness)); },
          [&](const Instance& instance) { seen.push_back("instance " + std::to_string(instance.position.x)); },
      });
  EXPECT_EQ(seen, (std::vector<std::string>{"material 2.000000", "instance 2.000000", "mesh 1", "mesh 7*",
                                            "material 5.000000", "instance 5.000000", "mesh 1"}));

  seen.clear();
  // With no Material overload, 7 commands give 5 entries: the two materials are passed by without
  // an error.
  visit_commands(
      list, CommandVisitor{
                [&](const cmd_list::Mesh& mesh) { seen.push_back("mesh " + std::to_string(mesh.mesh->id)); },
                [&](const Instance& instance) { seen.push_back("instance " + std::to_string(instance.position.x)); },
            });
  EXPECT_EQ(seen, (std::vector<std::string>{"instance 2.000000", "mesh 1", "mesh 7", "instance 5.000000", "mesh 1"}));

  // The generic lambda accepts any argument, so a single call would raise the size above the 5
  // entries left by the previous walk.
  visit_commands(CommandList{}, [&](const auto&) { seen.push_back("unexpected"); });
  EXPECT_EQ(seen.size(), 5u);
}

} // namespace
} // namespace ostrel::backend
