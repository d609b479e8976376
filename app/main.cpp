// Program entry point: the start configuration, then the application loader.

#include <cstdio>
#include <exception>

#include "app/application.h"
#include "app/startup/start_config.h"
#include "base/logger.h"
#include "platform/window/x11_connection.h"

namespace {

// The one line said when the desktop session went away under the editor; false when it did not.
bool said_display_lost() {
  const auto lost = ostrel::platform::lost_x11_display();
  if (lost) {
    std::fprintf(stderr, "Kelvo Editor closed: the X display %s went away (the session ended)\n", lost->c_str());
  }
  return lost.has_value();
}

} // namespace

int main(int argc, char** argv) {
  using namespace ostrel;
  try {
    kelvo::StartConfig config(argc, argv);
    kelvo::ApplicationLoader loader(config);
    loader.run();
  } catch (const std::exception& error) {
    // Start-up failed (the program folder, the GPU device, the shipped files): say why and stop.
    utils::get_logger()->critical("Start-up failed: {}", error.what());
    utils::get_logger()->flush();
    if (!said_display_lost()) {
      std::fprintf(stderr, "Kelvo Editor could not start: %s\n", error.what());
    }
    return 1;
  }
  return said_display_lost() ? 1 : 0;
}
