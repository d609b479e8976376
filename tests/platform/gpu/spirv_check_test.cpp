// Modules that are short in ways a word-boundary cut does not show.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/gpu/spirv_module.h"

using namespace ostrel::platform;

namespace {

std::vector<std::uint32_t> header() { return {0x07230203, 0x00010000, 0, 16, 0}; }

constexpr std::uint32_t op(std::uint32_t words, std::uint32_t code) { return words << 16 | code; }

constexpr std::uint32_t main_word = 'm' | 'a' << 8 | 'i' << 16 | 'n' << 24;

} // namespace

TEST(SpirvCheck, InstructionsTooShortOrUnterminatedAreRefused) {
  struct Case {
    const char* name;
    std::vector<std::uint32_t> tail;
    const char* reason;
  };
  const Case cases[] = {
      {"one-word sampler type at the end", {op(1, 26)}, "too short"},
      {"one-word image type at the end", {op(1, 25)}, "too short"},
      {"image type missing operands", {op(3, 25), 1, 2}, "too short"},
      {"entry point without its name", {op(3, 15), 0, 1}, "too short"},
      {"entry point name without terminator", {op(4, 15), 0, 1, main_word}, "unterminated"},
      {"extension name without terminator", {op(2, 10), main_word}, "unterminated"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint32_t> words = header();
    words.insert(words.end(), c.tail.begin(), c.tail.end());
    try {
      vk::SpirvModule module(words.data(), words.size() * 4, vk::ShaderStage::vertex);
      ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
    }
  }
}

TEST(SpirvCheck, SemanticIndexMustFitItsField) {
  std::string name;
  std::uint32_t index = 7;
  vk::split_semantic("TEXCOORD4294967295", name, index);
  EXPECT_EQ(name, "TEXCOORD");
  EXPECT_EQ(index, 4294967295u);
  for (const char* text : {"TEXCOORD4294967296", "COLOR99999999999999999999999"}) {
    EXPECT_THROW(vk::split_semantic(text, name, index), std::invalid_argument) << text;
  }
}
