#pragma once
// What the workspace benchmarks share: the device, stores and scene of an
// editor without its window. The logs (one line per object) are left out of
// the timing.

#include <memory>

#include <spdlog/spdlog.h>

#include "app/media_assets/media_assets.h"
#include "app/workspace/manager/workspace_manager.h"
#include "backend/device/creation_helpers.h"

namespace workspace_bench {

struct Editor {
  Editor() {
    spdlog::set_level(spdlog::level::off);
    manager = ostrel::kelvo::make_workspace_manager([this]() -> ostrel::engine::Scene& { return scene; }, library,
                                                    *device, media);
  }
  ~Editor() {
    manager.reset();
    library.clear();
  }
  std::unique_ptr<ostrel::backend::Device> device = ostrel::backend::create_device();
  ostrel::backend::MaterialLibrary library;
  ostrel::engine::Scene scene{nullptr};
  ostrel::kelvo::MediaAssets media;
  ostrel::kelvo::Workspace manager;
};

} // namespace workspace_bench
