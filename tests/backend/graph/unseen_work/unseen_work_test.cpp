// Work of a frame that no output shows is left out, and what the outputs show stays the same: the same picture,
// and the same shape whatever the camera's own size.
#include <gtest/gtest.h>

#include <imgui.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backend/device/device_dx11.h"
#include "backend/device/immediate_context_impl.h"
#include "backend/device/logger.h"
#include "backend/graph/cam_render_container.h"
#include "backend/graph/pipe_filter_pass.h"
#include "backend/graph/render_system_impl.h"
#include "backend/passes/gpu_to_cpu.h"
#include "backend/passes/imgui_filter.h"
#include "support/gpu_test.h"
#include "support/reference_scene.h"

namespace {

using namespace ostrel;
using namespace ostrel::backend;

constexpr utils::ImgSize kSize{64, 48};

// A reference scene whose one camera (of `camera_size`) feeds a texture screen (of `screen_size`) through a pipe.
struct PipedScene {
  explicit PipedScene(const utils::ImgSize& camera_size = kSize, const utils::ImgSize& screen_size = kSize)
      : scene(device, KELVO_RESOURCES_DIR "/materials.json", camera_size, 1, 45.0, false) {
    get_device_logger()->set_level(spdlog::level::warn);
    get_logger()->set_level(spdlog::level::warn);
    screen.width = static_cast<float>(screen_size.width);
    screen.height = static_cast<float>(screen_size.height);
    pipe.set_camera(scene.camera(0));
    pipe.set_screen(screen);
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) {
      scene.frame();
    }
    scene.renderer->render_system().wait_submitted();
  }
  std::unique_ptr<utils::Image> screen_picture() {
    ImmediateContextImpl ctx(device);
    return test_support::read_level0(ctx, *screen.get_texture());
  }
  const std::shared_ptr<PipeFilterPass>& pipe_pass() { return scene.renderer->render_system().pipe_passes.at(0).pass; }
  std::shared_ptr<Texture> camera_picture() {
    return scene.renderer->render_system().camera_containers.at(0)->passes->output().first;
  }
  bool camera_drawn() { return camera_picture() != nullptr; }

  DeviceDX11 device;
  test_support::ReferenceScene scene;
  Screen& screen = scene.renderer->screen_service().create().object;
  TransformPipe& pipe = scene.renderer->pipe_service().create().object;
};

// Hands its input on, as a filter that reads the camera's picture would.
class PassOn : public Filter {
public:
  void init(std::unique_ptr<IFilterCommon>&&) override {}
};

// Takes the picture at a size of its own, as a recording does: each frame's read back, scaled to that size.
class TakesAt : public Filter {
public:
  explicit TakesAt(const utils::ImgSize& size) : size_(size) {}
  void init(std::unique_ptr<IFilterCommon>&& common) override { common_ = std::move(common); }
  bool needs_camera_size() const override { return false; }
  std::optional<utils::ImgSize> picture_size() const override { return size_; }
  PassTarget process(const Camera&, const Screen&, const PassTarget& input) override {
    if (!reader_) {
      reader_ = std::make_unique<tex_utils::GpuToCpu>(common_->get_device());
    }
    tex_utils::GpuToCpu::Images images = reader_->fetch();
    if (!images.empty() && images.front()) {
      taken = std::move(images.front());
    }
    if (!input.color.empty() && input.color.front()) {
      reader_->schedule_transfer(input.color.front(), size_, 0);
    }
    return input;
  }
  std::unique_ptr<utils::Image> taken;

private:
  utils::ImgSize size_;
  std::unique_ptr<IFilterCommon> common_;
  std::unique_ptr<tex_utils::GpuToCpu> reader_;
};

// Mean difference per value of two pictures of one size, and how many values differ by more than 48.
struct Difference {
  double mean;
  std::size_t over_48;
};
Difference difference(const utils::Image& a, const utils::Image& b) {
  std::size_t differing = 0;
  double total = 0;
  for (std::size_t i = 0; i < a.data.size(); ++i) {
    const int d = std::abs(int{a.data[i]} - int{b.data[i]});
    total += d;
    differing += d > 48 ? 1 : 0;
  }
  return {total / static_cast<double>(a.data.size()), differing};
}

