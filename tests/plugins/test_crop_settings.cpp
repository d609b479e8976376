// Settings of both crop filters: the same four keys, read the same way.

#include <gtest/gtest.h>

#include "tests/plugins/loaded_plugin.h"

namespace ostrel::v_filter {
namespace {

using testing::LoadedPlugin;

// The parameter is the file name of the library under test.
class CropSettings : public ::testing::TestWithParam<const char*> {};

TEST_P(CropSettings, RoundTripRestoresTheRectangle) {
  // Declared first so that it is destroyed last: the filter and its helpers run code from the
  // library, which must stay loaded until they are gone.
  LoadedPlugin loaded(GetParam());
  // The negative corner and the zero height are deliberate: reading settings must keep them as
  // they are and not clamp or refuse them.
  const nlohmann::json settings = {{"Top_Left_x", -5}, {"Top_Left_y", 17}, {"Crop_Dim_x", 640}, {"Crop_Dim_y", 0}};
  auto deserializer = loaded.flt().create_deserializer();
  deserializer->deserialize(settings);
  auto filter = deserializer->take();
  ASSERT_NE(filter, nullptr);
  // take() hands over ownership, so a second call finds nothing.
  EXPECT_EQ(deserializer->take(), nullptr);

  auto serializer = loaded.flt().create_serializer();
  // The serializer gets a plain pointer, so the filter must stay alive until serialize() has run.
  serializer->filter = filter.get();
  EXPECT_EQ(serializer->serialize(), settings);
}

TEST_P(CropSettings, NumbersAreConvertedByTheJsonLibrary) {
  LoadedPlugin loaded(GetParam());
  auto deserializer = loaded.flt().create_deserializer();
  deserializer->deserialize({{"Top_Left_x", 3.9}, {"Top_Left_y", -2.7}, {"Crop_Dim_x", true}, {"Crop_Dim_y", 8}});
  auto filter = deserializer->take();
  auto serializer = loaded.flt().create_serializer();
  serializer->filter = filter.get();
  // Fractions are cut towards zero, so 3.9 gives 3 and -2.7 gives -2, not -3; true becomes 1.
  const nlohmann::json expected = {{"Top_Left_x", 3}, {"Top_Left_y", -2}, {"Crop_Dim_x", 1}, {"Crop_Dim_y", 8}};
  EXPECT_EQ(serializer->serialize(), expected);
}

// Bad settings raise the JSON library's error and leave the filter held
// before in place; a later good read replaces it.
TEST_P(CropSettings, BadSettingsAreRefused) {
  LoadedPlugin loaded(GetParam());
  const nlohmann::json good = {{"Top_Left_x", 1}, {"Top_Left_y", 2}, {"Crop_Dim_x", 3}, {"Crop_Dim_y", 4}};
  const nlohmann::json bad[] = {
      nlohmann::json::object(),
      {{"Top_Left_x", 1}, {"Top_Left_y", 2}, {"Crop_Dim_x", 3}},
      {{"Top_Left_x", "1"}, {"Top_Left_y", 2}, {"Crop_Dim_x", 3}, {"Crop_Dim_y", 4}},
      nlohmann::json::array({1, 2, 3, 4}),
      nullptr,
  };
  auto deserializer = loaded.flt().create_deserializer();
  deserializer->deserialize(good);
  // These fail in the lookup or the conversion: missing keys, a string for a number, and an array
  // or null in place of the object.
  for (const nlohmann::json& settings : bad) {
    SCOPED_TRACE(settings.dump());
    EXPECT_THROW(deserializer->deserialize(settings), nlohmann::json::exception);
  }
  // These are valid JSON numbers that do not fit a 32-bit int, and they raise
  // std::invalid_argument instead. Plain truncation would turn 4294967296 into 0 unnoticed.
  for (const nlohmann::json& huge : {nlohmann::json(1e20), nlohmann::json(4294967296LL), nlohmann::json(-3e9)}) {
    SCOPED_TRACE(huge.dump());
    EXPECT_THROW(
        deserializer->deserialize({{"Top_Left_x", 1}, {"Top_Left_y", huge}, {"Crop_Dim_x", 3}, {"Crop_Dim_y", 4}}),
        std::invalid_argument);
  }
  // After all the failed reads the filter from the first good one must still be there with its
  // values intact.
  auto filter = deserializer->take();
  ASSERT_NE(filter, nullptr);
  auto serializer = loaded.flt().create_serializer();
  serializer->filter = filter.get();
  EXPECT_EQ(serializer->serialize(), good);
}

INSTANTIATE_TEST_SUITE_P(BothCrops, CropSettings, ::testing::Values("edgecut.so", "edgecut_2.so"));

} // namespace
} // namespace ostrel::v_filter
