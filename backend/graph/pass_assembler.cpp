/*
 * Turns the builder's usage records into a pass order and a plan for sharing transient textures.
 * compile runs three steps that feed each other: build_graph adds vertices and edges, sort_passes
 * flattens them into order_, and order_textures measures lifetimes as positions in order_, so it
 * must come after the sort. allocate_transients is a separate, later step that reads only the
 * plan; after a failed compile that plan is empty and it draws nothing from the pool.
 */
#include "backend/graph/pass_assembler.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <stdexcept>

#include <boost/graph/topological_sort.hpp>
#include <fmt/format.h>

#include "backend/device/logger.h"
#include "backend/device/map_at.h"
#include "backend/device/transient_texture_pool.h"
#include "backend/graph/pass_builder.h"

namespace ostrel::backend {

PassAssembler::PassAssembler(DeviceDX11* device, TransientTexturePool* pool, GraphTextureRegistry* registry,
                             TargetTable* targets)
    : device_(device), pool_(pool), registry_(registry), targets_(targets) {}

void PassAssembler::add_vertex(const std::string& name) { boost::add_vertex(name, graph_); }

// Linear search by index, so a repeated name resolves to its earliest vertex. build_graph takes
// its names from map keys, which cannot repeat.
std::optional<std::size_t> PassAssembler::find_vertex(const std::string& name) const {
  const auto names = boost::get(boost::vertex_name, graph_);
  for (std::size_t v = 0; v < boost::num_vertices(graph_); ++v) {
    if (boost::get(names, v) == name) {
      return v;
    }
  }
  return std::nullopt;
}

// The Boost edge runs from the later pass to the earlier one: the sort's
// finishing order, used unreversed, then puts the earlier pass first.
bool PassAssembler::add_edge(const std::string& first, const std::string& second) {
  const auto later = find_vertex(second);
  const auto earlier = find_vertex(first);
  if (!later || !earlier) {
    get_device_logger()->warn("Pass Assembler Add Edge, Vertexes not present");
    return false;
  }
  // Several resources can impose the same constraint on two passes, and vecS would store each as a
  // parallel edge. Only this direction is checked: an opposite edge is accepted here and surfaces
  // as a cycle in sort_passes.
  const auto [begin, end] = boost::out_edges(*later, graph_);
  if (std::any_of(begin, end, [&](const auto& e) { return boost::target(e, graph_) == *earlier; })) {
    return false;
  }
  boost::add_edge(*later, *earlier, graph_);
  return true;
}

std::vector<std::string> PassAssembler::sort_passes() const {
  std::vector<std::uint64_t> finished;
  // A vertex is emitted once everything its edges point to has been emitted. Vertices are tried in
  // index order, which build_graph makes name order: with passes a, b, c and c required before a,
  // the result is c, a, b.
  boost::topological_sort(graph_, std::back_inserter(finished));
  const auto names = boost::get(boost::vertex_name, graph_);
  std::vector<std::string> result;
  std::string line;
  for (const std::uint64_t v : finished) {
    const std::string& name = boost::get(names, static_cast<std::size_t>(v));
    line += name;
    line += " -> ";
    result.push_back(name);
  }
  get_device_logger()->debug("{}", line);
  return result;
}

void PassAssembler::extend_lifetime(LifetimeMap& lifetimes, std::uint32_t texture, std::size_t first,
                                    std::size_t last) {
  // Lifetime declares last before first, so the initialiser is in that order too.
  const auto [it, inserted] = lifetimes.try_emplace(texture, Lifetime{last, first});
  if (!inserted) {
    // One texture can be reached through several resources, such as a target and a combined read
    // of it. Ranges 1 to 3 and 5 to 5 merge into 1 to 5, keeping the texture reserved in the gap.
    it->second.first = std::min(it->second.first, first);
    it->second.last = std::max(it->second.last, last);
  }
}

void PassAssembler::SlotGroup::assign(std::uint32_t texture, const GraphTextureDesc& desc, std::size_t first,
                                      std::size_t last) {
  // Textures arrive in id order, not in order of first use, so a slot's users are all tested
  // rather than just the latest. With a user at 0 to 2, a texture at 2 to 4 is refused and one at
  // 3 to 4 fits.
  for (auto& [id, slot] : slots) {
    if (!(slot.desc == desc)) {
      continue;
    }
    // Closed intervals: two lifetimes that share a pass overlap.
    const bool overlaps = std::any_of(slot.users.begin(), slot.users.end(),
                                      [&](const SlotUser& u) { return u.first <= last && u.last >= first; });
    if (!overlaps) {
      slot.users.push_back({texture, first, last});
      return;
    }
  }
  // Ids start at 1 and grow, so walking the map visits slots in the order they were opened.
  slots.emplace(++counter, Slot{{{texture, first, last}}, desc});
}

std::vector<PassAssembler::Allocation> PassAssembler::plan_allocations(const GraphTextureRegistry& registry,
                                                                       const LifetimeMap& lifetimes) {
  SlotGroup colour;
  SlotGroup depth;
  for (const auto& [texture, lifetime] : lifetimes) {
    const GraphTextureDesc& desc = map_at(registry.entries(), texture).desc;
    // Colour and depth fill separate groups, so they never share a slot. A texture of some other
    // depth kind gets no allocation.
    if (desc.depth_kind == depth_kind_colour) {
      colour.assign(texture, desc, lifetime.first, lifetime.last);
    } else if (desc.depth_kind == depth_kind_depth || desc.depth_kind == depth_kind_depth_stencil) {
      depth.assign(texture, desc, lifetime.first, lifetime.last);
    }
  }
  std::vector<Allocation> result;
  for (const SlotGroup* group : {&colour, &depth}) {
    for (const auto& [id, slot] : group->slots) {
      Allocation allocation{slot.desc, {}};
      for (const SlotUser& user : slot.users) {
        allocation.textures.insert(user.texture);
      }
      result.push_back(std::move(allocation));
    }
  }
  return result;
}

void PassAssembler::compile(const PassBuilder& builder, const PassTable& passes) {
  // Start from nothing, so a failure below leaves no stale order or plan.
  graph_.clear();
  allocations_.clear();
  order_.clear();
  try {
    // Vertices and ordering edges from the declared accesses.
    build_graph(builder, passes);
    // Execution order.
    order_ = sort_passes();
    // Transient lifetimes over that order, and the plan of shared textures.
    order_textures(builder);
  } catch (...) {
    // A half-made order would run passes whose textures were never planned.
    order_.clear();
    // graph_ is left as far as it was built, so graph() can still show the edges of a failed
    // compile.
    allocations_.clear();
    throw;
  }
}

namespace {

// Orders two accesses of one resource by declaration: the one declared first runs first.
void order_accesses(PassAssembler& assembler, const PassAccess& a, const PassAccess& b) {
  // record_access numbers each new access of a resource above the earlier ones, so two accesses of
  // one resource do not tie.
  if (a.sequence < b.sequence) {
    assembler.add_edge(a.pass, b.pass);
  } else {
    assembler.add_edge(b.pass, a.pass);
  }
}

} // namespace

void PassAssembler::build_graph(const PassBuilder& builder, const PassTable& passes) {
  // All vertices go in before any edge, because add_edge refuses names it cannot find. A pass that
  // touches no resource still gets its place in the order this way.
  for (const auto& pass : passes) {
    add_vertex(pass.first);
  }
  const auto log = get_device_logger();
  for (const ResourceUsage& usage : builder.usages()) {
    // The creator precedes every access whatever the sequences say; creation itself has no
    // sequence number.
    if (usage.creator) {
      for (const PassAccess& access : usage.readers) {
        add_edge(*usage.creator, access.pass);
      }
      for (const PassAccess& access : usage.writers) {
        add_edge(*usage.creator, access.pass);
      }
    }
    // These count accesses, not distinct passes: a pass that reads the resource twice counts as
    // two readers.
    const std::size_t readers = usage.readers.size();
    const std::size_t writers = usage.writers.size();
    if (readers == 0 || writers == 0) {
      continue;
    }
    // Tested first because one reader and one writer would also match the next branch. In each
    // branch the sequences decide the direction, not the logged label.
    if (readers == 1 && writers == 1) {
      log->debug("Condition 3 for {} W->R", usage.resource);
      order_accesses(*this, usage.writers.front(), usage.readers.front());
    } else if (readers == 1) {
      log->debug("Condition 1 for {} R | W,W,...", usage.resource);
      // The lone reader splits the writers: with writers at 0 and 2 and the reader at 1, the order
      // is writer, reader, writer. Writers on the same side of it get no edge between them.
      for (const PassAccess& writer : usage.writers) {
        order_accesses(*this, usage.readers.front(), writer);
      }
    } else if (writers == 1) {
      log->debug("Condition 2 for {} W->R,R,...", usage.resource);
      for (const PassAccess& reader : usage.readers) {
        order_accesses(*this, reader, usage.writers.front());
      }
    } else {
      log->error("Read {} passes and Write {} passes of resource is not valid", readers, writers);
      throw std::runtime_error("Read Pass & Write Pass resources wrong config");
    }
  }
}

std::size_t PassAssembler::position_of(const std::string& pass) const {
  const auto it = std::find(order_.begin(), order_.end(), pass);
  if (it == order_.end()) {
    // add_edge merely warns about an unknown pass, so a usage record naming one stops the compile
    // here.
    throw std::runtime_error("Pass Id Not found while texture Ordering");
  }
  return static_cast<std::size_t>(it - order_.begin());
}

void PassAssembler::order_textures(const PassBuilder& builder) {
  LifetimeMap lifetimes;
  for (const ResourceUsage& usage : builder.usages()) {
    // An empty range that the first access or creator replaces; the builder opens no record
    // without one of them. A creator at 1 with readers at 2 and 4 gives 1 to 4.
    std::size_t first = order_.size();
    std::size_t last = 0;
    if (usage.creator) {
      first = last = position_of(*usage.creator);
    }
    for (const auto* list : {&usage.readers, &usage.writers}) {
      for (const PassAccess& access : *list) {
        const std::size_t position = position_of(access.pass);
        first = std::min(first, position);
        last = std::max(last, position);
      }
    }
    // A resource that was never entered in the target table has no textures to place.
    const auto target = targets_->targets.find(usage.resource);
    if (target == targets_->targets.end()) {
      continue;
    }
    for (const ResourceToken& token : target->second.tokens) {
      // Textures not marked transient stay out of the plan and so never share a slot.
      if (map_at(registry_->entries(), token.id).transient) {
        extend_lifetime(lifetimes, token.id, first, last);
      }
    }
  }
  allocations_ = plan_allocations(*registry_, lifetimes);
}

void PassAssembler::allocate_transients() {
  GraphTextureRegistry::TextureMap textures;
  for (const Allocation& allocation : allocations_) {
    auto texture = pool_->get_texture(allocation.desc.meta, allocation.desc.target_type, allocation.desc.samples);
    for (const std::uint32_t id : allocation.textures) {
      // Copied rather than moved, since several ids may share it. An id sits in just one
      // allocation, so no entry is already there.
      textures.try_emplace(id, texture);
    }
  }
  registry_->set_transient_textures(std::move(textures));
}

} // namespace ostrel::backend
