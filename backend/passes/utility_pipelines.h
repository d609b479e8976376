#pragma once
// The one fixed pipeline of the full-target utility passes (picking, colour
// and depth copies): positions from mesh location 0, texture coordinates
// from location 3, one viewport over the target, no culling, blending off,
// depth test less.
//
// Thread rules: any thread (creation goes through a new immediate context).
#include <memory>

#include "base/image.h"

namespace ostrel::backend {

class Device;
class GraphicsPipeline;
class Shader;

// The pipeline of `shader` for a target of `size` (the low 32 bits of its
// width and height). Creation failures are the device's exceptions.
std::shared_ptr<GraphicsPipeline> create_pass_pipeline(Device& device, const std::shared_ptr<Shader>& shader,
                                                       const utils::ImgSize& size);

} // namespace ostrel::backend
