/*
 * Walks the words of a SPIR-V module once, files what it declares in maps keyed by id, then joins
 * those maps into a Reflection. The two phases are needed because names and decorations come
 * before the types and variables they refer to, so most ids can be resolved only when the walk is
 * over. The Reader's constructor does the walk and throws on a malformed module; result then picks
 * out the uniform blocks and stage variables. Sizes are worked out by recursion through the type
 * map, using the strides and offsets found in the decorations.
 */
#include "spirv_reflection.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <stdexcept>

namespace ostrel::test::spirv {

namespace {

// These values are the binary encoding's own and are compared with raw words, so they can't be
// renumbered. Instructions not listed are stepped over.
enum Op : std::uint32_t {
  OpSource = 3,
  OpSourceContinued = 2,
  OpName = 5,
  OpMemberName = 6,
  OpString = 7,
  OpEntryPoint = 15,
  OpTypeInt = 21,
  OpTypeFloat = 22,
  OpTypeVector = 23,
  OpTypeMatrix = 24,
  OpTypeArray = 28,
  OpTypeStruct = 30,
  OpTypePointer = 32,
  OpConstant = 43,
  OpVariable = 59,
  OpDecorate = 71,
  OpMemberDecorate = 72,
  OpDecorateString = 5632,
};

enum Decoration : std::uint32_t {
  Block = 2,
  RowMajor = 4,
  ArrayStride = 6,
  MatrixStride = 7,
  BuiltIn = 11,
  Location = 30,
  Binding = 33,
  DescriptorSet = 34,
  Offset = 35,
  UserSemantic = 5635,
};

enum Storage : std::uint32_t { Input = 1, Uniform = 2, Output = 3 };

// What the operands mean depends on op: a vector holds its component type id and count, a matrix
// its column type id and column count, an array its element type id and the id of its length
// constant, a struct its member type ids, a pointer its storage class and pointee id.
struct Type {
  std::uint32_t op = 0;
  std::vector<std::uint32_t> operands; // the words after the result id
};

struct MemberDecorations {
  std::uint32_t offset = 0;
  std::uint32_t matrix_stride = 0;
  bool row_major = false;
};

// The optionals keep a decorated 0 apart from no decoration: binding 0 is a real binding.
struct Decorations {
  std::optional<std::uint32_t> location, builtin, binding, set, array_stride;
  bool block = false;
  std::string semantic;
};

// Reads the nul-terminated string at `words`, advancing `used` past it.
std::string read_string(const std::uint32_t* words, std::size_t count, std::size_t& used) {
  std::string out;
  for (used = 0; used < count; ++used) {
    char bytes[4];
    std::memcpy(bytes, &words[used], 4);
    for (char c : bytes) {
      // The terminator may fall anywhere in a word, and the padding after it is dropped. "main"
      // fills one word and has its terminator in the next, so used ends at 2.
      if (c == '\0') {
        ++used;
        return out;
      }
      out.push_back(c);
    }
  }
  throw std::invalid_argument("SPIR-V string without terminator");
}

class Reader {
public:
  explicit Reader(std::string_view module) {
    // Twenty bytes are the five header words that come before the first instruction.
    if (module.size() % 4 != 0 || module.size() < 20) {
      throw std::invalid_argument("not a SPIR-V module (size)");
    }
    words_.resize(module.size() / 4);
    std::memcpy(words_.data(), module.data(), module.size());
    // Compared in the host's byte order, so a module stored in the opposite order is rejected
    // here.
    if (words_[0] != 0x07230203u) {
      throw std::invalid_argument("not a SPIR-V module (magic)");
    }
    for (std::size_t i = 5; i < words_.size();) {
      // The first word of an instruction packs its length, itself included, above its opcode:
      // 0x0004003b is a four-word OpVariable (59) with three operands.
      const std::uint32_t count = words_[i] >> 16;
      // A zero length would keep the loop on the same word for ever, and one past the end would
      // read outside the module.
      if (count == 0 || i + count > words_.size()) {
        throw std::invalid_argument("not a SPIR-V module (truncated)");
      }
      read(words_[i] & 0xffffu, &words_[i + 1], count - 1);
      i += count;
    }
  }