// The user interface's filter draws a picture of its own: the camera behind it is not drawn, nor copied into
// the pipe, unless a filter before it reads the picture; the screen shows the same either way.
TEST(UnseenWork, CameraFeedingOnlyAFilterThatDrawsItsOwnPictureIsNotDrawn) {
  struct Case {
    const char* chain;
    bool pass_on_first;
    bool camera_drawn;
  };
  std::vector<std::unique_ptr<utils::Image>> pictures;
  for (const Case& c : {Case{"user interface alone", false, false}, Case{"pass-on, user interface", true, true}}) {
    SCOPED_TRACE(c.chain);
    PipedScene piped;
    if (c.pass_on_first) {
      piped.pipe.add_filter(std::make_unique<PassOn>());
    }
    auto ui = std::make_unique<imgui::ImFilter>();
    ui->set_draw_callback([] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(64, 48));
      ImGui::Begin("Picture");
      ImGui::Text("UI");
      ImGui::End();
    });
    piped.pipe.add_filter(std::move(ui));
    piped.frames(4);
    EXPECT_EQ(piped.camera_drawn(), c.camera_drawn);
    EXPECT_EQ(piped.pipe_pass()->inputs().color != nullptr, c.camera_drawn);
    pictures.push_back(piped.screen_picture());
  }
  ASSERT_TRUE(pictures[0] && pictures[1]);
  EXPECT_NE(pictures[0]->data, std::vector<unsigned char>(pictures[0]->data.size(), 0)) << "nothing drawn";
  EXPECT_EQ(pictures[0]->data, pictures[1]->data) << "the screen shows the user interface's picture either way";
}

// A camera larger than the screen its pipe shows is drawn no larger than the screen, unless a filter needs the
// camera's own size; the screen's picture is the same but for the sampling of edges.
TEST(UnseenWork, CameraIsDrawnNoLargerThanTheScreenItsPipeShows) {
  const utils::ImgSize camera{256, 192};
  struct Case {
    const char* what;
    utils::ImgSize screen;
    bool filter_needs_camera_size;
    utils::ImgSize drawn;
  };
  const Case cases[] = {
      {"a filter needs the camera's size", {128, 72}, true, camera},
      {"screen smaller both ways", {128, 72}, false, {128, 72}},
      {"screen wider, lower", {320, 72}, false, {256, 72}},
  };
  std::vector<std::unique_ptr<utils::Image>> shown;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PipedScene piped(camera, c.screen);
    if (c.filter_needs_camera_size) {
      piped.pipe.add_filter(std::make_unique<PassOn>());
    }
    piped.frames(4);
    ASSERT_TRUE(piped.camera_drawn());
    EXPECT_EQ(piped.camera_picture()->views.at(0).meta.size, c.drawn);
    shown.push_back(piped.screen_picture());
  }
  // The screen of 128 x 72: the camera's picture scaled down to it, or drawn at its size.
  const utils::Image& scaled = *shown[0];
  const utils::Image& drawn = *shown[1];
  ASSERT_EQ(scaled.data.size(), drawn.data.size());
  const Difference d = difference(scaled, drawn);
  std::printf("screen picture, scaled against drawn at size: mean difference %.2f, %zu of %zu values over 48\n", d.mean,
              d.over_48, scaled.data.size());
  EXPECT_LT(d.mean, 4.0);
  EXPECT_LT(d.over_48, scaled.data.size() / 25);
}

// A filter that takes the picture at a size of its own (a recording) has the camera drawn no larger than the
// largest of that size and the screen, unless another filter needs the camera's size; what it takes is the same
// picture but for the sampling of edges.
TEST(UnseenWork, CameraIsDrawnNoLargerThanAFilterTakesItsPicture) {
  const utils::ImgSize camera{256, 192};
  const utils::ImgSize screen{128, 72};
  struct Case {
    const char* what;
    bool filter_needs_camera_size;
    utils::ImgSize taken;
    utils::ImgSize drawn;
  };
  const Case cases[] = {
      {"another filter needs the camera's size", true, {160, 90}, camera},
      {"taken larger than the screen", false, {160, 90}, {160, 90}},
      {"taken wider than the camera", false, {320, 90}, {256, 90}},
  };
  std::vector<std::unique_ptr<utils::Image>> taken;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PipedScene piped(camera, screen);
    if (c.filter_needs_camera_size) {
      piped.pipe.add_filter(std::make_unique<PassOn>());
    }
    auto takes = std::make_unique<TakesAt>(c.taken);
    TakesAt* taking = takes.get();
    piped.pipe.add_filter(std::move(takes));
    piped.frames(4);
    ASSERT_TRUE(piped.camera_drawn());
    EXPECT_EQ(piped.camera_picture()->views.at(0).meta.size, c.drawn);
    ASSERT_TRUE(taking->taken);
    EXPECT_EQ(taking->taken->meta.size, c.taken);
    taken.push_back(std::move(taking->taken));
  }
  if (const char* keep = std::getenv("KELVO_TEST_PICTURES")) {
    utils::write_png(std::string(keep) + "/taken_scaled.png", *taken[0]);
    utils::write_png(std::string(keep) + "/taken_drawn.png", *taken[1]);
  }
  // Taken at 160 x 90: the camera's picture scaled down to it, or drawn at that size.
  const Difference d = difference(*taken[0], *taken[1]);
  std::printf("taken picture, scaled against drawn at size: mean difference %.2f, %zu of %zu values over 48\n", d.mean,
              d.over_48, taken[0]->data.size());
  EXPECT_NE(taken[1]->data, std::vector<unsigned char>(taken[1]->data.size(), 0)) << "nothing drawn";
  // The textured box's checks alias a little differently at each size.
  EXPECT_LT(d.mean, 5.0);
  EXPECT_LT(d.over_48, taken[0]->data.size() / 25);
}

