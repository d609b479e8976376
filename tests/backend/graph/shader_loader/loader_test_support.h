#pragma once
// Shared pieces of the shader loader tests: a device on lavapipe and a
// temporary folder holding a description file and its byte-code files.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "backend/device/device_dx11.h"
#include "support/log_capture.h"

namespace loader_test {

using namespace ostrel;
using nlohmann::json;
namespace fs = std::filesystem;

using test_support::LogCapture;

// A stage object naming `byte_code`.
json stage(const std::string& byte_code);
// A shader object over "vs.spv" and "ps.spv" with a POSITION vec3 input at
// stream 0 and a TEXCOORD vec2 input at stream 3.
json shader(const std::string& name, const std::string& vs = "vs.spv", const std::string& ps = "ps.spv");
// A description with root "bin" and the given "shaders" value.
json description(const json& shaders);

// A device, and a fresh folder with bin/vs.spv, bin/ps.spv (valid programs)
// and bin/bad.spv (bytes the device rejects).
class LoaderTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  // Writes `text` to `name` under the folder; returns its path.
  fs::path write(const std::string& name, const std::string& text) const;
  // Writes `document` as "materials.json"; returns its path as text.
  std::string write_description(const json& document) const;

  fs::path dir;
  std::unique_ptr<backend::DeviceDX11> device;
};

} // namespace loader_test
