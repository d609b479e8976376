// The reference scene through the renderer on lavapipe with the validation layer on: pictures at
// three fields of view against checked-in images, and the skybox read from inside.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "backend/device/device_dx11.h"
#include "backend/device/immediate_context_impl.h"
#include "support/gpu_test.h"
#include "support/reference_scene.h"

namespace {

using namespace ostrel;
using namespace ostrel::backend;
using test_support::ReferenceScene;

// Per-channel difference a pixel may have from its reference, and the share of pixels that may
// exceed it (edges of triangles may round the other way on another driver build).
constexpr int kChannelTolerance = 6;
constexpr double kOutlierShare = 0.002;

class ReferenceTest : public ::testing::Test {
protected:
  void SetUp() override {
    device = std::make_unique<DeviceDX11>(DeviceOptions{true});
    ctx = std::make_shared<ImmediateContextImpl>(*device);
    if (!device->debug_enabled()) {
      GTEST_SKIP() << "the Vulkan validation layer is not installed";
    }
  }
  void TearDown() override {
    ctx.reset();
    device.reset();
  }

  std::unique_ptr<DeviceDX11> device;
  std::shared_ptr<ImmediateContextImpl> ctx;
};

struct Difference {
  std::uint64_t outliers = 0;
  int largest = 0;
};

Difference compare(const utils::Image& actual, const utils::Image& expected) {
  Difference d;
  const std::size_t pixels = actual.meta.size.width * actual.meta.size.height;
  for (std::size_t i = 0; i < pixels; ++i) {
    int worst = 0;
    for (std::size_t c = 0; c < 4; ++c) {
      worst = std::max(worst, std::abs(int{actual.data[i * 4 + c]} - int{expected.data[i * 4 + c]}));
    }
    d.largest = std::max(d.largest, worst);
    d.outliers += worst > kChannelTolerance ? 1 : 0;
  }
  return d;
}

TEST_F(ReferenceTest, PicturesAtThreeFieldsOfViewMatchTheReferences) {
  const bool update = std::getenv("KELVO_UPDATE_REFERENCES") != nullptr;
  for (const double fovy : {30.0, 45.0, 90.0}) {
    SCOPED_TRACE(fovy);
    const std::string name = fmt::format("reference_fov{}.png", static_cast<int>(fovy));
    const std::string path = std::string(KELVO_REFERENCE_DIR) + "/" + name;
    ReferenceScene scene(*device, KELVO_RESOURCES_DIR "/materials.json", {640, 480}, 1, fovy);
    scene.frame();
    const auto picture = test_support::read_level0(*ctx, *scene.picture());
    // The picture is the camera's: the 8-bit target shows through where nothing was drawn, so
    // make it opaque for viewing and comparing.
    for (std::size_t i = 3; i < picture->data.size(); i += 4) {
      picture->data[i] = 255;
    }
    if (update) {
      utils::write_png(path, *picture);
      continue;
    }
    ASSERT_TRUE(std::filesystem::exists(path)) << path << " missing; KELVO_UPDATE_REFERENCES=1 writes it";
    const utils::Image expected = utils::load_image(path);
    ASSERT_EQ(expected.meta.size, picture->meta.size);
    const Difference d = compare(*picture, expected);
    const auto allowed = static_cast<std::uint64_t>(kOutlierShare * 640 * 480);
    if (d.outliers > allowed) {
      utils::write_png(name, *picture);
    }
    EXPECT_LE(d.outliers, allowed) << "largest difference " << d.largest << "; the picture is in "
                                   << (std::filesystem::current_path() / name).string();
  }
  // A whole frame of every pass, and not one complaint of the validation layer.
  EXPECT_EQ(device->debug_messages(), 0u);
}

// At 90 degrees on a square picture, a camera at the centre of the sky sees exactly one face.
// The face's yellow mark is in its top-left corner, so a mirrored face shows it top-right.
TEST_F(ReferenceTest, SkyFacesReadTheRightWayRoundFromInside) {
  struct View {
    const char* name;
    glm::vec3 front, up;
    std::size_t layer;
  };
  const View views[] = {
      {"ahead", {0, 0, 1}, {0, 1, 0}, 4}, {"behind", {0, 0, -1}, {0, 1, 0}, 5}, {"right", {-1, 0, 0}, {0, 1, 0}, 0},
      {"left", {1, 0, 0}, {0, 1, 0}, 1},  {"up", {0, 1, 0}, {0, 0, -1}, 2},     {"down", {0, -1, 0}, {0, 0, 1}, 3},
  };
  constexpr std::uint64_t kSize = 128;
  ReferenceScene scene(*device, KELVO_RESOURCES_DIR "/materials.json", {kSize, kSize}, 1, 90.0);
  for (const View& v : views) {
    SCOPED_TRACE(v.name);
    Camera& camera = scene.camera();
    // Far above the ground and away from the shapes, so only sky is in view.
    camera.position = {0.0f, 40.0f, 0.0f};
    camera.far_plane = 5.0;
    camera.front_vector = v.front;
    camera.up_vector = v.up;
    scene.frame();
    const auto picture = test_support::read_level0(*ctx, *scene.picture());
    auto rgb = [&](std::uint64_t x, std::uint64_t y) {
      const unsigned char* p = test_support::pixel_at(*picture, x, y);
      return std::array<int, 3>{p[0], p[1], p[2]};
    };
    const auto face = test_support::sky_face_colour(v.layer);
    const std::array<int, 3> background{face[0], face[1], face[2]};
    const std::array<int, 3> yellow{250, 220, 0};
    EXPECT_EQ(rgb(kSize / 8, kSize / 8), yellow) << "mark top-left";
    EXPECT_EQ(rgb(kSize - kSize / 8, kSize / 8), background) << "no mark top-right";
    EXPECT_EQ(rgb(kSize / 8, kSize - kSize / 8), background) << "no mark bottom-left";
  }
  EXPECT_EQ(device->debug_messages(), 0u);
}

} // namespace
