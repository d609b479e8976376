#pragma once
// A pipe filter's resources with only the device: for filters that copy and
// read back but draw nothing of their own.

#include <memory>
#include <string_view>

#include "backend/pass_base/filter.h"

namespace test_support {

class DeviceOnlyCommon : public ostrel::backend::IFilterCommon {
public:
  explicit DeviceOnlyCommon(ostrel::backend::Device& device) : device_(&device) {}
  std::shared_ptr<ostrel::backend::MeshWrapper> get_plane_mesh() const override { return nullptr; }
  std::shared_ptr<ostrel::backend::MeshWrapper> get_box_mesh() const override { return nullptr; }
  ostrel::backend::Device& get_device() override { return *device_; }
  ostrel::backend::Device& get_device() const override { return *device_; }
  std::shared_ptr<ostrel::backend::Shader> get_shader(std::string_view) const override { return nullptr; }
  std::shared_ptr<ostrel::backend::GraphicsPipeline> get_pipeline(std::string_view,
                                                                  const ostrel::utils::ImgSize&) const override {
    return nullptr;
  }

private:
  ostrel::backend::Device* device_;
};

} // namespace test_support
