// Draw submission: 2,000 indexed draws per frame, each with its own
// constant-buffer update and one texture, recorded and executed (and waited
// for) — through the stand-in on a deferred context, and the same work
// written directly against Vulkan.

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench_ps_spv.h"
#include "bench_vs_spv.h"
#include "platform/gpu/d3d11_device_context.h"

namespace ostrel::platform {
namespace {

// The count fills the 50 by 40 grid that placement lays out, and it also sizes the constant ring
// of the Vulkan version. With more draws than 2,000, i / 50 would reach 40 and the rows would run
// past the top of clip space.
constexpr int kDraws = 2000;
constexpr UINT kSize = 256;

// Both versions write this layout out by hand as offsets 0 and 8, and take the stride of 16 from
// sizeof, so a new or moved field needs both element lists changed.
struct Vertex {
  float pos[2];
  float uv[2];
};
const Vertex kQuad[4] = {{{-1, 1}, {0, 0}}, {{1, 1}, {1, 0}}, {{1, -1}, {1, 1}}, {{-1, -1}, {0, 1}}};
// The two triangles share the diagonal from corner 1 (top right) to corner 3 (bottom left).
const std::uint32_t kIndices[6] = {0, 1, 3, 1, 2, 3};

// Fills one draw's 16 bytes of constants. The first two floats walk a grid, column i % 50 in steps
// of 0.04 and row i / 50 in steps of 0.05: draw 51 is column 1, row 1 and gets -0.94, -0.925, and
// the last draw, 1999, gets 0.98, 0.975. The integer division has to happen before the cast, or
// the rows would slope.
void placement(int i, float out[4]) {
  out[0] = -1 + 2 * float(i % 50) / 50 + 0.02f;
  out[1] = -1 + 2 * float(i / 50) / 40 + 0.025f;
  out[2] = 0.015f;
  out[3] = 0.02f;
}

// Everything up to the frame lambda is set-up outside the timed loop. Each frame records on the
// deferred context, turns the recording into a command list, and lets the immediate context
// execute it.
void BM_DrawSubmission_StandIn(benchmark::State& state) {
  com_ptr<ID3D11Device> device;
  com_ptr<ID3D11DeviceContext> immediate, deferred;
  if (D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION, device.put(),
                        nullptr, immediate.put()) != S_OK) {
    state.SkipWithError("no device");
    return;
  }
  device->CreateDeferredContext(0, deferred.put());
  com_ptr<ID3D11VertexShader> vs;
  com_ptr<ID3D11PixelShader> ps;
  device->CreateVertexShader(bench_vs_spv, bench_vs_spv_size, nullptr, vs.put());
  device->CreatePixelShader(bench_ps_spv, bench_ps_spv_size, nullptr, ps.put());
  D3D11_INPUT_ELEMENT_DESC elements[] = {
      {"POSITION", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
      {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 8, D3D11_INPUT_PER_VERTEX_DATA, 0}};
  com_ptr<ID3D11InputLayout> layout;
  device->CreateInputLayout(elements, 2, bench_vs_spv, bench_vs_spv_size, layout.put());
  D3D11_BUFFER_DESC vbd{sizeof(kQuad), D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
  D3D11_SUBRESOURCE_DATA vinit{kQuad, 0, 0};
  com_ptr<ID3D11Buffer> vb, ib, cb;
  device->CreateBuffer(&vbd, &vinit, vb.put());
  D3D11_BUFFER_DESC ibd{sizeof(kIndices), D3D11_USAGE_DEFAULT, D3D11_BIND_INDEX_BUFFER, 0, 0, 0};
  D3D11_SUBRESOURCE_DATA iinit{kIndices, 0, 0};
  device->CreateBuffer(&ibd, &iinit, ib.put());
  // 16 bytes hold the four floats of placement, and D3D11 wants constant buffer sizes in multiples
  // of 16. Default usage is what allows UpdateSubresource on it.
  D3D11_BUFFER_DESC cbd{16, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0};
  device->CreateBuffer(&cbd, nullptr, cb.put());
  std::vector<std::uint32_t> texels(64 * 64, 0xff336699u);
  D3D11_TEXTURE2D_DESC td{
      64, 64, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, 0};
  // The pitch is one row in bytes, 64 texels of 4 bytes, so 256.
  D3D11_SUBRESOURCE_DATA tinit{texels.data(), 64 * 4, 0};
  com_ptr<ID3D11Texture2D> tex, target;
  device->CreateTexture2D(&td, &tinit, tex.put());
  com_ptr<ID3D11ShaderResourceView> srv;
  device->CreateShaderResourceView(tex.get(), nullptr, srv.put());
  D3D11_SAMPLER_DESC sd{D3D11_FILTER_MIN_MAG_MIP_POINT,
                        D3D11_TEXTURE_ADDRESS_WRAP,
                        D3D11_TEXTURE_ADDRESS_WRAP,
                        D3D11_TEXTURE_ADDRESS_WRAP,
                        0,
                        1,
                        D3D11_COMPARISON_ALWAYS,
                        {0, 0, 0, 0},
                        0,
                        0};
  com_ptr<ID3D11SamplerState> sampler;
  device->CreateSamplerState(&sd, sampler.put());
  D3D11_TEXTURE2D_DESC rd{
      kSize, kSize, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_RENDER_TARGET, 0, 0};
  device->CreateTexture2D(&rd, nullptr, target.put());
  com_ptr<ID3D11RenderTargetView> rtv;
  device->CreateRenderTargetView(target.get(), nullptr, rtv.put());
  // Scissoring stays off because the frame sets no scissor rectangle, and D3D11's default one is
  // empty and would reject every pixel.
  D3D11_RASTERIZER_DESC rs_desc{D3D11_FILL_SOLID, D3D11_CULL_NONE, FALSE, 0, 0, 0, TRUE, FALSE, FALSE, FALSE};
  com_ptr<ID3D11RasterizerState> rs;
  device->CreateRasterizerState(&rs_desc, rs.put());

  // All state is set again each frame, since FinishCommandList(FALSE) returns the deferred context
  // to its defaults.
  auto frame = [&] {
    ID3D11DeviceContext* ctx = deferred.get();
    ctx->IASetInputLayout(layout.get());
    ctx->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    ID3D11Buffer* vbs[] = {vb.get()};
    UINT stride = sizeof(Vertex), offset = 0;
    ctx->IASetVertexBuffers(0, 1, vbs, &stride, &offset);
    ctx->IASetIndexBuffer(ib.get(), DXGI_FORMAT_R32_UINT, 0);
    ctx->VSSetShader(vs.get(), nullptr, 0);
    ctx->PSSetShader(ps.get(), nullptr, 0);
    ID3D11Buffer* cbs[] = {cb.get()};
    ctx->VSSetConstantBuffers(0, 1, cbs);
    ID3D11ShaderResourceView* views[] = {srv.get()};
    ctx->PSSetShaderResources(0, 1, views);
    ID3D11SamplerState* samplers[] = {sampler.get()};
    ctx->PSSetSamplers(0, 1, samplers);
    ctx->RSSetState(rs.get());
    D3D11_VIEWPORT vp{0, 0, float(kSize), float(kSize), 0, 1};
    ctx->RSSetViewports(1, &vp);
    ID3D11RenderTargetView* rtvs[] = {rtv.get()};
    ctx->OMSetRenderTargets(1, rtvs, nullptr);
    for (int i = 0; i < kDraws; ++i) {
      float data[4];
      placement(i, data);
      // One buffer serves all the draws: updates and draws keep their recorded order, so each draw
      // sees the values written just before it. The data is taken during the call, which lets the
      // stack array be reused in the next turn.
      ctx->UpdateSubresource(cb.get(), 0, nullptr, data, 0, 0);
      ctx->DrawIndexed(6, 0, 0);
    }
    com_ptr<ID3D11CommandList> list;
    ctx->FinishCommandList(FALSE, list.put());
    immediate->ExecuteCommandList(list.get(), FALSE);
    // Without this wait the timing would cover only recording and handing over, and frames could
    // pile up behind each other.
    device->back()->executor().wait_idle();
  };
  // An untimed frame first, so that pipelines built on first use are not charged to the loop. The
  // count taken after it is the baseline for the counter below, which is a total over all
  // iterations and not a figure per frame.
  frame();
  std::uint64_t before = device->back()->pipelines().created();
  for (auto _ : state)
    frame();
  state.counters["pipelines_created_in_steady_state"] =
      static_cast<double>(device->back()->pipelines().created() - before);
  state.counters["draws_per_frame"] = kDraws;
}
BENCHMARK(BM_DrawSubmission_StandIn)->Unit(benchmark::kMillisecond);

// The same frame in plain Vulkan: one command buffer, push descriptors with
// the constant data written to a host-visible ring, one submission, a fence.
// The back's device helpers only do the set-up.
void BM_DrawSubmission_DirectVulkan(benchmark::State& state) {
  auto instance = vk::VulkanInstance::get(false);
  std::size_t index = 0;
  // Prefers a CPU device; with several the last one wins, and with none index 0 is kept.
  for (std::size_t i = 0; i < instance->devices().size(); ++i)
    if (instance->devices()[i].type == VK_PHYSICAL_DEVICE_TYPE_CPU)
      index = i;
  auto device = vk::VulkanDevice::create(instance, index);
  VkDevice dev = device->handle();
  // The executor thread stays idle here, so the queue is ours.
  VkQueue queue;
  vkGetDeviceQueue(dev, device->queue_family(), 0, &queue);

  vk::SpirvModule vs(bench_vs_spv, bench_vs_spv_size, vk::ShaderStage::vertex);
  vk::SpirvModule ps(bench_ps_spv, bench_ps_spv_size, vk::ShaderStage::pixel);
  std::vector<vk::VertexElement> elements{{"POSITION", 0, VK_FORMAT_R32G32_SFLOAT, 0, 0, false},
                                          {"TEXCOORD", 0, VK_FORMAT_R32G32_SFLOAT, 0, 8, false}};
  vk::RasterState raster;
  raster.cull = VK_CULL_MODE_NONE;
  vk::DepthState depth;
  vk::BlendState blend;
  blend.targets[0].colorWriteMask = 0xf;
  vk::PipelineKey key;
  // These ids are plain numbers chosen here, not read from the modules. The colour format must
  // equal that of the view rendered into, which is made from ri.format below.
  key.vs = 1, key.ps = 2;
  key.colors[0] = VK_FORMAT_R8G8B8A8_UNORM;
  const vk::Pipeline& pipeline = device->pipelines().get(key, {&vs, &ps, nullptr, &elements, &raster, &depth, &blend});

  auto host = [&](VkDeviceSize size, VkBufferUsageFlags usage) {
    return std::make_shared<vk::VulkanBuffer>(device, size, usage, vk::MemoryKind::host_visible);
  };
  auto vb = host(sizeof(kQuad), VK_BUFFER_USAGE_VERTEX_BUFFER_BIT);
  std::memcpy(vb->mapped(), kQuad, sizeof(kQuad));
  auto ib = host(sizeof(kIndices), VK_BUFFER_USAGE_INDEX_BUFFER_BIT);
  std::memcpy(ib->mapped(), kIndices, sizeof(kIndices));
  // Vulkan lets a device demand at most 256 bytes of alignment for uniform buffer offsets, so
  // multiples of 256 suit any device. Draw 3 reads its 16 bytes at offset 768.
  const VkDeviceSize slot = 256;
  // Each draw needs its own slot, because the GPU reads the ring only after the whole frame is
  // recorded; with a shared slot all draws would see the last values. The next frame can overwrite
  // the slots since each frame ends by waiting for its fence.
  auto ring = host(slot * kDraws, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT);
  auto staging = host(64 * 64 * 4, VK_BUFFER_USAGE_TRANSFER_SRC_BIT);
  std::vector<std::uint32_t> texels(64 * 64, 0xff336699u);
  std::memcpy(staging->mapped(), texels.data(), texels.size() * 4);

  vk::ImageInfo ti;
  ti.format = VK_FORMAT_R8G8B8A8_UNORM;
  ti.width = ti.height = 64;
  ti.usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
  auto tex = std::make_shared<vk::VulkanImage>(device, ti);
  vk::ImageInfo ri = ti;
  ri.width = ri.height = kSize;
  ri.usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
  auto target = std::make_shared<vk::VulkanImage>(device, ri);
  VkImageSubresourceRange color{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  auto tex_view = std::make_shared<vk::VulkanImageView>(tex, VK_IMAGE_VIEW_TYPE_2D, ti.format, color);
  auto target_view = std::make_shared<vk::VulkanImageView>(target, VK_IMAGE_VIEW_TYPE_2D, ri.format, color);
  // The zeroed fields mean nearest filtering and repeat addressing, the same sampling as the D3D11
  // sampler above.
  VkSamplerCreateInfo si{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
  auto sampler = std::make_shared<vk::VulkanSampler>(device, si);
  // Moves both images to the general layout, then fills the texture from the staging buffer. The
  // wait finishes this work before the frames submit to the same queue directly.
  device->executor().wait(device->run_setup([&](vk::Batch& b) {
    // oldLayout stays zero, which is undefined: the images hold nothing worth keeping yet.
    VkImageMemoryBarrier ib_[2] = {{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER}, {VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER}};
    for (int i = 0; i < 2; ++i) {
      ib_[i].dstAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
      ib_[i].newLayout = VK_IMAGE_LAYOUT_GENERAL;
      ib_[i].srcQueueFamilyIndex = ib_[i].dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
      ib_[i].subresourceRange = color;
    }
    ib_[0].image = tex->handle();
    ib_[1].image = target->handle();
    vkCmdPipelineBarrier(b.commands(), VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr,
                         0, nullptr, 2, ib_);
    VkBufferImageCopy region{0, 0, 0, {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1}, {0, 0, 0}, {64, 64, 1}};
    vkCmdCopyBufferToImage(b.commands(), staging->handle(), tex->handle(), VK_IMAGE_LAYOUT_GENERAL, 1, &region);
  }));

  VkCommandPool pool;
  // The pool has no flag for resetting single command buffers, so the frame resets the whole pool
  // instead.
  VkCommandPoolCreateInfo pi{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
  pi.queueFamilyIndex = device->queue_family();
  vkCreateCommandPool(dev, &pi, nullptr, &pool);
  VkCommandBuffer cmd;
  VkCommandBufferAllocateInfo ai{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO, nullptr, pool,
                                 VK_COMMAND_BUFFER_LEVEL_PRIMARY, 1};
  vkAllocateCommandBuffers(dev, &ai, &cmd);
  VkFence fence;
  VkFenceCreateInfo fi{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
  vkCreateFence(dev, &fi, nullptr, &fence);
  // The binding numbers come from the pipeline's own list, so they follow the shaders.
  std::uint32_t ubo_binding = 0, sampler_binding = 0, image_binding = 0;
  for (const vk::LayoutBinding& b : pipeline.bindings) {
    if (b.type == VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER)
      ubo_binding = b.binding;
    if (b.type == VK_DESCRIPTOR_TYPE_SAMPLER)
      sampler_binding = b.binding;
    if (b.type == VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE)
      image_binding = b.binding;
  }

  auto frame = [&] {
    // Allowed only while none of the pool's command buffers is pending, which the fence wait at
    // the end of the previous frame ensures.
    vkResetCommandPool(dev, pool, 0);
    VkCommandBufferBeginInfo bi{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(cmd, &bi);
    VkRenderingAttachmentInfo att{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
    att.imageView = target_view->handle();
    att.imageLayout = VK_IMAGE_LAYOUT_GENERAL;
    // Loads instead of clearing, as the D3D11 frame does not clear its target either.
    att.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
    att.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    VkRenderingInfo rinfo{VK_STRUCTURE_TYPE_RENDERING_INFO};
    rinfo.renderArea = {{0, 0}, {kSize, kSize}};
    rinfo.layerCount = 1;
    rinfo.colorAttachmentCount = 1;
    rinfo.pColorAttachments = &att;
    vkCmdBeginRendering(cmd, &rinfo);
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline.pipeline);
    // The negative height turns y upwards as in D3D11: clip y = 1 lands on row 0 and y = -1 on row
    // 256.
    VkViewport vp{0, float(kSize), float(kSize), -float(kSize), 0, 1};
    // Vulkan needs a scissor even where D3D11 has it disabled; this one covers the whole target.
    VkRect2D scissor{{0, 0}, {kSize, kSize}};
    vkCmdSetViewportWithCount(cmd, 1, &vp);
    vkCmdSetScissorWithCount(cmd, 1, &scissor);
    VkDeviceSize zero = 0, stride = sizeof(Vertex);
    VkBuffer vbh = vb->handle();
    vkCmdBindVertexBuffers2(cmd, 0, 1, &vbh, &zero, nullptr, &stride);
    vkCmdBindIndexBuffer(cmd, ib->handle(), 0, VK_INDEX_TYPE_UINT32);
    VkDescriptorImageInfo image_info{VK_NULL_HANDLE, tex_view->handle(), VK_IMAGE_LAYOUT_GENERAL};
    VkDescriptorImageInfo sampler_info{sampler->handle(), VK_NULL_HANDLE, VK_IMAGE_LAYOUT_UNDEFINED};
    for (int i = 0; i < kDraws; ++i) {
      placement(i, reinterpret_cast<float*>(ring->mapped() + slot * i));
      VkDescriptorBufferInfo buffer_info{ring->handle(), slot * i, 16};
      VkWriteDescriptorSet writes[3] = {{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET},
                                        {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET},
                                        {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET}};
      writes[0].dstBinding = ubo_binding, writes[0].descriptorCount = 1;
      writes[0].descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, writes[0].pBufferInfo = &buffer_info;
      writes[1].dstBinding = sampler_binding, writes[1].descriptorCount = 1;
      writes[1].descriptorType = VK_DESCRIPTOR_TYPE_SAMPLER, writes[1].pImageInfo = &sampler_info;
      writes[2].dstBinding = image_binding, writes[2].descriptorCount = 1;
      writes[2].descriptorType = VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, writes[2].pImageInfo = &image_info;
      // Pushed descriptors are recorded into the command buffer, so no descriptor set has to be
      // allocated or kept unchanged until the GPU is done, and the local structs need to live only
      // through the call. Only the buffer offset differs between draws, yet all three bindings are
      // pushed each time.
      device->push_descriptor_set(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline.layout, 0, 3, writes);
      vkCmdDrawIndexed(cmd, 6, 1, 0, 0, 0);
    }
    vkCmdEndRendering(cmd);
    vkEndCommandBuffer(cmd);
    VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &cmd;
    vkQueueSubmit(queue, 1, &submit, fence);
    vkWaitForFences(dev, 1, &fence, VK_TRUE, UINT64_MAX);
    // A fence must be unsignalled when it is submitted, so it is reset here for the next frame.
    vkResetFences(dev, 1, &fence);
  };
  // Warms up outside the timing, like the other version.
  frame();
  for (auto _ : state)
    frame();
  state.counters["draws_per_frame"] = kDraws;
  // These raw handles have no owner to release them. The last frame has already waited for its
  // fence, so neither is in use, and destroying the pool frees its command buffer too.
  vkDestroyFence(dev, fence, nullptr);
  vkDestroyCommandPool(dev, pool, nullptr);
}
BENCHMARK(BM_DrawSubmission_DirectVulkan)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace ostrel::platform
