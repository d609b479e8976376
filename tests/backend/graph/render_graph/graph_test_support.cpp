/*
 * Builds the inputs the render-graph tests share: attachment descriptions in two fixed formats,
 * plus textures, quads and quad pipelines for tests with a device. The fixture's methods create
 * everything through its immediate context, so that must exist before they are called.
 */
#include "graph_test_support.h"

namespace graph_test {

AttachmentDesc attachments(std::uint32_t colours, std::uint32_t depths, std::uint64_t w, std::uint64_t h) {
  AttachmentDesc desc;
  desc.size = {w, h};
  desc.color_format = utils::pixel::rgba8;
  desc.color_count = colours;
  desc.depth_format = utils::pixel::depth24_stencil8;
  desc.depth_count = depths;
  return desc;
}

std::shared_ptr<Texture> GraphDeviceTest::texture(const utils::pixel::Format& format, std::uint32_t w, std::uint32_t h,
                                                  texture::sample_bits samples) {
  TextureDesc desc = test_support::texture_desc(w, h, format);
  desc.samples = samples;
  return ctx->create_texture("graph test", desc, false);
}

// u is (x + 1) / 2, so a quad from -1 to 0 gets u from 0 to 0.5.
std::shared_ptr<Mesh> GraphDeviceTest::quad(float x0, float x1) {
  // uvs follow x, so a part-width quad samples the matching part of a texture.
  return test_support::quad_mesh(*ctx, x0, x1, 0.0f, (x0 + 1.0f) / 2.0f, (x1 + 1.0f) / 2.0f);
}

std::shared_ptr<GraphicsPipeline> GraphDeviceTest::pipeline(const unsigned char* pixel, std::size_t size,
                                                            std::uint32_t w, std::uint32_t h) {
  return test_support::quad_pipeline(*ctx, "graph quad", pixel, size, w, h);
}

} // namespace graph_test
