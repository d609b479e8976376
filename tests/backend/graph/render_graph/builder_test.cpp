// Declarations through the pass builder, and the order and lifetimes that compilation derives from them.
#include <gtest/gtest.h>

#include <boost/graph/topological_sort.hpp>

#include "backend/device/excpt.h"
#include "graph_test_support.h"

namespace graph_test {
namespace {

using Names = std::vector<std::string>;

// Reduces tokens to their names in order, so tests can compare names without fixing the ids.
std::vector<std::string> token_names(const std::vector<ResourceToken>& tokens) {
  std::vector<std::string> names;
  for (const auto& t : tokens) {
    names.push_back(t.name);
  }
  return names;
}

// Names are the pass name, `_c_` or `_d_`, and an index that counts colours and depths separately.
// Colours are registered first, so they take ids 1 and 2 and the depth texture takes 3. `tokens`
// holds colours then depth, while `colours` and `depth` hold the same textures by role.
TEST(PassBuilderTest, AttachmentsAreNamedAfterThePass) {
  GraphParts parts;
  PassRenderState state{};
  state.clear_color_set = true;
  const RenderGraphTarget* target = nullptr;
  // The target is read after the declaration has ended, so `add_attachments` must return a
  // reference that outlives the call.
  parts.pass("Blur", [&](IPassBuilder& b) { target = &b.add_attachments(attachments(2, 1), state); });
  EXPECT_EQ(target->id, 1u);
  EXPECT_EQ(token_names(target->tokens), (Names{"Blur_c_0", "Blur_c_1", "Blur_d_0"}));
  EXPECT_EQ(token_names(target->colours), (Names{"Blur_c_0", "Blur_c_1"}));
  ASSERT_TRUE(target->depth);
  EXPECT_EQ(target->depth->name, "Blur_d_0");
  EXPECT_EQ(target->depth->id, 3u);
  const auto& entries = parts.registry.entries();
  EXPECT_EQ(entries.at(1).desc.depth_kind, 0u);
  EXPECT_EQ(entries.at(3).desc.depth_kind, 2u);
  EXPECT_TRUE(entries.at(3).transient);
  // The render state given with the attachments ends up in the pass's own table entry.
  EXPECT_TRUE(parts.passes.at("Blur").state.clear_color_set);
  ASSERT_EQ(parts.builder.usages().size(), 1u);
  EXPECT_EQ(parts.builder.usages()[0].creator, "Blur");
}

// With a colour count of 0 the colour format is not examined, so even a depth format there is
// accepted. The depth kind is 1 for this depth-only format, against 2 for depth24_stencil8 in the
// test above.
TEST(PassBuilderTest, DepthOnlyTargetIgnoresTheColourFormat) {
  GraphParts parts;
  AttachmentDesc desc = attachments(0, 1);
  desc.color_format = utils::pixel::depth16;
  desc.depth_format = utils::pixel::depth32f;
  const RenderGraphTarget* target = nullptr;
  parts.pass("Shadow", [&](IPassBuilder& b) { target = &b.add_attachments(desc, {}); });
  EXPECT_TRUE(target->colours.empty());
  EXPECT_EQ(token_names(target->tokens), (Names{"Shadow_d_0"}));
  EXPECT_EQ(parts.registry.entries().at(1).desc.depth_kind, 1u);
}

// Builds a format of any kind number by changing only the kind of rgba8, so the checks can be
// driven by kind alone.
utils::pixel::Format with_kind(std::uint32_t kind) {
  utils::pixel::Format format = utils::pixel::rgba8;
  format.kind = static_cast<utils::pixel::format_kind>(kind);
  return format;
}

// `textures_made` is how many textures the registry holds after the refusal, because a refused
// declaration is not rolled back.
struct AttachmentError {
  const char* label;
  AttachmentDesc desc;
  const char* text;
  bool config_error; // excpt::InvalidConfigError rather than std::invalid_argument
  std::size_t textures_made;
};

// Kinds 6, 7 and 8 are refused for colour, and 7 and 3 for depth, before any texture is
// registered. The number of depth attachments is checked only after the colours are made, so
// asking for three colours and two depths leaves three textures behind.
TEST(PassBuilderTest, UnsuitableAttachmentsAreRefused) {
  auto colour_kind = [](std::uint32_t kind) {
    AttachmentDesc d = attachments(1, 0);
    d.color_format = with_kind(kind);
    return d;
  };
  auto depth_kind = [](std::uint32_t kind) {
    AttachmentDesc d = attachments(0, 1);
    d.depth_format = with_kind(kind);
    return d;
  };
  const AttachmentError cases[] = {
      {"colour of depth type", colour_kind(6), "Pixel Type not suited for Color Attachment", false, 0},
      {"colour of type 7", colour_kind(7), "Pixel Type not suited for Color Attachment", false, 0},
      {"colour of depth-stencil type", colour_kind(8), "Pixel Type not suited for Color Attachment", false, 0},
      {"depth of type 7", depth_kind(7), "Pixel Type not suited for Depth Attachment", false, 0},
      {"depth of colour type", depth_kind(3), "Pixel Type not suited for Depth Attachment", false, 0},
      {"two depths after three colours", attachments(3, 2), "Depth Attachment > 1 not supported in Render Pass now",
       true, 3},
  };
  for (const AttachmentError& c : cases) {
    GraphParts parts;
    LogCapture log("backend");
    try {
      parts.pass("P", [&](IPassBuilder& b) { b.add_attachments(c.desc, {}); });
      ADD_FAILURE() << c.label;
    } catch (const excpt::InvalidConfigError& e) {
      EXPECT_TRUE(c.config_error) << c.label;
      EXPECT_STREQ(e.what(), c.text) << c.label;
    } catch (const std::invalid_argument& e) {
      EXPECT_FALSE(c.config_error) << c.label;
      EXPECT_STREQ(e.what(), c.text) << c.label;
    }
    EXPECT_TRUE(log.contains(std::string("error ") + c.text)) << c.label;
    EXPECT_EQ(parts.registry.entries().size(), c.textures_made) << c.label;
    // The target entry exists even after a refusal, but no usage is recorded for it, so usages
    // cannot be counted from the target table.
    EXPECT_EQ(parts.targets.targets.size(), 1u) << c.label;
    EXPECT_TRUE(parts.builder.usages().empty()) << c.label;
  }
}

// Two different failures: with no current pass the builder throws InvalidFlowError, while a
// current pass that is missing from the pass table fails in the map lookup. Setting the unknown
// name does not throw by itself; the write does.
TEST(PassBuilderTest, DeclarationsOutsideAKnownPassAreRefused) {
  GraphParts parts;
  EXPECT_THROW(parts.builder.add_attachments(attachments(1, 0), {}), excpt::InvalidFlowError);
  EXPECT_THROW(parts.builder.read(RenderGraphResource{}), excpt::InvalidFlowError);
  parts.builder.set_current_pass("ghost");
  try {
    parts.builder.write(RenderGraphTarget{}, {});
    ADD_FAILURE();
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "invalid map<K, T> key");
  }
}

// Sequence numbers run per resource across readers and writers together. On `made` the reader B
// gets 1 and the writer C gets 2, after the creation by A; on `foreign`, which no pass created,
// the first read gets 0. Reading twice in one pass keeps two records.
TEST(PassBuilderTest, AccessesAreNumberedInDeclarationOrder) {
  GraphParts parts;
  RenderGraphTarget made;
  // Made first, so it has the lower target id, yet its usage comes second below: usages are listed
  // in the order resources are first declared, not by id.
  RenderGraphTarget& foreign = parts.targets.create_entry();
  parts.pass("A", [&](IPassBuilder& b) {
    made = b.add_attachments(attachments(1, 0), {});
    b.read(foreign);
    b.read(foreign);
  });
  parts.pass("B", [&](IPassBuilder& b) { b.read(made); });
  parts.pass("C", [&](IPassBuilder& b) { b.write(made, {}); });
  const auto& usages = parts.builder.usages();
  ASSERT_EQ(usages.size(), 2u);
  EXPECT_EQ(usages[0].resource, made.id);
  EXPECT_EQ(usages[0].creator, "A");
  ASSERT_EQ(usages[0].readers.size(), 1u);
  EXPECT_EQ(usages[0].readers[0].sequence, 1u);
  EXPECT_EQ(usages[0].readers[0].pass, "B");
  ASSERT_EQ(usages[0].writers.size(), 1u);
  EXPECT_EQ(usages[0].writers[0].sequence, 2u);
  EXPECT_EQ(usages[0].writers[0].pass, "C");
  EXPECT_EQ(usages[1].resource, foreign.id);
  EXPECT_FALSE(usages[1].creator);
  ASSERT_EQ(usages[1].readers.size(), 2u);
  EXPECT_EQ(usages[1].readers[0].sequence, 0u);
  EXPECT_EQ(usages[1].readers[1].sequence, 1u);
  EXPECT_EQ(usages[1].readers[1].pass, "A");
}

// Reading a list merges the tokens into a new resource on every call, even for the same list or an
// empty one. That is why the table ends with five entries: x, y and three results.
TEST(PassBuilderTest, CombinedReadsMakeNewResources) {
  GraphParts parts;
  RenderGraphTarget x, y;
  RenderGraphResource both, again, none;
  parts.pass("A", [&](IPassBuilder& b) {
    x = b.add_attachments(attachments(1, 0), {});
    y = b.add_attachments(attachments(1, 1), {});
  });
  parts.pass("B", [&](IPassBuilder& b) {
    both = b.read(std::vector<RenderGraphResource>{x, y});
    again = b.read(std::vector<RenderGraphResource>{x, y});
    none = b.read(std::vector<RenderGraphResource>{});
  });
  // Attachment indices restart with each `add_attachments` call, so the colours of x and y are
  // both named A_c_0. Names are therefore not unique within a pass; only ids tell these textures
  // apart.
  EXPECT_EQ(token_names(both.tokens), (Names{"A_c_0", "A_c_0", "A_d_0"}));
  EXPECT_NE(both.id, again.id);
  EXPECT_TRUE(none.tokens.empty());
  EXPECT_EQ(parts.targets.targets.size(), 5u);
  // Two creations plus one read record each for x and y; the new resources have none.
  ASSERT_EQ(parts.builder.usages().size(), 2u);
  EXPECT_EQ(parts.builder.usages()[0].readers.size(), 2u);
  EXPECT_EQ(parts.builder.usages()[1].readers.size(), 2u);
}

// The ordering that compilation derives. Pass names are chosen against the
// alphabetical order, which is what unrelated passes would fall back to.
enum class Access { create, read, write };
struct Declaration {
  std::string pass;
  Access access;
};
struct OrderCase {
  const char* label;
  std::vector<Declaration> declarations; // all on one resource, in this order
  Names order;
  const char* line; // debug line expected, or "" for none of the condition lines
};

// Condition 1 is one reader between writers, condition 2 is one writer among readers, and
// condition 3 is a single reader with a single writer, ordered as declared. A creator is not
// counted as a writer, so creator, writer, reader logs condition 3. Readers alone put no
// constraint on each other and fall back to A, Z.
TEST(CompileTest, AccessesOrderPassesInDeclarationOrder) {
  const OrderCase cases[] = {
      {"creator before reader", {{"Z", Access::create}, {"A", Access::read}}, {"Z", "A"}, ""},
      {"writer declared before reader", {{"Z", Access::write}, {"A", Access::read}}, {"Z", "A"}, "Condition 3 for"},
      {"reader declared before writer", {{"Z", Access::read}, {"A", Access::write}}, {"Z", "A"}, "Condition 3 for"},
      {"one reader between writers",
       {{"Z", Access::write}, {"M", Access::read}, {"A", Access::write}},
       {"Z", "M", "A"},
       "Condition 1 for"},
      {"readers around one writer",
       {{"Z", Access::read}, {"M", Access::write}, {"A", Access::read}},
       {"Z", "M", "A"},
       "Condition 2 for"},
      {"creator, writer, reader",
       {{"Z", Access::create}, {"M", Access::write}, {"A", Access::read}},
       {"Z", "M", "A"},
       "Condition 3 for"},
      {"only readers", {{"Z", Access::read}, {"A", Access::read}}, {"A", "Z"}, ""},
  };
  for (const OrderCase& c : cases) {
    GraphParts parts;
    // A copy, so that a create declaration can replace it with the target that pass makes; the
    // declarations after it then use the new target. Without a create, every pass uses this entry,
    // which has no creator.
    RenderGraphTarget resource = parts.targets.create_entry();
    for (const Declaration& d : c.declarations) {
      parts.pass(d.pass, [&](IPassBuilder& b) {
        switch (d.access) {
        case Access::create:
          resource = b.add_attachments(attachments(1, 0), {});
          break;
        case Access::read:
          // The cast hands the target over as a plain resource, so that type decides which
          // overload of `read` is chosen.
          b.read(static_cast<const RenderGraphResource&>(resource));
          break;
        case Access::write:
          b.write(resource, {});
          break;
        }
      });
    }
    // Started after the declarations, so only lines logged by the compilation can satisfy or break
    // the checks.
    LogCapture log("device");
    parts.assembler.compile(parts.builder, parts.passes);
    EXPECT_EQ(parts.assembler.order(), c.order) << c.label;
    if (*c.line) {
      EXPECT_TRUE(log.contains(std::string("debug ") + c.line)) << c.label;
    } else {
      EXPECT_FALSE(log.contains("Condition")) << c.label;
    }
  }
}

// Each case declares something that cannot be ordered and names the failure it expects. Declaring
// must succeed; the error comes from compiling, and afterwards neither an order nor allocations
// may be left in the assembler.
TEST(CompileTest, ContradictoryDeclarationsFail) {
  struct Case {
    const char* label;
    std::function<void(GraphParts&, RenderGraphTarget&)> declare;
    std::function<void(GraphParts&)> expect_failure;
    const char* log_line;
  };
  // Returns a check that keeps only the pointer to the text, which stays valid because the callers
  // pass string literals.
  auto runtime_error = [](const char* text) {
    return [text](GraphParts& parts) {
      try {
        parts.assembler.compile(parts.builder, parts.passes);
        ADD_FAILURE() << text;
      } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), text);
      }
    };
  };
  auto not_a_dag = [](GraphParts& parts) {
    EXPECT_THROW(parts.assembler.compile(parts.builder, parts.passes), boost::not_a_dag);
  };
  const Case cases[] = {
      {"two readers and two writers",
       [](GraphParts& p, RenderGraphTarget& t) {
         // With two readers and two writers neither side has a single pass to place the others
         // around, so the resource is refused outright instead of being ordered by sequence.
         for (const char* name : {"A", "B"}) {
           p.pass(name, [&](IPassBuilder& b) { b.read(static_cast<const RenderGraphResource&>(t)); });
         }
         for (const char* name : {"C", "D"}) {
           p.pass(name, [&](IPassBuilder& b) { b.write(t, {}); });
         }
       },
       runtime_error("Read Pass & Write Pass resources wrong config"),
       "error Read 2 passes and Write 2 passes of resource is not valid"},
      {"creator writes its own target",
       [](GraphParts& p, RenderGraphTarget&) {
         // The creator must come before the writer, and here both are A, so the constraint points
         // from A to itself.
         p.pass("A", [&](IPassBuilder& b) { b.write(b.add_attachments(attachments(1, 0), {}), {}); });
       },
       not_a_dag, ""},
      {"one pass reads and writes",
       [](GraphParts& p, RenderGraphTarget& t) {
         // Reading and then writing asks for A before A, the same one-pass cycle reached without a
         // creator.
         p.pass("A", [&](IPassBuilder& b) {
           b.read(static_cast<const RenderGraphResource&>(t));
           b.write(t, {});
         });
       },
       not_a_dag, ""},
      {"reader that is not a pass",
       [](GraphParts& p, RenderGraphTarget& t) {
         p.pass("A", [&](IPassBuilder& b) { b.read(t); });
         // Skips the helper so that the name never enters the pass table. A read under an unknown
         // pass is recorded without complaint, unlike the write tested earlier, and the missing
         // pass is noticed only when compiling.
         p.builder.set_current_pass("ghost");
         p.builder.read(static_cast<const RenderGraphResource&>(t));
       },
       runtime_error("Pass Id Not found while texture Ordering"), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    GraphParts parts;
    RenderGraphTarget& target = parts.targets.create_entry();
    c.declare(parts, target);
    LogCapture log("device");
    c.expect_failure(parts);
    EXPECT_TRUE(log.contains(c.log_line));
    EXPECT_TRUE(parts.assembler.order().empty());
    EXPECT_TRUE(parts.assembler.allocations().empty());
  }
}

