#pragma once
// Free helpers that turn the layer's descriptions into native objects and
// back: buffers, textures, views, pipeline states and checked GPU copies.
// Each failure is an exception with a fixed text.
//
// Thread rules: no state. Helpers that take a native context must be called
// under the device mutex when that context is the immediate one.
#include <cstdint>
#include <string_view>

#include "backend/device/logger.h"
#include "backend/device/resource_descs.h"
#include "base/image.h"
#include "platform/gpu/d3d11_device_context.h"

namespace ostrel::backend {

using platform::com_ptr;

// Buffers, no initial data unless `initial` gives `size` bytes of it. Failures:
// excpt::ResourceAllocationError.
com_ptr<platform::ID3D11Buffer> make_constant_buffer(platform::ID3D11Device* device, std::uint32_t size);
com_ptr<platform::ID3D11Buffer> make_index_buffer(platform::ID3D11Device* device, std::uint32_t size,
                                                  std::uint32_t stride, const void* initial = nullptr);
com_ptr<platform::ID3D11Buffer> make_vertex_buffer(platform::ID3D11Device* device, std::uint32_t size,
                                                   std::uint32_t stride, const void* initial = nullptr);
com_ptr<platform::ID3D11Buffer> make_staging_read_buffer(platform::ID3D11Device* device, std::uint32_t size);
com_ptr<platform::ID3D11Buffer> make_staging_write_buffer(platform::ID3D11Device* device, std::uint32_t size);

// floor(log2(max(width, height))) + 1; 1 for an empty size.
std::uint32_t mip_count(std::uint64_t width, std::uint64_t height);
// The native description of `desc` without usage, bind and CPU flags.
platform::D3D11_TEXTURE2D_DESC texture_description(platform::ID3D11Device* device, const TextureDesc& desc);

// Textures from a description. Failure: excpt::ResourceAllocationError
// "Cannot Create Texture 2D".
com_ptr<platform::ID3D11Texture2D> make_depth_stencil_texture(platform::ID3D11Device* device, const TextureDesc& desc);
com_ptr<platform::ID3D11Texture2D> make_render_target_texture(platform::ID3D11Device* device, const TextureDesc& desc);
com_ptr<platform::ID3D11Texture2D> make_sampled_render_target_texture(platform::ID3D11Device* device,
                                                                      const TextureDesc& desc);
com_ptr<platform::ID3D11Texture2D> make_staging_read_texture(platform::ID3D11Device* device, const TextureDesc& desc);
com_ptr<platform::ID3D11Texture2D> make_staging_write_texture(platform::ID3D11Device* device, const TextureDesc& desc);

// The TextureDesc that describes an existing native texture (full mip chain
// when it has more than one level).
TextureDesc describe_texture(const platform::ID3D11Texture2D* texture);

// A view of all mips in `format` (the texture's own when UNKNOWN), cube when
// the texture is one. Failures through check_hr.
com_ptr<platform::ID3D11ShaderResourceView>
make_shader_resource_view(platform::ID3D11Device* device, platform::ID3D11Texture2D* texture,
                          platform::DXGI_FORMAT format = platform::DXGI_FORMAT_UNKNOWN);
// Render-target view of one mip level (all array slices); depth-stencil view of
// level 0. What render passes bind with OMSetRenderTargets. Failures through check_hr.
com_ptr<platform::ID3D11RenderTargetView>
make_render_target_view(platform::ID3D11Device* device, platform::ID3D11Texture2D* texture, std::uint32_t level = 0);
com_ptr<platform::ID3D11DepthStencilView> make_depth_stencil_view(platform::ID3D11Device* device,
                                                                  platform::ID3D11Texture2D* texture);

// Pipeline states. Blend factor outside 0..9: std::invalid_argument "DX
// Blend Factor Not handled in Switch Case".
com_ptr<platform::ID3D11BlendState> make_blend_state(platform::ID3D11Device* device, const TargetStates& states);
com_ptr<platform::ID3D11DepthStencilState> make_depth_state(platform::ID3D11Device* device, const TargetStates& states);
com_ptr<platform::ID3D11RasterizerState> make_rasterizer_state(platform::ID3D11Device* device,
                                                               const RasterizerDesc& desc);
platform::D3D11_BLEND to_blend(std::uint32_t factor);
platform::D3D11_COMPARISON_FUNC to_comparison(std::uint32_t function);

// Whole-texture copy; width, height, mips and array size must agree, else
// std::runtime_error "Copy Resource Params Doesn't match" (logged on the
// backend logger).
void copy_resource(platform::ID3D11DeviceContext* context, platform::ID3D11Texture2D* dst,
                   platform::ID3D11Texture2D* src);
// Subresource copy; formats must be equal, else std::runtime_error "Src and
// Dst Formats Doesn't Match" (logged).
void copy_region(platform::ID3D11DeviceContext* context, platform::ID3D11Texture2D* dst, std::uint32_t dst_sub,
                 std::uint32_t x, std::uint32_t y, std::uint32_t z, platform::ID3D11Texture2D* src,
                 std::uint32_t src_sub, const platform::D3D11_BOX* box);

// Logging shorthands on the device logger.
void log_info(const char* message);
template <class A, class B> void log_error_2(fmt::format_string<A, B> format, A&& a, B&& b) {
  get_device_logger()->error(format, std::forward<A>(a), std::forward<B>(b));
}

} // namespace ostrel::backend
