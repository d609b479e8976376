// The user-interface pass on lavapipe: ImGui frames drawn into the pass's targets and read back.
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>

#include "backend/graph/pipe_filter_common.h"
#include "backend/graph/pipeline_resources.h"
#include "backend/graph/shader_loader.h"
#include "backend/graph/shader_resources.h"
#include "backend/pass_base/camera.h"
#include "backend/pass_base/render_pass.h"
#include "backend/pass_base/render_pass_system.h"
#include "backend/pass_base/screen.h"
#include "backend/passes/imgui_backend.h"
#include "backend/passes/imgui_filter.h"
#include "support/gpu_test.h"
#include "support/log_capture.h"

namespace {

using namespace ostrel;
using namespace ostrel::backend;
using namespace ostrel::imgui;
using Rgba = std::array<unsigned char, 4>;

constexpr Rgba kRed{255, 0, 0, 255};
// Painted_exactly expects this value wherever nothing is drawn, so targets must start with all
// four bytes at zero, alpha included.
constexpr Rgba kClear{0, 0, 0, 0};

struct Box {
  int x0, y0, x1, y1; // pixels x0 <= x < x1, y0 <= y < y1; empty when x0 == x1
  bool contains(int x, int y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};

class UiPassTest : public test_support::GpuTest {
protected:
  // The base goes first because it makes the device that the loader and the pipelines take. The
  // pipelines are built on the shaders, which fixes the rest of the order.
  void SetUp() override {
    GpuTest::SetUp();
    std::unique_ptr<shader_loader::IShaderLoader> loader =
        std::make_unique<shader_loader::FileShaderLoader>(KELVO_RESOURCES_DIR "/materials.json", *device);
    shaders = std::make_shared<ShaderResources>(loader);
    pipelines = std::make_shared<PipelineResources>(*device, shaders);
  }

  // Only the fixture's own references are dropped here. Filters are locals of the test bodies, so
  // they are already gone when this runs.
  void TearDown() override {
    // The device goes in GpuTest::TearDown; what it made goes first.
    pipelines.reset();
    shaders.reset();
    GpuTest::TearDown();
  }

  // Each call builds a new object because init takes ownership of it. The shaders and pipelines
  // behind it are the fixture's, shared between calls.
  std::unique_ptr<IFilterCommon> common() { return std::make_unique<PipeFilterCommon>(*device, shaders, pipelines); }

  // Reads four bytes in red, green, blue, alpha order, so the image must hold at least four bytes
  // per pixel.
  Rgba pixel(const utils::Image& image, int x, int y) const {
    const unsigned char* p =
        test_support::pixel_at(image, static_cast<std::uint64_t>(x), static_cast<std::uint64_t>(y));
    return {p[0], p[1], p[2], p[3]};
  }

  // Pixels of `image` that are `colour` exactly inside `box` and cleared outside it.
  ::testing::AssertionResult painted_exactly(const utils::Image& image, const Box& box, const Rgba& colour) const {
    for (int y = 0; y < static_cast<int>(image.meta.size.height); ++y) {
      for (int x = 0; x < static_cast<int>(image.meta.size.width); ++x) {
        // Both sides are checked: with box {8, 8, 16, 16} on a 32 x 32 image, 64 pixels must have
        // the colour and the other 960 must be clear. An empty box demands a wholly clear image.
        const Rgba expected = box.contains(x, y) ? colour : kClear;
        if (pixel(image, x, y) != expected) {
          const Rgba got = pixel(image, x, y);
          // The first mismatch in row order ends the search. The casts to int print numbers, as
          // unsigned char would be streamed as characters.
          return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << int(got[0]) << ","
                                               << int(got[1]) << "," << int(got[2]) << "," << int(got[3]);
        }
      }
    }
    return ::testing::AssertionSuccess();
  }

