/*
 * Passes a new default directory to the configuration and converts the result to the interface's
 * type.
 */
#include "app/config/default_dir_config.h"

namespace ostrel::kelvo {

IDefaultDirConfig::SetResult AppDefaultDirConfig::set_default_path(const std::filesystem::path& path) {
  const AppConfig::SetResult result = config_.set_default_path(path);
  return {result.ok, result.message};
}

} // namespace ostrel::kelvo
