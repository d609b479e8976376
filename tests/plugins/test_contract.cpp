/*
 * Loads the built filter libraries and checks the contract the host relies on: the reported names,
 * the state of fresh serializers and deserializers, and how a frame of a foreign pixel format is
 * treated. Both tests walk the same table of libraries, the first with all of them loaded at once,
 * the second one at a time.
 */
#include <gtest/gtest.h>

#include "tests/plugins/loaded_plugin.h"

namespace ostrel::v_filter {
namespace {

using testing::LoadedPlugin;

// The names one library must report, spelled exactly. They follow no common pattern, as
// keyshade_3.so shows, so none can be derived from another.
struct Names {
  const char* file;
  const char* plugin;
  const char* filter;
  const char* serializer;
  const char* deserializer;
};

constexpr Names modules[] = {
    {"edgecut.so", "Crop Plugin 1", "Crop Filter", "Crop Filter Serializer", "Crop Filter Deserialize"},
    {"edgecut_2.so", "Crop Plugin 2", "Crop Filter 2", "Crop Filter 2 Serializer", "Crop Filter 2 Deserialize"},
    {"keyshade_3.so", "Chroma Plugin 3", "Green Filter RGB 2", "Green Filter 3", "Green Filter Deserialize 3"},
};

// All three libraries loaded side by side, each answering with its own
// classes (no library's code binds to another's).
TEST(PluginContract, ModulesLoadTogetherAndNameTheirProducts) {
  std::vector<std::unique_ptr<LoadedPlugin>> loaded;
  // Everything is loaded before anything is checked, so a library that picked up another's symbols
  // would show a wrong name. The order matches the table, which lets one index serve both.
  for (const Names& m : modules) {
    loaded.push_back(std::make_unique<LoadedPlugin>(m.file));
  }
  for (std::size_t i = 0; i < loaded.size(); ++i) {
    SCOPED_TRACE(modules[i].file);
    FltPlugin& plugin = loaded[i]->flt();
    EXPECT_EQ(loaded[i]->plugin().name(), modules[i].plugin);
    EXPECT_EQ(plugin.create_exec_ui()->name(), modules[i].filter);
    EXPECT_NE(plugin.create_filter(), nullptr);

    const auto serializer = plugin.create_serializer();
    EXPECT_EQ(serializer->name, modules[i].serializer);
    // A fresh serializer has no filter and must answer with JSON null instead of following the
    // null pointer.
    EXPECT_EQ(serializer->filter, nullptr);
    EXPECT_TRUE(serializer->serialize().is_null());

    const auto deserializer = plugin.create_deserializer();
    EXPECT_EQ(deserializer->name, modules[i].deserializer);
    EXPECT_EQ(deserializer->take(), nullptr);
  }
}

// A frame of another pixel format passes every filter untouched.
TEST(PluginContract, OtherPixelFormatsAreLeftAlone) {
  for (const Names& m : modules) {
    SCOPED_TRACE(m.file);
    LoadedPlugin loaded(m.file);
    utils::Image frame = testing::pattern_frame(120, 110);
    // Only the format tag changes, not the bytes. The frame is larger than Edgecut's initial 100 x
    // 100 rectangle, so a crop that ignored the tag would visibly black out the rest.
    frame.meta.format = utils::pixel::bgra8;
    const auto before = frame.data;
    loaded.flt().create_filter()->process(frame);
    EXPECT_EQ(frame.data, before);
    EXPECT_EQ(frame.meta.size, (utils::ImgSize{120, 110}));
  }
}

} // namespace
} // namespace ostrel::v_filter
