// The Vulkan driver and the validation layer keep a few allocations past the
// instance's end, and the loader unloads them, which leaves the leak checker
// of sanitizer builds with unnamed frames. Keeping them loaded gives their
// frames names, which the suppressions below match.

#include <dlfcn.h>

#include <gtest/gtest.h>

#include <memory>

#include "platform/gpu/vk_instance.h"

extern "C" const char* __lsan_default_suppressions() {
  return "leak:libvulkan_lvp.so\nleak:libVkLayer_khronos_validation.so\nleak:libLLVM\n";
}

namespace {

class KeepDriversLoaded : public ::testing::Environment {
public:
  void SetUp() override {
    plain_ = ostrel::platform::vk::VulkanInstance::get(false);
    debug_ = ostrel::platform::vk::VulkanInstance::get(true);
    for (const char* name : {"libvulkan_lvp.so", "libVkLayer_khronos_validation.so"})
      dlopen(name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
  }
  void TearDown() override {
    plain_.reset();
    debug_.reset();
  }

private:
  std::shared_ptr<ostrel::platform::vk::VulkanInstance> plain_, debug_;
};

[[maybe_unused]] ::testing::Environment* const keep_drivers =
    ::testing::AddGlobalTestEnvironment(new KeepDriversLoaded);

} // namespace
