// The shader description file read by FileShaderLoader on lavapipe: the
// input is the description, beside a copy of the shipped compiled programs
// (its "root_location" is "shaders" as shipped), and every program it names
// is created on the device.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <memory>
#include <string>

#include <unistd.h>

#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

#include "base/logger.h"
#include "backend/device/device_dx11.h"
#include "backend/graph/shader_loader.h"

namespace {

namespace fs = std::filesystem;

ostrel::backend::DeviceDX11* device = nullptr;
fs::path folder;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  spdlog::set_level(spdlog::level::off);
  auto quiet =
      std::make_shared<spdlog::logger>("shader_description_fuzz", std::make_shared<spdlog::sinks::null_sink_mt>());
  ostrel::utils::set_logger(quiet);
  device = new ostrel::backend::DeviceDX11(ostrel::backend::DeviceOptions{false});
  folder = fs::temp_directory_path() / ("kelvo_shader_description_fuzz_" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  fs::copy(fs::path(KELVO_RESOURCE_DIR) / "shaders", folder / "shaders", fs::copy_options::recursive);
  std::atexit([] { fs::remove_all(folder); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path description = folder / "materials.json";
  std::ofstream(description, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  try {
    ostrel::shader_loader::FileShaderLoader loader(description.string(), *device);
    (void)loader.get_all();
  } catch (const std::exception&) {
  }
  device->wait_frame(device->end_frame());
  return 0;
}
