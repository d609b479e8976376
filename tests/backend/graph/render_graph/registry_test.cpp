// The graph's texture registry: ids, transient textures handed over by compilation, imported textures.
#include <gtest/gtest.h>

#include "graph_test_support.h"

namespace graph_test {
namespace {

GraphTextureDesc colour_desc() {
  return {utils::ImageMetaData({8, 8}, utils::pixel::rgba8, {}), texture::target_type::texture_2D, 0,
          texture::sample_bits::one};
}

// Catches std::out_of_range alone, so any other exception escapes and fails the test. The message
// is compared too, which tells a failed id lookup from other range errors such as a bad vector
// index.
void expect_missing(const GraphTextureRegistry& registry, const ResourceToken& token) {
  try {
    registry.get_texture(token);
    ADD_FAILURE() << "texture " << token.id << " found";
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "invalid map<K, T> key");
  }
}

TEST(GraphTextureRegistryTest, TransientTexturesResolveOnlyOnceHandedOver) {
  // No device is needed here: the test hands over its textures itself and imports none.
  TextureManager textures(nullptr);
  GraphTextureRegistry registry(textures);
  const ResourceToken first = registry.create("a", colour_desc());
  const ResourceToken second = registry.create("b", colour_desc());
  EXPECT_EQ(first.id, 1u);
  EXPECT_EQ(second.id, 2u);
  EXPECT_EQ(second.name, "b");
  expect_missing(registry, first);
  // Id 9 was never created although the name "a" was, so a lookup that went by name would wrongly
  // succeed here.
  expect_missing(registry, {9, "a"});

  auto old_first = std::make_shared<Texture>(100, "pooled");
  auto old_second = std::make_shared<Texture>(101, "pooled");
  GraphTextureRegistry::TextureMap map{{first.id, old_first}, {second.id, old_second}};
  // The registry takes the map's contents, which leaves the local map empty and without references
  // of its own. The release check further down depends on that.
  registry.set_transient_textures(std::move(map));
  EXPECT_TRUE(map.empty());
  EXPECT_EQ(registry.get_texture({first.id, "other name"}), old_first);

  // A new map that lacks id 2 still releases the texture held for it.
  std::weak_ptr<Texture> released = old_second;
  // Drops the test's own reference. With the map emptied as well, only the registry still keeps
  // texture 101 alive, so the weak pointer expires exactly when the registry lets go.
  old_second.reset();
  registry.set_transient_textures({{first.id, std::make_shared<Texture>(102, "pooled")}});
  EXPECT_TRUE(released.expired());
  expect_missing(registry, second);
  EXPECT_EQ(registry.get_texture(first)->id, 102u);

  // A reset removes the entries as well as the textures and restarts the numbering, so the next
  // create gets id 1 again. Tokens kept from before a reset must not be used after it.
  registry.reset();
  EXPECT_TRUE(registry.entries().empty());
  expect_missing(registry, first);
  EXPECT_EQ(registry.create("c", colour_desc()).id, 1u);
}

using GraphTextureImportTest = GraphDeviceTest;

TEST_F(GraphTextureImportTest, ImportDescribesTheTexture) {
  struct Case {
    const utils::pixel::Format* format;
    texture::sample_bits samples;
    std::uint32_t depth_kind;
  };
  // One format for each depth kind: 0 for colour, 1 for depth alone, 2 for depth with stencil. The
  // last row also uses four samples, to show that the sample count is taken from the texture.
  const Case cases[] = {
      {&utils::pixel::rgba8, texture::sample_bits::one, 0},
      {&utils::pixel::depth32f, texture::sample_bits::one, 1},
      {&utils::pixel::depth24_stencil8, texture::sample_bits::four, 2},
  };
  GraphTextureRegistry registry(device->textures);
  for (const Case& c : cases) {
    auto tex = texture(*c.format, 8, 4, c.samples);
    const ResourceToken token = registry.import_texture(tex);
    const auto& entry = registry.entries().at(token.id);
    EXPECT_EQ(token.name, tex->name);
    EXPECT_FALSE(entry.transient);
    EXPECT_EQ(entry.desc.depth_kind, c.depth_kind);
    EXPECT_EQ(entry.desc.samples, c.samples);
    EXPECT_EQ(entry.desc.meta.size, (utils::ImgSize{8, 4}));
    EXPECT_TRUE(entry.desc.meta.format == *c.format);
    EXPECT_EQ(registry.get_texture(token), tex);
    // Importing the same texture again makes a second entry under a new id. Nothing is merged, so
    // three cases with two imports each give the 6 entries counted after the loop.
    EXPECT_NE(registry.import_texture(tex).id, token.id);
  }
  EXPECT_EQ(registry.entries().size(), 6u);
}

TEST_F(GraphTextureImportTest, ImportOfUnknownOrViewlessTextureChangesNothing) {
  GraphTextureRegistry registry(device->textures);
  auto known = texture(utils::pixel::rgba8);
  struct Case {
    std::shared_ptr<Texture> texture;
    const char* text;
  };
  // The first texture has an id the device does not know, so the map lookup fails. The second
  // borrows a known id but its own view list is empty, so it gets past the lookup and fails on the
  // view.
  const Case cases[] = {
      {std::make_shared<Texture>(9999, "unknown"), "invalid map<K, T> key"},
      {std::make_shared<Texture>(known->id, "no views"), "invalid vector subscript"},
  };
  for (const Case& c : cases) {
    try {
      registry.import_texture(c.texture);
      ADD_FAILURE() << c.text;
    } catch (const std::out_of_range& e) {
      EXPECT_STREQ(e.what(), c.text);
    }
  }
  EXPECT_TRUE(registry.entries().empty());
  // The failed imports used up no id: the first good import still gets 1.
  EXPECT_EQ(registry.import_texture(known).id, 1u);
}

TEST(GraphTextureDescTest, DepthKindFollowsThePixelType) {
  // A copy of rgba8 in which only the kind is changed, to a value of 7. It must fall into the
  // default of 0 and not be taken for a depth format.
  utils::pixel::Format type7 = utils::pixel::rgba8;
  type7.kind = static_cast<utils::pixel::format_kind>(7);
  const std::pair<const utils::pixel::Format*, std::uint32_t> cases[] = {
      {&utils::pixel::rgba8, 0},
      {&utils::pixel::depth16, 1},
      {&utils::pixel::depth32f, 1},
      {&utils::pixel::depth24_stencil8, 2},
      {&utils::pixel::depth32f_stencil8, 2},
      {&type7, 0},
  };
  for (const auto& [format, kind] : cases) {
    EXPECT_EQ(depth_kind_of(*format), kind) << static_cast<std::uint32_t>(format->kind);
  }
}

} // namespace
} // namespace graph_test
