#pragma once
// Shared pieces of the shader loader tests: a device on lavapipe, a temporary
// folder holding a description file and its byte-code files, and a capture of
// one named logger.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "backend/device/device_dx11.h"

namespace loader_test {

using namespace ostrel;
using nlohmann::json;
namespace fs = std::filesystem;

// Records the lines of logger `name` ("device" or "backend") at every level while alive.
class LogCapture {
public:
  explicit LogCapture(const std::string& name);
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  bool contains(const std::string& text) const;
  // How often `text` occurs in the captured lines.
  std::size_t count(const std::string& text) const;

private:
  std::string name_;
  std::shared_ptr<std::ostringstream> out_;
  std::shared_ptr<spdlog::logger> previous_;
};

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
