#pragma once
// How components reach the renderer: through the process-wide backend slot, on every use.

#include "backend/graph/backend.h"

namespace ostrel::engine {

// The renderer of the current backend; throws std::runtime_error when there is none.
backend::Renderer& current_renderer();

// Whether the slot still holds a backend with a renderer (false after shut-down released it).
bool renderer_alive();

} // namespace ostrel::engine