  std::shared_ptr<ShaderResources> shaders;
  std::shared_ptr<PipelineResources> pipelines;
};

Screen screen_of(float width, float height) {
  Screen screen;
  screen.width = width;
  screen.height = height;
  return screen;
}

TEST_F(UiPassTest, FrameWithRectangleAndTextRendersIntoColourTarget) {
  // Leftovers of an earlier run would satisfy the file checks at the end. Removing a file that
  // does not exist is no error.
  std::filesystem::remove("Font_img.png");
  std::filesystem::remove("Font_img_2.png");
  // Held by pointer so that it can be destroyed before the read-back, while the returned targets
  // are still in use.
  auto filter = std::make_unique<ImFilter>();
  filter->init(common());
  filter->set_draw_callback([] {
    // The foreground list needs no window, so no window background or border reaches the target
    // and everything outside the two shapes stays clear.
    ImDrawList* list = ImGui::GetForegroundDrawList();
    list->AddRectFilled({4, 4}, {20, 12}, IM_COL32(255, 0, 0, 255));
    list->AddText({4, 30}, IM_COL32(0, 255, 0, 255), "Hi");
  });
  const Filter::PassTarget out = filter->process(Camera{}, screen_of(64, 64), {});
  // Fatal checks, since the lines below index the colour list and dereference the depth target.
  ASSERT_EQ(out.color.size(), 1u);
  ASSERT_TRUE(out.depth);
  EXPECT_EQ(out.color[0]->name, "Col Texture");
  EXPECT_EQ(out.depth->name, "Dep Texture");
  filter.reset(); // waits for the submitted pass

  const auto image = test_support::read_level0(*ctx, *out.color[0]);
  int green = 0;
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      const Rgba p = pixel(*image, x, y);
      const bool in_rect = Box{4, 4, 20, 12}.contains(x, y);
      // A generous 20 x 16 area from the text position. Pixels in it are only counted, as the
      // exact glyph shapes depend on the font.
      const bool in_text = Box{4, 30, 24, 46}.contains(x, y);
      if (in_rect) {
        EXPECT_EQ(p, kRed) << x << "," << y;
      } else if (in_text) {
        // Counts strong green without red. Faint pixels at smoothed glyph edges, with green of 128
        // or less, are left out.
        green += p[1] > 128 && p[0] == 0 ? 1 : 0;
      } else {
        EXPECT_EQ(p, kClear) << x << "," << y;
      }
    }
  }
  EXPECT_GT(green, 10); // glyph strokes of "Hi"

  // Both atlas files exist and hold the same pixels: the GPU copy matches the upload.
  const utils::Image written = utils::load_image("Font_img.png");
  const utils::Image read_back = utils::load_image("Font_img_2.png");
  // Two empty images would also compare equal, so the atlas must first be shown to have a width.
  EXPECT_GT(written.meta.size.width, 0u);
  EXPECT_EQ(written.meta.size, read_back.meta.size);
  EXPECT_EQ(written.data, read_back.data);
}

// One filter runs through all sizes in turn. The order of the cases matters, because each result
// is compared with the one before.
TEST_F(UiPassTest, TargetsFollowTheScreenSize) {
  ImFilter filter;
  filter.init(common());
  int frames = 0;
  ImVec2 display;
  filter.set_draw_callback([&] {
    ++frames;
    display = ImGui::GetIO().DisplaySize;
  });
  struct Case {
    float width, height;
    std::uint64_t target_width, target_height;
    // Whether the draw callback is expected to run, and whether the targets must be the very
    // objects the previous case returned.
    bool frame_runs, same_targets_as_before;
  };
  // Fractions are cut off, so 1280.7 and 1280.2 both give 1280 and share targets. A zero in either
  // direction gives 100 x 100 targets without a frame; the real 100 x 100 screen then reuses
  // those, and 64 x 48 needs new ones. The flag of the first case is not compared, having no
  // predecessor.
  const std::vector<Case> cases = {
      {1280.7f, 720.2f, 1280, 720, true, false}, {1280.2f, 720.9f, 1280, 720, true, true},
      {0.0f, 600.0f, 100, 100, false, false},    {800.0f, 0.0f, 100, 100, false, true},
      {100.0f, 100.0f, 100, 100, true, true},    {64.0f, 48.0f, 64, 48, true, false},
  };
  Filter::PassTarget previous;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    // The counter runs on across cases, so the difference tells whether this call ran the
    // callback.
    const int frames_before = frames;
    const Filter::PassTarget out = filter.process(Camera{}, screen_of(c.width, c.height), {});
    ASSERT_EQ(out.color.size(), 1u);
    EXPECT_EQ(out.color[0]->views.at(0).meta.size, (utils::ImgSize{c.target_width, c.target_height}));
    EXPECT_EQ(out.depth->views.at(0).meta.size, (utils::ImgSize{c.target_width, c.target_height}));
    EXPECT_EQ(out.depth->views.at(0).meta.format.kind, utils::pixel::format_kind::depth_stencil);
    EXPECT_EQ(frames - frames_before, c.frame_runs ? 1 : 0);
    // ImGui sees the uncut size: 1280.7 here against a target 1280 wide. Without a frame, display
    // still holds an older case's value and is not compared.
    if (c.frame_runs) {
      EXPECT_EQ(display.x, c.width);
      EXPECT_EQ(display.y, c.height);
    }
    if (!previous.color.empty()) {
      // Compares identity, not contents: equal sizes alone would not show that the targets were
      // reused.
      EXPECT_EQ(out.color[0] == previous.color[0], c.same_targets_as_before);
      EXPECT_EQ(out.depth == previous.depth, c.same_targets_as_before);
    }
    // Keeping the last result also keeps its textures alive, so a new target cannot land on the
    // same address and pass for the old one.
    previous = out;
  }
}

