/*
 * Checks the functions that read and write a material's properties in a MetaDataList, a list of
 * owned entries of several classes. A named setter looks for an entry with its name and its class,
 * overwrites the value in place and appends a new entry only if there is none. The getters search
 * the same way and report absence when nothing fits. Samplers are the exception, as they are
 * reached through the texture object they belong to. Many checks index the list directly, so the
 * order of entries is part of what is tested.
 */
#include "backend/graph/material_properties.h"

#include <functional>

#include <gtest/gtest.h>

#include "backend/device/resource_descs.h"
#include "backend/device/resource_handles.h"

namespace ostrel::backend::material {
namespace {

std::shared_ptr<Texture> make_texture(std::uint32_t id) { return std::make_shared<Texture>(id, "tex"); }
std::shared_ptr<Sampler> make_sampler(std::uint32_t id) {
  return std::make_shared<Sampler>(id, [] { return SamplerDesc{}; });
}

TEST(MaterialProperties, EmptyListReadsAsAbsent) {
  const MetaDataList list;
  EXPECT_FALSE(get_ambient(list));
  EXPECT_FALSE(get_diffuse(list));
  EXPECT_FALSE(get_specular(list));
  EXPECT_FALSE(get_ambient_texture(list));
  EXPECT_FALSE(get_diffuse_texture(list));
  EXPECT_FALSE(get_specular_texture(list));
  EXPECT_FALSE(get_shineness(list));
  EXPECT_FALSE(get_alpha_discard(list));
  EXPECT_FALSE(get_transparency(list));
  // A sampler is asked for by texture, and a texture that no entry holds gives a null pointer, not
  // an error.
  EXPECT_EQ(get_texture_sampler(list, make_texture(1)), nullptr);
}

// The name is both the trace label and the exact name the stored entry must have.
struct ColorCase {
  const char* name;
  std::function<void(MetaDataList&, const Color&)> set;
  std::function<std::optional<Color>(const MetaDataList&)> get;
};

TEST(MaterialProperties, ColorsKeepOneEntryPerNameWithTheLastValue) {
  const std::vector<ColorCase> cases{
      {"ambient", set_ambient, get_ambient},
      {"diffuse", set_diffuse, get_diffuse},
      {"specular", set_specular, get_specular},
      {"any name", [](MetaDataList& l, const Color& c) { set_color_property(l, "any name", c); },
       [](const MetaDataList& l) { return get_color_property(l, "any name"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MetaDataList list;
    set_diffuse_texture(list, make_texture(1)); // an entry ahead keeps its place
    c.set(list, {0.1f, 0.2f, 0.3f, 0.4f});
    c.set(list, {0.5f, 0.6f, 0.7f, 0.8f});
    // One texture entry and one colour: the second set() overwrote the first value and appended
    // nothing.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1]->get_name(), c.name);
    EXPECT_EQ(list[1]->type(), 3);
    EXPECT_EQ(c.get(list), Color(0.5f, 0.6f, 0.7f, 0.8f));
    // The trailing space makes it a different name, since names must match in full.
    EXPECT_EQ(get_color_property(list, std::string(c.name) + " "), std::nullopt);
  }
}

TEST(MaterialProperties, EntriesOfAnotherClassAreInvisibleToANamedAccessor) {
  MetaDataList list;
  // The first three entries carry a name that an accessor looks for but belong to another class.
  // The fourth is a colour, but its capital A makes the name differ.
  list.push_back(std::make_unique<CheckMetaData>("ambient"));
  list.push_back(std::make_unique<ColorMetaData>("shineness", Color(1.0f)));
  list.push_back(std::make_unique<RangeMetaData>("material.diffuseTex", 0.0, 1.0));
  list.push_back(std::make_unique<ColorMetaData>("Ambient", Color(1.0f)));

  EXPECT_FALSE(get_ambient(list));
  EXPECT_FALSE(get_shineness(list));
  EXPECT_FALSE(get_diffuse_texture(list));
  EXPECT_FALSE(get_alpha_discard(list));

  // The check entry named "ambient" is neither reused nor replaced. The colour goes in as a fifth
  // entry, so two entries may share a name if their classes differ.
  set_ambient(list, {0.0f, 0.0f, 1.0f, 1.0f});
  ASSERT_EQ(list.size(), 5u);
  EXPECT_EQ(list[4]->get_name(), "ambient");
  EXPECT_EQ(list[0]->type(), 2);
  EXPECT_EQ(get_ambient(list), Color(0.0f, 0.0f, 1.0f, 1.0f));
}

struct FlagCase {
  const char* name;
  std::function<void(MetaDataList&, bool)> set;
  std::function<bool(const MetaDataList&)> get;
};

// A flag that is off has no entry at all, so reading a missing flag as false and switching it off
// come to the same thing.
TEST(MaterialProperties, FlagsAreStoredOnlyWhileOn) {
  const std::vector<FlagCase> cases{
      {"alpha discard", set_alpha_discard, get_alpha_discard},
      {"transparency", set_transparency, get_transparency},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MetaDataList list;
    set_ambient(list, Color(1.0f));
    set_shineness(list, 2.0f);

    // Switching off a flag that was never on must not add an entry or remove another one.
    c.set(list, false);
    EXPECT_EQ(list.size(), 2u);
    EXPECT_FALSE(c.get(list));

    c.set(list, true);
    c.set(list, true);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[2]->get_name(), c.name);
    EXPECT_EQ(list[2]->type(), 2);
    EXPECT_TRUE(c.get(list));

    // Appended behind the flag so that the flag is taken out of the middle: ambient, shineness,
    // flag, specular closes up to ambient, shineness, specular.
    set_specular(list, Color(1.0f));
    c.set(list, false);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_FALSE(c.get(list));
    // The others keep their order.
    EXPECT_EQ(list[0]->get_name(), "ambient");
    EXPECT_EQ(list[1]->get_name(), "shineness");
    EXPECT_EQ(list[2]->get_name(), "specular");
  }
}

TEST(MaterialProperties, ShinenessIsStoredUnclampedWithItsEditorRange) {
  MetaDataList list;
  set_shineness(list, 12.0f);
  // 300 lies above the stored maximum of 255 and is kept as it is; the range is only recorded next
  // to the value and does not limit it.
  set_shineness(list, 300.0f);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(get_shineness(list), 300.0f);
  // The cast gives null for any other class, so the assertion below also proves the class of the
  // entry.
  const auto* range = dynamic_cast<const RangeMetaData*>(list[0].get());
  ASSERT_NE(range, nullptr);
  EXPECT_EQ(range->get_name(), "shineness");
  EXPECT_EQ(range->type(), 0);
  EXPECT_EQ(range->get_value(), 300.0);
  EXPECT_EQ(range->get_min(), 0.0);
  EXPECT_EQ(range->get_max(), 255.0);
}

struct TextureCase {
  const char* name;
  std::function<void(MetaDataList&, const std::shared_ptr<Texture>&)> set;
  std::function<std::optional<std::shared_ptr<Texture>>(const MetaDataList&)> get;
};

// The sampler belongs to the entry, not to the texture. Replacing the texture keeps the entry with
// its sampler, whereas setting null removes the entry and the sampler goes with it.
TEST(MaterialProperties, TextureEntriesKeepTheirSamplerUntilTheTextureIsCleared) {
  const std::vector<TextureCase> cases{
      {"material.ambientTex", set_ambient_texture, get_ambient_texture},
      {"material.diffuseTex", set_diffuse_texture, get_diffuse_texture},
      {"material.specularTex", set_specular_texture, get_specular_texture},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MetaDataList list;
    const auto first = make_texture(1);
    const auto second = make_texture(2);
    const auto sampler = make_sampler(1);

    // Clearing a texture that was never set leaves no empty entry behind.
    c.set(list, nullptr);
    EXPECT_TRUE(list.empty());

    c.set(list, first);
    set_texture_sampler(list, first, sampler);
    // Same entry, new texture: the sampler set for first now answers for second, and first is no
    // longer found.
    c.set(list, second);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]->get_name(), c.name);
    EXPECT_EQ(list[0]->type(), 7);
    EXPECT_EQ(c.get(list), second);
    EXPECT_EQ(get_texture_sampler(list, second), sampler);
    EXPECT_EQ(get_texture_sampler(list, first), nullptr);

    c.set(list, nullptr);
    EXPECT_TRUE(list.empty());
    EXPECT_FALSE(c.get(list));
    // Only the local variable still owns the sampler, so the removed entry has let go of its
    // reference.
    EXPECT_EQ(sampler.use_count(), 1);
  }
}

TEST(MaterialProperties, SamplersFollowTheFirstEntryHoldingTheTextureObject) {
  MetaDataList list;
  const auto shared = make_texture(1);
  // Has the same id as shared but is another object, which tells comparison by pointer from
  // comparison by id.
  const auto same_id = make_texture(1);
  const auto ambient_sampler = make_sampler(1);
  const auto other_sampler = make_sampler(2);
  set_ambient_texture(list, shared);
  set_diffuse_texture(list, shared);
  set_specular_texture(list, shared);

  // All three entries hold this texture, but only the first of them, the ambient one, receives the
  // sampler.
  set_texture_sampler(list, shared, ambient_sampler);
  set_texture_sampler(list, same_id, other_sampler); // not held: identity, not id
  for (const auto& entry : list) {
    // The static cast is sound because the texture setters above made every entry in this list.
    const auto& texture = static_cast<const TextureMetaData&>(*entry);
    EXPECT_EQ(texture.get_sampler(), entry->get_name() == "material.ambientTex" ? ambient_sampler : nullptr)
        << entry->get_name();
  }
  EXPECT_EQ(get_texture_sampler(list, shared), ambient_sampler);
  EXPECT_EQ(get_texture_sampler(list, same_id), nullptr);

  // With the ambient entry gone, the diffuse entry holds the texture, without a sampler.
  set_ambient_texture(list, nullptr);
  EXPECT_EQ(get_texture_sampler(list, shared), nullptr);
  // The diffuse entry is now the first to hold the texture, so it takes the sampler this time.
  set_texture_sampler(list, shared, other_sampler);
  EXPECT_EQ(get_texture_sampler(list, shared), other_sampler);

  // Found by class whatever the name.
  MetaDataList named_oddly;
  named_oddly.push_back(std::make_unique<TextureMetaData>("bump", shared));
  set_texture_sampler(named_oddly, shared, other_sampler);
  EXPECT_EQ(get_texture_sampler(named_oddly, shared), other_sampler);
}

TEST(MaterialProperties, ClonesCopyNameAndValueAndShareDeviceObjects) {
  const auto texture = make_texture(1);
  const auto sampler = make_sampler(1);
  MetaDataList list;
  set_ambient(list, {0.1f, 0.2f, 0.3f, 0.4f});
  set_shineness(list, 7.5f);
  set_transparency(list, true);
  set_diffuse_texture(list, texture);
  set_texture_sampler(list, texture, sampler);
  list.push_back(std::make_unique<RangeMetaData>("roughness", -1.0, 2.0));
  // The value is set apart from construction, so a clone rebuilt from name and bounds alone would
  // lose it.
  static_cast<RangeMetaData&>(*list.back()).set_value(0.25);

  MetaDataList copy;
  for (const auto& entry : list) {
    copy.push_back(entry->clone());
  }
  // The originals are destroyed before anything is checked, so the copies have to stand on their
  // own. Texture and sampler are compared by pointer: the clones share these objects and do not
  // duplicate them.
  list.clear();

  ASSERT_EQ(copy.size(), 5u);
  EXPECT_EQ(get_ambient(copy), Color(0.1f, 0.2f, 0.3f, 0.4f));
  EXPECT_EQ(get_shineness(copy), 7.5f);
  EXPECT_TRUE(get_transparency(copy));
  EXPECT_EQ(get_diffuse_texture(copy), texture);
  EXPECT_EQ(get_texture_sampler(copy, texture), sampler);
  // Clones were appended in list order, so "roughness" is entry 4. The reference cast throws
  // std::bad_cast if clone() did not keep the class.
  const auto& range = dynamic_cast<const RangeMetaData&>(*copy[4]);
  EXPECT_EQ(range.get_name(), "roughness");
  EXPECT_EQ(range.get_min(), -1.0);
  EXPECT_EQ(range.get_max(), 2.0);
  EXPECT_EQ(range.get_value(), 0.25);
}

} // namespace
} // namespace ostrel::backend::material
