// Program entry point: the start configuration, then the application loader.

#include <cstdio>
#include <exception>

#include "app/application.h"
#include "app/startup/start_config.h"
#include "base/logger.h"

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
    std::fprintf(stderr, "Kelvo Editor could not start: %s\n", error.what());
    return 1;
  }
  return 0;
}
