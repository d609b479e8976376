/*
 * Turns a draw that fails for want of a vertex stream into a lock-free count plus one warning,
 * remembering each pass and mesh pair in a set under the mutex.
 */
#include "backend/passes/object_draws.h"

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "backend/device/logger.h"

namespace ostrel::backend {

namespace {

std::mutex left_out_mutex;
std::set<std::pair<std::string, std::uint32_t>, std::less<>> logged;
std::atomic<std::uint64_t> left_out{0};

} // namespace

void draw_object_mesh(IDeviceContext<1>& context, std::uint32_t mesh, std::string_view pass) {
  const std::optional<std::uint32_t> missing = context.try_draw_mesh(mesh);
  if (!missing) {
    return;
  }
  left_out.fetch_add(1, std::memory_order_relaxed);
  const std::lock_guard lock(left_out_mutex);
  // Insertion succeeds once per pair: mesh 7 failing in two passes warns twice, and its repeats
  // only raise the count.
  if (logged.emplace(std::string(pass), mesh).second) {
    get_logger()->warn("Mesh {} left out of the {}: it has no vertex stream {} (repeats counted)", mesh, pass,
                       *missing);
  }
}

std::uint64_t object_draws_left_out() { return left_out.load(std::memory_order_relaxed); }

} // namespace ostrel::backend
