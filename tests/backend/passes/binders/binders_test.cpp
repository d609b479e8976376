// The binders over a real device: what they create, the constant buffers at
// each register with their bytes, the spot counter, and draws with the
// shipped "Custom Color", "Phong Dir" and "Phong Point" programs.
#include <cstring>
#include <map>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "backend/device/descriptor_impl.h"
#include "backend/passes/ambient_binder.h"
#include "backend/passes/env_map_binder.h"
#include "backend/passes/phong_binders.h"
#include "programs_test_support.h"

namespace programs_test {
namespace {

// Forwards to the real context and notes the textures and samplers made.
class RecordingCtx : public internal::ImmediateCtx {
public:
  // Arguments of one create_texture call, held by value so that they can still be checked once the
  // binder's constructor has returned.
  struct TextureCall {
    std::string name;
    TextureDesc desc;
    bool render_target_only;
  };

  // Keeps a reference to the real context without owning it, so that context has to outlive the
  // recorder.
  explicit RecordingCtx(internal::ImmediateCtx& real) : real_(real) {}

  // The description is noted before the call is passed on, and the caller gets the real sampler,
  // so a binder built on the recorder holds working objects.
  std::shared_ptr<Sampler> create_sampler(const SamplerDesc& desc) override {
    samplers.push_back(desc);
    return real_.create_sampler(desc);
  }
  void update_sampler(std::uint32_t id, const SamplerDesc& desc) override { real_.update_sampler(id, desc); }
  std::uint32_t index_count(std::uint32_t mesh) override { return real_.index_count(mesh); }
  std::uint32_t primitive_count(std::uint32_t mesh) override { return real_.primitive_count(mesh); }
  std::shared_ptr<Mesh> create_mesh(Mesh::DrawMode mode) override { return real_.create_mesh(mode); }
  std::shared_ptr<Texture> create_texture(const std::string& name, const TextureDesc& desc,
                                          bool render_target_only) override {
    textures.push_back({name, desc, render_target_only});
    return real_.create_texture(name, desc, render_target_only);
  }
  std::shared_ptr<Shader> create_shader(const std::string& name, const ShaderDesc& desc) override {
    return real_.create_shader(name, desc);
  }
  std::shared_ptr<GraphicsPipeline> create_pipeline(const PipelineDesc& desc) override {
    return real_.create_pipeline(desc);
  }
  // There are no arguments to keep here, so the calls are just counted.
  std::shared_ptr<IDescriptorSet> create_descriptor_set() override {
    ++descriptor_sets;
    return real_.create_descriptor_set();
  }

  // In the order of the calls, which DefaultsMadeAtConstruction relies on when it checks entries
  // by index.
  std::vector<TextureCall> textures;
  std::vector<SamplerDesc> samplers;
  int descriptor_sets = 0;

private:
  internal::ImmediateCtx& real_;
};

// Register -> the bytes last written there.
std::map<std::uint32_t, std::vector<std::byte>> buffers(const std::shared_ptr<IDescriptorSet>& set) {
  std::map<std::uint32_t, std::vector<std::byte>> out;
  // The cast is to a reference, so a set of another implementation throws std::bad_cast here
  // instead of reading as having no buffers.
  for (const auto& [slot, entry] : dynamic_cast<const DescriptorImpl&>(*set).constant_buffers()) {
    // Copies the first `valid` bytes of the shadow and not the whole of it, so both the
    // comparisons and sizes() see what was written, not what the storage could hold.
    out[slot].assign(entry.shadow.begin(), entry.shadow.begin() + static_cast<std::ptrdiff_t>(entry.valid));
  }
  return out;
}

// Lengths of what buffers() returns. A register that nothing has touched is absent from the map
// rather than present with 0, so an empty map means that no constant buffer exists yet.
std::map<std::uint32_t, std::size_t> sizes(const std::shared_ptr<IDescriptorSet>& set) {
  std::map<std::uint32_t, std::size_t> out;
  for (const auto& [slot, bytes] : buffers(set)) {
    out[slot] = bytes.size();
  }
  return out;
}

// Copies the value's raw bytes into a vector that compares directly with an entry of buffers().
// The copy is finished before a temporary argument dies, so passing the result of a matrix
// function is fine.
template <class T> std::vector<std::byte> bytes(const T& value) {
  const auto span = bytes_of(value);
  return {span.begin(), span.end()};
}

// The fields are compared as two lists so that a failure prints all of them together. Exact float
// equality works because 0 and 0.25 have exact binary forms.
void expect_default_sampler(const SamplerDesc& d) {
  EXPECT_EQ(
      std::vector<std::uint32_t>({d.mag_filter, d.min_filter, d.mip_filter, d.address_u, d.address_v, d.address_w}),
      std::vector<std::uint32_t>({1, 1, 0, 0, 0, 0}));
  EXPECT_EQ(std::vector<float>({d.min_lod, d.max_lod, d.mip_lod_bias}), std::vector<float>({0.0f, 0.25f, 0.0f}));
}

void expect_texture(const RecordingCtx::TextureCall& call, const std::string& name,
                    const utils::pixel::Format& format) {
  EXPECT_EQ(call.name, name);
  EXPECT_EQ(call.desc.meta.size, (utils::ImgSize{600, 600}));
  // EXPECT_TRUE prints no operands, so the name is added to tell which texture had the wrong
  // format.
  EXPECT_TRUE(call.desc.meta.format == format) << name;
  EXPECT_EQ(call.desc.generate_mips, 0);
  EXPECT_EQ(call.desc.target, texture::target_type::texture_2D);
  EXPECT_EQ(call.desc.samples, texture::sample_bits::one);
  EXPECT_FALSE(call.render_target_only);
}

class BindersTest : public ProgramsTest {
protected:
  // gtest destroys the fixture after TearDown, so without this reset the mesh would still be alive
  // while the base class tears down. In tests that never made a mesh the pointer is null and the
  // reset does nothing.
  void TearDown() override {
    quad.reset();
    ProgramsTest::TearDown();
  }

