// Pass ordering by constraints, cycles, texture lifetimes and the plan of shared pooled textures.
#include <gtest/gtest.h>

#include <boost/graph/topological_sort.hpp>

#include "graph_test_support.h"

namespace graph_test {
namespace {

using Names = std::vector<std::string>;
using Edge = std::pair<std::string, std::string>;

// One graph to sort: `order` is the pass order expected back, and `line` is the text the sort logs
// after "debug ", which is empty when there are no passes.
struct SortCase {
  const char* label;
  Names vertices;
  std::vector<Edge> edges;
  Names order;
  std::string line;
};

// The vertices' insertion order is the fallback order. With a, b, c and the single constraint c
// before a, c moves directly in front of a and b stays behind a. The result is c, a, b, not the b,
// c, a that taking the lowest unblocked index at every step would give.
TEST(PassAssemblerTest, SortsByConstraintsAndKeepsIndexOrderOtherwise) {
  const SortCase cases[] = {
      {"no passes", {}, {}, {}, ""},
      {"no constraints", {"a", "b", "c"}, {}, {"a", "b", "c"}, "a -> b -> c -> "},
      {"chain against insertion order", {"c", "b", "a"}, {{"a", "b"}, {"b", "c"}}, {"a", "b", "c"}, "a -> b -> c -> "},
      {"one constraint, one free pass", {"a", "b", "c"}, {{"c", "a"}}, {"c", "a", "b"}, "c -> a -> b -> "},
  };
  for (const SortCase& c : cases) {
    GraphParts parts;
    for (const auto& v : c.vertices) {
      parts.assembler.add_vertex(v);
    }
    for (const auto& [first, second] : c.edges) {
      EXPECT_TRUE(parts.assembler.add_edge(first, second)) << c.label;
    }
    // The capture starts after the constraints are added, so the exact comparison below covers
    // only what the sort logs. One extra debug line would fail it.
    LogCapture log("device");
    EXPECT_EQ(parts.assembler.sort_passes(), c.order) << c.label;
    EXPECT_EQ(log.text(), "debug " + c.line + "\n") << c.label;
  }
}

TEST(PassAssemblerTest, RefusesUnknownAndRepeatedConstraints) {
  GraphParts parts;
  parts.assembler.add_vertex("a");
  parts.assembler.add_vertex("b");
  {
    LogCapture log("device");
    EXPECT_FALSE(parts.assembler.add_edge("a", "x"));
    EXPECT_TRUE(log.contains("warning Pass Assembler Add Edge, Vertexes not present"));
  }
  // An edge to an unknown name must leave the graph without edges, not just return false.
  EXPECT_EQ(boost::num_edges(parts.assembler.graph()), 0u);
  EXPECT_TRUE(parts.assembler.add_edge("a", "b"));
  // A repeated constraint is refused like an unknown name but without a warning, and the first
  // edge stays. The separate capture begins after the accepted call, so its text must be empty.
  LogCapture quiet("device");
  EXPECT_FALSE(parts.assembler.add_edge("a", "b"));
  EXPECT_EQ(quiet.text(), "");
  EXPECT_EQ(boost::num_edges(parts.assembler.graph()), 1u);
  EXPECT_EQ(parts.assembler.sort_passes(), (Names{"a", "b"}));
}

// Cycles of one, two and three passes. The contradiction is expected from the sort, not while
// edges are added, so the results of `add_edge` are not checked here.
TEST(PassAssemblerTest, CyclesAndSelfConstraintsAreNotSorted) {
  const std::vector<Edge> cases[] = {{{"a", "a"}}, {{"a", "b"}, {"b", "a"}}, {{"a", "b"}, {"b", "c"}, {"c", "a"}}};
  for (const auto& edges : cases) {
    GraphParts parts;
    for (const char* v : {"a", "b", "c"}) {
      parts.assembler.add_vertex(v);
    }
    for (const auto& [first, second] : edges) {
      parts.assembler.add_edge(first, second);
    }
    try {
      parts.assembler.sort_passes();
      ADD_FAILURE() << "sorted a cycle of " << edges.size();
    } catch (const boost::not_a_dag& e) {
      EXPECT_STREQ(e.what(), "The graph must be a DAG.");
    }
  }
}

// Arguments are texture id, first pass and last pass. A second use takes the lower first and the
// higher last: 2..5 widened by 0..3 gives 0..5. A new id starts with exactly the range given, so
// 4..4 stays a lifetime of one pass.
TEST(PassAssemblerTest, LifetimesWidenToCoverEveryUse) {
  PassAssembler::LifetimeMap lifetimes;
  PassAssembler::extend_lifetime(lifetimes, 7, 2, 5);
  PassAssembler::extend_lifetime(lifetimes, 7, 0, 3);
  PassAssembler::extend_lifetime(lifetimes, 8, 4, 4);
  EXPECT_EQ(lifetimes.at(7).first, 0u);
  EXPECT_EQ(lifetimes.at(7).last, 5u);
  EXPECT_EQ(lifetimes.at(8).first, 4u);
  EXPECT_EQ(lifetimes.at(8).last, 4u);
}

GraphTextureDesc colour_desc(texture::sample_bits samples = texture::sample_bits::one) {
  return {utils::ImageMetaData({16, 16}, utils::pixel::rgba8, {}), texture::target_type::texture_2D, 0, samples};
}

GraphTextureDesc depth_desc() {
  return {utils::ImageMetaData({16, 16}, utils::pixel::depth24_stencil8, {}), texture::target_type::texture_2D, 2,
          texture::sample_bits::one};
}

struct PlanTexture {
  GraphTextureDesc desc;
  std::size_t first, last;
};

// `allocations` lists the expected slots in plan order, each as the set of texture ids that share
// it.
struct PlanCase {
  const char* label;
  std::vector<PlanTexture> textures; // registry ids 1, 2, ...
  std::vector<std::set<std::uint32_t>> allocations;
};

// Lifetimes include both ends, so 0..1 and 1..2 clash on pass 1 and need two slots. In the
// first-fit case texture 3 (2..2) goes to the slot of texture 1 (0..1), because texture 2 is still
// alive until pass 3. Colour slots come first even when the depth texture has the lower id.
TEST(PassAssemblerTest, PlanSharesOnlyEqualTexturesWithDisjointLifetimes) {
  const PlanCase cases[] = {
      {"disjoint lifetimes share", {{colour_desc(), 0, 1}, {colour_desc(), 2, 3}}, {{1, 2}}},
      {"one shared pass overlaps", {{colour_desc(), 0, 1}, {colour_desc(), 1, 2}}, {{1}, {2}}},
      {"first fit reuses the earliest slot",
       {{colour_desc(), 0, 1}, {colour_desc(), 0, 3}, {colour_desc(), 2, 2}},
       {{1, 3}, {2}}},
      {"samples differ", {{colour_desc(), 0, 0}, {colour_desc(texture::sample_bits::four), 1, 1}}, {{1}, {2}}},
      {"colour slots precede depth slots", {{depth_desc(), 0, 0}, {colour_desc(), 1, 1}}, {{2}, {1}}},
      {"depth shares with depth", {{depth_desc(), 0, 0}, {depth_desc(), 1, 1}}, {{1, 2}}},
  };
  for (const PlanCase& c : cases) {
    GraphParts parts;
    PassAssembler::LifetimeMap lifetimes;
    for (const PlanTexture& t : c.textures) {
      // Each case has a fresh registry, so ids start at 1 again as the expected sets assume. The
      // shared name "t" does not make two textures one.
      const ResourceToken token = parts.registry.create("t", t.desc);
      PassAssembler::extend_lifetime(lifetimes, token.id, t.first, t.last);
    }
    const auto plan = PassAssembler::plan_allocations(parts.registry, lifetimes);
    // Must stop the test on a mismatch, since the loop indexes `c.allocations` by the plan's size.
    ASSERT_EQ(plan.size(), c.allocations.size()) << c.label;
    for (std::size_t i = 0; i < plan.size(); ++i) {
      EXPECT_EQ(plan[i].textures, c.allocations[i]) << c.label << " allocation " << i;
      EXPECT_TRUE(plan[i].desc == parts.registry.entries().at(*c.allocations[i].begin()).desc) << c.label;
    }
  }
}

// The registry is empty, so id 3 has a lifetime but no description to plan with.
TEST(PassAssemblerTest, PlanOfAnUnknownTextureFails) {
  GraphParts parts;
  PassAssembler::LifetimeMap lifetimes;
  PassAssembler::extend_lifetime(lifetimes, 3, 0, 0);
  EXPECT_THROW(PassAssembler::plan_allocations(parts.registry, lifetimes), std::out_of_range);
}

} // namespace
} // namespace graph_test
