#pragma once
// The real renderer on lavapipe in the back-end slot, a scene, and the
// process log, for the scene model and the back end.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "../log_sink.h"
#include "backend/graph/backend.h"
#include "engine/scene.h"

namespace model_test {

using namespace ostrel;

class ModelTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  backend::MaterialManager& library() { return backend::get_backend()->materials; }
  // A fresh folder under the system's temporary folder, removed at tear-down.
  const std::filesystem::path& temp_dir();

  workspace_test::ProcessLog log;
  engine::Scene scene{{}};

private:
  std::filesystem::path temp_;
};

// Names of the scene's root objects, in order.
std::vector<std::string> root_names(const engine::Scene& scene);

} // namespace model_test
