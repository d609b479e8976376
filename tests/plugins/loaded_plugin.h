#pragma once
// Loads a built filter plug-in the way the host does: LoadLibraryA, the
// "create" export, its factory, then a dynamic cast to FltPlugin.

#include <memory>
#include <stdexcept>
#include <string>

#include "platform/sys/dynamic_library.h"
#include "plugins/framework/plugin_contract.h"

namespace ostrel::v_filter::testing {

class LoadedPlugin {
public:
  explicit LoadedPlugin(const std::string& file) {
    const std::string path = std::string(KELVO_TEST_PLUGIN_DIR) + "/" + file;
    library_ = platform::LoadLibraryA(path.c_str());
    if (library_ == nullptr) {
      throw std::runtime_error("cannot load " + path + ": " + platform::last_error_text());
    }
    void* create = platform::GetProcAddress(library_, "create");
    if (create == nullptr) {
      platform::FreeLibrary(library_);
      throw std::runtime_error("no create in " + path);
    }
    const auto factory = reinterpret_cast<kelvo::PluginFactory>(reinterpret_cast<void* (*)()>(create)());
    plugin_ = factory();
  }
  ~LoadedPlugin() {
    plugin_.reset();
    platform::FreeLibrary(library_);
  }
  LoadedPlugin(const LoadedPlugin&) = delete;
  LoadedPlugin& operator=(const LoadedPlugin&) = delete;

  kelvo::IPlugin& plugin() { return *plugin_; }
  FltPlugin& flt() { return dynamic_cast<FltPlugin&>(*plugin_); }

private:
  platform::HMODULE library_ = nullptr;
  std::unique_ptr<kelvo::IPlugin> plugin_;
};

// A packed RGBA frame whose pixel (x, y) is (x, y, 7, 200), low bytes kept.
inline utils::Image pattern_frame(std::uint64_t width, std::uint64_t height) {
  utils::Image frame(utils::ImgSize{width, height}, utils::pixel::rgba8);
  for (std::uint64_t y = 0; y < height; ++y) {
    for (std::uint64_t x = 0; x < width; ++x) {
      unsigned char* px = frame.data.data() + y * frame.meta.step + 4 * x;
      px[0] = static_cast<unsigned char>(x);
      px[1] = static_cast<unsigned char>(y);
      px[2] = 7;
      px[3] = 200;
    }
  }
  return frame;
}

} // namespace ostrel::v_filter::testing
