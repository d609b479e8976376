/*
 * Holds the one process-wide backend in a slot and builds, replaces or destroys it. create_backend
 * only returns a finished backend; it becomes current when the caller hands it to set_backend.
 * Replacing and emptying both update the slot first and destroy the old backend afterwards.
 */
#include "backend/graph/backend.h"

#include <stdexcept>
#include <utility>

#include "backend/device/device_context.h"
#include "backend/device/log_throw.h"
#include "backend/device/resource_handles.h"
#include "backend/graph/renderer_impl.h"

namespace ostrel::backend {

namespace {
std::unique_ptr<Backend> g_backend;
}

Backend* get_backend() { return g_backend.get(); }

std::unique_ptr<Backend>* get_backend_holder() { return &g_backend; }

void set_backend(std::unique_ptr<Backend>&& backend) {
  // Without this check, exchanging the slot with itself would leave it empty and then destroy the
  // current backend.
  if (&backend == &g_backend) {
    return;
  }
  // The old backend dies after the slot shows the new one, so its components find the new holder.
  std::unique_ptr<Backend> old = std::exchange(g_backend, std::move(backend));
  old.reset();
}

std::shared_ptr<MeshWrapper> Backend::create_empty_mesh() const {
  if (!device) {
    log_throw<std::runtime_error>("Backend Has No Device");
  }
  std::shared_ptr<Mesh> mesh = device->create_immediate_context()->create_mesh(Mesh::draw_mode_std::triangles);
  return std::make_shared<MeshWrapper>(MeshWrapper{std::move(mesh), false});
}

std::unique_ptr<Backend> create_backend() {
  auto backend = std::make_unique<Backend>();
  backend->device = create_device();
  // The renderer is given a reference to the device, so the device must be created first.
  backend->renderer = std::make_unique<RendererImpl>(*backend->device);
  return backend;
}

void reset_backend() {
  std::unique_ptr<Backend> old = std::move(g_backend);
  old.reset();
}

} // namespace ostrel::backend
