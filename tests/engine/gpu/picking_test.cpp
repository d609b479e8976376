// Picking through the whole road on the real renderer: a click on the editor pipe's selection
// filter, the renderer's pick pass, and the answer turned back into the object that drew there.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "backend/graph/backend.h"
#include "backend/graph/pipe_filter_pass.h"
#include "backend/graph/render_system_impl.h"
#include "backend/graph/renderer_impl.h"
#include "engine/camera_component.h"
#include "engine/game_object.h"
#include "engine/pipe_component.h"
#include "engine/render_system.h"
#include "engine/renderer_access.h"
#include "engine/screen_component.h"
#include "engine/selection_filter.h"
#include "engine_gpu_fixture.h"
#include "support/gpu_test.h"
#include "tests/engine/test_support.h"

namespace engine_gpu_test {
namespace {

using engine::IGameObject;

constexpr std::uint32_t kSize = 96;

// The name of the box whose colour is at (x, y) of `image`; "" over the background.
std::string drawn_at(const utils::Image& image, std::uint32_t x, std::uint32_t y) {
  const unsigned char* p = test_support::pixel_at(image, x, y);
  const int top = std::max({p[0], p[1], p[2]});
  if (top < 16) {
    return "";
  }
  const std::array<bool, 3> on{p[0] * 2 > top, p[1] * 2 > top, p[2] * 2 > top};
  static const std::map<std::array<bool, 3>, std::string> names = {
      {{true, false, false}, "M"}, {{true, false, true}, "H"}, {{false, true, false}, "A"},
      {{false, false, true}, "B"}, {{true, true, false}, "C"}, {{false, true, true}, "N"}};
  const auto found = names.find(on);
  return found == names.end() ? "?" : found->second;
}

// The editor's set-up: a camera 12 units before the origin looking along +z (world -x is image
// right), its pipe onto a texture screen, the selection filter on the pipe. Pack order and
// colours of the boxes below:
//   M  three meshes, left        red
//   H  hidden, just before B     magenta (never drawn)
//   A  above B                   green
//   B  in the middle             blue
//   C  below B                   yellow
//   N  right                     cyan
// Every mesh push of M shifts the later objects' pick numbers, the hidden one the other way.
class PickingTest : public EngineGpuTest {
protected:
  void SetUp() override {
    EngineGpuTest::SetUp();
    named["M"] = add_box("M", {3.2f, 0.0f, 0.0f}, {1, 0, 0}, 3);
    named["H"] = add_box("H", {0.0f, 0.0f, -6.0f}, {1, 0, 1}, 1, false);
    named["A"] = add_box("A", {0.0f, 3.2f, 0.0f}, {0, 1, 0});
    named["B"] = add_box("B", {0.0f, 0.0f, 0.0f}, {0, 0, 1});
    named["C"] = add_box("C", {0.0f, -3.2f, 0.0f}, {1, 1, 0});
    named["N"] = add_box("N", {-3.2f, 0.0f, 0.0f}, {0, 1, 1});

    camera = std::make_shared<engine::CameraComponent>(kSize, kSize);
    screen = std::make_shared<engine::ScreenComponent>(static_cast<float>(kSize), static_cast<float>(kSize));
    auto pipe = std::make_shared<engine::PipeComponent>(camera, screen);
    auto pipe_object = scene.create_obj_named("Editor Pipe");
    pipe_object->add_component(camera);
    pipe_object->add_component(screen);
    pipe_object->add_component(pipe);
    scene.add_obj(pipe_object, nullptr);
    named_pipe = pipe_object;
    camera_record().position = {0.0f, 0.0f, -12.0f};
    camera_record().front_vector = {0.0f, 0.0f, 1.0f};

    system = std::make_unique<engine::RenderSystem>(scene);
    system->init();
    auto owned = std::make_unique<engine::SelectionFilter>(*system);
    filter = owned.get();
    pipe->add_filter(std::move(owned));
    filter->set_select_callback([this](const std::shared_ptr<IGameObject>& object) { answers.push_back(object); });
    filter->set_selection_callbacks(
        {[this] { return mouse; }, [] { return false; }, [this] { return std::exchange(click, false); }});
  }

  void TearDown() override {
    // A picked object holds meshes of the device, which goes in the base's tear-down.
    answers.clear();
    system.reset();
    camera.reset();
    screen.reset();
    named_pipe.reset();
    named.clear();
    EngineGpuTest::TearDown();
  }

  std::shared_ptr<engine::PipeComponent> pipe_component() { return named_pipe->get_component<engine::PipeComponent>(); }

  backend::Camera& camera_record() {
    return engine::current_renderer().camera_service().get(camera->get_handle())->get();
  }

  // The picture the camera shows now.
  utils::Image picture() {
    // Recorded, filtered, then copied to the screen: four frames reach it.
    for (int i = 0; i < 4; ++i) {
      system->update();
    }
    return std::move(*test_support::read_level0(*ctx, *screen->get_texture()));
  }

