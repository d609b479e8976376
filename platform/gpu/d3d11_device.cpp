/*
 * Implements a Direct3D 11 device over a Vulkan one: the Create calls check a description,
 * complete or normalise it, translate it to Vulkan terms and wrap the result in an object. Where a
 * result is optional, its out pointer is nulled before the checks. State objects and input layouts
 * pass through tables keyed by their normalised descriptions, so that equal ones are shared.
 * Initial data reach images and unmapped buffers through setup batches, ahead of the work that
 * uses them. Exceptions raised while making Vulkan objects are logged and turned into HRESULTs.
 */
#include "platform/gpu/d3d11_device.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "platform/gpu/d3d11_device_context.h"
#include "platform/gpu/dxgi_factory.h"

namespace ostrel::platform {

// [SECTION] translation of descriptions, buffers, textures, views, shaders,
// input layouts, state objects, contexts, device creation.

namespace {

// Each value becomes one 32-bit word, and the assert stops a wider field from being cut short.
// Signed values keep their bit pattern: a DepthBias of -1 becomes 0xffffffff.
template <class T> void append(std::vector<std::uint32_t>& words, const T& v) {
  static_assert(sizeof(T) <= sizeof(std::uint32_t));
  words.push_back(static_cast<std::uint32_t>(v));
}

void append_float(std::vector<std::uint32_t>& words, float v) { words.push_back(std::bit_cast<std::uint32_t>(v)); }

} // namespace

// The words of the normalised fields, never padding bytes. The descriptions come normalised:
// fields the state ignores hold one fixed value.
std::vector<std::uint32_t> state_words(const D3D11_BLEND_DESC& d) {
  // CreateBlendState has already spread target 0 over the eight entries when independent blending
  // is off, so these words say what each target really does. That makes 1 + 8 x 8 = 65 words.
  std::vector<std::uint32_t> k;
  append(k, d.AlphaToCoverageEnable);
  for (const auto& t : d.RenderTarget) {
    append(k, t.BlendEnable), append(k, t.SrcBlend), append(k, t.DestBlend), append(k, t.BlendOp);
    append(k, t.SrcBlendAlpha), append(k, t.DestBlendAlpha), append(k, t.BlendOpAlpha);
    append(k, t.RenderTargetWriteMask);
  }
  return k;
}

// CreateDepthStencilState overwrites the fields of a disabled test before this runs, so two
// descriptions that differ just in the masks of a switched-off stencil test give the same words.
std::vector<std::uint32_t> state_words(const D3D11_DEPTH_STENCIL_DESC& d) {
  std::vector<std::uint32_t> k;
  append(k, d.DepthEnable), append(k, d.DepthWriteMask), append(k, d.DepthFunc), append(k, d.StencilEnable);
  append(k, d.StencilReadMask), append(k, d.StencilWriteMask);
  for (const auto* f : {&d.FrontFace, &d.BackFace})
    append(k, f->StencilFailOp), append(k, f->StencilDepthFailOp), append(k, f->StencilPassOp),
        append(k, f->StencilFunc);
  return k;
}

// DepthBias is an integer and goes in as one; the clamp and the slope are floats and go in by
// their bits.
std::vector<std::uint32_t> state_words(const D3D11_RASTERIZER_DESC& d) {
  std::vector<std::uint32_t> k;
  append(k, d.FillMode), append(k, d.CullMode), append(k, d.FrontCounterClockwise), append(k, d.DepthBias);
  append_float(k, d.DepthBiasClamp), append_float(k, d.SlopeScaledDepthBias);
  append(k, d.DepthClipEnable), append(k, d.ScissorEnable), append(k, d.MultisampleEnable);
  append(k, d.AntialiasedLineEnable);
  return k;
}

std::vector<std::uint32_t> state_words(const D3D11_SAMPLER_DESC& d) {
  std::vector<std::uint32_t> k;
  append(k, d.Filter), append(k, d.AddressU), append(k, d.AddressV), append(k, d.AddressW);
  append_float(k, d.MipLODBias), append(k, d.MaxAnisotropy), append(k, d.ComparisonFunc);
  for (float c : d.BorderColor)
    append_float(k, c);
  append_float(k, d.MinLOD), append_float(k, d.MaxLOD);
  return k;
}

std::vector<std::uint32_t> state_words(const std::vector<D3D11_INPUT_ELEMENT_DESC>& elements) {
  std::vector<std::uint32_t> k;
  for (const D3D11_INPUT_ELEMENT_DESC& e : elements) {
    // Names differ in length, so each ends with a zero word. Without it the last characters could
    // run into the numbers that follow, and two different lists could give the same words. COLOR
    // with index 0 becomes five character words, the 0 that ends it, then the 0 of the index.
    for (const char* c = e.SemanticName; *c; ++c)
      append(k, static_cast<unsigned char>(*c));
    append(k, 0u), append(k, e.SemanticIndex), append(k, e.Format), append(k, e.InputSlot);
    append(k, e.AlignedByteOffset), append(k, e.InputSlotClass), append(k, e.InstanceDataStepRate);
  }
  return k;
}

namespace {

// The enum has a gap at 12 and 13, between D3D11_BLEND_SRC_ALPHA_SAT (11) and
// D3D11_BLEND_BLEND_FACTOR (14), which a plain range test would let in. The second-source factors
// lie above the upper bound and are refused.
bool valid_blend(D3D11_BLEND b) {
  return b >= D3D11_BLEND_ZERO && b <= D3D11_BLEND_INV_BLEND_FACTOR && b != 12 && b != 13;
}
bool valid_op(D3D11_BLEND_OP o) { return o >= D3D11_BLEND_OP_ADD && o <= D3D11_BLEND_OP_MAX; }
bool valid_compare(D3D11_COMPARISON_FUNC f) { return f >= D3D11_COMPARISON_NEVER && f <= D3D11_COMPARISON_ALWAYS; }
bool valid_stencil_op(D3D11_STENCIL_OP o) { return o >= D3D11_STENCIL_OP_KEEP && o <= D3D11_STENCIL_OP_DECR; }

// The value must have passed valid_blend, whose accepted values are the cases listed here. The
// return after the switch serves a value outside them.
VkBlendFactor blend_factor(D3D11_BLEND b) {
  switch (b) {
  case D3D11_BLEND_ZERO:
    return VK_BLEND_FACTOR_ZERO;
  case D3D11_BLEND_ONE:
    return VK_BLEND_FACTOR_ONE;
  case D3D11_BLEND_SRC_COLOR:
    return VK_BLEND_FACTOR_SRC_COLOR;
  case D3D11_BLEND_INV_SRC_COLOR:
    return VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR;
  case D3D11_BLEND_SRC_ALPHA:
    return VK_BLEND_FACTOR_SRC_ALPHA;
  case D3D11_BLEND_INV_SRC_ALPHA:
    return VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
  case D3D11_BLEND_DEST_ALPHA:
    return VK_BLEND_FACTOR_DST_ALPHA;
  case D3D11_BLEND_INV_DEST_ALPHA:
    return VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA;
  case D3D11_BLEND_DEST_COLOR:
    return VK_BLEND_FACTOR_DST_COLOR;
  case D3D11_BLEND_INV_DEST_COLOR:
    return VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR;
  case D3D11_BLEND_SRC_ALPHA_SAT:
    return VK_BLEND_FACTOR_SRC_ALPHA_SATURATE;
  case D3D11_BLEND_BLEND_FACTOR:
    return VK_BLEND_FACTOR_CONSTANT_COLOR;
  case D3D11_BLEND_INV_BLEND_FACTOR:
    return VK_BLEND_FACTOR_ONE_MINUS_CONSTANT_COLOR;
  }
  return VK_BLEND_FACTOR_ONE;
}

// Subtract is source minus destination in both APIs, and the reversed form is the other way round,
// so the operations map straight across.
VkBlendOp blend_op(D3D11_BLEND_OP o) {
  switch (o) {
  case D3D11_BLEND_OP_ADD:
    return VK_BLEND_OP_ADD;
  case D3D11_BLEND_OP_SUBTRACT:
    return VK_BLEND_OP_SUBTRACT;
  case D3D11_BLEND_OP_REV_SUBTRACT:
    return VK_BLEND_OP_REVERSE_SUBTRACT;
  case D3D11_BLEND_OP_MIN:
    return VK_BLEND_OP_MIN;
  case D3D11_BLEND_OP_MAX:
    return VK_BLEND_OP_MAX;
  }
  return VK_BLEND_OP_ADD;
}

// The platform's comparison and stencil codes are Vulkan's plus one.
VkCompareOp compare_op(D3D11_COMPARISON_FUNC f) { return static_cast<VkCompareOp>(f - 1); }
// The same shift as in compare_op: D3D11_STENCIL_OP_KEEP is 1 and VK_STENCIL_OP_KEEP is 0. Both
// functions need a value that valid_compare or valid_stencil_op has accepted, because a 0 would
// become -1, which is no Vulkan code.
VkStencilOp stencil_op(D3D11_STENCIL_OP o) { return static_cast<VkStencilOp>(o - 1); }

// Vulkan's struct has pass before depth fail, the Direct3D description depth fail before pass, so
// the order of these lines matters: swapped, they would still compile. The last 0 is the stencil
// reference, which Direct3D passes when the state is bound and not in the description.
VkStencilOpState stencil_face(const D3D11_DEPTH_STENCILOP_DESC& d, UINT8 read, UINT8 write) {
  return {stencil_op(d.StencilFailOp),
          stencil_op(d.StencilPassOp),
          stencil_op(d.StencilDepthFailOp),
          compare_op(d.StencilFunc),
          read,
          write,
          0};
}

// Gives false and leaves `out` alone for a value outside the five modes, so the caller can refuse
// the description. Mirror-once depends on a Vulkan feature; CreateSamplerState replaces it where
// that is absent.
bool address_mode(D3D11_TEXTURE_ADDRESS_MODE m, VkSamplerAddressMode& out) {
  switch (m) {
  case D3D11_TEXTURE_ADDRESS_WRAP:
    out = VK_SAMPLER_ADDRESS_MODE_REPEAT;
    return true;
  case D3D11_TEXTURE_ADDRESS_MIRROR:
    out = VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT;
    return true;
  case D3D11_TEXTURE_ADDRESS_CLAMP:
    out = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    return true;
  case D3D11_TEXTURE_ADDRESS_BORDER:
    out = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER;
    return true;
  case D3D11_TEXTURE_ADDRESS_MIRROR_ONCE:
    out = VK_SAMPLER_ADDRESS_MODE_MIRROR_CLAMP_TO_EDGE;
    return true;
  }
  return false;
}

// The resource as a texture made with `bind`, or null.
ID3D11Texture2D* bound_texture(ID3D11Resource* resource, UINT bind) {
  // Starting from UNKNOWN lets a null resource fail the same test as a buffer does. The downcast
  // below is valid because GetType has named a 2D texture by then.
  D3D11_RESOURCE_DIMENSION dim = D3D11_RESOURCE_DIMENSION_UNKNOWN;
  if (resource)
    resource->GetType(&dim);
  if (dim != D3D11_RESOURCE_DIMENSION_TEXTURE2D)
    return nullptr;
  auto* tex = static_cast<ID3D11Texture2D*>(resource);
  return (tex->desc().BindFlags & bind) ? tex : nullptr;
}

// The bit width of the larger side is the length of the mip chain down to 1 x 1: 256 x 64 gives 9
// levels, and 5 x 3 gives 3 (5, 2, 1 along the larger side).
UINT full_mip_count(UINT w, UINT h) { return static_cast<UINT>(std::bit_width(std::max(w, h))); }

// Vulkan lets a view that a shader reads name just one of depth and stencil, so a sampled
// depth-stencil format gives depth alone. As an attachment it takes both, so that one view serves
// both tests.
VkImageAspectFlags view_aspects(const FormatInfo& f, bool sampled) {
  if (!f.depth)
    return VK_IMAGE_ASPECT_COLOR_BIT;
  if (sampled || !f.stencil)
    return VK_IMAGE_ASPECT_DEPTH_BIT;
  return VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT;
}

// Host-visible slices get all of these uses whatever the bind flags say, so one kind of storage
// serves constant, vertex and index data.
constexpr VkBufferUsageFlags kSliceUsage = VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT | VK_BUFFER_USAGE_VERTEX_BUFFER_BIT |
                                           VK_BUFFER_USAGE_INDEX_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_SRC_BIT |
                                           VK_BUFFER_USAGE_TRANSFER_DST_BIT;

} // namespace

namespace {

// The names stand in the order of the DrawSkip values, which index the table. A new reason needs
// its name at the same position; an entry without one would be a null pointer.
const char* draw_skip_name(DrawSkip why) {
  static const char* const names[kDrawSkipReasons] = {"no vertex program", "no render target", "no primitive topology",
                                                      "no pipeline",       "empty viewport",   "no index buffer"};
  return names[static_cast<std::size_t>(why)];
}

} // namespace

ID3D11Device::ID3D11Device(std::shared_ptr<vk::VulkanDevice> back, D3D_FEATURE_LEVEL level)
    : back_(std::move(back)), level_(level) {
  // The device holds this context by plain pointer and deletes it in its destructor, so the
  // context cannot outlive the device.
  immediate_ = new ID3D11DeviceContext(this, D3D11_DEVICE_CONTEXT_IMMEDIATE);
  // The three descriptions hold Direct3D's defaults: blending off with all channels written, depth
  // test LESS with writes on, stencil off, solid fill with back faces culled.
  D3D11_BLEND_DESC blend{};
  for (auto& rt : blend.RenderTarget)
    rt = {FALSE,           D3D11_BLEND_ONE,  D3D11_BLEND_ZERO,   D3D11_BLEND_OP_ADD,
          D3D11_BLEND_ONE, D3D11_BLEND_ZERO, D3D11_BLEND_OP_ADD, D3D11_COLOR_WRITE_ENABLE_ALL};
  D3D11_DEPTH_STENCIL_DESC depth{TRUE, D3D11_DEPTH_WRITE_MASK_ALL, D3D11_COMPARISON_LESS, FALSE, 0xff, 0xff, {}, {}};
  depth.FrontFace =
      depth.BackFace = {D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_COMPARISON_ALWAYS};
  D3D11_RASTERIZER_DESC raster{D3D11_FILL_SOLID, D3D11_CULL_BACK, FALSE, 0, 0, 0, TRUE, FALSE, FALSE, FALSE};
  // The defaults go through the public Create calls and so land in the shared tables: an
  // application that describes the same state gets the same object.
  CreateBlendState(&blend, default_blend_.put());
  CreateDepthStencilState(&depth, default_depth_.put());
  CreateRasterizerState(&raster, default_raster_.put());
}

ID3D11Device::~ID3D11Device() {
  // The order matters. Flush hands over what the immediate context has recorded, wait_idle lets
  // that work finish, and the bindings are dropped after it, so the references released by
  // ClearState belong to finished work. The context is deleted last.
  immediate_->Flush();
  back_->executor().wait_idle();
  immediate_->ClearState();
  delete immediate_;
  // Lists the reasons that have a count, for example "no pipeline 3, empty viewport 1". When no
  // draw was skipped the string stays empty and nothing is logged.
  std::string totals;
  for (std::size_t i = 0; i < kDrawSkipReasons; ++i)
    if (const std::uint64_t n = skipped_draws_[i].load())
      totals += fmt::format("{}{} {}", totals.empty() ? "" : ", ", draw_skip_name(static_cast<DrawSkip>(i)), n);
  if (!totals.empty())
    spdlog::warn("draws skipped: {}", totals);
}

void ID3D11Device::count_skipped_draw(DrawSkip why) {
  // fetch_add returns the count before this draw, so the warning appears at the first skip for a
  // reason and not again. A draw skipped in every frame thus leaves one line here and its total in
  // the destructor's message.
  if (skipped_draws_[static_cast<std::size_t>(why)].fetch_add(1) == 0)
    spdlog::warn("draw skipped: {}", draw_skip_name(why));
}

std::uint64_t ID3D11Device::skipped_draws(DrawSkip why) const {
  return skipped_draws_[static_cast<std::size_t>(why)].load();
}

// Hands out the one object for `key` and makes it on first use. The table holds a reference of its
// own, taken over from the new object by attach, and each call adds another for the caller, so the
// caller's Release leaves the shared object in place. The lock is held while make() runs, so two
// threads asking for the same state cannot both create it. make() runs before the insertion, so if
// it throws the table is unchanged.
template <class T, class Key, class Make>
HRESULT ID3D11Device::dedupe(StateSet<Key, T>& set, const Key& key, T** out, Make make) {
  std::lock_guard lock(state_mutex_);
  auto it = set.find(key);
  if (it == set.end())
    it = set.emplace(key, com_ptr<T>::attach(make())).first;
  it->second->AddRef();
  *out = it->second.get();
  return S_OK;
}

// [SECTION] buffers

HRESULT ID3D11Device::CreateBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* initial,
                                   ID3D11Buffer** buffer) {
  // Nulled before the checks, so that a caller who ignores the result finds no stale pointer.
  if (buffer)
    *buffer = nullptr;
  if (!desc || desc->ByteWidth == 0)
    return E_INVALIDARG;
  const bool constant = desc->BindFlags & D3D11_BIND_CONSTANT_BUFFER;
  // Shaders address constant buffers in registers of 16 bytes, and 65536 bytes are 4096 of them,
  // the most that one binding can show. A width of 20 is refused, 32 is accepted.
  if (constant && (desc->ByteWidth % 16 != 0 || desc->ByteWidth > 65536))
    return E_INVALIDARG;
  // A staging buffer is there to be mapped by the CPU and cannot be bound to the pipeline, so it
  // needs CPU access and must have no bind flags.
  if (desc->Usage == D3D11_USAGE_STAGING && (desc->BindFlags != 0 || desc->CPUAccessFlags == 0))
    return E_INVALIDARG;
  if (desc->Usage == D3D11_USAGE_DYNAMIC && !(desc->CPUAccessFlags & D3D11_CPU_ACCESS_WRITE))
    return E_INVALIDARG;
  // Nothing can write an immutable buffer later, so its contents have to come with this call.
  if (desc->Usage == D3D11_USAGE_IMMUTABLE && (!initial || !initial->pSysMem))
    return E_INVALIDARG;
  if (desc->Usage != D3D11_USAGE_STAGING && desc->BindFlags == 0)
    return E_INVALIDARG;
  // With nowhere to put the result the call ends as a pure check: S_FALSE says that the
  // description has passed the tests above, and no memory is allocated.
  if (!buffer)
    return S_FALSE;
  try {
    com_ptr<ID3D11Buffer> made;
    if (constant || desc->Usage == D3D11_USAGE_DYNAMIC) {
      // The object is made with null storage, and rename gives it its first slice: offset 0, the
      // full width and the mapped pointer. The memory is filled before that, with zeros and then
      // the initial data, so the contents are complete when the object first refers to them.
      auto first =
          std::make_shared<vk::VulkanBuffer>(back_, desc->ByteWidth, kSliceUsage, vk::MemoryKind::host_visible);
      std::memset(first->mapped(), 0, desc->ByteWidth);
      if (initial && initial->pSysMem)
        std::memcpy(first->mapped(), initial->pSysMem, desc->ByteWidth);
      made = com_ptr<ID3D11Buffer>::attach(new ID3D11Buffer(this, *desc, nullptr));
      made->rename({first, first->handle(), 0, desc->ByteWidth, first->mapped()});
    } else {
      // Buffers that are neither constant nor dynamic keep the storage they are made with. Both
      // transfer uses are set whatever the bind flags say, because uploads and copies between
      // buffers are transfer commands in Vulkan.
      VkBufferUsageFlags usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
      if (desc->BindFlags & D3D11_BIND_VERTEX_BUFFER)
        usage |= VK_BUFFER_USAGE_VERTEX_BUFFER_BIT;
      if (desc->BindFlags & D3D11_BIND_INDEX_BUFFER)
        usage |= VK_BUFFER_USAGE_INDEX_BUFFER_BIT;
      // Staging buffers need memory the CPU can map. The others ask for device memory, which may
      // or may not be mapped, so the code below goes by mapped() and not by the usage.
      auto kind = desc->Usage == D3D11_USAGE_STAGING ? vk::MemoryKind::host_visible : vk::MemoryKind::device_local;
      auto storage = std::make_shared<vk::VulkanBuffer>(back_, desc->ByteWidth, usage, kind);
      // Initial data fills the whole buffer; clearing it first would be a pass over every page for nothing.
      if (storage->mapped() && !(initial && initial->pSysMem))
        std::memset(storage->mapped(), 0, desc->ByteWidth);
      if (initial && initial->pSysMem) {
        if (storage->mapped()) {
          std::memcpy(storage->mapped(), initial->pSysMem, desc->ByteWidth);
        } else {
          // Memory the CPU cannot reach is filled in two steps: the bytes go into a slice of
          // upload memory, and a setup batch copies them from src.offset to offset 0 of the new
          // buffer. The caller's data have been read by the time the call returns.
          vk::UploadCursor cursor;
          vk::BufferSlice src = back_->allocate_upload(cursor, desc->ByteWidth);
          std::memcpy(src.data, initial->pSysMem, desc->ByteWidth);
          const VkBufferCopy region{src.offset, 0, desc->ByteWidth};
          back_->run_setup(
              [&](vk::Batch& b) { vk::Recorder(*back_, b).copy_buffer(src, vk::whole(storage), 1, &region); });
        }
      }
      made = com_ptr<ID3D11Buffer>::attach(new ID3D11Buffer(this, *desc, std::move(storage)));
    }
    *buffer = made.detach();
    return S_OK;
  } catch (const std::exception& e) {
    // Each std::exception is answered with E_OUTOFMEMORY, and its text goes to the log alone. The
    // holders release what had been built so far, and the caller's pointer is still null.
    spdlog::error("CreateBuffer: {}", e.what());
    return E_OUTOFMEMORY;
  }
}

