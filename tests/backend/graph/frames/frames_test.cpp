// Many frames back to back, as fast as the renderer takes them: what they hold stays bounded.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>

#include "backend/device/device_dx11.h"
#include "backend/device/logger.h"
#include "backend/graph/render_system_impl.h"
#include "support/reference_scene.h"

namespace {

using namespace ostrel;
using namespace ostrel::backend;

struct Memory {
  std::uint64_t address_space = 0;
  std::uint64_t resident = 0;
};

Memory memory_now() {
  std::ifstream statm("/proc/self/statm");
  std::uint64_t pages = 0, resident = 0;
  statm >> pages >> resident;
  const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  return {pages * page, resident * page};
}

// Three cameras (one of them feeding a texture screen through a pipe), 10,000 frames without a
// pause: the GPU is never more than two frames behind, so address space and resident memory
// stay flat once the first frames have made their objects. Shadows are off to keep the run short
// on a software rasteriser; the benchmark covers frames with them.
TEST(Frames, MemoryStaysFlatOverTenThousandBackToBackFrames) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // The sanitizers keep freed memory aside and slow every frame several times: the figures would
  // measure them, not the renderer.
  GTEST_SKIP() << "memory figures are taken in builds without sanitizers";
#endif
  get_device_logger()->set_level(spdlog::level::warn);
  get_logger()->set_level(spdlog::level::warn);
  DeviceDX11 device;
  test_support::ReferenceScene scene(device, KELVO_RESOURCES_DIR "/materials.json", {64, 48}, 3, 45.0, false);
  auto screen = scene.renderer->screen_service().create();
  screen.object.width = 64.0f;
  screen.object.height = 48.0f;
  auto pipe = scene.renderer->pipe_service().create();
  pipe.object.set_camera(scene.camera(0));
  pipe.object.set_screen(screen.object);

  constexpr int kWarm = 1000, kFrames = 10000;
  for (int i = 0; i < kWarm; ++i) {
    scene.frame();
  }
  scene.renderer->render_system().wait_submitted();
  const Memory before = memory_now();
  for (int i = kWarm; i < kFrames; ++i) {
    scene.frame();
    ASSERT_GE(device.completed_frame() + RenderSystemImpl::kMaxFramesInFlight, static_cast<std::uint64_t>(i + 1));
  }
  scene.renderer->render_system().wait_submitted();
  const Memory after = memory_now();
  std::printf("address space %llu -> %llu MiB, resident %llu -> %llu MiB\n",
              static_cast<unsigned long long>(before.address_space >> 20),
              static_cast<unsigned long long>(after.address_space >> 20),
              static_cast<unsigned long long>(before.resident >> 20),
              static_cast<unsigned long long>(after.resident >> 20));
  constexpr std::int64_t kMiB = 1 << 20;
  EXPECT_LT(static_cast<std::int64_t>(after.address_space - before.address_space), 64 * kMiB)
      << before.address_space / kMiB << " MiB -> " << after.address_space / kMiB << " MiB";
  EXPECT_LT(static_cast<std::int64_t>(after.resident - before.resident), 16 * kMiB)
      << before.resident / kMiB << " MiB -> " << after.resident / kMiB << " MiB";
}

} // namespace