// A pipe's common services whose pipeline store has nothing for the pass.
class NoPipelines : public IFilterCommon {
public:
  // Keeps a reference only, so the device must outlive this object. It is a real one, which leaves
  // the pipeline as the thing to fail on.
  explicit NoPipelines(Device& device) : device_(device) {}
  std::shared_ptr<MeshWrapper> get_plane_mesh() const override { return nullptr; }
  std::shared_ptr<MeshWrapper> get_box_mesh() const override { return nullptr; }
  Device& get_device() override { return device_; }
  Device& get_device() const override { return device_; }
  std::shared_ptr<Shader> get_shader(std::string_view) const override { return nullptr; }
  // Null for any name and size, which is what drives process into its error.
  std::shared_ptr<GraphicsPipeline> get_pipeline(std::string_view, const utils::ImgSize&) const override {
    return nullptr;
  }

private:
  Device& device_;
};

TEST_F(UiPassTest, MissingPipelineFailsEveryFrame) {
  ImFilter filter;
  filter.init(std::make_unique<NoPipelines>(*device));
  // Made after init, so the counts below cover only what process logs.
  test_support::LogCapture log("imui");
  // The second round shows that a failed frame leaves the filter able to fail the same way again,
  // with one more log line each time: one after the first frame, two after the second.
  for (int frame = 1; frame <= 2; ++frame) {
    try {
      filter.process(Camera{}, screen_of(32, 32), {});
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "No Custom 2d Texture Pipeline for ImFilter");
    }
    EXPECT_EQ(log.line_count("No Custom 2d Texture Pipeline for ImFilter"), static_cast<std::size_t>(frame));
  }
}

// Draw data built by hand, drawn through the back end into a cleared target.
class UiBackendTest : public UiPassTest {
protected:
  // The context must be current before the font texture is made, and the atlas must be ready
  // before NewFrame. The frame opened here stays open during the test.
  void SetUp() override {
    UiPassTest::SetUp();
    context_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(context_);
    back_end = std::make_unique<BackendImpl>(*device);
    back_end->create_fonts_texture();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr; // tests of this folder run side by side in one working folder
    io.DisplaySize = {64, 64};
    io.DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame(); // sets the white pixel of the atlas for the draw lists
  }
  // Closes the frame that SetUp opened, then frees the back end while its context and the device
  // still exist.
  void TearDown() override {
    ImGui::EndFrame();
    back_end.reset();
    ImGui::DestroyContext(context_);
    UiPassTest::TearDown();
  }

