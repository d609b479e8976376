#pragma once
// Orders a render graph's passes by the resources they share and plans which
// intermediate textures can share one pooled texture. Rebuilt from nothing by
// every compile; between compiles it holds the last compile's result.
// Used by the thread that compiles and executes its graph; no lock.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <boost/graph/adjacency_list.hpp>

#include "backend/graph/graph_texture_registry.h"
#include "backend/pass_base/render_graph_records.h"

namespace ostrel::backend {

class DeviceDX11;
class TransientTexturePool;
class PassBuilder;
class RenderPassWrap;

using PassTable = std::map<std::string, RenderPassWrap>;

class PassAssembler {
public:
  // Both ends are positions in the order and inclusive.
  struct Lifetime {
    std::size_t last = 0;
    std::size_t first = 0;
  };
  using LifetimeMap = std::map<std::uint32_t, Lifetime>;

  struct SlotUser {
    std::uint32_t texture = 0;
    std::size_t first = 0;
    std::size_t last = 0;
  };
  // Textures that take turns on one pooled texture: equal descriptions, disjoint lifetimes.
  struct Slot {
    std::vector<SlotUser> users;
    GraphTextureDesc desc;
  };
  struct SlotGroup {
    std::uint32_t counter = 0;
    std::map<std::uint32_t, Slot> slots;
    // First fit in ascending slot id, else a new slot.
    void assign(std::uint32_t texture, const GraphTextureDesc& desc, std::size_t first, std::size_t last);
  };
  struct Allocation {
    GraphTextureDesc desc;
    std::set<std::uint32_t> textures;
  };

  // Vertex index = place in the vertex vector; out-edges keep insertion order.
  using DependencyGraph = boost::adjacency_list<boost::vecS, boost::vecS, boost::directedS,
                                                boost::property<boost::vertex_name_t, std::string>, boost::no_property,
                                                boost::no_property, boost::listS>;

  PassAssembler(DeviceDX11* device, TransientTexturePool* pool, GraphTextureRegistry* registry, TargetTable* targets);

  // Appends a vertex named `name`; names are not checked for repeats.
  void add_vertex(const std::string& name);
  // The first vertex of that name.
  std::optional<std::size_t> find_vertex(const std::string& name) const;
  // Makes `first` run before `second`; false when either is unknown (logged) or the constraint exists.
  bool add_edge(const std::string& first, const std::string& second);
  // Pass names in execution order. A cycle throws boost::not_a_dag.
  std::vector<std::string> sort_passes() const;
  static void extend_lifetime(LifetimeMap& lifetimes, std::uint32_t texture, std::size_t first, std::size_t last);
  // One allocation per slot: colour slots first, then depth slots.
  static std::vector<Allocation> plan_allocations(const GraphTextureRegistry& registry, const LifetimeMap& lifetimes);

  // Order and allocation plan from the builder's records; a failure leaves both empty.
  void compile(const PassBuilder& builder, const PassTable& passes);
  void build_graph(const PassBuilder& builder, const PassTable& passes);
  void order_textures(const PassBuilder& builder);
  // Draws one pooled texture per allocation and hands them to the registry.
  void allocate_transients();

  const std::vector<std::string>& order() const { return order_; }
  const std::vector<Allocation>& allocations() const { return allocations_; }
  const DependencyGraph& graph() const { return graph_; }

private:
  std::size_t position_of(const std::string& pass) const;

  DeviceDX11* device_;
  TransientTexturePool* pool_;
  GraphTextureRegistry* registry_;
  TargetTable* targets_;
  DependencyGraph graph_;
  std::vector<Allocation> allocations_;
  std::vector<std::string> order_;
};

} // namespace ostrel::backend
