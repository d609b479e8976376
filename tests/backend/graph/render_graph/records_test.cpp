// The graph's target table: ids from 1, and listeners that see each new entry before its id.
#include <gtest/gtest.h>

#include "backend/pass_base/render_graph_records.h"

namespace graph_test {
namespace {

using namespace ostrel::backend;

TEST(TargetTableTest, ListenersSeeNewEntriesBeforeTheirId) {
  TargetTable table;
  std::vector<std::string> seen;
  table.listeners.push_back([&](RenderGraphTarget& t) { seen.push_back("first " + std::to_string(t.id)); });
  table.listeners.push_back([&](RenderGraphTarget& t) {
    seen.push_back("second " + std::to_string(t.id));
    t.colours.push_back({5, "from listener"});
  });
  const RenderGraphTarget& one = table.create_entry();
  const RenderGraphTarget& two = table.create_entry();
  EXPECT_EQ(one.id, 1u);
  EXPECT_EQ(two.id, 2u);
  EXPECT_EQ(&table.targets.at(1), &one);
  EXPECT_EQ(one.colours.size(), 1u);
  EXPECT_EQ(seen, (std::vector<std::string>{"first 0", "second 0", "first 0", "second 0"}));
}

} // namespace
} // namespace graph_test
