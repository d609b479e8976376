// What each built-in program declares: a whole module of its stage with its
// source recorded, its constant buffers with their members, its textures and
// samplers at their registers, and the inputs and outputs by semantic.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>

#include "backend/shaders/copy_shaders.h"
#include "backend/shaders/draw_shaders.h"
#include "backend/shaders/pick_shaders.h"
#include "platform/gpu/spirv_module.h"
#include "spirv_reflection.h"

namespace {

using namespace ostrel::backend;
namespace vk = ostrel::platform::vk;
namespace sr = ostrel::test::spirv;

std::string describe(const sr::Member& m) {
  std::ostringstream out;
  out << m.name << "@" << m.offset << "+" << m.size;
  if (m.matrix_stride) {
    out << "/" << m.matrix_stride;
  }
  if (!m.struct_name.empty()) {
    out << " " << m.struct_name << "{";
    for (const sr::Member& inner : m.members) {
      out << describe(inner);
    }
    out << "}";
  }
  return out.str();
}

std::vector<std::string> describe(const std::vector<sr::UniformBlock>& blocks) {
  std::vector<std::string> out;
  for (const sr::UniformBlock& b : blocks) {
    std::string text = b.name + " b" + std::to_string(b.binding) + " " + std::to_string(b.size) + ":";
    for (const sr::Member& m : b.members) {
      text += " " + describe(m);
    }
    out.push_back(text);
  }
  return out;
}

// "TEXCOORD2 float2", or "position float4" for a built-in.
std::vector<std::string> describe(const std::vector<sr::StageVariable>& variables) {
  std::vector<std::string> out;
  for (const sr::StageVariable& v : variables) {
    std::string name = v.semantic;
    if (v.builtin) {
      name = *v.builtin == sr::kBuiltInPosition ? "position" : *v.builtin == sr::kBuiltInFragDepth ? "depth" : "?";
    }
    out.push_back(name + " " + (v.is_float ? "float" : "int") + std::to_string(v.components));
  }
  return out;
}

using Accessor = std::function<std::string()>;

struct Program {
  const char* name;
  Accessor bytes;
  vk::ShaderStage stage;
  std::vector<vk::ShaderBinding> bindings; // registers: bN -> N, sN -> 16 + N, tN -> 32 + N
  std::vector<std::string> blocks;
  std::vector<std::string> inputs;
  std::vector<std::string> outputs;
};

const std::string kMvpBuffer = "MvpBuffer b0 64: _19_mvp@0+64/16";
const std::string kColors = "colors b0 16: _12_objectColor@0+16";
const std::string kCopyMvp = "mvp b0 64: mvp@0+64 MVP{mvp@0+64/16}";
const vk::ShaderBinding kB0{0, vk::BindingKind::uniform_buffer};
const vk::ShaderBinding kS1{17, vk::BindingKind::sampler};
const vk::ShaderBinding kT0{32, vk::BindingKind::sampled_image};

// Unread pixel inputs (the texture coordinate of the colour programs, the
// position of the copy programs) do not appear in the compiled module; what
// a pixel program reads is checked against its vertex program below.
const std::vector<Program>& programs() {
  static const std::vector<Program> all = {
      {"pick vertex",
       pickup_vertex_shader_bytecode,
       vk::ShaderStage::vertex,
       {kB0},
       {kMvpBuffer},
       {"POSITION0 float3", "TEXCOORD0 float2"},
       {"TEXCOORD2 float2", "position float4"}},
      {"draw vertex",
       draw::draw_vertex_shader_bytecode,
       vk::ShaderStage::vertex,
       {kB0},
       {kMvpBuffer},
       {"POSITION0 float3", "TEXCOORD0 float2"},
       {"TEXCOORD2 float2", "position float4"}},
      {"pick pixel", pickup_pixel_shader_bytecode, vk::ShaderStage::pixel, {kB0}, {kColors}, {}, {"SV_TARGET0 float4"}},
      {"draw pixel",
       draw::draw_pixel_shader_bytecode,
       vk::ShaderStage::pixel,
       {kB0},
       {kColors},
       {},
       {"SV_TARGET0 float4"}},
      {"copy vertex",
       tex_utils::copy_vertex_shader_bytecode,
       vk::ShaderStage::vertex,
       {kB0},
       {kCopyMvp},
       {"POSITION float4", "TEXCOORD0 float2"},
       {"position float4", "TEXCOORD0 float2"}},
      {"depth copy vertex",
       tex_utils::depth_copy_vertex_shader_bytecode,
       vk::ShaderStage::vertex,
       {kB0},
       {kCopyMvp},
       {"POSITION float4", "TEXCOORD0 float2"},
       {"position float4", "TEXCOORD0 float2"}},
      {"copy pixel",
       tex_utils::copy_pixel_shader_bytecode,
       vk::ShaderStage::pixel,
       {kS1, kT0},
       {},
       {"TEXCOORD0 float2"},
       {"SV_TARGET float4"}},
      {"depth copy pixel",
       tex_utils::depth_copy_pixel_shader_bytecode,
       vk::ShaderStage::pixel,
       {kS1, kT0},
       {},
       {"TEXCOORD0 float2"},
       {"SV_TARGET0 float4", "depth float1"}},
  };
  return all;
}

vk::ShaderStage other_stage(vk::ShaderStage stage) {
  return stage == vk::ShaderStage::vertex ? vk::ShaderStage::pixel : vk::ShaderStage::vertex;
}

// A whole byte string, not text: zero bytes inside do not end it, and every
// call hands out a copy of its own.
TEST(BuiltinPrograms, EachCallReturnsTheWholeModuleAsANewCopy) {
  for (const Program& p : programs()) {
    SCOPED_TRACE(p.name);
    std::string first = p.bytes();
    const std::string second = p.bytes();
    ASSERT_GE(first.size(), 20u);
    EXPECT_EQ(first.size() % 4, 0u);
    EXPECT_EQ(first.substr(0, 4), std::string("\x03\x02\x23\x07", 4));
    EXPECT_LT(first.find('\0'), first.size());
    EXPECT_EQ(first, second);
    first[first.size() / 2] ^= 0x5a;
    EXPECT_NE(first, second);
    EXPECT_EQ(second, p.bytes());
  }
}

TEST(BuiltinPrograms, AreMainOfTheirStageWithTheirSourceRecorded) {
  for (const Program& p : programs()) {
    SCOPED_TRACE(p.name);
    const std::string bytes = p.bytes();
    EXPECT_NO_THROW(vk::SpirvModule(bytes.data(), bytes.size(), p.stage));
    EXPECT_THROW(vk::SpirvModule(bytes.data(), bytes.size(), other_stage(p.stage)), std::invalid_argument);
    const sr::Reflection r = sr::reflect(bytes);
    const std::uint32_t model = p.stage == vk::ShaderStage::vertex ? sr::kVertex : sr::kFragment;
    EXPECT_EQ(r.entry_points, (std::vector<sr::EntryPoint>{{model, "main"}}));
    EXPECT_EQ(r.source_language, 5u); // HLSL
    EXPECT_NE(r.source.find("main("), std::string::npos);
  }
}

TEST(BuiltinPrograms, DeclareTheirResourcesAndSignatures) {
  for (const Program& p : programs()) {
    SCOPED_TRACE(p.name);
    const std::string bytes = p.bytes();
    const vk::SpirvModule module(bytes.data(), bytes.size(), p.stage);
    EXPECT_EQ(module.bindings(), p.bindings);
    const sr::Reflection r = sr::reflect(bytes);
    EXPECT_EQ(describe(r.uniform_blocks), p.blocks);
    EXPECT_EQ(describe(r.inputs), p.inputs);
    EXPECT_EQ(describe(r.outputs), p.outputs);
  }
}

// Stages are linked by semantic: everything a pixel program reads must be
// written, with as many components, by the vertex program it is paired with.
TEST(BuiltinPrograms, PixelInputsAreWrittenByTheirVertexProgram) {
  const std::pair<Accessor, Accessor> pairs[] = {
      {pickup_vertex_shader_bytecode, pickup_pixel_shader_bytecode},
      {draw::draw_vertex_shader_bytecode, draw::draw_pixel_shader_bytecode},
      {tex_utils::copy_vertex_shader_bytecode, tex_utils::copy_pixel_shader_bytecode},
      {tex_utils::depth_copy_vertex_shader_bytecode, tex_utils::depth_copy_pixel_shader_bytecode},
  };
  for (const auto& [vertex, pixel] : pairs) {
    const sr::Reflection vs = sr::reflect(vertex());
    for (const sr::StageVariable& in : sr::reflect(pixel()).inputs) {
      SCOPED_TRACE(in.semantic);
      const auto written = std::find_if(vs.outputs.begin(), vs.outputs.end(), [&](const sr::StageVariable& out) {
        return out.semantic == in.semantic && !out.builtin;
      });
      ASSERT_NE(written, vs.outputs.end());
      EXPECT_EQ(written->components, in.components);
    }
  }
}

TEST(SpirvReflection, RejectsBytesThatAreNoModule) {
  // Empty, text, no magic, and the header with half of the first instruction.
  const std::string cases[] = {"", "not a program", std::string(20, '\0'),
                               pickup_vertex_shader_bytecode().substr(0, 24)};
  for (const std::string& bytes : cases) {
    EXPECT_THROW(sr::reflect(bytes), std::invalid_argument) << bytes.size();
  }
}

} // namespace