// [SECTION] textures

// A texture is made in three steps: its description is checked and completed, the storage is
// made, then the initial data go in (before any work that can see the texture).
HRESULT ID3D11Device::CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* initial,
                                      ID3D11Texture2D** texture) {
  if (texture)
    *texture = nullptr;
  TextureShape shape;
  if (HRESULT hr = normalise_texture(desc, initial, shape); FAILED(hr))
    return hr;
  if (!texture)
    return S_FALSE;
  try {
    // A staging texture is a buffer with a table of layouts, the others are Vulkan images. The
    // staging kind has no image, which is why create_view turns it away.
    com_ptr<ID3D11Texture2D> made = shape.desc.Usage == D3D11_USAGE_STAGING ? create_staging_texture(shape, initial)
                                                                            : create_image_texture(shape, initial);
    *texture = made.detach();
    return S_OK;
  } catch (const std::exception& e) {
    spdlog::error("CreateTexture2D: {}", e.what());
    return E_OUTOFMEMORY;
  }
}

// Fills `shape` with a completed copy of the description, the format data and the Vulkan usage
// flags. After a failure `shape` may be half filled and must not be used. The steps build on each
// other: MipLevels is completed before the multisample test reads it, and the format is looked up
// before the bind flags are compared with it.
HRESULT ID3D11Device::normalise_texture(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* initial,
                                        TextureShape& shape) {
  if (!desc)
    return E_INVALIDARG;
  D3D11_TEXTURE2D_DESC& d = shape.desc;
  d = *desc;
  const UINT max_size = D3D11_REQ_TEXTURE2D_U_OR_V_DIMENSION;
  if (d.Width == 0 || d.Height == 0 || d.Width > max_size || d.Height > max_size || d.ArraySize == 0)
    return E_INVALIDARG;
  // Zero levels ask for the full chain. A 256 x 256 texture then gets 9, and a request for 10 is
  // refused.
  UINT full = full_mip_count(d.Width, d.Height);
  if (d.MipLevels == 0)
    d.MipLevels = full;
  if (d.MipLevels > full)
    return E_INVALIDARG;
  const bool cube = d.MiscFlags & D3D11_RESOURCE_MISC_TEXTURECUBE;
  // A cube is six square faces and an array of cubes a multiple of six, so 6 or 12 slices pass and
  // 8 do not.
  if (cube && (d.ArraySize % 6 != 0 || d.Width != d.Height))
    return E_INVALIDARG;
  UINT samples = d.SampleDesc.Count;
  // Lets through 1, 2, 4, 8, 16, 32 and 64. The powers of two are needed later, where the count is
  // used unchanged as a Vulkan sample flag.
  if (samples == 0 || samples > 64 || !std::has_single_bit(samples))
    return E_INVALIDARG;
  if (samples > 1 && (d.MipLevels != 1 || d.Usage == D3D11_USAGE_STAGING || cube))
    return E_INVALIDARG;
  const bool staging = d.Usage == D3D11_USAGE_STAGING;
  if (staging && (d.BindFlags != 0 || d.CPUAccessFlags == 0))
    return E_INVALIDARG;
  if (!staging && d.Usage != D3D11_USAGE_DEFAULT && d.Usage != D3D11_USAGE_IMMUTABLE)
    return E_INVALIDARG;
  if (d.Usage == D3D11_USAGE_IMMUTABLE && (!initial || !initial->pSysMem))
    return E_INVALIDARG;
  // A bind flag outside these three is refused and not dropped, so the caller learns at once that
  // the texture cannot be used that way.
  if (d.BindFlags & ~(D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET | D3D11_BIND_DEPTH_STENCIL))
    return E_INVALIDARG;

  const bool depth_bind = d.BindFlags & D3D11_BIND_DEPTH_STENCIL;
  const FormatInfo format = shape.format = format_info(d.Format, depth_bind);
  if (format.vk == VK_FORMAT_UNDEFINED) {
    spdlog::error("CreateTexture2D: format {} not supported", static_cast<UINT>(d.Format));
    return E_INVALIDARG;
  }
  // Depth binding needs a depth format and a render target a colour one. A texture with both flags
  // fails one of the two tests whichever format it has.
  if (depth_bind && !format.depth)
    return E_INVALIDARG;
  if ((d.BindFlags & D3D11_BIND_RENDER_TARGET) && format.depth)
    return E_INVALIDARG;

  // The two masks grow side by side: `features` is what the format must support, `usage` what the
  // image will be made for. Transfer is in both from the start, because initial data arrive by a
  // copy. A new bind flag has to extend both.
  VkFormatFeatureFlags features = VK_FORMAT_FEATURE_TRANSFER_SRC_BIT | VK_FORMAT_FEATURE_TRANSFER_DST_BIT;
  VkImageUsageFlags& usage = shape.usage;
  usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
  if (d.BindFlags & D3D11_BIND_SHADER_RESOURCE) {
    features |= VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT;
    usage |= VK_IMAGE_USAGE_SAMPLED_BIT;
  }
  if (d.BindFlags & D3D11_BIND_RENDER_TARGET) {
    features |= VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT;
    usage |= VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
  }
  if (depth_bind) {
    features |= VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT;
    usage |= VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
  }
  // Staging textures live in a buffer, so the image features of their format do not matter.
  if (!staging && !back_->supports(format.vk, features)) {
    spdlog::error("CreateTexture2D: format {} not supported for bind flags {:#x}", static_cast<UINT>(d.Format),
                  d.BindFlags);
    return E_INVALIDARG;
  }
  // A Vulkan sample flag has the value of its count (VK_SAMPLE_COUNT_4_BIT is 4), so the count can
  // be tested against the mask directly.
  if (samples > 1 && !(back_->sample_counts(format.vk, usage) & samples))
    return E_INVALIDARG;
  return S_OK;
}