// A chain where each pass reads what the one before it made: lifetimes 0..1, 1..2, 2..3.
TEST(CompileTest, LifetimesFollowTheOrder) {
  GraphParts parts;
  RenderGraphTarget t1, t2, t3;
  parts.pass("P1", [&](IPassBuilder& b) { t1 = b.add_attachments(attachments(1, 0), {}); });
  parts.pass("P2", [&](IPassBuilder& b) {
    b.read(t1);
    t2 = b.add_attachments(attachments(1, 0), {});
  });
  parts.pass("P3", [&](IPassBuilder& b) {
    b.read(t2);
    t3 = b.add_attachments(attachments(2, 0), {});
  });
  parts.pass("P4", [&](IPassBuilder& b) { b.read(t3); });
  parts.assembler.compile(parts.builder, parts.passes);
  EXPECT_EQ(parts.assembler.order(), (Names{"P1", "P2", "P3", "P4"}));
  // t1 and the first colour of t3 share (0..1 and 2..3); t2 (1..2) overlaps both, and
  // t3's second colour overlaps its first and t2.
  const std::uint32_t a = t1.colours[0].id, b = t2.colours[0].id, c0 = t3.colours[0].id, c1 = t3.colours[1].id;
  // Compares which textures share, in slot order. The first slot takes a at 0..1 and again c0 at
  // 2..3, and the second holds b at 1..2. At pass 2 both are occupied, so c1 needs a third.
  std::vector<std::set<std::uint32_t>> plan;
  for (const auto& allocation : parts.assembler.allocations()) {
    plan.push_back(allocation.textures);
  }
  EXPECT_EQ(plan, (std::vector<std::set<std::uint32_t>>{{a, c0}, {b}, {c1}}));
}

} // namespace
} // namespace graph_test
