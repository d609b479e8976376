#pragma once
// The back end's default directory, kept in the configuration file.
//
// Thread rules: main thread only.

#include <filesystem>
#include <string>

#include "app/config/app_config.h"
#include "app/workspace/model/app_backend.h"

namespace ostrel::kelvo {

class AppDefaultDirConfig final : public IDefaultDirConfig {
public:
  // Loads ".config.json" (see AppConfig).
  AppDefaultDirConfig() = default;

  std::string default_path() const override { return config_.default_path; }
  SetResult set_default_path(const std::filesystem::path& path) override;

private:
  AppConfig config_;
};

} // namespace ostrel::kelvo