com_ptr<ID3D11Texture2D> ID3D11Device::create_staging_texture(const TextureShape& shape,
                                                              const D3D11_SUBRESOURCE_DATA* initial) {
  const D3D11_TEXTURE2D_DESC& d = shape.desc;
  // One layout per mip of each slice. When `initial` is given it must point to this many entries,
  // since the fill loop below reads them all.
  const UINT subresources = d.MipLevels * d.ArraySize;
  std::vector<StagingLayout> layout(subresources);
  VkDeviceSize offset = 0;
  for (UINT a = 0; a < d.ArraySize; ++a)
    for (UINT m = 0; m < d.MipLevels; ++m) {
      // The index is m + a x MipLevels, which these loops visit in rising order, so offsets rise
      // with the index. With 3 levels, level 2 of slice 1 is index 5.
      StagingLayout& l = layout[D3D11CalcSubresource(m, a, d.MipLevels)];
      // Sides halve, rounding down, and stop at 1: a 5 x 1 texture has levels of 5 x 1, 2 x 1 and
      // 1 x 1. Without the max the height would fall to 0.
      l.width = std::max(1u, d.Width >> m);
      l.height = std::max(1u, d.Height >> m);
      l.row_pitch = l.width * shape.format.bytes;
      l.depth_pitch = l.row_pitch * l.height;
      l.offset = offset;
      // Rounds the next start up to a multiple of 16. A 5 x 3 level at 4 bytes a texel takes 20 x
      // 3 = 60 bytes, so the next one starts at 64. After the last level `offset` is the size of
      // the whole buffer.
      offset = (offset + l.depth_pitch + 15) / 16 * 16;
    }
  auto buffer = std::make_shared<vk::VulkanBuffer>(
      back_, offset, VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT, vk::MemoryKind::host_visible);
  // Clears the gaps between levels and the levels that get no initial data, which would otherwise
  // show whatever the memory held.
  std::memset(buffer->mapped(), 0, offset);
  // Source rows are SysMemPitch apart while rows here are packed, so each row is copied by itself;
  // one large memcpy would bring the source's padding along. An entry with a null pointer leaves
  // its level zero.
  if (initial)
    for (UINT s = 0; s < subresources; ++s)
      if (initial[s].pSysMem)
        for (UINT y = 0; y < layout[s].height; ++y)
          std::memcpy(buffer->mapped() + layout[s].offset + y * layout[s].row_pitch,
                      static_cast<const std::uint8_t*>(initial[s].pSysMem) + y * initial[s].SysMemPitch,
                      layout[s].row_pitch);
  return com_ptr<ID3D11Texture2D>::attach(
      new ID3D11Texture2D(this, d, shape.format, nullptr, std::move(buffer), std::move(layout)));
}

