#pragma once
// The desktop portal's file chooser (org.freedesktop.portal.FileChooser) on
// the session bus, through libdbus on a private connection per run. Without
// a session bus, or without a portal on it, it is `unavailable`.

#include <optional>

#include "platform/dialogs/chooser.h"

struct DBusMessage;

namespace ostrel::platform::dialogs {

class PortalChooser : public IChooser {
public:
  // `bus_address` is a D-Bus address; unset, the session bus of the
  // environment ($DBUS_SESSION_BUS_ADDRESS, else $XDG_RUNTIME_DIR/bus) at each run.
  explicit PortalChooser(std::optional<std::string> bus_address = {});

  std::string_view name() const override { return "portal"; }
  ChooserAnswer run(const ChooserRequest& request, const CancelSignal& cancel) override;

  // Reads a Request.Response signal ("ua{sv}"): 0 with a file URI in "uris"
  // is `chosen`, 1 `cancelled`, anything else `failed`.
  static ChooserAnswer read_response(DBusMessage* response);

private:
  std::optional<std::string> bus_address_;
};

// The local path of a "file://" URI, percent-decoded byte for byte; no value
// for another scheme, a remote host, a bad escape or an embedded NUL.
std::optional<std::string> path_from_file_uri(std::string_view uri);

} // namespace ostrel::platform::dialogs