  // The editor pipe's image as its filters left it in the frame just run (waited for).
  utils::Image pipe_image() {
    auto& renderer = dynamic_cast<backend::RendererImpl&>(engine::current_renderer());
    renderer.render_system().wait_submitted();
    const std::shared_ptr<backend::Texture> colour =
        renderer.render_system().pipe_passes.front().pass->wait_output().color;
    return std::move(*test_support::read_level0(*ctx, *colour));
  }

  // Clicks at (x, y) and runs frames until the answer comes; "" for a miss, "(none)" when no
  // answer came.
  std::string click_at(std::uint32_t x, std::uint32_t y) {
    answers.clear();
    mouse = {x, y};
    click = true;
    for (int i = 0; i < 5 && answers.empty(); ++i) {
      system->update();
    }
    if (answers.size() != 1) {
      return "(none)";
    }
    return answers.front() ? answers.front()->name() : "";
  }

  std::map<std::string, std::shared_ptr<IGameObject>> named;
  std::shared_ptr<engine::CameraComponent> camera;
  std::shared_ptr<engine::ScreenComponent> screen;
  std::shared_ptr<IGameObject> named_pipe;
  std::unique_ptr<engine::RenderSystem> system;
  engine::SelectionFilter* filter = nullptr;
  std::vector<std::shared_ptr<IGameObject>> answers;
  std::array<unsigned, 2> mouse{0, 0};
  bool click = false;
};

using Extent = std::optional<std::pair<std::uint32_t, std::uint32_t>>;

// The first and last positions at which `name` is drawn down column `line` of `image` (`down`),
// or along row `line`.
Extent extent_of(const utils::Image& image, const std::string& name, std::uint32_t line, bool down) {
  Extent extent;
  for (std::uint32_t i = 0; i < kSize; ++i) {
    if (drawn_at(image, down ? line : i, down ? i : line) == name) {
      extent = extent ? std::make_pair(extent->first, i) : std::make_pair(i, i);
    }
  }
  return extent;
}

TEST_F(PickingTest, AClickSelectsTheObjectDrawnUnderIt) {
  constexpr std::uint32_t middle = kSize / 2;
  for (const float fovy : {45.0f, 90.0f, 60.0f}) {
    SCOPED_TRACE(testing::Message() << "field of view " << fovy);
    camera->set_fovy(fovy);
    filter->select_object(nullptr);
    const utils::Image image = picture();
    const Extent a = extent_of(image, "A", middle, true);
    const Extent b = extent_of(image, "B", middle, true);
    const Extent c = extent_of(image, "C", middle, true);
    const Extent m = extent_of(image, "M", middle, false);
    const Extent n = extent_of(image, "N", middle, false);
    ASSERT_TRUE(a && b && c && m && n) << "every box is in view";
    struct Case {
      const char* where;
      std::uint32_t x, y;
      std::string expected;
    };
    // Just inside the edges, where a picture and a pick image of different projections part first.
    const std::vector<Case> cases = {
        {"middle, the hidden box in front", middle, middle, "B"},
        {"top edge of the upper box", middle, a->first + 1, "A"},
        {"bottom edge of the upper box", middle, a->second - 1, "A"},
        {"bottom edge of the lower box", middle, c->second - 1, "C"},
        {"top edge of the lower box", middle, c->first + 1, "C"},
        {"gap above the middle box", middle, (a->second + b->first) / 2, ""},
        {"outer edge of the three-mesh box", m->first + 1, middle, "M"},
        {"outer edge of the box after it", n->second - 1, middle, "N"},
        {"the top left corner, on the border", 0, 0, ""},
    };
    for (const Case& k : cases) {
      SCOPED_TRACE(k.where);
      ASSERT_EQ(drawn_at(image, k.x, k.y), k.expected) << "the picture at " << k.x << ", " << k.y;
      EXPECT_EQ(click_at(k.x, k.y), k.expected) << "the pick at " << k.x << ", " << k.y;
    }
  }
}

// Red over the background in column `x` between rows `from` and `to`.
int red_pixels(const utils::Image& image, std::uint32_t x, std::uint32_t from, std::uint32_t to) {
  int count = 0;
  for (std::uint32_t y = from; y < to; ++y) {
    const unsigned char* p = test_support::pixel_at(image, x, y);
    count += p[0] > 200 && p[1] < 60 && p[2] < 60 ? 1 : 0;
  }
  return count;
}

TEST_F(PickingTest, TheSelectionShowsAsAHullWithItsGizmoAndAMissClearsBoth) {
  test::LogCapture log;
  constexpr std::uint32_t middle = kSize / 2;
  const utils::Image before = picture();
  const Extent a = extent_of(before, "A", middle, true);
  const Extent b = extent_of(before, "B", middle, true);
  ASSERT_TRUE(a && b);
  // Below and right of the middle box's centre: the gizmo's handles point up, left and away.
  const std::uint32_t on_b = middle + 2;
  ASSERT_EQ(drawn_at(before, on_b, on_b), "B");
  EXPECT_EQ(red_pixels(before, middle, a->second + 1, b->first), 0);

  ASSERT_EQ(click_at(middle, middle), "B");
  const utils::Image selected = picture();
  const unsigned char* hull = test_support::pixel_at(selected, on_b, on_b);
  // Translucent green, blended once per face the hull covers the point with.
  EXPECT_GT(hull[1], 60) << "green hull blended over the box";
  EXPECT_LT(hull[2], 200);
  EXPECT_GT(red_pixels(selected, middle, a->second + 1, b->first), 0) << "the gizmo's Y handle rises from the box";

  const std::uint32_t gap = (a->second + b->first) / 2;
  ASSERT_EQ(click_at(middle, gap), "") << "the gizmo is not in the pick image";
  const utils::Image cleared = picture();
  EXPECT_EQ(drawn_at(cleared, on_b, on_b), "B");
  EXPECT_EQ(test_support::pixel_at(cleared, on_b, on_b)[1], 0);
  EXPECT_EQ(red_pixels(cleared, middle, a->second + 1, b->first), 0);

  std::vector<std::string> lines = log.lines();
  for (std::string& line : lines) {
    if (!line.empty() && line.back() == '\n') {
      line.pop_back();
    }
  }
  const auto unselect = std::find(lines.begin(), lines.end(), "Unselect Object");
  ASSERT_TRUE(unselect != lines.end() && unselect + 1 != lines.end());
  EXPECT_EQ(*(unselect + 1), "Unselect Object ") << "the filter's line, then the render system's";
  EXPECT_EQ(log.count("Select Object Callback Set for Camera " + std::to_string(camera->get_handle())), 1);
}

// Stands in for an output added to the editor pipe after its selection filter (a recording, the
// presentation window): keeps the picture it was handed.
class TakenPicture final : public backend::Filter {
public:
  void init(std::unique_ptr<backend::IFilterCommon>&&) override {}
  PassTarget process(const backend::Camera&, const backend::Screen&, const PassTarget& input) override {
    taken = input.color.empty() ? nullptr : input.color.front();
    return input;
  }
  std::shared_ptr<backend::Texture> taken;
};

TEST_F(PickingTest, OutputsTakeThePictureWithoutTheSelectionWhichTheScreenKeeps) {
  auto owned = std::make_unique<TakenPicture>();
  TakenPicture* output = owned.get();
  pipe_component()->add_filter(std::move(owned));
  constexpr std::uint32_t middle = kSize / 2;
  const std::uint32_t on_b = middle + 2;
  const utils::Image before = picture();
  const Extent a = extent_of(before, "A", middle, true);
  const Extent b = extent_of(before, "B", middle, true);
  ASSERT_TRUE(a && b);

  ASSERT_EQ(click_at(middle, middle), "B");
  const utils::Image shown = picture();
  EXPECT_GT(test_support::pixel_at(shown, on_b, on_b)[1], 60) << "the screen shows the hull";
  EXPECT_GT(red_pixels(shown, middle, a->second + 1, b->first), 0) << "and the gizmo";
  (void)pipe_image();
  ASSERT_TRUE(output->taken);
  const utils::Image taken = std::move(*test_support::read_level0(*ctx, *output->taken));
  EXPECT_EQ(drawn_at(taken, on_b, on_b), "B");
  EXPECT_EQ(test_support::pixel_at(taken, on_b, on_b)[1], 0) << "no hull in the output's picture";
  EXPECT_EQ(red_pixels(taken, middle, a->second + 1, b->first), 0) << "no gizmo in it";
}

// Frames are counted from the one that reads the click (the first) to the one whose filter draws
// the hull over the picked object; a miss clears it as fast. Every frame is waited for, so the
// count does not depend on the machine's speed.
TEST_F(PickingTest, TheHighlightIsDrawnByTheSecondFrameAfterTheClick) {
  constexpr std::uint32_t middle = kSize / 2;
  const std::uint32_t on_b = middle + 2;
  const utils::Image before = picture();
  ASSERT_EQ(drawn_at(before, on_b, on_b), "B");
  const Extent a = extent_of(before, "A", middle, true);
  const Extent b = extent_of(before, "B", middle, true);
  ASSERT_TRUE(a && b);
  struct Case {
    const char* what;
    std::uint32_t y;
    bool hull;
  };
  const Case cases[] = {
      {"a click on the middle box", middle, true},
      {"a click in the gap above it", (a->second + b->first) / 2, false},
      {"a click on it again", middle, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    answers.clear();
    mouse = {middle, c.y};
    click = true;
    int shown_in = 0;
    for (int frame = 1; frame <= 6 && shown_in == 0; ++frame) {
      system->update();
      const bool hull = test_support::pixel_at(pipe_image(), on_b, on_b)[1] > 60;
      if (hull == c.hull && !answers.empty()) {
        shown_in = frame;
      }
    }
    EXPECT_GE(shown_in, 1) << "the highlight never changed";
    EXPECT_LE(shown_in, 2);
    ASSERT_EQ(answers.size(), 1u);
  }
}

} // namespace
} // namespace engine_gpu_test
