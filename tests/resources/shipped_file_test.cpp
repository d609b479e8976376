// The shipped description file as the renderer's loader reads it.
#include "backend/graph/shader_loader.h"
#include "programs_test_support.h"

namespace programs_test {
namespace {

using ShippedFileTest = ProgramsTest;

// Runs against the real device, so an entry passes only if its programs are accepted, and the
// second number of each pair is its count of vertex inputs.
TEST_F(ShippedFileTest, LoaderFindsEveryProgramThePassesAskFor) {
  const shader_loader::FileShaderLoader loader(KELVO_RESOURCES_DIR "/materials.json", *device);
  const std::pair<const char*, std::size_t> expected[] = {{"Custom Color", 2}, {"Env Map", 1},
                                                          {"Phong Dir", 3},    {"Phong Spot", 3},
                                                          {"Phong Point", 3},  {"Custom 2D Texture", 3}};
  for (const auto& [name, inputs] : expected) {
    const auto entry = loader.find(name);
    // ASSERT rather than EXPECT, because the next lines dereference the entry.
    ASSERT_TRUE(entry.has_value()) << name;
    EXPECT_TRUE(entry->shader) << name << ": the device refused its programs";
    EXPECT_EQ(entry->attributes.size(), inputs) << name;
  }
  // Catches the opposite mismatch: a seventh program in the loader fails until it gets a row
  // above.
  EXPECT_EQ(loader.get_all().size(), std::size(expected));
}

} // namespace
} // namespace programs_test
