#pragma once
// The frame's draw commands: a sequence of typed commands, each a kind and an
// argument. A material or instance command sets the state that the mesh
// commands after it are drawn with. Executors walk a list with a Cursor.
//
// Thread rules: no lock; a list is filled and walked on the render thread and
// must not change while a cursor walks it.

#include <any>
#include <array>
#include <cstdint>
#include <list>
#include <memory>
#include <type_traits>
#include <vector>

#include <glm/glm.hpp>

#include "backend/pass_base/instance.h"

namespace ostrel::backend {

class Mesh;
class Texture;
class Sampler;

// The kind of one command, and the argument type it carries.
enum CommandKind : std::uint32_t {
  mesh_command = 0,         // cmd_list::Mesh whose flag is clear
  flagged_mesh_command = 1, // cmd_list::Mesh whose flag is set
  reserved_command = 2,     // never produced
  material_command = 3,     // cmd_list::Material
  instance_command = 4,     // Instance
};

namespace cmd_list {

// A mesh to draw, with the flag of the holder it came in.
struct Mesh {
  std::shared_ptr<backend::Mesh> mesh;
  bool flag = false;
};

// The texture and sampler slots of a material: ambient, diffuse, specular and
// a fourth one that only the passes may use.
enum MaterialSlot : std::size_t {
  material_ambient = 0,
  material_diffuse = 1,
  material_specular = 2,
  material_extra = 3,
};

// The material state of the meshes that follow, its textures and samplers by
// MaterialSlot.
struct Material {
  glm::vec4 ambient{0.0f};
  glm::vec4 diffuse{0.0f};
  glm::vec4 specular{0.0f};
  float shineness = 1.0f;
  std::array<std::shared_ptr<Texture>, 4> textures;
  std::array<std::shared_ptr<Sampler>, 4> samplers;
};

} // namespace cmd_list

class CommandList {
public:
  // One walk over a list, from the first command. A command's argument is
  // either taken with the getter of its type or skipped by the next next_kind.
  class Cursor {
  public:
    explicit Cursor(const CommandList& list);

    // Commands the walk has still to reach: from the current one when its
    // argument was taken (or no kind was read yet), else from the one after it.
    std::uint32_t remaining() const;
    // Steps past an untaken argument, then gives the current kind; throws
    // std::out_of_range "invalid vector subscript" past the end.
    std::uint32_t next_kind();
    // A copy of the current argument, then the cursor moves on; throws
    // std::bad_any_cast, and stays, when the argument is of another type.
    cmd_list::Mesh get_mesh();
    cmd_list::Material get_material();
    Instance get_instance();

  private:
    template <class T> T take();

    const CommandList& list_;
    std::uint32_t index_ = 0;
    std::list<std::any>::const_iterator current_;
    std::list<std::any>::const_iterator end_;
    bool taken_ = true;
  };

  // Kind 1 when the flag is set, else 0; nothing for an empty mesh pointer.
  void add_mesh(cmd_list::Mesh&& mesh);
  // Kind 3.
  void add_material(cmd_list::Material material);
  // Kind 4.
  void add_instance(const Instance& instance);
  // All of other's kinds, then copies of its arguments, in order; other is unchanged.
  void append(const CommandList& other);
  // Removes every command.
  void clear();
  // A cursor at the first command.
  Cursor cursor() const { return Cursor(*this); }

  const std::vector<std::uint32_t>& kinds() const { return kinds_; }
  const std::list<std::any>& arguments() const { return arguments_; }

private:
  // The n-th argument belongs to the n-th kind.
  std::vector<std::uint32_t> kinds_;
  std::list<std::any> arguments_;
};

// Lambdas joined into one visitor for visit_commands.
template <class... F> struct CommandVisitor : F... { using F::operator()...; };
template <class... F> CommandVisitor(F...) -> CommandVisitor<F...>;

// Walks the list in order and hands each argument to the visitor's overload
// for its type: (const cmd_list::Mesh&), (const cmd_list::Material&),
// (const Instance&). Kinds the visitor takes no overload for are passed by
// without copying their argument.
template <class Visitor> void visit_commands(const CommandList& commands, Visitor&& visit) {
  auto cursor = commands.cursor();
  while (cursor.remaining() > 0) {
    switch (cursor.next_kind()) {
    case mesh_command:
    case flagged_mesh_command:
      if constexpr (std::is_invocable_v<Visitor&, const cmd_list::Mesh&>) {
        visit(static_cast<const cmd_list::Mesh&>(cursor.get_mesh()));
      }
      break;
    case material_command:
      if constexpr (std::is_invocable_v<Visitor&, const cmd_list::Material&>) {
        visit(static_cast<const cmd_list::Material&>(cursor.get_material()));
      }
      break;
    case instance_command:
      if constexpr (std::is_invocable_v<Visitor&, const Instance&>) {
        visit(static_cast<const Instance&>(cursor.get_instance()));
      }
      break;
    default:
      break;
    }
  }
}

} // namespace ostrel::backend