com_ptr<ID3D11Texture2D> ID3D11Device::create_image_texture(const TextureShape& shape,
                                                            const D3D11_SUBRESOURCE_DATA* initial) {
  const D3D11_TEXTURE2D_DESC& d = shape.desc;
  const FormatInfo& format = shape.format;
  vk::ImageInfo info;
  info.format = format.vk;
  // The image names both aspects of a depth-stencil format, unlike a sampled view of it, which
  // names depth alone.
  info.aspects = format.depth ? (VK_IMAGE_ASPECT_DEPTH_BIT | (format.stencil ? VK_IMAGE_ASPECT_STENCIL_BIT : 0))
                              : VK_IMAGE_ASPECT_COLOR_BIT;
  info.width = d.Width;
  info.height = d.Height;
  info.mips = d.MipLevels;
  info.layers = d.ArraySize;
  info.samples = static_cast<VkSampleCountFlagBits>(d.SampleDesc.Count);
  info.usage = shape.usage;
  info.cube = d.MiscFlags & D3D11_RESOURCE_MISC_TEXTURECUBE;
  auto image = std::make_shared<vk::VulkanImage>(back_, info);
  // Layout set-up and initial data go first in queue order, before any work that can see the texture.
  back_->run_setup([&](vk::Batch& b) {
    vk::Recorder r(*back_, b);
    // A new Vulkan image has no defined layout, so this comes first, with or without initial data.
    // The copies in initialise_image rely on it.
    r.image_to_general(image);
    if (initial)
      initialise_image(r, image, shape, initial);
  });
  return com_ptr<ID3D11Texture2D>::attach(new ID3D11Texture2D(this, d, format, std::move(image), nullptr, {}));
}

// Fills the image through upload memory, with one copy per level and slice. The image must already
// be in the general layout, and `initial` must hold MipLevels x ArraySize entries. An entry with a
// null pointer is passed over and nothing is written to its level.
void ID3D11Device::initialise_image(vk::Recorder& r, const std::shared_ptr<vk::VulkanImage>& image,
                                    const TextureShape& shape, const D3D11_SUBRESOURCE_DATA* initial) {
  const D3D11_TEXTURE2D_DESC& d = shape.desc;
  vk::UploadCursor cursor;
  r.transfer_barrier();
  for (UINT a = 0; a < d.ArraySize; ++a)
    for (UINT m = 0; m < d.MipLevels; ++m) {
      const D3D11_SUBRESOURCE_DATA& src = initial[D3D11CalcSubresource(m, a, d.MipLevels)];
      if (!src.pSysMem)
        continue;
      UINT w = std::max(1u, d.Width >> m), h = std::max(1u, d.Height >> m), row = w * shape.format.bytes;
      // The slice holds h packed rows. One factor is widened to VkDeviceSize first, so that the
      // product is worked out in 64 bits.
      vk::BufferSlice up = back_->allocate_upload(cursor, VkDeviceSize(row) * h);
      for (UINT y = 0; y < h; ++y)
        std::memcpy(up.data + y * row, static_cast<const std::uint8_t*>(src.pSysMem) + y * src.SysMemPitch, row);
      // The zeroed region leaves bufferRowLength and bufferImageHeight at 0, which Vulkan reads as
      // tightly packed rows. That matches the packed copy just made.
      VkBufferImageCopy region{};
      region.bufferOffset = up.offset;
      region.imageSubresource = {shape.format.depth ? VkImageAspectFlags(VK_IMAGE_ASPECT_DEPTH_BIT)
                                                    : VkImageAspectFlags(VK_IMAGE_ASPECT_COLOR_BIT),
                                 m, a, 1};
      region.imageExtent = {w, h, 1};
      r.copy_buffer_to_image(up, image, region);
    }
}

// [SECTION] views

