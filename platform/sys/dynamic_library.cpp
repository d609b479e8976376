/*
 * Wraps dlopen, dlsym and dlclose, and records the outcome as a code and a text held per thread. A
 * call that reaches the loader first empties dlerror, then stores either the failure or a cleared
 * state, so the two getters describe the latest call of their own thread.
 */
#include "platform/sys/dynamic_library.h"

#include <dlfcn.h>

namespace ostrel::platform {

namespace {

// Windows keeps the last error per thread; so do we.
thread_local DWORD last_error = 0;
thread_local std::string last_text;

// ERROR_MOD_NOT_FOUND / ERROR_PROC_NOT_FOUND / ERROR_INVALID_HANDLE
constexpr DWORD error_mod_not_found = 126;
constexpr DWORD error_proc_not_found = 127;
constexpr DWORD error_invalid_handle = 6;

// dlerror hands its text out once and then resets, so this must run before any other loader call;
// with no text pending the string ends up empty.
void set_error(DWORD code) {
  last_error = code;
  const char* text = dlerror();
  last_text = text != nullptr ? text : "";
}

void clear_error() {
  last_error = 0;
  last_text.clear();
}

} // namespace

HMODULE LoadLibraryA(const char* path) {
  if (path == nullptr) {
    last_error = error_invalid_handle;
    last_text = "no path";
    return nullptr;
  }
  dlerror();
  void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    set_error(error_mod_not_found);
  } else {
    clear_error();
  }
  return handle;
}

FARPROC GetProcAddress(HMODULE module, const char* name) {
  if (module == nullptr || name == nullptr) {
    last_error = error_invalid_handle;
    last_text = "invalid handle";
    return nullptr;
  }
  dlerror();
  void* sym = dlsym(module, name);
  // A symbol may legitimately be null; only dlerror tells a failure apart.
  if (const char* err = dlerror(); err != nullptr) {
    // set_error would lose the reason here: the condition above has already consumed the dlerror
    // text.
    last_error = error_proc_not_found;
    last_text = err;
    return nullptr;
  }
  clear_error();
  return sym;
}

BOOL FreeLibrary(HMODULE module) {
  if (module == nullptr) {
    last_error = error_invalid_handle;
    last_text = "invalid handle";
    return FALSE;
  }
  dlerror();
  if (dlclose(module) != 0) {
    set_error(error_invalid_handle);
    return FALSE;
  }
  clear_error();
  return TRUE;
}

DWORD GetLastError() { return last_error; }

std::string last_error_text() { return last_text; }

} // namespace ostrel::platform
