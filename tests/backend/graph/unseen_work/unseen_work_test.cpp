// Work of a frame that no output shows is left out, and what the outputs show stays the same.
#include <gtest/gtest.h>

#include <imgui.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "backend/device/device_dx11.h"
#include "backend/device/immediate_context_impl.h"
#include "backend/device/logger.h"
#include "backend/graph/cam_render_container.h"
#include "backend/graph/pipe_filter_pass.h"
#include "backend/graph/render_system_impl.h"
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
  std::size_t differing = 0;
  double total = 0;
  for (std::size_t i = 0; i < scaled.data.size(); ++i) {
    const int d = std::abs(int{scaled.data[i]} - int{drawn.data[i]});
    total += d;
    differing += d > 48 ? 1 : 0;
  }
  const double mean = total / static_cast<double>(scaled.data.size());
  std::printf("screen picture, scaled against drawn at size: mean difference %.2f, %zu of %zu values over 48\n", mean,
              differing, scaled.data.size());
  EXPECT_LT(mean, 4.0);
  EXPECT_LT(differing, scaled.data.size() / 25);
}

} // namespace