// The reference scene's sphere, blue from its lit side to its dark one; the sky's faces, the ground, the box and the
// cone are not.
bool is_sphere(const unsigned char* p) { return p[2] > 40 && p[2] > p[0] + 40 && p[2] > p[1] + 15; }

// Width over height of the sphere's pixels in `picture`; 0 when it is not in it whole.
double sphere_shape(const utils::Image& picture) {
  const auto w = static_cast<std::size_t>(picture.meta.size.width);
  const auto h = static_cast<std::size_t>(picture.meta.size.height);
  std::size_t left = w, right = 0, top = h, bottom = 0;
  for (std::size_t y = 0; y < h; ++y) {
    for (std::size_t x = 0; x < w; ++x) {
      if (is_sphere(&picture.data[(y * w + x) * 4])) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
    }
  }
  if (left == 0 || top == 0 || right + 1 >= w || bottom + 1 >= h) {
    return 0.0;
  }
  return static_cast<double>(right - left + 1) / static_cast<double>(bottom - top + 1);
}

// A sphere on the camera's axis is round on the screen and in what a filter takes (a recording, the presentation
// window), whatever the shape of the camera's own size: the picture is projected with the shape it is shown as.
TEST(UnseenWork, SphereOnTheAxisIsRoundOnTheScreenAndInWhatAFilterTakes) {
  struct Case {
    const char* what;
    utils::ImgSize camera;
    utils::ImgSize screen;
    utils::ImgSize taken;
  };
  const Case cases[] = {
      {"4:3 camera, 16:9 screen", {320, 240}, {384, 216}, {256, 144}},
      {"16:9 camera, 16:9 screen", {320, 180}, {384, 216}, {256, 144}},
      {"16:9 camera, 4:3 screen", {320, 180}, {288, 216}, {192, 144}},
      {"4:3 camera, 4:3 screen", {320, 240}, {288, 216}, {192, 144}},
      {"4:3 camera larger than its 16:9 screen", {640, 480}, {384, 216}, {256, 144}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PipedScene piped(c.camera, c.screen);
    Camera& camera = piped.scene.camera(0);
    camera.position = {0.0f, 1.2f, -2.5f};
    camera.front_vector = {0.0f, 0.0f, 1.0f};
    auto takes = std::make_unique<TakesAt>(c.taken);
    TakesAt* taking = takes.get();
    piped.pipe.add_filter(std::move(takes));
    piped.frames(4);
    const auto shown = piped.screen_picture();
    ASSERT_TRUE(shown && taking->taken);
    if (const char* keep = std::getenv("KELVO_TEST_PICTURES")) {
      const std::string name = std::string(keep) + "/sphere_" + std::to_string(c.camera.width) + "x" +
                               std::to_string(c.camera.height) + "_on_" + std::to_string(c.screen.width) + "x" +
                               std::to_string(c.screen.height);
      utils::write_png(name + "_screen.png", *shown);
      utils::write_png(name + "_taken.png", *taking->taken);
    }
    std::printf("%s: width / height %.3f on the screen, %.3f taken\n", c.what, sphere_shape(*shown),
                sphere_shape(*taking->taken));
    EXPECT_NEAR(sphere_shape(*shown), 1.0, 0.02) << "on the screen";
    EXPECT_NEAR(sphere_shape(*taking->taken), 1.0, 0.02) << "taken";
  }
}

// A camera on two screens of different shapes is projected with the larger one's: a presentation window of
// another shape, with its pipe made first, leaves the main screen's sphere round.
TEST(UnseenWork, CameraOnScreensOfTwoShapesTakesTheLargerOnesShape) {
  PipedScene piped({320, 240}, {384, 216});
  Screen& window = piped.scene.renderer->screen_service().create().object;
  window.width = 160;
  window.height = 120;
  TransformPipe& window_pipe = piped.scene.renderer->pipe_service().create().object;
  window_pipe.set_camera(piped.scene.camera(0));
  window_pipe.set_screen(window);
  // The window's pipe goes first among the camera's pipes.
  auto& pipes = piped.scene.renderer->render_system().pipe_passes;
  piped.frames(1);
  std::rotate(pipes.begin(), pipes.end() - 1, pipes.end());
  Camera& camera = piped.scene.camera(0);
  camera.position = {0.0f, 1.2f, -2.5f};
  camera.front_vector = {0.0f, 0.0f, 1.0f};
  piped.frames(4);
  const auto shown = piped.screen_picture();
  ASSERT_TRUE(shown);
  EXPECT_NEAR(sphere_shape(*shown), 1.0, 0.02);
}

} // namespace
