#include "backend/graph/backend.h"

#include <utility>

namespace ostrel::backend {

namespace {
std::unique_ptr<Backend> g_backend;
}

Backend* get_backend() { return g_backend.get(); }

std::unique_ptr<Backend>* get_backend_holder() { return &g_backend; }

void set_backend(std::unique_ptr<Backend>&& backend) {
  if (&backend == &g_backend) {
    return;
  }
  // The old backend dies after the slot shows the new one, so its components find the new holder.
  std::unique_ptr<Backend> old = std::exchange(g_backend, std::move(backend));
  old.reset();
}

void reset_backend() {
  std::unique_ptr<Backend> old = std::move(g_backend);
  old.reset();
}

} // namespace ostrel::backend