  // A red rectangle `rect` under `clip` (display coordinates) drawn into a target of the display
  // size times the scale.
  std::unique_ptr<utils::Image> draw(const ImVec2& origin, const ImVec2& size, float scale,
                                     const std::array<float, 4>& rect, const std::array<float, 4>& clip,
                                     ImTextureID first_texture = nullptr) {
    ImDrawList list(ImGui::GetDrawListSharedData());
    // Gives the list its first, empty draw command, which the texture and clip calls below modify.
    list._ResetForNewFrame();
    if (first_texture != nullptr) {
      // A command of its own before the rectangle's.
      list.PushTextureID(first_texture);
      // Lies left of and above the target, so its blue cannot show up in the result. It gives the
      // command indices, as ImGui would reuse an empty one for the next texture.
      list.AddRectFilled({-9, -9}, {-8, -8}, IM_COL32(0, 0, 255, 255));
      list.PopTextureID();
    }
    // A filled rectangle samples the atlas's white pixel, so its vertex colour reaches the target
    // unchanged.
    list.PushTextureID(ImGui::GetIO().Fonts->TexID);
    // Not intersected with an outer clip, so rectangles beyond the display, such as {-10, 0, -1,
    // 32}, reach the back end with their negative coordinates.
    list.PushClipRect({clip[0], clip[1]}, {clip[2], clip[3]});
    list.AddRectFilled({rect[0], rect[1]}, {rect[2], rect[3]}, IM_COL32(255, 0, 0, 255));
    ImDrawList* lists[] = {&list};
    ImDrawData data;
    data.Valid = true;
    // Points to the local array and list, which must live until the pass has run.
    data.CmdLists = lists;
    data.CmdListsCount = 1;
    data.TotalVtxCount = list.VtxBuffer.Size;
    data.TotalIdxCount = list.IdxBuffer.Size;
    data.DisplayPos = origin;
    data.DisplaySize = size;
    data.FramebufferScale = {scale, scale};

    // Size in target pixels: 32 display units at scale 2 make 64.
    const auto width = static_cast<std::uint32_t>(size.x * scale);
    const auto height = static_cast<std::uint32_t>(size.y * scale);
    auto colour = ctx->create_texture("target", test_support::texture_desc(width, height), false);
    RenderPassTargets targets;
    targets.colours = {colour};
    PassSettings settings;
    // No colour is given, so the default applies; the tests rely on it being zero in all channels.
    settings.clear_color_set = true;
    settings.own_blend_depth = true;
    settings.blend_enable = true;
    settings.src_color_factor = settings.src_alpha_factor = 6;
    settings.dst_color_factor = settings.dst_alpha_factor = 7;
    // The pass has no depth target, only the colour one.
    settings.depth_enable = false;
    TextureBinder binder(*ctx);
    auto pass = device->create_render_pass_system()->create_pass(
        "ui test",
        [&](IDeviceContext<1>& context) {
          // The context is handed in for this callback only, so both sets are attached before
          // drawing and detached again before it returns.
          binder.vertex_set->attach(&context);
          binder.pixel_set->attach(&context);
          back_end->render_draw_data(data, binder, context);
          binder.vertex_set->detach();
          binder.pixel_set->detach();
        },
        pipelines->get_pipeline("Custom 2D Texture", {width, height}), targets, settings);
    pass->execute();
    // The read-back needs the finished image, and the binder and draw data are locals that go when
    // this function returns.
    pass->wait();
    return test_support::read_level0(*ctx, *colour);
  }

  ImGuiContext* context_ = nullptr;
  std::unique_ptr<BackendImpl> back_end;
};