  // Works on a copy of out_, so the Reader is left as the walk made it.
  Reflection result() const {
    Reflection r = out_;
    for (const auto& [id, pointer] : variables_) {
      const auto& [storage, pointee] = pointer;
      const Decorations& d = decoration(id);
      // The Block decoration sits on the struct type, the binding on the variable. Textures and
      // samplers have another storage class and drop out here, as does an array of blocks, whose
      // pointee is the array.
      if (storage == Uniform && d.binding && decoration(pointee).block) {
        r.uniform_blocks.push_back(block(pointee, d));
      }
    }
    // The map yields variables by id, which says nothing about binding order.
    std::sort(r.uniform_blocks.begin(), r.uniform_blocks.end(),
              [](const UniformBlock& a, const UniformBlock& b) { return a.binding < b.binding; });
    for (std::uint32_t id : interface_) {
      const auto it = variables_.find(id);
      if (it == variables_.end()) {
        continue;
      }
      const auto& [storage, pointee] = it->second;
      // The interface may also name variables of other storage classes; those are passed over.
      if (storage == Input) {
        r.inputs.push_back(stage_variable(id, pointee));
      } else if (storage == Output) {
        r.outputs.push_back(stage_variable(id, pointee));
      }
    }
    return r;
  }

private:
  void read(std::uint32_t op, const std::uint32_t* w, std::size_t n) {
    std::size_t used = 0;
    switch (op) {
    case OpSource:
      out_.source_language = n > 0 ? w[0] : 0;
      // The operands are language, version, file name id and source text, the last two being
      // optional.
      if (n > 3) {
        out_.source = read_string(w + 3, n - 3, used);
      }
      break;
    case OpSourceContinued:
      // Long source text is split over several instructions, so the pieces are appended in module
      // order.
      out_.source += read_string(w, n, used);
      break;
    case OpName:
      if (n > 1) {
        names_[w[0]] = read_string(w + 1, n - 1, used);
      }
      break;
    case OpMemberName:
      if (n > 2) {
        member_names_[{w[0], w[1]}] = read_string(w + 2, n - 2, used);
      }
      break;
    case OpEntryPoint: {
      if (n < 3) {
        throw std::invalid_argument("malformed OpEntryPoint");
      }
      const std::string name = read_string(w + 2, n - 2, used);
      out_.entry_points.push_back({w[0], name});
      // The ids left after the name are the variables the entry point uses; their order here
      // becomes the order of inputs and outputs.
      interface_.insert(interface_.end(), w + 2 + used, w + n);
      break;
    }
    case OpTypeInt:
    case OpTypeFloat:
    case OpTypeVector:
    case OpTypeMatrix:
    case OpTypeArray:
    case OpTypeStruct:
    case OpTypePointer:
      if (n > 0) {
        types_[w[0]] = {op, std::vector<std::uint32_t>(w + 1, w + n)};
      }
      break;
    case OpConstant:
      if (n > 2) {
        // Keeps the first value word only, which is enough for the 32-bit array lengths read from
        // this map.
        constants_[w[1]] = w[2];
      }
      break;
    case OpVariable:
      if (n > 2) {
        // The one lookup made during the walk: SPIR-V declares a pointer type before any variable
        // that uses it.
        const auto pointer = types_.find(w[0]);
        if (pointer == types_.end() || pointer->second.operands.size() < 2) {
          throw std::invalid_argument("OpVariable of an unknown pointer type");
        }
        variables_[w[1]] = {w[2], pointer->second.operands[1]};
      }
      break;
    case OpDecorate:
      if (n > 1) {
        // Decorations such as Block carry no value, hence the optional.
        decorate(decorations_[w[0]], w[1], n > 2 ? std::optional<std::uint32_t>(w[2]) : std::nullopt);
      }
      break;
    case OpDecorateString:
      if (n > 2 && w[1] == UserSemantic) {
        decorations_[w[0]].semantic = read_string(w + 2, n - 2, used);
      }
      break;
    case OpMemberDecorate:
      if (n > 2) {
        MemberDecorations& m = member_decorations_[{w[0], w[1]}];
        if (w[2] == Offset && n > 3) {
          m.offset = w[3];
        } else if (w[2] == MatrixStride && n > 3) {
          m.matrix_stride = w[3];
        } else if (w[2] == RowMajor) {
          m.row_major = true;
        }
      }
      break;
    default:
      break;
    }
  }

  static void decorate(Decorations& d, std::uint32_t kind, std::optional<std::uint32_t> value) {
    switch (kind) {
    case Block:
      d.block = true;
      break;
    case BuiltIn:
      d.builtin = value;
      break;
    case Location:
      d.location = value;
      break;
    case Binding:
      d.binding = value;
      break;
    case DescriptorSet:
      d.set = value;
      break;
    case ArrayStride:
      d.array_stride = value;
      break;
    default:
      break;
    }
  }

  const Type& type(std::uint32_t id) const {
    const auto it = types_.find(id);
    if (it == types_.end()) {
      throw std::invalid_argument("SPIR-V id " + std::to_string(id) + " is not a known type");
    }
    return it->second;
  }

  const Decorations& decoration(std::uint32_t id) const {
    // Static because a reference to it is returned; an id without decorations is normal, unlike an
    // unknown type.
    static const Decorations none;
    const auto it = decorations_.find(id);
    return it == decorations_.end() ? none : it->second;
  }

