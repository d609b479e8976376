// Saves a workspace into the folder it is given, over and over, alternating
// the two test shows, until it is killed. Prints "saved" after each save.

#include <cstdio>
#include <memory>

#include <spdlog/spdlog.h>

#include "app/media_assets/media_assets.h"
#include "app/workspace/manager/workspace_manager.h"
#include "backend/device/device_dx11.h"
#include "fixture/show.h"

int main(int argc, char** argv) {
  using namespace ostrel;
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <workspace folder>\n", argv[0]);
    return 2;
  }
  // Standard output carries only the "saved" lines.
  spdlog::set_level(spdlog::level::off);
  backend::DeviceDX11 device(backend::DeviceOptions{false});
  auto ctx = device.create_immediate_context();
  backend::MaterialLibrary library;
  kelvo::MediaAssets media;
  engine::Scene first(nullptr);
  engine::Scene second(nullptr);
  manager_test::build_show(*ctx, library, first, 0);
  manager_test::build_show(*ctx, library, second, 1);
  engine::Scene* current = &first;
  auto manager =
      kelvo::make_workspace_manager([&current]() -> engine::Scene& { return *current; }, library, device, media);
  manager_test::register_test_serializers(*manager);
  for (;;) {
    const kelvo::WorkspaceResult result = manager->save(argv[1]);
    if (!result.ok) {
      std::fprintf(stderr, "save failed: %s\n", result.message.c_str());
      return 1;
    }
    std::printf("saved\n");
    std::fflush(stdout);
    current = current == &first ? &second : &first;
  }
}
