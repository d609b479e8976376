#pragma once
// How the user-interface context reaches the main window: its input callbacks and full screen.
//
// Thread rules: main thread only.

#include "backend/device/surface_input_callbacks.h"

namespace ostrel::kelvo::ui_context {

class InputHandler {
public:
  virtual ~InputHandler() = default;
  // Installs the five input callbacks on the main window.
  virtual void set_input_callbacks(const backend::SurfaceInputcallbacks& callbacks) = 0;
  virtual bool is_full_screen() = 0;
  // Does nothing when the window is in that state already.
  virtual void set_full_screen(bool on) = 0;
};

} // namespace ostrel::kelvo::ui_context