HRESULT ID3D11Device::create_view(ID3D11Resource* resource, DXGI_FORMAT format, VkImageViewType type, UINT first_mip,
                                  UINT mips, UINT first_layer, UINT layers, bool attachment,
                                  std::shared_ptr<vk::VulkanImageView>& out, com_ptr<ID3D11Texture2D>& texture) {
  D3D11_RESOURCE_DIMENSION dim;
  if (!resource)
    return E_INVALIDARG;
  resource->GetType(&dim);
  if (dim != D3D11_RESOURCE_DIMENSION_TEXTURE2D)
    return E_INVALIDARG;
  auto* tex = static_cast<ID3D11Texture2D*>(resource);
  // Staging textures have no image, so no view can be made of them.
  if (!tex->image())
    return E_INVALIDARG;
  const D3D11_TEXTURE2D_DESC& d = tex->desc();
  // ~0u stands for all levels from first_mip on: with 9 levels and first_mip 2 that is 7. The min
  // keeps the subtraction from wrapping when first_mip lies past the end; the result is then 0,
  // which the next test refuses.
  if (mips == ~0u)
    mips = d.MipLevels - std::min(first_mip, d.MipLevels);
  if (first_mip + mips > d.MipLevels || mips == 0 || first_layer + layers > d.ArraySize || layers == 0)
    return E_INVALIDARG;
  const FormatInfo& stored = tex->format();
  // UNKNOWN takes over the texture's own format. A named format has to map to the same Vulkan
  // format as the image, apart from the depth reads below. The view is made with stored.vk in
  // either case, so the name is checked but does not change how texels are read.
  if (format != DXGI_FORMAT_UNKNOWN) {
    FormatInfo view = format_info(format, stored.depth);
    // A depth image may be read through any of its depth-readable names.
    bool depth_read = stored.depth && !attachment &&
                      (view.depth || format == DXGI_FORMAT_R32_FLOAT || format == DXGI_FORMAT_R16_UNORM);
    if (view.vk != stored.vk && !depth_read)
      return E_INVALIDARG;
  }
  try {
    VkImageSubresourceRange range{view_aspects(stored, !attachment), first_mip, mips, first_layer, layers};
    out = std::make_shared<vk::VulkanImageView>(tex->image(), type, stored.vk, range);
    // Takes a reference for the view object, which receives it from the caller of this function
    // and so can keep the texture alive.
    texture = com_ptr<ID3D11Texture2D>::copy(tex);
    return S_OK;
  } catch (const std::exception& e) {
    spdlog::error("view creation: {}", e.what());
    return E_OUTOFMEMORY;
  }
}

HRESULT ID3D11Device::CreateShaderResourceView(ID3D11Resource* resource, const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                               ID3D11ShaderResourceView** view) {
  if (view)
    *view = nullptr;
  // Turns away null, buffers and textures made without the shader resource flag, so `tex` can be
  // read freely from here on.
  ID3D11Texture2D* tex = bound_texture(resource, D3D11_BIND_SHADER_RESOURCE);
  if (!tex)
    return E_INVALIDARG;
  D3D11_SHADER_RESOURCE_VIEW_DESC d{};
  if (desc) {
    d = *desc;
  } else {
    // Without a description the view takes its dimension from the texture. The tests run from the
    // special to the plain: a cube also has several slices, so asking about ArraySize first would
    // make it an ordinary array.
    d.Format = tex->desc().Format;
    bool cube = tex->desc().MiscFlags & D3D11_RESOURCE_MISC_TEXTURECUBE;
    d.ViewDimension = tex->desc().SampleDesc.Count > 1 ? D3D11_SRV_DIMENSION_TEXTURE2DMS
                      : cube                           ? D3D11_SRV_DIMENSION_TEXTURECUBE
                      : tex->desc().ArraySize > 1      ? D3D11_SRV_DIMENSION_TEXTURE2DARRAY
                                                       : D3D11_SRV_DIMENSION_TEXTURE2D;
    // The members of this union share their memory, and the 2D and cube forms begin with the same
    // two fields, first level and level count. Filling the array form therefore serves whichever
    // case the switch below takes.
    d.Texture2DArray = {0, tex->desc().MipLevels, 0, tex->desc().ArraySize};
  }
  VkImageViewType type;
  // The starting values are what a multisampled view needs, one level and one slice, so its case
  // sets the type alone.
  UINT first_mip = 0, mips = 1, first_layer = 0, layers = 1;
  switch (d.ViewDimension) {
  case D3D11_SRV_DIMENSION_TEXTURE2D:
    type = VK_IMAGE_VIEW_TYPE_2D, first_mip = d.Texture2D.MostDetailedMip, mips = d.Texture2D.MipLevels;
    break;
  case D3D11_SRV_DIMENSION_TEXTURE2DMS:
    type = VK_IMAGE_VIEW_TYPE_2D;
    break;
  case D3D11_SRV_DIMENSION_TEXTURE2DARRAY:
    type = VK_IMAGE_VIEW_TYPE_2D_ARRAY, first_mip = d.Texture2DArray.MostDetailedMip, mips = d.Texture2DArray.MipLevels,
    first_layer = d.Texture2DArray.FirstArraySlice, layers = d.Texture2DArray.ArraySize;
    break;
  case D3D11_SRV_DIMENSION_TEXTURECUBE:
    // The image was made fit for cube views just when the texture carried this flag, so a cube
    // view of another texture is refused. The view covers the six faces from slice 0.
    if (!(tex->desc().MiscFlags & D3D11_RESOURCE_MISC_TEXTURECUBE))
      return E_INVALIDARG;
    type = VK_IMAGE_VIEW_TYPE_CUBE, first_mip = d.TextureCube.MostDetailedMip, mips = d.TextureCube.MipLevels,
    layers = 6;
    break;
  default:
    return E_INVALIDARG;
  }
  std::shared_ptr<vk::VulkanImageView> back_view;
  com_ptr<ID3D11Texture2D> texture;
  HRESULT hr = create_view(resource, d.Format, type, first_mip, mips, first_layer, layers, false, back_view, texture);
  if (FAILED(hr) || !view)
    return hr;
  *view = new ID3D11ShaderResourceView(this, std::move(texture), d, std::move(back_view));
  return S_OK;
}

// Render target and depth views share one shape: one mip of one slice, or of a run of array
// slices (cube faces among them), as a view of the whole array made without a description is.
template <class View, class Desc>
HRESULT ID3D11Device::attachment_view(ID3D11Resource* resource, const Desc* desc, UINT bind, UINT dim_2d,
                                      UINT dim_array, UINT dim_ms, View** view) {
  if (view)
    *view = nullptr;
  ID3D11Texture2D* tex = bound_texture(resource, bind);
  if (!tex)
    return E_INVALIDARG;
  Desc d{};
  if (desc) {
    d = *desc;
  } else {
    const bool multisampled = tex->desc().SampleDesc.Count > 1;
    // The multisampled dimension used here covers one slice, so it cannot stand for a whole array.
    // The request is refused instead of quietly giving a view of the first slice.
    if (multisampled && tex->desc().ArraySize > 1)
      return E_INVALIDARG;
    d.Format = tex->desc().Format;
    if (tex->desc().ArraySize > 1) {
      // Render target and depth views have separate enums for the dimension. The callers pass the
      // values as UINT, and the cast turns them back into the type of this Desc.
      d.ViewDimension = static_cast<decltype(d.ViewDimension)>(dim_array);
      d.Texture2DArray.MipSlice = 0;
      d.Texture2DArray.FirstArraySlice = 0;
      d.Texture2DArray.ArraySize = tex->desc().ArraySize;
    } else {
      d.ViewDimension = static_cast<decltype(d.ViewDimension)>(multisampled ? dim_ms : dim_2d);
    }
  }
  // The multisampled dimension sets none of these and so gets level 0 of slice 0.
  UINT mip = 0, layer = 0, layers = 1;
  if (d.ViewDimension == dim_2d) {
    mip = d.Texture2D.MipSlice;
  } else if (d.ViewDimension == dim_array) {
    mip = d.Texture2DArray.MipSlice, layer = d.Texture2DArray.FirstArraySlice, layers = d.Texture2DArray.ArraySize;
    if (layers == 0)
      return E_INVALIDARG;
  } else if (d.ViewDimension != dim_ms) {
    return E_INVALIDARG;
  }
  if (bind == D3D11_BIND_DEPTH_STENCIL && d.Format != DXGI_FORMAT_UNKNOWN && !format_info(d.Format, true).depth)
    return E_INVALIDARG;
  std::shared_ptr<vk::VulkanImageView> back_view;
  com_ptr<ID3D11Texture2D> texture;
  // A run of one slice gives a plain 2D view even when it is cut from an array; two or more give
  // an array view. The level count passed below is 1, since an attachment shows a single mip.
  const VkImageViewType type = layers > 1 ? VK_IMAGE_VIEW_TYPE_2D_ARRAY : VK_IMAGE_VIEW_TYPE_2D;
  HRESULT hr = create_view(resource, d.Format, type, mip, 1, layer, layers, true, back_view, texture);
  if (FAILED(hr) || !view)
    return hr;
  *view = new View(this, std::move(texture), d, std::move(back_view));
  return S_OK;
}

HRESULT ID3D11Device::CreateRenderTargetView(ID3D11Resource* resource, const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                             ID3D11RenderTargetView** view) {
  return attachment_view(resource, desc, D3D11_BIND_RENDER_TARGET, D3D11_RTV_DIMENSION_TEXTURE2D,
                         D3D11_RTV_DIMENSION_TEXTURE2DARRAY, D3D11_RTV_DIMENSION_TEXTURE2DMS, view);
}

