// The device hands out render graphs and pass systems made by layers above it;
// this program links the device alone, so it has neither.
#include <gtest/gtest.h>

#include "backend/device/device_dx11.h"
#include "backend/device/device_object_makers.h"
#include "backend/device/excpt.h"

namespace ostrel::backend {
namespace {

TEST(DeviceObjectMakersTest, WithoutTheLayersAboveTheDeviceRefusesClearly) {
  ASSERT_EQ(render_graph_maker(), nullptr);
  ASSERT_EQ(render_pass_system_maker(), nullptr);
  DeviceDX11 device;
  EXPECT_THROW(device.create_render_graph(), excpt::InvalidConfigError);
  EXPECT_THROW(device.create_render_pass_system(), excpt::InvalidConfigError);
}

} // namespace
} // namespace ostrel::backend
