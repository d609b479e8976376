#pragma once
// The process-wide renderer holder and its slot.
//
// Thread rules: the slot has no lock; it is written at start-up and shut-down on the main thread
// and only read in between.

#include <memory>

#include "backend/graph/renderer.h"

namespace ostrel::backend {

// The single entry to the rendering side; callers reach its members directly.
class Backend {
public:
  explicit Backend(std::unique_ptr<Renderer> renderer_) : renderer(std::move(renderer_)) {}
  Backend(const Backend&) = delete;
  Backend& operator=(const Backend&) = delete;

  std::unique_ptr<Renderer> renderer;
};

// The backend in the slot, null when the slot is empty.
Backend* get_backend();

// The slot itself, so that a caller can test whether a backend still exists.
std::unique_ptr<Backend>* get_backend_holder();

// Stores `backend` in the slot, then destroys the previous one (which already sees the new one).
void set_backend(std::unique_ptr<Backend>&& backend);

// Empties the slot, then destroys the backend it held (which sees an empty slot).
void reset_backend();

} // namespace ostrel::backend
