#pragma once
// The process-wide renderer holder and its slot.
//
// Thread rules: the slot has no lock; it is written at start-up and shut-down on the main thread
// and only read in between.

#include <memory>

#include "backend/device/device.h"
#include "backend/graph/material_manager.h"
#include "backend/graph/renderer.h"
#include "backend/pass_base/mesh_wrapper.h"

namespace ostrel::backend {

// The single entry to the rendering side; callers reach its members directly. Members go in
// reverse order, so the renderer releases its device objects while the device still exists.
class Backend {
public:
  Backend() = default;
  // A backend around a renderer that needs no device of its own.
  explicit Backend(std::unique_ptr<Renderer> renderer_) : renderer(std::move(renderer_)) {}
  Backend(const Backend&) = delete;
  Backend& operator=(const Backend&) = delete;

  // A new wrapper around a new, empty triangle mesh of the device, not dynamic. Without a
  // device: logged, then std::runtime_error "Backend Has No Device".
  std::shared_ptr<MeshWrapper> create_empty_mesh() const;

  std::unique_ptr<Device> device;
  std::unique_ptr<Renderer> renderer;
  MaterialManager materials;
};

// A backend with the device, the renderer (which loads "resources/materials.json") and the
// material registry. Device, file and shader errors reach the caller; nothing is left behind.
std::unique_ptr<Backend> create_backend();

// The backend in the slot, null when the slot is empty.
Backend* get_backend();

// The slot itself, so that a caller can test whether a backend still exists.
std::unique_ptr<Backend>* get_backend_holder();

// Stores `backend` in the slot, then destroys the previous one (which already sees the new one).
void set_backend(std::unique_ptr<Backend>&& backend);

// Empties the slot, then destroys the backend it held (which sees an empty slot).
void reset_backend();

} // namespace ostrel::backend
