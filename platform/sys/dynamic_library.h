#pragma once
// Loading shared libraries with the semantics of LoadLibraryA,
// GetProcAddress and FreeLibrary, over dlopen.

#include <string>

#include "platform/sys/hresult.h"

namespace ostrel::platform {

using HMODULE = void*;
using FARPROC = void*;

// Loads the library at `path` (RTLD_NOW | RTLD_LOCAL); null on failure, with
// the reason kept for GetLastError / last_error_text on this thread.
HMODULE LoadLibraryA(const char* path);

// Address of an exported symbol, or null (the reason is kept as above).
FARPROC GetProcAddress(HMODULE module, const char* name);

// Releases one load of the library; FALSE when the handle is not valid.
BOOL FreeLibrary(HMODULE module);

// Non-zero after a failed call of this thread, 0 after a successful one.
DWORD GetLastError();

// The loader's own text for the last failure of this thread (empty when none).
std::string last_error_text();

} // namespace ostrel::platform
