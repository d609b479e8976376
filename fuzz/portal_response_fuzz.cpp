// The portal's answer as it arrives from the session bus: a marshalled
// message read back and handed to the response reader, and its bytes as a
// file URI.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <dbus/dbus.h>

#include "platform/dialogs/portal_chooser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace dlg = ostrel::platform::dialogs;
  dlg::path_from_file_uri(std::string_view(reinterpret_cast<const char*>(data), size));
  DBusError err;
  dbus_error_init(&err);
  if (DBusMessage* m = dbus_message_demarshal(reinterpret_cast<const char*>(data), static_cast<int>(size), &err)) {
    dlg::PortalChooser::read_response(m);
    dbus_message_unref(m);
  }
  dbus_error_free(&err);
  return 0;
}
