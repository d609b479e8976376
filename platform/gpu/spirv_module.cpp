/*
 * Reads a SPIR-V module once, checks its structure and keeps a rewritten copy in words_ along with
 * the shader's bindings, inputs, outputs and texture-sampler pairs. The constructor first walks
 * the instruction stream, collecting facts by result id, and then joins them, since decorations
 * come before the variables they describe. It also records where in words_ each input's location
 * sits, which lets linked_to() patch a copy for a given previous stage without parsing again.
 * Malformed or unsupported modules throw std::invalid_argument.
 */
#include "platform/gpu/spirv_module.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <set>
#include <stdexcept>

namespace ostrel::platform::vk {

namespace {

constexpr std::uint32_t kMagic = 0x07230203;
constexpr std::uint32_t kOpFunction = 54, kOpFunctionEnd = 56, kOpFunctionCall = 57, kOpLoad = 61, kOpSampledImage = 86;
constexpr std::uint32_t kOpExtension = 10, kOpEntryPoint = 15, kOpTypeImage = 25, kOpTypeSampler = 26,
                        kOpTypePointer = 32, kOpVariable = 59, kOpDecorate = 71, kOpDecorateString = 5632,
                        kOpMemberDecorateString = 5633;
constexpr std::uint32_t kDecorationBuiltIn = 11, kDecorationLocation = 30, kDecorationBinding = 33,
                        kDecorationDescriptorSet = 34, kDecorationUserSemantic = 5635;
constexpr std::uint32_t kStorageUniformConstant = 0, kStorageInput = 1, kStorageUniform = 2, kStorageOutput = 3;

// A string operand must end inside its instruction.
std::string literal_string(const std::uint32_t* words, std::size_t count) {
  std::string s;
  // SPIR-V packs four characters to a word, lowest byte first, and ends the string with a zero
  // byte.
  for (std::size_t i = 0; i < count; ++i) {
    for (int b = 0; b < 4; ++b) {
      char c = static_cast<char>((words[i] >> (8 * b)) & 0xff);
      if (c == 0)
        return s;
      s.push_back(c);
    }
  }
  throw std::invalid_argument("not a SPIR-V module (unterminated string)");
}

// Fewest words of each instruction the reader looks into, so no operand it
// reads lies past the instruction.
std::uint32_t min_word_count(std::uint32_t op) {
  switch (op) {
  case kOpExtension:
  case kOpTypeSampler:
    return 2;
  case kOpDecorate:
    return 3;
  case kOpEntryPoint:
  case kOpDecorateString:
  case kOpMemberDecorateString:
  case kOpTypePointer:
  case kOpVariable:
  case kOpFunctionCall:
    return 4;
  case kOpFunction:
    return 5;
  case kOpTypeImage:
    return 9;
  // OpLoad and OpSampledImage land here too; the constructor tests their length itself and ignores
  // short ones.
  default:
    return 1;
  }
}

std::uint32_t execution_model(ShaderStage stage) {
  switch (stage) {
  case ShaderStage::vertex:
    return 0;
  case ShaderStage::geometry:
    return 3;
  case ShaderStage::pixel:
    return 4;
  }
  return 0;
}

// What the decorations say about one id. ~0u means no such decoration was seen. The *_word fields
// are indices into words_, not into the input; 0 can mean unset because word 0 holds the magic
// number.
struct Decorations {
  std::uint32_t location = ~0u, binding = ~0u;
  std::size_t location_word = 0, binding_word = 0, set_word = 0;
  bool builtin = false;
  std::string semantic;
};

} // namespace

// Splits "TexCoord12" into "TEXCOORD" and 12; without trailing digits the index is 0. Upper case
// makes the comparison in linked_to() ignore case, as HLSL semantics do.
void split_semantic(const std::string& text, std::string& name, std::uint32_t& index) {
  std::size_t end = text.size();
  while (end > 0 && std::isdigit(static_cast<unsigned char>(text[end - 1])))
    --end;
  name = text.substr(0, end);
  for (char& c : name)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::uint64_t value = 0;
  for (std::size_t i = end; i < text.size(); ++i) {
    value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
    // Tested after each digit, so the 64-bit value cannot overflow: 4294967295 passes, 4294967296
    // throws.
    if (value > 0xffffffffu)
      throw std::invalid_argument("SPIR-V semantic index out of range: " + text);
  }
  index = static_cast<std::uint32_t>(value);
}

SpirvModule::SpirvModule(const void* bytes, std::size_t size, ShaderStage stage) : stage_(stage) {
  // 20 bytes is the five-word header that each module starts with.
  if (bytes == nullptr || size < 20 || size % 4 != 0)
    throw std::invalid_argument("not a SPIR-V module (size)");
  std::vector<std::uint32_t> in(size / 4);
  // Copied because the caller's bytes need not be aligned for 32-bit reads.
  std::memcpy(in.data(), bytes, size);
  if (in[0] != kMagic)
    throw std::invalid_argument("not a SPIR-V module (magic)");

  std::map<std::uint32_t, Decorations> deco;
  std::map<std::uint32_t, std::uint32_t> pointer_storage, pointer_type, variable_pointer;
  std::map<std::uint32_t, BindingKind> opaque_types;
  std::vector<std::uint32_t> interface;
  bool entry_found = false;
  std::uint32_t entry_function = 0;
  // A module cut short on an instruction boundary still parses; the function
  // structure shows it.
  bool in_function = false;
  std::set<std::uint32_t> functions, called;
  std::map<std::uint32_t, std::uint32_t> loaded_from;           // load result -> variable
  std::vector<std::pair<std::uint32_t, std::uint32_t>> sampled; // loaded image, loaded sampler

  // First pass: check the instruction stream and collect what the stand-in
  // needs; instructions that need extensions are dropped on the way out.
  words_.assign(in.begin(), in.begin() + 5);
  for (std::size_t i = 5; i < in.size();) {
    // The first word holds the length in its upper half and the opcode in its lower half. A length
    // of 0 would keep the loop from advancing.
    std::uint32_t count = in[i] >> 16, op = in[i] & 0xffff;
    if (count == 0 || i + count > in.size())
      throw std::invalid_argument("not a SPIR-V module (truncated)");
    if (count < min_word_count(op))
      throw std::invalid_argument("not a SPIR-V module (instruction too short)");
    const std::uint32_t* w = &in[i];
    bool drop = false;
    // Where this instruction will start in words_. It falls behind i once something is dropped:
    // after a dropped 9-word instruction, input word 50 becomes word 41.
    std::size_t out_index = words_.size();
    switch (op) {
    case kOpExtension: {
      std::string ext = literal_string(w + 1, count - 1);
      drop = ext == "SPV_GOOGLE_hlsl_functionality1" || ext == "SPV_GOOGLE_user_type";
      break;
    }
    case kOpEntryPoint:
      if (count >= 4 && w[1] == execution_model(stage) && literal_string(w + 3, count - 3) == "main") {
        entry_found = true;
        entry_function = w[2];
        // Words taken by the name with its terminator, rounded up: "main" has 4 characters, (4 +
        // 4) / 4 = 2 words. The interface ids follow it.
        std::size_t name_words = (literal_string(w + 3, count - 3).size() + 4) / 4;
        interface.assign(w + 3 + name_words, w + count);
      }
      break;
    case kOpDecorate:
      if (count >= 4) {
        Decorations& d = deco[w[1]];
        if (w[2] == kDecorationLocation)
          d.location = w[3], d.location_word = out_index + 3;
        if (w[2] == kDecorationBinding)
          d.binding = w[3], d.binding_word = out_index + 3;
        if (w[2] == kDecorationDescriptorSet)
          d.set_word = out_index + 3;
      }
      if (count >= 3 && w[2] == kDecorationBuiltIn)
        deco[w[1]].builtin = true;
      break;
    case kOpDecorateString:
      // The semantic is saved before the instruction is dropped, as linked_to() matches on it.
      if (count >= 4 && w[2] == kDecorationUserSemantic)
        deco[w[1]].semantic = literal_string(w + 3, count - 3);
      drop = true;
      break;
    case kOpMemberDecorateString:
      drop = true;
      break;
    case kOpTypeImage:
      opaque_types[w[1]] = BindingKind::sampled_image;
      break;
    case kOpTypeSampler:
      opaque_types[w[1]] = BindingKind::sampler;
      break;
    case kOpTypePointer:
      if (count >= 4)
        pointer_storage[w[1]] = w[2], pointer_type[w[1]] = w[3];
      break;
    case kOpVariable:
      if (count >= 4)
        variable_pointer[w[2]] = w[1];
      break;
    case kOpFunction:
      if (in_function || count < 5)
        throw std::invalid_argument("not a SPIR-V module (function structure)");
      in_function = true;
      functions.insert(w[2]);
      break;
    case kOpFunctionEnd:
      if (!in_function)
        throw std::invalid_argument("not a SPIR-V module (function structure)");
      in_function = false;
      break;
    case kOpFunctionCall:
      if (count >= 4)
        called.insert(w[3]);
      break;
    case kOpLoad:
      if (count >= 4)
        loaded_from[w[2]] = w[3];
      break;
    case kOpSampledImage:
      if (count >= 5)
        sampled.emplace_back(w[3], w[4]);
      break;
    default:
      break;
    }
    if (!drop)
      words_.insert(words_.end(), w, w + count);
    i += count;
  }
  if (!entry_found)
    throw std::invalid_argument("SPIR-V module has no \"main\" entry point of this stage");
  // A cut between two functions leaves in_function false, but a call to a lost function remains in
  // called without a match in functions. std::includes needs sorted ranges, which std::set
  // provides.
  if (in_function || !functions.count(entry_function) ||
      !std::includes(functions.begin(), functions.end(), called.begin(), called.end()))
    throw std::invalid_argument("not a SPIR-V module (truncated)");

  for (auto& [id, d] : deco) {
    auto var = variable_pointer.find(id);
    if (var == variable_pointer.end())
      continue;
    std::uint32_t storage = pointer_storage[var->second];
    if ((storage == kStorageUniform || storage == kStorageUniformConstant) && d.binding != ~0u) {
      BindingKind kind = BindingKind::uniform_buffer;
      if (storage == kStorageUniformConstant) {
        // Just plain images and samplers were recorded, so a combined image sampler or an array of
        // images throws here.
        auto t = opaque_types.find(pointer_type[var->second]);
        if (t == opaque_types.end())
          throw std::invalid_argument("SPIR-V module uses an unsupported resource type");
        kind = t->second;
      }
      bindings_.push_back({d.binding, kind});
      // The shader's copy gets the shifted binding and set 0, while bindings_ and the sampled
      // pairs keep the number the shader declared. With a stage base of 32, binding 3 would be
      // written as 35.
      words_[d.binding_word] = d.binding + stage_binding_base(stage);
      if (d.set_word)
        words_[d.set_word] = 0;
    }
    // Stage inputs and outputs must be listed by the entry point and carry a location; built-ins
    // such as the position are matched by the pipeline itself.
    bool in_interface = std::find(interface.begin(), interface.end(), id) != interface.end();
    if (!in_interface || d.builtin || d.location == ~0u)
      continue;
    ShaderVariable v;
    split_semantic(d.semantic, v.semantic, v.semantic_index);
    v.location = d.location;
    v.id = id;
    if (storage == kStorageInput) {
      inputs_.push_back(v);
      input_location_words_.push_back({id, d.location_word});
    } else if (storage == kStorageOutput) {
      outputs_.push_back(v);
    }
  }
  std::sort(bindings_.begin(), bindings_.end(),
            [](const ShaderBinding& a, const ShaderBinding& b) { return a.binding < b.binding; });

  // Follows a loaded value back to its variable and that variable's binding. Gives ~0u when the
  // value was not loaded straight from a decorated variable, and the pair is then left out.
  auto binding_of = [&](std::uint32_t loaded) {
    auto var = loaded_from.find(loaded);
    if (var == loaded_from.end())
      return ~0u;
    auto d = deco.find(var->second);
    return d == deco.end() ? ~0u : d->second.binding;
  };
  for (const auto& [image, sampler] : sampled) {
    const SampledPair pair{binding_of(image), binding_of(sampler)};
    if (pair.image_binding != ~0u && pair.sampler_binding != ~0u &&
        std::find(sampled_pairs_.begin(), sampled_pairs_.end(), pair) == sampled_pairs_.end())
      sampled_pairs_.push_back(pair);
  }
}

// Moves each input to the location where the previous stage writes the same semantic and index.
// Works on a copy, so one module can be linked to several previous stages.
std::vector<std::uint32_t> SpirvModule::linked_to(const std::vector<ShaderVariable>& previous_outputs) const {
  std::vector<std::uint32_t> out = words_;
  std::uint32_t spare = 0;
  for (const ShaderVariable& o : previous_outputs)
    spare = std::max(spare, o.location + 1);
  for (const ShaderVariable& in : inputs_) {
    auto match = std::find_if(previous_outputs.begin(), previous_outputs.end(), [&](const ShaderVariable& o) {
      return o.semantic == in.semantic && o.semantic_index == in.semantic_index;
    });
    // An unmatched input gets a location past the previous outputs, so it cannot read another
    // semantic's value. With outputs at 0 and 2, spare starts at 3 and two unmatched inputs get 3
    // and 4.
    std::uint32_t location = match != previous_outputs.end() ? match->location : spare++;
    for (auto& [id, word] : input_location_words_)
      if (id == in.id)
        out[word] = location;
  }
  return out;
}

} // namespace ostrel::platform::vk