HRESULT ID3D11Device::CreateDepthStencilView(ID3D11Resource* resource, const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                             ID3D11DepthStencilView** view) {
  return attachment_view(resource, desc, D3D11_BIND_DEPTH_STENCIL, D3D11_DSV_DIMENSION_TEXTURE2D,
                         D3D11_DSV_DIMENSION_TEXTURE2DARRAY, D3D11_DSV_DIMENSION_TEXTURE2DMS, view);
}

// [SECTION] shaders and input layouts

namespace {

// The module is built even when no shader is wanted, so a call without an out pointer still checks
// the bytes and then answers S_FALSE. An exception here is taken as a fault in the caller's bytes
// and becomes E_INVALIDARG, where CreateBuffer answers E_OUTOFMEMORY.
template <class T>
HRESULT create_shader(ID3D11Device* device, const void* bytecode, SIZE_T length, vk::ShaderStage stage, T** out,
                      const char* what) {
  if (out)
    *out = nullptr;
  try {
    vk::SpirvModule module(bytecode, length, stage);
    if (out)
      *out = new T(device, std::move(module));
    return out ? S_OK : S_FALSE;
  } catch (const std::exception& e) {
    spdlog::error("{}: rejected shader bytes: {}", what, e.what());
    return E_INVALIDARG;
  }
}

} // namespace

// The class linkage argument has no name and is ignored, here and in the two calls that follow.
HRESULT ID3D11Device::CreateVertexShader(const void* bytecode, SIZE_T length, ID3D11ClassLinkage*,
                                         ID3D11VertexShader** shader) {
  return create_shader(this, bytecode, length, vk::ShaderStage::vertex, shader, "CreateVertexShader");
}

HRESULT ID3D11Device::CreatePixelShader(const void* bytecode, SIZE_T length, ID3D11ClassLinkage*,
                                        ID3D11PixelShader** shader) {
  return create_shader(this, bytecode, length, vk::ShaderStage::pixel, shader, "CreatePixelShader");
}

HRESULT ID3D11Device::CreateGeometryShader(const void* bytecode, SIZE_T length, ID3D11ClassLinkage*,
                                           ID3D11GeometryShader** shader) {
  return create_shader(this, bytecode, length, vk::ShaderStage::geometry, shader, "CreateGeometryShader");
}

HRESULT ID3D11Device::CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* elements, UINT count, const void* bytecode,
                                        SIZE_T length, ID3D11InputLayout** layout) {
  if (layout)
    *layout = nullptr;
  // The null and zero tests come before the vector below copies `count` elements from the pointer.
  if (!elements || count == 0 || count > 32)
    return E_INVALIDARG;
  std::vector<vk::VertexElement> back;
  std::vector<D3D11_INPUT_ELEMENT_DESC> kept(elements, elements + count);
  // For each input slot, the offset just past its latest element, which is where an appended
  // element goes. After a 12-byte element at 0 an appended one in the same slot lands at 12, while
  // one in another slot still starts at 0.
  std::array<UINT, D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT> running{};
  for (const D3D11_INPUT_ELEMENT_DESC& e : kept) {
    VertexFormat format = vertex_format(e.Format);
    // The slot test guards the indexing of `running` further down, and the null test guards the
    // reading of the name here and in the key.
    if (!e.SemanticName || format.vk == VK_FORMAT_UNDEFINED || e.InputSlot >= running.size())
      return E_INVALIDARG;
    vk::VertexElement v;
    std::uint32_t ignored;
    vk::split_semantic(e.SemanticName, v.semantic, ignored);
    v.semantic_index = e.SemanticIndex;
    v.format = format.vk;
    v.binding = e.InputSlot;
    v.offset = e.AlignedByteOffset == D3D11_APPEND_ALIGNED_ELEMENT ? running[e.InputSlot] : e.AlignedByteOffset;
    v.per_instance = e.InputSlotClass == D3D11_INPUT_PER_INSTANCE_DATA;
    running[e.InputSlot] = v.offset + format.bytes;
    back.push_back(v);
  }
  try {
    // The bytes serve this check alone, and the module is dropped after it. Each input of the
    // vertex program needs an element with the same semantic and index; elements the program does
    // not read are allowed.
    vk::SpirvModule vs(bytecode, length, vk::ShaderStage::vertex);
    for (const vk::ShaderVariable& in : vs.inputs()) {
      bool found = std::any_of(back.begin(), back.end(), [&](const vk::VertexElement& v) {
        return v.semantic == in.semantic && v.semantic_index == in.semantic_index;
      });
      if (!found) {
        spdlog::error("CreateInputLayout: the vertex program reads {}{}, which no element gives", in.semantic,
                      in.semantic_index);
        return E_INVALIDARG;
      }
    }
  } catch (const std::exception& e) {
    spdlog::error("CreateInputLayout: {}", e.what());
    return E_INVALIDARG;
  }
  if (!layout)
    return S_FALSE;
  // Equal layouts are one object, as the states are: pipelines are keyed by the layout's identity, and a pass
  // that makes its pipeline again at every size (a window toggled to full screen and back) would otherwise
  // compile and keep a new one each time.
  std::vector<D3D11_INPUT_ELEMENT_DESC> normalised = kept;
  // An appended offset and the same offset written out describe one layout, so the key gets the
  // resolved numbers, while the object is made with the description as given. This must come
  // before dedupe, whose callback moves `back` away.
  for (std::size_t i = 0; i < kept.size(); ++i)
    normalised[i].AlignedByteOffset = back[i].offset;
  return dedupe(layouts_, LayoutKey(normalised), layout,
                [&] { return new ID3D11InputLayout(this, kept, std::move(back)); });
}

// [SECTION] state objects

HRESULT ID3D11Device::CreateBlendState(const D3D11_BLEND_DESC* desc, ID3D11BlendState** state) {
  if (state)
    *state = nullptr;
  if (!desc)
    return E_INVALIDARG;
  D3D11_BLEND_DESC d{};
  // BOOL is an integer, so 1 and 5 both mean true. Reducing them to 0 or 1 keeps such descriptions
  // from becoming two states.
  d.AlphaToCoverageEnable = desc->AlphaToCoverageEnable != 0;
  d.IndependentBlendEnable = desc->IndependentBlendEnable != 0;
  vk::BlendState back;
  back.alpha_to_coverage = d.AlphaToCoverageEnable;
  for (int i = 0; i < 8; ++i) {
    // With independent blending off, target 0 speaks for all eight. The other entries are then not
    // read, so junk in them can neither fail the call nor change the key.
    const D3D11_RENDER_TARGET_BLEND_DESC& s = desc->RenderTarget[d.IndependentBlendEnable ? i : 0];
    D3D11_RENDER_TARGET_BLEND_DESC& t = d.RenderTarget[i];
    t = s;
    t.BlendEnable = s.BlendEnable != 0;
    // Factors and operations are checked for targets that blend. A target that does not may hold
    // anything there, and the branch below replaces it with fixed values for the key.
    if (t.BlendEnable && (!valid_blend(s.SrcBlend) || !valid_blend(s.DestBlend) || !valid_blend(s.SrcBlendAlpha) ||
                          !valid_blend(s.DestBlendAlpha) || !valid_op(s.BlendOp) || !valid_op(s.BlendOpAlpha)))
      return E_INVALIDARG;
    VkPipelineColorBlendAttachmentState& v = back.targets[i];
    v.blendEnable = t.BlendEnable;
    if (t.BlendEnable) {
      v.srcColorBlendFactor = blend_factor(s.SrcBlend);
      v.dstColorBlendFactor = blend_factor(s.DestBlend);
      v.colorBlendOp = blend_op(s.BlendOp);
      v.srcAlphaBlendFactor = blend_factor(s.SrcBlendAlpha);
      v.dstAlphaBlendFactor = blend_factor(s.DestBlendAlpha);
      v.alphaBlendOp = blend_op(s.BlendOpAlpha);
    } else {
      t.SrcBlend = t.SrcBlendAlpha = D3D11_BLEND_ONE;
      t.DestBlend = t.DestBlendAlpha = D3D11_BLEND_ZERO;
      t.BlendOp = t.BlendOpAlpha = D3D11_BLEND_OP_ADD;
    }
    // Red, green, blue and alpha are 1, 2, 4 and 8 in both APIs, so the low four bits pass
    // unchanged. The mask applies with blending off as well.
    v.colorWriteMask = s.RenderTargetWriteMask & 0xf;
  }
  if (!state)
    return S_FALSE;
  return dedupe(blends_, BlendKey(d), state, [&] { return new ID3D11BlendState(this, d, back); });
}

