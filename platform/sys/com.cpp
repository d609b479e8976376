/*
 * Tracks, per thread, how many initialisations are outstanding and which mode the first one chose.
 */
#include "platform/sys/com.h"

namespace ostrel::platform {

namespace {
thread_local int init_count = 0;
thread_local DWORD init_mode = COINIT_MULTITHREADED;
} // namespace

HRESULT CoInitializeEx(void* reserved, DWORD co_init) {
  if (reserved != nullptr) {
    return E_INVALIDARG;
  }
  if (init_count > 0) {
    if (co_init != init_mode) {
      return RPC_E_CHANGED_MODE;
    }
    ++init_count;
    return S_FALSE;
  }
  // Only a count of zero gets here, so a fully unwound thread may change mode.
  init_mode = co_init;
  ++init_count;
  return S_OK;
}

void CoUninitialize() {
  if (init_count > 0) {
    --init_count;
  }
}

int co_init_count() { return init_count; }

} // namespace ostrel::platform
