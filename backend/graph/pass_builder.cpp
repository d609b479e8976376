/*
 * Records what each pass declares during its set-up: new targets go into the target table and
 * texture registry, render state into the pass table, and accesses into usages_. add_attachments
 * opens a record with the current pass as creator, while read and write append to records through
 * record_access. The current pass must be set, and present in the pass table, before a declaration
 * that stores state. The assembler later reads usages_ to derive order and lifetimes.
 */
#include "backend/graph/pass_builder.h"

#include <algorithm>
#include <stdexcept>

#include "backend/device/excpt.h"
#include "backend/device/log_throw.h"
#include "backend/device/map_at.h"
#include "backend/graph/graph_texture_registry.h"

namespace ostrel::backend {

namespace {

// A pixel type the graph takes neither as colour nor as depth.
constexpr std::uint32_t kUnsuitedPixelType = 7;

// Colour and depth attachments share size and target type, but each brings its own format and
// sample count.
GraphTextureDesc attachment_desc(const AttachmentDesc& desc, const utils::pixel::Format& format,
                                 std::uint32_t depth_kind, texture::sample_bits samples) {
  return {utils::ImageMetaData(desc.size, format, {}), desc.target_type, depth_kind, samples};
}

} // namespace

const std::string& PassBuilder::pass_name() const {
  if (!current_pass_) {
    log_throw<excpt::InvalidFlowError>("Pass Builder used outside a pass set-up");
  }
  // Refers into current_pass_, so the reference is good only until the current pass is changed or
  // cleared.
  return *current_pass_;
}

// A pass holds one state: a later add_attachments or write in the same set-up replaces the earlier
// one.
void PassBuilder::store_state(const PassRenderState& state) { map_at(*passes_, pass_name()).state = state; }

RenderGraphTarget& PassBuilder::add_attachments(const AttachmentDesc& desc, const PassRenderState& state) {
  const std::string& pass = pass_name();
  RenderGraphTarget& target = targets_->create_entry();
  store_state(state);
  using utils::pixel::format_kind;
  for (std::uint32_t i = 0; i < desc.color_count; ++i) {
    const format_kind kind = desc.color_format.kind;
    if (kind == format_kind::depth || kind == format_kind::depth_stencil ||
        static_cast<std::uint32_t>(kind) == kUnsuitedPixelType) {
      log_throw<std::invalid_argument>("Pixel Type not suited for Color Attachment");
    }
    const ResourceToken token =
        registry_->create(pass + "_c_" + std::to_string(i),
                          attachment_desc(desc, desc.color_format, depth_kind_colour, desc.color_samples));
    // tokens must list every attachment, depth included, because the assembler walks that list to
    // give textures their lifetimes.
    target.tokens.push_back(token);
    target.colours.push_back(token);
  }
  if (desc.depth_count > 1) {
    log_throw<excpt::InvalidConfigError>("Depth Attachment > 1 not supported in Render Pass now");
  }
  if (desc.depth_count == 1) {
    const std::uint32_t depth_kind = depth_kind_of(desc.depth_format);
    if (depth_kind == depth_kind_colour) {
      log_throw<std::invalid_argument>("Pixel Type not suited for Depth Attachment");
    }
    const ResourceToken token =
        registry_->create(pass + "_d_0", attachment_desc(desc, desc.depth_format, depth_kind, desc.depth_samples));
    target.tokens.push_back(token);
    target.depth = token;
  }
  // Added last, so a rejected description leaves no usage record. The creator is not counted as a
  // reader or writer.
  usages_.push_back({target.id, pass, {}, {}});
  return target;
}

RenderGraphResource PassBuilder::read(const std::vector<RenderGraphResource>& inputs) {
  return read(std::span<const RenderGraphResource>(inputs));
}

RenderGraphResource PassBuilder::read(std::span<const RenderGraphResource> inputs) {
  // Called for its check alone: it rejects use outside a pass before a table entry is made, even
  // when inputs is empty.
  pass_name();
  RenderGraphTarget& combined = targets_->create_entry();
  for (const RenderGraphResource& input : inputs) {
    // The access is booked on each input's own id, which ties this pass to the input's creator and
    // writers. The combined id gets a record only once something accesses it.
    record_access(input.id, false);
    combined.tokens.insert(combined.tokens.end(), input.tokens.begin(), input.tokens.end());
  }
  RenderGraphResource result;
  result.tokens = combined.tokens;
  result.id = combined.id;
  return result;
}

RenderGraphResource PassBuilder::read(const RenderGraphResource& resource) {
  record_access(resource.id, false);
  RenderGraphResource result;
  result.tokens = resource.tokens;
  result.id = resource.id;
  return result;
}

RenderGraphTarget PassBuilder::write(const RenderGraphTarget& target, const PassRenderState& state) {
  store_state(state);
  record_access(target.id, true);
  return target;
}

void PassBuilder::record_access(std::uint32_t resource, bool write) {
  const std::string& pass = pass_name();
  const auto it =
      std::find_if(usages_.begin(), usages_.end(), [&](const ResourceUsage& u) { return u.resource == resource; });
  if (it == usages_.end()) {
    ResourceUsage usage{resource, std::nullopt, {}, {}};
    (write ? usage.writers : usage.readers).push_back({0, pass});
    usages_.push_back(std::move(usage));
    return;
  }
  // Readers and writers share one numbering. After add_attachments, a read gets 1 and a following
  // write 2; a resource first seen through an access starts at 0 instead.
  std::uint32_t largest = 0;
  for (const auto* list : {&it->readers, &it->writers}) {
    for (const PassAccess& access : *list) {
      largest = std::max(largest, access.sequence);
    }
  }
  (write ? it->writers : it->readers).push_back({largest + 1, pass});
}

// Target entries and registry textures made by earlier declarations are not touched.
void PassBuilder::reset() {
  current_pass_.reset();
  usages_.clear();
}

} // namespace ostrel::backend