  std::shared_ptr<Mesh> quad;
};

// Each block has a recorder of its own, so counts start from zero, and the binder is declared
// after it and thus destroyed first. The expected set counts equal the sets that the tests below
// read: vertex and pixel for the ambient and environment map binders; vertex, light, material and
// view for the Phong ones.
TEST_F(BindersTest, DefaultsMadeAtConstruction) {
  {
    RecordingCtx rec(*ctx);
    const auto binder = std::make_shared<AmbientBinder>(rec);
    EXPECT_EQ(rec.descriptor_sets, 2);
    ASSERT_EQ(rec.textures.size(), 1u);
    expect_texture(rec.textures[0], "Blank Texture", utils::pixel::rgba8);
    ASSERT_EQ(rec.samplers.size(), 1u);
    expect_default_sampler(rec.samplers[0]);
  }
  {
    RecordingCtx rec(*ctx);
    const auto binder = std::make_shared<PhongDirLight>(rec);
    EXPECT_EQ(rec.descriptor_sets, 4);
    ASSERT_EQ(rec.textures.size(), 2u);
    expect_texture(rec.textures[0], "Shadow Texture", utils::pixel::depth24_stencil8);
    expect_texture(rec.textures[1], "Blank Texture", utils::pixel::rgba8);
    ASSERT_EQ(rec.samplers.size(), 2u);
    expect_default_sampler(rec.samplers[0]);
    expect_default_sampler(rec.samplers[1]);
  }
  {
    RecordingCtx rec(*ctx);
    const auto binder = std::make_shared<EnvMapBinder>(rec);
    EXPECT_EQ(rec.descriptor_sets, 2);
    EXPECT_TRUE(rec.textures.empty());
    EXPECT_TRUE(rec.samplers.empty());
  }
}

TEST_F(BindersTest, PhongConstantBuffersByRegister) {
  using Sizes = std::map<std::uint32_t, std::size_t>;
  struct Case {
    const char* what;
    // A factory rather than a finished binder: each one is built inside its own iteration, so its
    // registers are read fresh from the constructor.
    std::function<std::shared_ptr<PhongBinderSets>()> make;
    std::size_t record;
    std::uint32_t view_register;
    Sizes material;
  };
  // The sizes follow from the members. A directional record is three vec4 and one float, 3 * 16 +
  // 4 = 52 bytes; a spot has six floats, 48 + 24 = 72; a point has four, 48 + 16 = 64. In the
  // material set, 52 is 13 floats, 16 is the four texture flags, and the spot's extra 4 bytes at
  // register 6 are its pass counter.
  const Case cases[] = {
      {"dir", [&] { return std::make_shared<PhongDirLight>(*ctx); }, 52, 4, {{1, 52}, {5, 16}}},
      {"spot", [&] { return std::make_shared<PhongSpotLight>(*ctx); }, 72, 2, {{1, 52}, {5, 16}, {6, 4}}},
      {"point", [&] { return std::make_shared<PhongPointLight>(*ctx); }, 64, 2, {{1, 52}, {5, 16}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const auto binder = k.make();
    // Nothing has been set yet, so these buffers come from the constructor: 256 bytes are the four
    // matrices of PhongTransforms and 64 the light space matrix. The view set alone stays empty
    // until set_view_position.
    EXPECT_EQ(sizes(binder->vertex_set()), (Sizes{{0, 256}, {1, 64}}));
    EXPECT_EQ(sizes(binder->light_set()), (Sizes{{0, k.record}}));
    EXPECT_EQ(sizes(binder->material_set()), k.material);
    EXPECT_TRUE(sizes(binder->view_set()).empty());
    EXPECT_EQ(buffers(binder->material_set())[5], bytes(PhongTextureFlags{0, 0, 0, 1}));

    const glm::vec4 eye{1, 2, 3, 0};
    binder->set_view_position(eye);
    // Comparing the whole map also proves that no other register of the view set was written.
    EXPECT_EQ(buffers(binder->view_set()),
              (std::map<std::uint32_t, std::vector<std::byte>>{{k.view_register, bytes(eye)}}));
    cmd_list::Material material;
    material.ambient = {1, 2, 3, 4};
    material.specular = {5, 6, 7, 8};
    material.shineness = 9;
    binder->set_material_constants(material);
    // Diffuse is left unset, and the four floats between ambient and specular must read zero. The
    // values 1 to 9 all differ, so a swapped or shifted field would show.
    EXPECT_EQ(buffers(binder->material_set())[1], bytes(std::array<float, 13>{1, 2, 3, 4, 0, 0, 0, 0, 5, 6, 7, 8, 9}));
    // Four different multiples of the identity, so that exchanging two matrices would change the
    // bytes.
    const PhongTransforms transforms{glm::mat4(1), glm::mat4(2), glm::mat4(3), glm::mat4(4)};
    binder->set_transforms(transforms);
    EXPECT_EQ(buffers(binder->vertex_set())[0], bytes(transforms));
  }
}

// One set_light call has to update two sets: the record at register 0 of the light set and the
// light space matrix at register 1 of the vertex set. The directional and point binders derive
// that matrix from the light, while the spot binder is handed it.
TEST_F(BindersTest, SetLightWritesRecordAndLightSpace) {
  const glm::vec4 position{1, 5, 2, 1}, down{0, -1, 0, 1}, colour{1, 0.5f, 0.25f, 1};
  {
    const auto binder = std::make_shared<PhongDirLight>(*ctx);
    const PhongDirLight::Light light{position, down, colour, 0.8f};
    binder->set_light(light);
    EXPECT_EQ(buffers(binder->light_set())[0], bytes(light));
    EXPECT_EQ(buffers(binder->vertex_set())[1], bytes(directional_light_space_matrix(light)));
  }
  {
    const auto binder = std::make_shared<PhongPointLight>(*ctx);
    // The colour comes second and the direction third here, the reverse of the directional record.
    PhongPointLight::Light light{position, colour, down, 0.8f, 0.1f, 2.0f, 0.01f};
    binder->set_light(light);
    EXPECT_EQ(buffers(binder->light_set())[0], bytes(light));
    EXPECT_EQ(buffers(binder->vertex_set())[1], bytes(point_light_space_matrix(light)));
  }
  {
    const auto binder = std::make_shared<PhongSpotLight>(*ctx);
    mat_internal::LightPack<PhongSpotLight::SpotLight> pack;
    pack.light = {position, down, colour, 0.8f, 0.9f, 0.8f, 0.1f, 2.0f, 0.01f};
    pack.meta = {2, true, 0};
    const glm::mat4 light_space = glm::translate(glm::mat4(1), {1, 2, 3});
    binder->set_light(pack, light_space);
    // The expected bytes are those of `pack.light` alone, so nothing of `pack.meta` may end up in
    // the record.
    EXPECT_EQ(buffers(binder->light_set())[0], bytes(pack.light));
    EXPECT_EQ(buffers(binder->vertex_set())[1], bytes(light_space));
  }
}

TEST_F(BindersTest, SpotPassCounterWrapsAfter199) {
  // The counter is a global that spot binders made by earlier tests have already moved, so it is
  // set to a known value first. Construction advances it by one, 197 to 198, and each
  // set_texture_flags by one more: 199, then 0 in place of 200, then 1.
  spot_pass_counter = 197;
  const auto spot = std::make_shared<PhongSpotLight>(*ctx);
  // Reads the buffer again at each call, since buffers() returns a copy that later writes do not
  // change.
  const auto counter = [&] { return buffers(spot->material_set())[6]; };
  EXPECT_EQ(spot_pass_counter, 198);
  EXPECT_EQ(counter(), bytes(std::int32_t{198}));
  const PhongTextureFlags flags{1, 0, 0, 1};
  for (std::int32_t expected : {199, 0, 1}) {
    spot->set_texture_flags(flags);
    EXPECT_EQ(spot_pass_counter, expected);
    EXPECT_EQ(counter(), bytes(expected));
    EXPECT_EQ(buffers(spot->material_set())[5], bytes(flags));
  }
  // Shared by every spot binder; the other kinds leave it alone.
  const auto second = std::make_shared<PhongSpotLight>(*ctx);
  // Constructing the second binder carries on from the first one's 1.
  EXPECT_EQ(spot_pass_counter, 2);
  std::make_shared<PhongDirLight>(*ctx)->set_texture_flags(flags);
  std::make_shared<PhongPointLight>(*ctx)->set_texture_flags(flags);
  EXPECT_EQ(spot_pass_counter, 2);
}

TEST_F(BindersTest, AmbientAndEnvMapConstantBuffers) {
  using Buffers = std::map<std::uint32_t, std::vector<std::byte>>;
  const auto ambient = std::make_shared<AmbientBinder>(*ctx);
  EXPECT_TRUE(buffers(ambient->vertex_set()).empty());
  // The constructor writes three zero flags, 3 * 4 = 12 bytes, where the Phong binders have four.
  // The colour at register 0 and the transform do not exist until their setters run.
  EXPECT_EQ(buffers(ambient->pixel_set()), (Buffers{{5, std::vector<std::byte>(12)}}));
  const glm::mat4 transform = glm::translate(glm::mat4(1), {1, 2, 3});
  const glm::vec4 colour{0.1f, 0.2f, 0.3f, 0.4f};
  const std::array<std::uint32_t, 3> flags{1, 1, 0};
  ambient->set_transform(transform);
  ambient->set_colour(colour);
  ambient->set_texture_flags(flags);
  EXPECT_EQ(buffers(ambient->vertex_set()), (Buffers{{0, bytes(transform)}}));
  EXPECT_EQ(buffers(ambient->pixel_set()), (Buffers{{0, bytes(colour)}, {5, bytes(flags)}}));

  const auto env = std::make_shared<EnvMapBinder>(*ctx);
  EXPECT_TRUE(buffers(env->vertex_set()).empty());
  env->set_view_projection(transform);
  EXPECT_EQ(buffers(env->vertex_set()), (Buffers{{0, bytes(transform)}}));
  EXPECT_TRUE(buffers(env->pixel_set()).empty());
}

class BinderDrawTest : public BindersTest {
protected:
  void SetUp() override {
    BindersTest::SetUp();
    // Filled here and not in BindersTest, whose own tests draw nothing.
    quad = plane();
  }

  // One pass over a cleared target: `record` between the binder's begin and end.
  template <class Binder>
  std::unique_ptr<utils::Image> draw_pass(const std::string& program, Binder& binder,
                                          const std::function<void(DeferredContextImpl&)>& record) {
    // The helper does not bind anything itself: `record` has to set the values and call the
    // binder's bind, because the mesh is drawn as soon as it returns.
    const Targets t = targets();
    draw(t, pipeline(load(program)), std::nullopt, true, [&](DeferredContextImpl& c) {
      binder.begin(c);
      record(c);
      c.draw_mesh(quad->id);
      binder.end();
    });
    return read(t.colour);
  }
};

// The plane fills the target at depth 0.5.
const glm::mat4 kClip = glm::translate(glm::mat4(1.0f), {0.0f, 0.0f, 0.5f});
// Used for both x and y. The centre of pixel 16 in a 32-pixel target is at 16.5 / 32 = 0.516,
// slightly past the middle, which gives the 0.03 in the comment on the Phong test below.
constexpr std::uint32_t kCentre = 16;

TEST_F(BinderDrawTest, AmbientColourAndTextures) {
  // 2 x 1: black, white. Pixel 16 samples between them, so linear and point
  // sampling differ there.
  const auto two = solid_texture(2, 1, [](std::uint32_t x, std::uint32_t) {
    return x == 0 ? Rgba{0, 0, 0, 255} : Rgba{255, 255, 255, 255};
  });
  const auto point = sampler(false), linear = sampler(true);
  struct Case {
    const char* what;
    std::array<std::uint32_t, 3> flags;
    std::shared_ptr<Sampler> first, second; // the two set_first_texture calls, none when `first` is null
    Rgba expected;
  };
  // At u = 0.516 the point sampler picks the white texel, so the colour comes through whole. The
  // linear one weighs white by 0.516 * 2 - 0.5 = 0.53, and 255, 128 and 64 become 136, 68 and 34.
  const Case cases[] = {
      {"fresh binder: flags 0, colour only", {0, 0, 0}, nullptr, nullptr, {255, 128, 64, 255}},
      {"point sampler kept by a null one", {1, 1, 0}, point, nullptr, {255, 128, 64, 255}},
      {"point sampler replaced", {1, 1, 0}, point, linear, {136, 68, 34, 255}},
  };
  for (const Case& k : cases) {
    const auto binder = std::make_shared<AmbientBinder>(*ctx);
    const auto image = draw_pass("Custom Color", *binder, [&](DeferredContextImpl& c) {
      binder->set_transform(kClip);
      binder->set_colour({1.0f, 0.5f, 0.25f, 1.0f});
      // Without a texture the flags are not set either, so the first case draws with those the
      // constructor wrote.
      if (k.first) {
        binder->set_texture_flags(k.flags);
        binder->set_first_texture(two, k.first);
        // With a null sampler this second call must leave the point sampler in place; falling back
        // to linear sampling would turn 255 into 136.
        binder->set_first_texture(two, k.second);
      }
      binder->bind(c);
    });
    EXPECT_TRUE(near(pixel(*image, kCentre, kCentre), k.expected, 3)) << k.what;
  }
}

// Pixel (16, 16) lies at world (0.03, -0.03, 0) on the plane, normal (0, 0, 1).
TEST_F(BinderDrawTest, PhongDirLightsThePlane) {
  struct Case {
    const char* what;
    glm::vec3 direction;
    Rgba expected;
  };
  // Light (1, 0.5, 0.25) at 0.8 on diffuse (0.5, 0.5, 1).
  const Case cases[] = {
      {"facing", {0, 0, -1}, {102, 51, 51, 0}},
      {"45 degrees", {0, -1, -1}, {72, 36, 36, 0}},
      {"straight down, edge on", {0, -1, 0}, {0, 0, 0, 0}},
  };
  for (const Case& k : cases) {
    const auto binder = std::make_shared<PhongDirLight>(*ctx);
    const auto image = draw_pass("Phong Dir", *binder, [&](DeferredContextImpl& c) {
      // The first matrix alone moves the plane to depth 0.5. The identities leave its world
      // position at z = 0 and its normal unchanged, which the expected values assume.
      binder->set_transforms({kClip, glm::mat4(1), glm::mat4(1), glm::mat4(1)});
      binder->set_light({{0, 0, 5, 1}, glm::vec4(k.direction, 1), {1, 0.5f, 0.25f, 1}, 0.8f});
      cmd_list::Material material;
      // Ambient and specular are not set, so the expected colour is the diffuse term alone.
      material.diffuse = {0.5f, 0.5f, 1.0f, 1.0f};
      binder->set_material_constants(material);
      binder->set_texture_flags({0, 0, 0, 0});
      binder->set_view_position({0, 0, 2, 0});
      binder->bind_all(c);
    });
    EXPECT_TRUE(near(pixel(*image, kCentre, kCentre), k.expected)) << k.what;
  }
}

// The point light's constant factor reaches the program: 1 unit above the
// plane, with only a constant factor, the light is divided by it.
TEST_F(BinderDrawTest, PhongPointConstantAttenuation) {
  struct Case {
    float constant;
    unsigned char expected;
  };
  // 255 divided by the factor: 127.5 for 2 and 63.75 for 4. The pixel is slightly off the light's
  // axis, which lowers the values a little, hence 127 and not 128.
  const Case cases[] = {{1.0f, 255}, {2.0f, 127}, {4.0f, 64}};
  for (const Case& k : cases) {
    const auto binder = std::make_shared<PhongPointLight>(*ctx);
    const auto image = draw_pass("Phong Point", *binder, [&](DeferredContextImpl& c) {
      binder->set_transforms({kClip, glm::mat4(1), glm::mat4(1), glm::mat4(1)});
      // The floats on both sides of `k.constant` are zero, so the distance to the light adds
      // nothing to the divisor.
      binder->set_light({{0, 0, 1, 1}, {1, 1, 1, 1}, {0, 0, -1, 1}, 1.0f, 0.0f, k.constant, 0.0f});
      cmd_list::Material material;
      material.diffuse = {1, 1, 1, 1};
      binder->set_material_constants(material);
      binder->set_texture_flags({0, 1, 0, 0});
      binder->set_view_position({0, 0, 2, 0});
      binder->bind_all(c);
    });
    const Rgba p = pixel(*image, kCentre, kCentre);
    EXPECT_TRUE(near(p, {k.expected, k.expected, k.expected, 0})) << k.constant;
  }
}

} // namespace
} // namespace programs_test
