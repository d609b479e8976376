#pragma once
// A SPIR-V shader module as the GPU stand-in loads it: checked to be a whole
// module of the expected stage, its resource bindings and interface
// semantics read, and rewritten so that every stage's registers live in one
// descriptor set (binding = stage base + register binding).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ostrel::platform::vk {

enum class ShaderStage { vertex, pixel, geometry };

enum class BindingKind { uniform_buffer, sampler, sampled_image };

// Where a stage's registers start in the shared descriptor set.
constexpr std::uint32_t stage_binding_base(ShaderStage stage) {
  return stage == ShaderStage::vertex ? 0u : stage == ShaderStage::pixel ? 256u : 512u;
}

struct ShaderBinding {
  std::uint32_t binding = 0; // register binding before the stage base is added
  BindingKind kind = BindingKind::uniform_buffer;
  bool operator==(const ShaderBinding&) const = default;
};

// A texture and the sampler it is sampled with (register bindings before the
// stage base), as the module's OpSampledImage instructions pair them.
struct SampledPair {
  std::uint32_t image_binding = 0;
  std::uint32_t sampler_binding = 0;
  bool operator==(const SampledPair&) const = default;
};

// One stage input or output matched by semantic ("TEXCOORD", 1).
struct ShaderVariable {
  std::string semantic;
  std::uint32_t semantic_index = 0;
  std::uint32_t location = 0;
  std::uint32_t id = 0;
};

class SpirvModule {
public:
  // Throws std::invalid_argument with a text when the bytes are not a valid
  // module with a "main" entry point of `stage`.
  SpirvModule(const void* bytes, std::size_t size, ShaderStage stage);

  ShaderStage stage() const { return stage_; }
  // The rewritten module: one descriptor set, stage-based bindings, without
  // the decorations that need device extensions.
  const std::vector<std::uint32_t>& words() const { return words_; }
  const std::vector<ShaderBinding>& bindings() const { return bindings_; }
  // Each pair once; textures reached other than by a direct load of their
  // variable are not listed.
  const std::vector<SampledPair>& sampled_pairs() const { return sampled_pairs_; }
  const std::vector<ShaderVariable>& inputs() const { return inputs_; }
  const std::vector<ShaderVariable>& outputs() const { return outputs_; }

  // The module with each input moved to the location the previous stage
  // writes its semantic to, since stages are linked by semantic, not order.
  // Inputs the previous stage does not write keep a location of their own.
  std::vector<std::uint32_t> linked_to(const std::vector<ShaderVariable>& previous_outputs) const;

private:
  ShaderStage stage_;
  std::vector<std::uint32_t> words_;
  std::vector<ShaderBinding> bindings_;
  std::vector<SampledPair> sampled_pairs_;
  std::vector<ShaderVariable> inputs_;
  std::vector<ShaderVariable> outputs_;
  std::vector<std::pair<std::uint32_t, std::size_t>> input_location_words_; // variable id, word index
};

// Splits "TEXCOORD3" into ("TEXCOORD", 3); names are upper-cased.
void split_semantic(const std::string& text, std::string& name, std::uint32_t& index);

} // namespace ostrel::platform::vk