  std::string name(std::uint32_t id) const {
    const auto it = names_.find(id);
    return it == names_.end() ? std::string() : it->second;
  }

  // Bytes of a type in a block; a matrix takes its stride per column, or per
  // row when stored row-major.
  std::uint32_t size_of(std::uint32_t id, const MemberDecorations& m) const {
    const Type& t = type(id);
    switch (t.op) {
    case OpTypeInt:
    case OpTypeFloat:
      // The first operand is the width in bits: 32 gives 4 bytes.
      return t.operands.at(0) / 8;
    case OpTypeVector:
      return t.operands.at(1) * size_of(t.operands.at(0), m);
    case OpTypeMatrix: {
      // The column type's component count is the number of rows. Four columns of three floats with
      // stride 16 take 4 * 16 = 64 bytes stored by column and 3 * 16 = 48 stored by row.
      const std::uint32_t rows = type(t.operands.at(0)).operands.at(1);
      return (m.row_major ? rows : t.operands.at(1)) * m.matrix_stride;
    }
    case OpTypeArray:
      // The length operand is the id of a constant, not the number itself. Three elements with
      // stride 16 give 48 bytes, padding after the last one included.
      return constants_.at(t.operands.at(1)) * decoration(id).array_stride.value_or(0);
    case OpTypeStruct:
      return struct_size(id);
    default:
      throw std::invalid_argument("unsupported type in a uniform block");
    }
  }

  std::vector<Member> members_of(std::uint32_t struct_id) const {
    std::vector<Member> out;
    const Type& t = type(struct_id);
    for (std::uint32_t i = 0; i < t.operands.size(); ++i) {
      const std::uint32_t member_type = t.operands[i];
      const auto d = member_decorations_.find({struct_id, i});
      const MemberDecorations md = d == member_decorations_.end() ? MemberDecorations{} : d->second;
      const auto n = member_names_.find({struct_id, i});
      Member m;
      m.name = n == member_names_.end() ? std::string() : n->second;
      m.offset = md.offset;
      // Matrix stride and row order are decorated on the struct member, not on the matrix type, so
      // they have to be handed down.
      m.size = size_of(member_type, md);
      m.matrix_stride = md.matrix_stride;
      // An array's stride, by contrast, belongs to the array type.
      if (type(member_type).op == OpTypeArray) {
        m.array_stride = decoration(member_type).array_stride.value_or(0);
      }
      // Only a member that is itself a struct is opened up; an array of structs reports its size
      // and stride but no inner members.
      if (type(member_type).op == OpTypeStruct) {
        m.struct_name = name(member_type);
        m.members = members_of(member_type);
      }
      out.push_back(std::move(m));
    }
    return out;
  }

  std::uint32_t struct_size(std::uint32_t struct_id) const {
    std::uint32_t end = 0;
    for (const Member& m : members_of(struct_id)) {
      // Takes the furthest end, since declaration order need not follow the offsets. Three floats
      // at offset 16 end at 28, and no tail padding is added; an empty struct gives 0.
      end = std::max(end, m.offset + m.size);
    }
    return end;
  }

  UniformBlock block(std::uint32_t struct_id, const Decorations& variable) const {
    UniformBlock b;
    b.name = name(struct_id);
    b.set = variable.set.value_or(0);
    // Needs a variable with a binding, which result checks before it calls this.
    b.binding = *variable.binding;
    b.members = members_of(struct_id);
    b.size = struct_size(struct_id);
    return b;
  }

  StageVariable stage_variable(std::uint32_t id, std::uint32_t pointee) const {
    const Decorations& d = decoration(id);
    StageVariable v;
    v.semantic = d.semantic;
    v.location = d.location;
    v.builtin = d.builtin;
    const Type& t = type(pointee);
    // A vector is judged by its component type: four floats give 4 and true, a lone int 1 and
    // false. Any other type counts as one component that is not a float.
    const Type& component = t.op == OpTypeVector ? type(t.operands.at(0)) : t;
    v.components = t.op == OpTypeVector ? t.operands.at(1) : 1;
    v.is_float = component.op == OpTypeFloat;
    return v;
  }

  std::vector<std::uint32_t> words_;
  Reflection out_;
  std::vector<std::uint32_t> interface_;
  std::map<std::uint32_t, std::string> names_;
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::string> member_names_;
  std::map<std::uint32_t, Type> types_;
  std::map<std::uint32_t, std::uint32_t> constants_;
  std::map<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>> variables_; // id -> storage, pointee type
  std::map<std::uint32_t, Decorations> decorations_;
  std::map<std::pair<std::uint32_t, std::uint32_t>, MemberDecorations> member_decorations_;
};

} // namespace

// The words and strings are copied out of the module, so the result does not depend on its
// lifetime.
Reflection reflect(std::string_view module) { return Reader(module).result(); }

} // namespace ostrel::test::spirv
