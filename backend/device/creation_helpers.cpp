/*
 * Builds Direct3D 11 buffers, textures, views and pipeline states from the layer's own
 * descriptions. Buffer and texture makers differ in usage, bind and CPU access flags and share
 * make_buffer and make_texture, which do the creation and the error report. Textures get their
 * shape from texture_description, and describe_texture goes the other way. Views and states are
 * created from descriptions filled in here, with a failed result code thrown as an exception. The
 * copy helpers compare both textures before they record a copy.
 */
#include "backend/device/creation_helpers.h"

#include <cmath>
#include <cstring>
#include <stdexcept>

#include "backend/device/check_hr.h"
#include "backend/device/excpt.h"
#include "backend/device/hresult_error.h"
#include "backend/device/log_throw.h"
#include "backend/device/logger.h"
#include "backend/device/pixel_formats.h"

namespace ostrel::backend {

using namespace platform;
namespace px = utils::pixel;

namespace {

// Common path of the buffer makers. `message` is the text of the exception, so a failure names the
// kind of buffer that was asked for. The native call gets no data pointer when `initial` is null,
// which leaves the contents undefined until something is written; otherwise `initial` must hold at
// least `size` bytes.
com_ptr<ID3D11Buffer> make_buffer(ID3D11Device* device, std::uint32_t size, D3D11_USAGE usage, UINT bind, UINT cpu,
                                  UINT stride, const char* message, const void* initial = nullptr) {
  D3D11_BUFFER_DESC desc{size, usage, bind, cpu, 0, stride};
  // The two pitches are 0 because Direct3D 11 ignores them for buffers.
  const D3D11_SUBRESOURCE_DATA data{initial, 0, 0};
  com_ptr<ID3D11Buffer> buffer;
  if (FAILED(device->CreateBuffer(&desc, initial != nullptr ? &data : nullptr, buffer.put()))) {
    log_throw<excpt::ResourceAllocationError>(message);
  }
  return buffer;
}

// Usage, bind and CPU flags are set after texture_description, which leaves them zero. No initial
// data is passed, so the texture's contents are undefined until the first clear, draw or copy.
com_ptr<ID3D11Texture2D> make_texture(ID3D11Device* device, const TextureDesc& desc, D3D11_USAGE usage, UINT bind,
                                      UINT cpu) {
  D3D11_TEXTURE2D_DESC d = texture_description(device, desc);
  d.Usage = usage;
  d.BindFlags = bind;
  d.CPUAccessFlags = cpu;
  com_ptr<ID3D11Texture2D> texture;
  if (FAILED(device->CreateTexture2D(&d, nullptr, texture.put()))) {
    log_throw<excpt::ResourceAllocationError>("Cannot Create Texture 2D");
  }
  return texture;
}

} // namespace

com_ptr<ID3D11Buffer> make_constant_buffer(ID3D11Device* device, std::uint32_t size) {
  return make_buffer(device, size, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, 0,
                     "Cannot Create Constant Buffer");
}

com_ptr<ID3D11Buffer> make_index_buffer(ID3D11Device* device, std::uint32_t size, std::uint32_t stride,
                                        const void* initial) {
  return make_buffer(device, size, D3D11_USAGE_DEFAULT, D3D11_BIND_INDEX_BUFFER, 0, stride,
                     "Cannot Create Index Buffer", initial);
}

com_ptr<ID3D11Buffer> make_vertex_buffer(ID3D11Device* device, std::uint32_t size, std::uint32_t stride,
                                         const void* initial) {
  return make_buffer(device, size, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, stride,
                     "Cannot Create Vertex Buffer", initial);
}

// Staging resources cannot be bound to the pipeline, so the bind flags must be 0 here and in the
// other staging makers.
com_ptr<ID3D11Buffer> make_staging_read_buffer(ID3D11Device* device, std::uint32_t size) {
  return make_buffer(device, size, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ, 0,
                     "Cannot Create Stage Buffer Read Exclusive");
}

com_ptr<ID3D11Buffer> make_staging_write_buffer(ID3D11Device* device, std::uint32_t size) {
  return make_buffer(device, size, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_WRITE, 0,
                     "Cannot Create Stage Buffer Write Exclusive");
}

// The cast cuts off the fraction: 800 x 600 gives log2(800) + 1 = 10.64, so 10 levels, and 1 x 1
// gives 1.
std::uint32_t mip_count(std::uint64_t width, std::uint64_t height) {
  const std::uint64_t largest = std::max(width, height);
  // log2(0) is minus infinity, which has no valid conversion to an integer.
  if (largest == 0) {
    return 1;
  }
  return static_cast<std::uint32_t>(std::log2(static_cast<double>(largest)) + 1.0);
}

// Fills in size, mips, format, samples and array layout. The device is needed to ask which
// multisample quality the format supports. Usage stays at its zero value until make_texture
// overwrites it.
D3D11_TEXTURE2D_DESC texture_description(ID3D11Device* device, const TextureDesc& desc) {
  D3D11_TEXTURE2D_DESC d{};
  d.Width = static_cast<UINT>(desc.meta.size.width);
  d.Height = static_cast<UINT>(desc.meta.size.height);
  d.MipLevels = desc.generate_mips ? mip_count(d.Width, d.Height) : 1;
  d.ArraySize = 1;
  d.Format = to_dxgi_format(desc.meta.format);
  d.SampleDesc.Count = texture::sample_count(desc.samples);
  UINT levels = 0;
  device->CheckMultisampleQualityLevels(d.Format, d.SampleDesc.Count, &levels);
  // `levels` starts at 0 and stays 0 when the device does not support this format and sample
  // count. The standard pattern is requested for real multisampling alone; a single-sample texture
  // must use quality 0.
  d.SampleDesc.Quality = levels > 0 && d.SampleDesc.Count > 1 ? D3D11_STANDARD_MULTISAMPLE_PATTERN : 0;
  // Direct3D 11 stores a cube as an array of six square slices, and the misc flag is what allows a
  // cube view of it later.
  if (desc.target == texture::target_type::cube_map) {
    d.ArraySize = 6;
    d.MiscFlags = D3D11_RESOURCE_MISC_TEXTURECUBE;
  }
  return d;
}

com_ptr<ID3D11Texture2D> make_depth_stencil_texture(ID3D11Device* device, const TextureDesc& desc) {
  return make_texture(device, desc, D3D11_USAGE_DEFAULT, D3D11_BIND_DEPTH_STENCIL, 0);
}

com_ptr<ID3D11Texture2D> make_render_target_texture(ID3D11Device* device, const TextureDesc& desc) {
  return make_texture(device, desc, D3D11_USAGE_DEFAULT, D3D11_BIND_RENDER_TARGET, 0);
}

com_ptr<ID3D11Texture2D> make_sampled_render_target_texture(ID3D11Device* device, const TextureDesc& desc) {
  return make_texture(device, desc, D3D11_USAGE_DEFAULT, D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE, 0);
}

com_ptr<ID3D11Texture2D> make_staging_read_texture(ID3D11Device* device, const TextureDesc& desc) {
  return make_texture(device, desc, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ);
}

com_ptr<ID3D11Texture2D> make_staging_write_texture(ID3D11Device* device, const TextureDesc& desc) {
  return make_texture(device, desc, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_WRITE);
}

// Recognises a cube by its six slices, not by the misc flag. A 256 x 256 texture with 9 levels
// gives generate_mips = 1, and one with a single level gives 0.
TextureDesc describe_texture(const ID3D11Texture2D* texture) {
  const D3D11_TEXTURE2D_DESC& d = texture->desc();
  TextureDesc desc;
  desc.generate_mips = d.MipLevels > 1 ? 1 : 0;
  desc.meta = utils::ImageMetaData({d.Width, d.Height}, from_dxgi_format(d.Format), {});
  desc.target = d.ArraySize == 6 ? texture::target_type::cube_map : texture::target_type::texture_2D;
  desc.samples = texture::to_sample_bits(d.SampleDesc.Count);
  return desc;
}

com_ptr<ID3D11ShaderResourceView> make_shader_resource_view(ID3D11Device* device, ID3D11Texture2D* texture,
                                                            DXGI_FORMAT format) {
  const D3D11_TEXTURE2D_DESC& d = texture->desc();
  D3D11_SHADER_RESOURCE_VIEW_DESC view{};
  view.Format = format == DXGI_FORMAT_UNKNOWN ? d.Format : format;
  // This test uses the misc flag, so a six-slice texture without it takes the plain 2D branch.
  // Both branches start at mip 0 and cover all levels.
  if (d.MiscFlags & D3D11_RESOURCE_MISC_TEXTURECUBE) {
    view.ViewDimension = D3D11_SRV_DIMENSION_TEXTURECUBE;
    view.TextureCube = {0, d.MipLevels};
  } else {
    view.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
    view.Texture2D = {0, d.MipLevels};
  }
  com_ptr<ID3D11ShaderResourceView> srv;
  check_hr(device->CreateShaderResourceView(texture, &view, srv.put()));
  return srv;
}

com_ptr<ID3D11RenderTargetView> make_render_target_view(ID3D11Device* device, ID3D11Texture2D* texture,
                                                        std::uint32_t level) {
  const D3D11_TEXTURE2D_DESC& d = texture->desc();
  D3D11_RENDER_TARGET_VIEW_DESC view{};
  view.Format = d.Format;
  // The multisample case comes first because such a texture has a single mip, and its view has no
  // level field to fill; `level` is ignored here.
  if (d.SampleDesc.Count > 1) {
    view.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2DMS;
  } else if (d.ArraySize > 1) {
    view.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2DARRAY;
    // A cube is seen as an array of six slices, so one view covers all faces at the chosen level
    // and a shader can select the face.
    view.Texture2DArray = {level, 0, d.ArraySize};
  } else {
    view.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2D;
    view.Texture2D = {level};
  }
  com_ptr<ID3D11RenderTargetView> rtv;
  check_hr(device->CreateRenderTargetView(texture, &view, rtv.put()));
  return rtv;
}

com_ptr<ID3D11DepthStencilView> make_depth_stencil_view(ID3D11Device* device, ID3D11Texture2D* texture) {
  com_ptr<ID3D11DepthStencilView> dsv;
  // With a null description Direct3D 11 derives the view from the texture itself, taking its
  // format and dimension.
  check_hr(device->CreateDepthStencilView(texture, nullptr, dsv.put()));
  return dsv;
}

// The number is an index into the table, so the order of the entries is part of the meaning of
// stored factors: 6 is source alpha and 7 its inverse, the usual pair for transparency. Ten
// entries make 9 the last valid value; 10 throws. New factors belong at the end.
D3D11_BLEND to_blend(std::uint32_t factor) {
  static const D3D11_BLEND kBlends[] = {D3D11_BLEND_ZERO,       D3D11_BLEND_ONE,
                                        D3D11_BLEND_SRC_COLOR,  D3D11_BLEND_INV_SRC_COLOR,
                                        D3D11_BLEND_DEST_COLOR, D3D11_BLEND_INV_DEST_COLOR,
                                        D3D11_BLEND_SRC_ALPHA,  D3D11_BLEND_INV_SRC_ALPHA,
                                        D3D11_BLEND_DEST_ALPHA, D3D11_BLEND_INV_DEST_ALPHA};
  if (factor >= std::size(kBlends)) {
    throw std::invalid_argument("DX Blend Factor Not handled in Switch Case");
  }
  return kBlends[factor];
}

// Any value without a case of its own becomes LESS, so an unknown number does not raise an error
// here, in contrast to to_blend.
D3D11_COMPARISON_FUNC to_comparison(std::uint32_t function) {
  switch (function) {
  case compare_never:
    return D3D11_COMPARISON_NEVER;
  case compare_always:
    return D3D11_COMPARISON_ALWAYS;
  case compare_equal:
    return D3D11_COMPARISON_EQUAL;
  case compare_not_equal:
    return D3D11_COMPARISON_NOT_EQUAL;
  case compare_less_equal:
    return D3D11_COMPARISON_LESS_EQUAL;
  case compare_greater:
    return D3D11_COMPARISON_GREATER;
  case compare_greater_equal:
    return D3D11_COMPARISON_GREATER_EQUAL;
  default:
    return D3D11_COMPARISON_LESS;
  }
}

com_ptr<ID3D11BlendState> make_blend_state(ID3D11Device* device, const TargetStates& states) {
  D3D11_BLEND_DESC desc{};
  desc.AlphaToCoverageEnable = FALSE;
  // With independent blending off, the settings of RenderTarget[0] apply to all bound render
  // targets and the other entries are ignored.
  desc.IndependentBlendEnable = FALSE;
  D3D11_RENDER_TARGET_BLEND_DESC& rt = desc.RenderTarget[0];
  rt.BlendEnable = states.blend_enable ? TRUE : FALSE;
  rt.SrcBlend = to_blend(states.src_blend);
  rt.DestBlend = to_blend(states.dst_blend);
  rt.BlendOp = D3D11_BLEND_OP_ADD;
  // The alpha slots use the same table, but Direct3D 11 does not accept colour factors there, so
  // src_alpha_blend and dst_alpha_blend should stay clear of 2 to 5.
  rt.SrcBlendAlpha = to_blend(states.src_alpha_blend);
  rt.DestBlendAlpha = to_blend(states.dst_alpha_blend);
  rt.BlendOpAlpha = D3D11_BLEND_OP_ADD;
  rt.RenderTargetWriteMask = D3D11_COLOR_WRITE_ENABLE_ALL;
  com_ptr<ID3D11BlendState> state;
  check_hr(device->CreateBlendState(&desc, state.put()));
  return state;
}

// When depth_enable is off, Direct3D 11 neither tests nor writes depth, whatever the write mask
// says. The stencil masks and face operations are filled in but have no effect while StencilEnable
// is FALSE.
com_ptr<ID3D11DepthStencilState> make_depth_state(ID3D11Device* device, const TargetStates& states) {
  D3D11_DEPTH_STENCIL_DESC desc{};
  desc.DepthEnable = states.depth_enable ? TRUE : FALSE;
  desc.DepthWriteMask = D3D11_DEPTH_WRITE_MASK_ALL;
  desc.DepthFunc = to_comparison(states.depth_compare);
  desc.StencilEnable = FALSE;
  desc.StencilReadMask = 0xFF;
  desc.StencilWriteMask = 0xFF;
  desc.FrontFace = {D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_INCR, D3D11_STENCIL_OP_KEEP, D3D11_COMPARISON_ALWAYS};
  desc.BackFace = {D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_DECR, D3D11_STENCIL_OP_KEEP, D3D11_COMPARISON_ALWAYS};
  com_ptr<ID3D11DepthStencilState> state;
  const HRESULT hr = device->CreateDepthStencilState(&desc, state.put());
  if (FAILED(hr)) {
    // Throws the same exception type as check_hr would, but without its log lines.
    winrt::throw_hresult(hr);
  }
  return state;
}

com_ptr<ID3D11RasterizerState> make_rasterizer_state(ID3D11Device* device, const RasterizerDesc& r) {
  D3D11_RASTERIZER_DESC desc{};
  desc.FillMode = D3D11_FILL_SOLID;
  // 1 culls back faces, 2 culls front faces, and any other value culls nothing. Clockwise
  // triangles count as front faces because FrontCounterClockwise is FALSE.
  desc.CullMode = r.cull_mode == 1 ? D3D11_CULL_BACK : r.cull_mode == 2 ? D3D11_CULL_FRONT : D3D11_CULL_NONE;
  desc.FrontCounterClockwise = FALSE;
  desc.DepthBias = r.depth_bias;
  desc.DepthBiasClamp = r.depth_bias_clamp;
  desc.SlopeScaledDepthBias = r.slope_scaled_depth_bias;
  desc.DepthClipEnable = TRUE;
  // With the scissor test on, a viewport without a scissor rect would draw nothing. That is why
  // apply_pipeline sets a rect for each viewport.
  desc.ScissorEnable = TRUE;
  desc.MultisampleEnable = FALSE;
  desc.AntialiasedLineEnable = FALSE;
  com_ptr<ID3D11RasterizerState> state;
  check_hr(device->CreateRasterizerState(&desc, state.put()));
  return state;
}

// CopyResource returns no result, so a mismatch would otherwise go unnoticed by the caller.
// Checking first turns it into an exception before anything is recorded.
void copy_resource(ID3D11DeviceContext* context, ID3D11Texture2D* dst, ID3D11Texture2D* src) {
  const D3D11_TEXTURE2D_DESC& d = dst->desc();
  const D3D11_TEXTURE2D_DESC& s = src->desc();
  if (d.Width != s.Width || d.Height != s.Height || d.MipLevels != s.MipLevels || d.ArraySize != s.ArraySize) {
    log_throw<std::runtime_error>("Copy Resource Params Doesn't match");
  }
  context->CopyResource(dst, src);
}

// A subresource index is level + slice * mip count: level 1 of slice 2 in a texture with 5 mips is
// 1 + 2 * 5 = 11. `x`, `y` and `z` place the copy in the destination, and a null `box` copies the
// whole source subresource.
void copy_region(ID3D11DeviceContext* context, ID3D11Texture2D* dst, std::uint32_t dst_sub, std::uint32_t x,
                 std::uint32_t y, std::uint32_t z, ID3D11Texture2D* src, std::uint32_t src_sub, const D3D11_BOX* box) {
  if (dst->desc().Format != src->desc().Format) {
    get_device_logger()->error("Src and Dst Formats Doesn't Match");
    throw std::runtime_error("Src and Dst Formats Doesn't Match");
  }
  context->CopySubresourceRegion(dst, dst_sub, x, y, z, src, src_sub, box);
}

// The message is passed as an argument, not as the format, so braces in it are printed as they
// are.
void log_info(const char* message) { get_device_logger()->info("{}", message); }

} // namespace ostrel::backend