TEST_F(UiBackendTest, ClipRectanglesBecomeScissors) {
  struct Case {
    const char* name;
    ImVec2 origin;
    ImVec2 size;
    float scale;
    std::array<float, 4> rect, clip;
    // In target pixels, while rect and clip are in display coordinates.
    Box painted;
  };
  // The origin is subtracted before scaling: x 104 with origin 100 lands on pixel 4. At scale 2
  // the rectangle 4 to 20 covers pixels 8 to 40 and the clip 0 to 10 becomes 0 to 20, leaving 8 to
  // 20. Clips partly off the target are cut at its edge; those wholly outside must paint nothing.
  const std::vector<Case> cases = {
      {"inside", {0, 0}, {32, 32}, 1, {4, 4, 20, 20}, {0, 0, 32, 32}, {4, 4, 20, 20}},
      {"clip narrows", {0, 0}, {32, 32}, 1, {4, 4, 20, 20}, {8, 8, 16, 16}, {8, 8, 16, 16}},
      {"clip right of target", {0, 0}, {32, 32}, 1, {0, 0, 32, 32}, {32, 0, 40, 32}, {0, 0, 0, 0}},
      {"clip below target", {0, 0}, {32, 32}, 1, {0, 0, 32, 32}, {0, 40, 32, 50}, {0, 0, 0, 0}},
      {"clip left of target", {0, 0}, {32, 32}, 1, {0, 0, 32, 32}, {-10, 0, -1, 32}, {0, 0, 0, 0}},
      {"clip above target", {0, 0}, {32, 32}, 1, {0, 0, 32, 32}, {0, -10, 32, -1}, {0, 0, 0, 0}},
      {"negative x", {0, 0}, {32, 32}, 1, {0, 4, 20, 20}, {-8, 0, 12, 32}, {0, 4, 12, 20}},
      {"negative y", {0, 0}, {32, 32}, 1, {4, 0, 20, 20}, {0, -6, 32, 10}, {4, 0, 20, 10}},
      {"display origin", {100, 50}, {32, 32}, 1, {104, 54, 120, 70}, {100, 50, 132, 82}, {4, 4, 20, 20}},
      {"display origin clipped", {100, 50}, {32, 32}, 1, {104, 54, 120, 70}, {108, 58, 116, 66}, {8, 8, 16, 16}},
      {"scale 2 doubles clips only", {0, 0}, {32, 32}, 2, {4, 4, 20, 20}, {0, 0, 10, 10}, {8, 8, 20, 20}},
      {"scale 2 full clip", {0, 0}, {32, 32}, 2, {4, 4, 20, 20}, {0, 0, 32, 32}, {8, 8, 40, 40}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto image = draw(c.origin, c.size, c.scale, c.rect, c.clip);
    EXPECT_TRUE(painted_exactly(*image, c.painted, kRed));
  }
}

// An image freed while a draw list still names it is warned about; the rest of
// the interface is drawn.
TEST_F(UiBackendTest, FreedTextureIdIsWarnedAndTheRestDrawn) {
  std::uint32_t freed = 0;
  {
    auto gone = ctx->create_texture("gone", test_support::texture_desc(4, 4), false);
    // Copied out before the closing brace releases the texture, so the number then names nothing.
    freed = gone->id;
  }
  test_support::LogCapture log("device");
  // The id travels as ImGui's pointer-sized texture handle. It must not be zero, since draw takes
  // a null handle to mean no extra command.
  const auto image = draw({0, 0}, {32, 32}, 1, {4, 4, 20, 20}, {0, 0, 32, 32},
                          reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(freed)));
  EXPECT_TRUE(painted_exactly(*image, {4, 4, 20, 20}, kRed));
  EXPECT_TRUE(log.contains(fmt::format("Texture id {} not Found in Descriptor Set", freed)));
}

TEST(UiProjection, MapsTheDisplayRectangleToClipSpace) {
  ImDrawData data;
  data.DisplayPos = {100, 50};
  data.DisplaySize = {800, 600};
  // Pure arithmetic on the display rectangle, so this test needs neither a device nor an ImGui
  // context.
  const std::array<float, 16> p = display_projection(data);
  // Row vector [x, y, 0, 1] times the four rows.
  auto map = [&](float x, float y) {
    // With z at 0 and w at 1, the third row drops out and the fourth adds its offsets p[12] and
    // p[13].
    return std::array<float, 2>{x * p[0] + y * p[4] + p[12], x * p[1] + y * p[5] + p[13]};
  };
  struct Case {
    float x, y, clip_x, clip_y;
  };
  // Three corners and the centre, with y pointing up in clip space. For x, 2 / 800 per unit and an
  // offset of -1.25 take 900 to 2.25 - 1.25 = 1 and 500 to 0. The top edge, y = 50, maps to 1 and
  // the bottom, 650, to -1.
  for (const Case& c : std::vector<Case>{{100, 50, -1, 1}, {900, 650, 1, -1}, {500, 350, 0, 0}, {900, 50, 1, 1}}) {
    const auto clip = map(c.x, c.y);
    EXPECT_NEAR(clip[0], c.clip_x, 1e-6) << c.x << "," << c.y;
    EXPECT_NEAR(clip[1], c.clip_y, 1e-6) << c.x << "," << c.y;
  }
  // The map above leaves out z and w, so their diagonal entries are checked directly.
  EXPECT_EQ(p[10], -1.0f);
  EXPECT_EQ(p[15], 1.0f);
}

} // namespace