HRESULT ID3D11Device::CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* desc, ID3D11DepthStencilState** state) {
  if (state)
    *state = nullptr;
  if (!desc)
    return E_INVALIDARG;
  D3D11_DEPTH_STENCIL_DESC d = *desc;
  d.DepthEnable = d.DepthEnable != 0;
  d.StencilEnable = d.StencilEnable != 0;
  // The depth function is checked even with the depth test off, whereas the stencil fields below
  // are checked when the stencil test is on. The checks have to precede the rewriting of unused
  // fields, which would hide a bad value.
  if (!valid_compare(d.DepthFunc) || d.DepthWriteMask > D3D11_DEPTH_WRITE_MASK_ALL)
    return E_INVALIDARG;
  for (const D3D11_DEPTH_STENCILOP_DESC* f : {&d.FrontFace, &d.BackFace})
    if (d.StencilEnable && (!valid_stencil_op(f->StencilFailOp) || !valid_stencil_op(f->StencilDepthFailOp) ||
                            !valid_stencil_op(f->StencilPassOp) || !valid_compare(f->StencilFunc)))
      return E_INVALIDARG;
  // What a disabled test would have used is no part of the state.
  if (!d.DepthEnable) {
    d.DepthWriteMask = D3D11_DEPTH_WRITE_MASK_ZERO;
    d.DepthFunc = D3D11_COMPARISON_ALWAYS;
  }
  if (!d.StencilEnable) {
    d.StencilReadMask = d.StencilWriteMask = 0;
    d.FrontFace =
        d.BackFace = {D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_COMPARISON_ALWAYS};
  }
  vk::DepthState back;
  back.info.depthTestEnable = d.DepthEnable;
  // Writing depends on the depth test: with DepthEnable off this is false whatever the mask asked
  // for.
  back.info.depthWriteEnable = d.DepthEnable && d.DepthWriteMask == D3D11_DEPTH_WRITE_MASK_ALL;
  back.info.depthCompareOp = compare_op(d.DepthFunc);
  back.info.stencilTestEnable = d.StencilEnable;
  // With the stencil test off the two faces keep the initial values of vk::DepthState.
  if (d.StencilEnable) {
    back.info.front = stencil_face(d.FrontFace, d.StencilReadMask, d.StencilWriteMask);
    back.info.back = stencil_face(d.BackFace, d.StencilReadMask, d.StencilWriteMask);
  }
  if (!state)
    return S_FALSE;
  return dedupe(depths_, DepthKey(d), state, [&] { return new ID3D11DepthStencilState(this, d, back); });
}

HRESULT ID3D11Device::CreateRasterizerState(const D3D11_RASTERIZER_DESC* desc, ID3D11RasterizerState** state) {
  if (state)
    *state = nullptr;
  if (!desc)
    return E_INVALIDARG;
  D3D11_RASTERIZER_DESC d = *desc;
  if ((d.FillMode != D3D11_FILL_SOLID && d.FillMode != D3D11_FILL_WIREFRAME) || d.CullMode < D3D11_CULL_NONE ||
      d.CullMode > D3D11_CULL_BACK)
    return E_INVALIDARG;
  // Any non-zero BOOL counts as true, so each is reduced to 0 or 1 before the key is made; 1 and
  // -1 would otherwise give two objects for one state.
  for (BOOL* b :
       {&d.FrontCounterClockwise, &d.DepthClipEnable, &d.ScissorEnable, &d.MultisampleEnable, &d.AntialiasedLineEnable})
    *b = *b != 0;
  vk::RasterState back;
  back.polygon = d.FillMode == D3D11_FILL_SOLID ? VK_POLYGON_MODE_FILL : VK_POLYGON_MODE_LINE;
  back.cull = d.CullMode == D3D11_CULL_NONE    ? VK_CULL_MODE_NONE
              : d.CullMode == D3D11_CULL_FRONT ? VK_CULL_MODE_FRONT_BIT
                                               : VK_CULL_MODE_BACK_BIT;
  // The y flip of the viewport keeps the platform's screen-space winding.
  back.front = d.FrontCounterClockwise ? VK_FRONT_FACE_COUNTER_CLOCKWISE : VK_FRONT_FACE_CLOCKWISE;
  back.depth_bias = static_cast<float>(d.DepthBias);
  back.depth_bias_clamp = d.DepthBiasClamp;
  back.slope_bias = d.SlopeScaledDepthBias;
  // With depth clamping on, Vulkan does not clip against the near and far planes, so clipping
  // switched off in the description becomes clamping switched on.
  back.depth_clamp = !d.DepthClipEnable;
  if (!state)
    return S_FALSE;
  return dedupe(rasters_, RasterKey(d), state, [&] { return new ID3D11RasterizerState(this, d, back); });
}

