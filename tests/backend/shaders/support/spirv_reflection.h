#pragma once
// A test-side reader of what a SPIR-V module declares: entry points, uniform
// blocks with their members' names, offsets and sizes, the stage inputs and
// outputs (built-ins included) and the recorded source. Enough to check a
// compiled program's interface; not a validator.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::test::spirv {

// SPIR-V execution models and built-ins the tests name.
inline constexpr std::uint32_t kVertex = 0, kFragment = 4;
inline constexpr std::uint32_t kBuiltInPosition = 0, kBuiltInFragDepth = 22;

struct EntryPoint {
  std::uint32_t execution_model = 0;
  std::string name;
  bool operator==(const EntryPoint&) const = default;
};

// A member of a block or of a struct inside one. `size` covers the member
// with its strides; a struct member lists its own members.
struct Member {
  std::string name;
  std::uint32_t offset = 0;
  std::uint32_t size = 0;
  std::uint32_t matrix_stride = 0; // 0 unless a matrix
  std::uint32_t array_stride = 0;  // 0 unless an array
  std::string struct_name;         // empty unless a struct
  std::vector<Member> members;
};

struct UniformBlock {
  std::string name; // the block type's name (the cbuffer's name)
  std::uint32_t set = 0;
  std::uint32_t binding = 0;
  std::uint32_t size = 0; // end of the last member
  std::vector<Member> members;
};

struct StageVariable {
  std::string semantic; // as decorated, upper case with index, e.g. "TEXCOORD2"; may be empty
  std::optional<std::uint32_t> location;
  std::optional<std::uint32_t> builtin;
  std::uint32_t components = 0; // 1 for a scalar
  bool is_float = false;
};

struct Reflection {
  std::vector<EntryPoint> entry_points;
  std::vector<UniformBlock> uniform_blocks; // by binding
  std::vector<StageVariable> inputs;        // in entry-point interface order
  std::vector<StageVariable> outputs;
  std::uint32_t source_language = 0; // 5 for HLSL, 0 when not recorded
  std::string source;                // the recorded source text, empty when none
};

// Throws std::invalid_argument when `module` is not a whole SPIR-V module.
Reflection reflect(std::string_view module);

} // namespace ostrel::test::spirv
