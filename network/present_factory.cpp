/*
 * Keeps one process-wide copy of the remote settings behind a mutex and builds the remote that the
 * mode string selects.
 */
#include "network/present_factory.h"

#include <mutex>

namespace ostrel::pres_client {

namespace {
std::mutex settings_mutex;
// Built on first use; the reference must be used only while settings_mutex is held.
RemoteSettings& settings_slot() {
  static RemoteSettings settings;
  return settings;
}
} // namespace

std::vector<std::string> connection_modes() { return {"Online Through Brimly", "Through Local"}; }

RemoteSettings remote_settings() {
  std::lock_guard lock(settings_mutex);
  return settings_slot();
}

void set_remote_settings(const RemoteSettings& settings) {
  std::lock_guard lock(settings_mutex);
  settings_slot() = settings;
}

std::unique_ptr<IPresentClient> create_present_client(std::string_view user, std::string_view mode,
                                                      std::uint64_t interval_ms) {
  // Works on a copy, so the mutex is free again while the relay is being reached.
  return create_present_client(user, mode, interval_ms, remote_settings());
}

std::unique_ptr<IPresentClient> create_present_client(std::string_view user, std::string_view mode,
                                                      std::uint64_t interval_ms, const RemoteSettings& settings) {
  if (mode == "Online Through Brimly") {
    return std::make_unique<impl::PresentClient>(user, settings.relay, interval_ms);
  }
  // Every other string lands here, a misspelt mode included, rather than failing.
  return std::make_unique<impl::PresentServer_2>(settings.local_port, interval_ms, settings.local);
}

} // namespace ostrel::pres_client