HRESULT ID3D11Device::CreateSamplerState(const D3D11_SAMPLER_DESC* desc, ID3D11SamplerState** state) {
  if (state)
    *state = nullptr;
  if (!desc)
    return E_INVALIDARG;
  D3D11_SAMPLER_DESC d = *desc;
  VkSamplerCreateInfo si{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
  UINT filter = d.Filter;
  // The accepted bits are 0x1 for linear mips, 0x4 for linear magnification, 0x10 for linear
  // minification, 0x40 for anisotropic and 0x80 for comparison, together 0xd5. So 0x15 is linear
  // throughout and 0x95 the same with comparison. A filter with another bit is refused.
  if (filter & ~0xd5u)
    return E_INVALIDARG;
  // Anisotropic filtering counts as linear in all three places, even if 0x40 comes without the
  // linear bits.
  bool anisotropic = (filter & 0x40) != 0;
  si.mipmapMode = (filter & 0x1) || anisotropic ? VK_SAMPLER_MIPMAP_MODE_LINEAR : VK_SAMPLER_MIPMAP_MODE_NEAREST;
  si.magFilter = (filter & 0x4) || anisotropic ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
  si.minFilter = (filter & 0x10) || anisotropic ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
  if (!address_mode(d.AddressU, si.addressModeU) || !address_mode(d.AddressV, si.addressModeV) ||
      !address_mode(d.AddressW, si.addressModeW))
    return E_INVALIDARG;
  // Without the Vulkan feature, mirror-once becomes mirrored repeat. The two agree for coordinates
  // from -1 to 1 and differ beyond. The change is made in `si` alone, so the description and the
  // key keep the mode that was asked for.
  if (!back_->mirror_clamp_supported())
    for (VkSamplerAddressMode* m : {&si.addressModeU, &si.addressModeV, &si.addressModeW})
      if (*m == VK_SAMPLER_ADDRESS_MODE_MIRROR_CLAMP_TO_EDGE)
        *m = VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT;
  // MaxAnisotropy is checked when the filter uses it; for other filters it is replaced by 1
  // further down.
  if (anisotropic && (d.MaxAnisotropy < 1 || d.MaxAnisotropy > 16))
    return E_INVALIDARG;
  si.anisotropyEnable = anisotropic;
  si.maxAnisotropy = anisotropic ? static_cast<float>(d.MaxAnisotropy) : 1.0f;
  if (filter & 0x80) {
    if (!valid_compare(d.ComparisonFunc))
      return E_INVALIDARG;
    si.compareEnable = VK_TRUE;
    si.compareOp = compare_op(d.ComparisonFunc);
  }
  // What the filter and addressing never read is no part of the state.
  if (!anisotropic)
    d.MaxAnisotropy = 1;
  if (!(filter & 0x80))
    d.ComparisonFunc = D3D11_COMPARISON_NEVER;
  const bool border = d.AddressU == D3D11_TEXTURE_ADDRESS_BORDER || d.AddressV == D3D11_TEXTURE_ADDRESS_BORDER ||
                      d.AddressW == D3D11_TEXTURE_ADDRESS_BORDER;
  if (!border)
    std::fill(std::begin(d.BorderColor), std::end(d.BorderColor), 0.0f);
  si.mipLodBias = d.MipLODBias;
  si.minLod = d.MinLOD;
  // Vulkan wants maxLod no lower than minLod, so a reversed pair closes up on MinLOD: 4 and 2
  // become the range 4 to 4.
  si.maxLod = std::max(d.MinLOD, d.MaxLOD);
  const float* c = d.BorderColor;
  // Core Vulkan has fixed border colours, so the four floats are sorted into three of them. Alpha
  // 0 gives transparent black, full white with another alpha opaque white, and the rest opaque
  // black, (0.5, 0.5, 0.5, 1) included. Without border addressing the colour has been zeroed above
  // and gives the first.
  si.borderColor = c[3] == 0                               ? VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK
                   : (c[0] == 1 && c[1] == 1 && c[2] == 1) ? VK_BORDER_COLOR_FLOAT_OPAQUE_WHITE
                                                           : VK_BORDER_COLOR_FLOAT_OPAQUE_BLACK;
  if (!state)
    return S_FALSE;
  // The callback runs inside dedupe when the key is new. If making a sampler throws, nothing has
  // been stored and the catch below answers, so a later call can try again.
  try {
    return dedupe(samplers_, SamplerKey(d), state, [&] {
      vk::SamplerStates states;
      states.requested = std::make_shared<vk::VulkanSampler>(back_, si);
      // The platform filters depth formats linearly; Vulkan drivers may not
      // (lavapipe's D24_UNORM_S8_UINT), so such views get a nearest twin.
      if (si.magFilter == VK_FILTER_LINEAR || si.minFilter == VK_FILTER_LINEAR ||
          si.mipmapMode == VK_SAMPLER_MIPMAP_MODE_LINEAR) {
        // The twin keeps the addressing, LOD range, border and comparison of the requested sampler
        // and gives up filtering alone. Anisotropy goes with it.
        VkSamplerCreateInfo nearest = si;
        nearest.magFilter = nearest.minFilter = VK_FILTER_NEAREST;
        nearest.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
        nearest.anisotropyEnable = VK_FALSE;
        nearest.maxAnisotropy = 1.0f;
        states.nearest = std::make_shared<vk::VulkanSampler>(back_, nearest);
      } else {
        // A sampler that filters nothing linearly is its own twin, so both names share one Vulkan
        // object.
        states.nearest = states.requested;
      }
      return new ID3D11SamplerState(this, d, std::move(states));
    });
  } catch (const std::exception& e) {
    spdlog::error("CreateSamplerState: {}", e.what());
    return E_OUTOFMEMORY;
  }
}

// [SECTION] contexts and queries

HRESULT ID3D11Device::CreateDeferredContext(UINT flags, ID3D11DeviceContext** context) {
  if (context)
    *context = nullptr;
  if (flags != 0)
    return E_INVALIDARG;
  if (!context)
    return S_FALSE;
  *context = new ID3D11DeviceContext(this, D3D11_DEVICE_CONTEXT_DEFERRED);
  return S_OK;
}

void ID3D11Device::GetImmediateContext(ID3D11DeviceContext** context) {
  // The reference is counted on the device, which owns the context and deletes it in its
  // destructor. Holding the context thus keeps the device, and with it the context, alive.
  AddRef();
  *context = immediate_;
}

HRESULT ID3D11Device::CheckMultisampleQualityLevels(DXGI_FORMAT format, UINT samples, UINT* levels) {
  if (!levels)
    return E_INVALIDARG;
  *levels = 0;
  FormatInfo f = format_info(format, true);
  // A malformed count such as 0 or 3 is an error, while a sound count that the hardware lacks ends
  // in S_OK with 0 levels.
  if (f.vk == VK_FORMAT_UNDEFINED || samples == 0 || samples > 64 || !std::has_single_bit(samples))
    return E_INVALIDARG;
  VkImageUsageFlags usage = f.depth ? VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT : VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
  // A supported count has one quality level, so quality 0 is the one to ask for. Count and flag
  // have the same value, as in normalise_texture.
  if (back_->sample_counts(f.vk, usage) & samples)
    *levels = 1;
  return S_OK;
}

HRESULT ID3D11Device::CreateQuery(const D3D11_QUERY_DESC* desc, ID3D11Query** query) {
  if (query)
    *query = nullptr;
  // Event queries are the one kind accepted; another kind, or a misc flag, is refused.
  if (!desc || desc->Query != D3D11_QUERY_EVENT || desc->MiscFlags != 0)
    return E_INVALIDARG;
  if (!query)
    return S_FALSE;
  *query = new ID3D11Query(this, *desc);
  return S_OK;
}

HRESULT ID3D11Device::QueryInterface(REFIID riid, void** object) {
  if (!object)
    return E_INVALIDARG;
  *object = nullptr;
  // The ids are compared byte by byte. The info queue is given out when the instance runs with
  // validation; without that, or for another id, the answer is E_NOINTERFACE. Each successful call
  // makes a new queue object that shares the instance.
  if (std::memcmp(&riid, &IID_ID3D11InfoQueue, sizeof(IID)) != 0 || !back_->instance().validation_enabled())
    return E_NOINTERFACE;
  *object = new ID3D11InfoQueue(back_->instance_ref());
  return S_OK;
}

HRESULT ID3D11Device::GetDeviceRemovedReason() { return back_->executor().lost() ? DXGI_ERROR_DEVICE_REMOVED : S_OK; }

// Chooses a physical device, by adapter or by driver type, and builds the device over it. The
// outputs are set before the checks, pointers to null and the level to 11_0, so that they hold
// defined values after a failure too.
HRESULT D3D11CreateDevice(IDXGIAdapter* adapter, D3D_DRIVER_TYPE driver_type, void*, UINT flags,
                          const D3D_FEATURE_LEVEL* feature_levels, UINT feature_level_count, UINT sdk_version,
                          ID3D11Device** device, D3D_FEATURE_LEVEL* feature_level, ID3D11DeviceContext** context) {
  if (device)
    *device = nullptr;
  if (context)
    *context = nullptr;
  if (feature_level)
    *feature_level = D3D_FEATURE_LEVEL_11_0;
  if (sdk_version != D3D11_SDK_VERSION)
    return E_INVALIDARG;
  // An adapter already settles which device is meant, so the driver type must then be UNKNOWN.
  // Without an adapter it must name a kind, as there is nothing else to choose by.
  if (adapter && driver_type != D3D_DRIVER_TYPE_UNKNOWN)
    return E_INVALIDARG;
  if (!adapter && driver_type == D3D_DRIVER_TYPE_UNKNOWN)
    return E_INVALIDARG;
  if (driver_type == D3D_DRIVER_TYPE_NULL || driver_type == D3D_DRIVER_TYPE_REFERENCE)
    return DXGI_ERROR_UNSUPPORTED;
  D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
  if (feature_levels && feature_level_count > 0) {
    // Vulkan 1.3 covers everything up to 11_1; the first level asked for is it.
    level = feature_levels[0];
    if (level > D3D_FEATURE_LEVEL_11_1)
      return E_INVALIDARG;
  }
  try {
    std::shared_ptr<vk::VulkanInstance> instance;
    std::size_t index = 0;
    if (adapter) {
      instance = adapter->instance();
      index = adapter->index();
      // The debug flag asks for the validation layer on the adapter's device:
      // the same device enumerated by an instance that runs the layer.
      if ((flags & D3D11_CREATE_DEVICE_DEBUG) != 0 && !instance->validation_enabled()) {
        auto debug = vk::VulkanInstance::get(true);
        // The index is carried over to another instance, whose list might differ, so the bounds
        // and the name are compared first. If they do not match, the adapter's own instance stays
        // and the device is made without the layer.
        if (debug->validation_enabled() && index < debug->devices().size() &&
            debug->devices()[index].name == instance->devices()[index].name)
          instance = std::move(debug);
      }
    } else {
      instance = vk::VulkanInstance::get((flags & D3D11_CREATE_DEVICE_DEBUG) != 0);
      const auto& all = instance->devices();
      if (all.empty())
        return DXGI_ERROR_UNSUPPORTED;
      bool software = driver_type == D3D_DRIVER_TYPE_WARP || driver_type == D3D_DRIVER_TYPE_SOFTWARE;
      // A lower rank is better, and the strict comparison in the loop keeps the first of equals:
      // integrated, discrete, discrete rank 1, 0, 0, so index 1 wins. When software is asked for
      // and no CPU device exists, all rank 1 and index 0 is used.
      auto rank = [&](VkPhysicalDeviceType t) {
        if (software)
          return t == VK_PHYSICAL_DEVICE_TYPE_CPU ? 0 : 1;
        return t == VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU ? 0 : t == VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU ? 1 : 2;
      };
      for (std::size_t i = 1; i < all.size(); ++i)
        if (rank(all[i].type) < rank(all[index].type))
          index = i;
    }
    auto back = vk::VulkanDevice::create(instance, index);
    auto* made = new ID3D11Device(std::move(back), level);
    if (feature_level)
      *feature_level = level;
    // The context's reference is taken before the device's own is given away or released. When the
    // caller wants just the context, the count goes from 1 to 2 and back to 1, and the context
    // keeps the device alive; in the other order the device would be deleted first. With neither
    // wanted, the Release below destroys the device again, and the call was a test.
    if (context)
      made->GetImmediateContext(context);
    if (device)
      *device = made;
    else
      made->Release();
    return S_OK;
  } catch (const std::exception& e) {
    // A failure to make the instance or the device is answered as unsupported, with the cause in
    // the log.
    spdlog::error("D3D11CreateDevice: {}", e.what());
    return DXGI_ERROR_UNSUPPORTED;
  }
}

} // namespace ostrel::platform
