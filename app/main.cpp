// Program entry point. The editor itself is not built yet: the program sets
// up its logging, paths and configuration, says so in the log and exits.

#include <filesystem>
#include <string>

#include "app/app_config.h"
#include "app/app_paths.h"
#include "app/logging_setup.h"
#include "app/utils/logger.h"

int main(int argc, char** argv) {
  using namespace ostrel;
  kelvo::setup_logging();
  const std::string folder = kelvo::exe_path();
  kelvo::AppConfig config;
  auto log = utils::get_logger();
  log->info("Program folder {}", folder);
  log->info("Default directory {}", config.default_path);
  if (argc > 1) {
    log->info("Workspace requested {}", std::string(argv[1]));
  }
  log->info("The editor is not built yet; exiting");
  log->flush();
  return 0;
}
