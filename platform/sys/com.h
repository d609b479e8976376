#pragma once
// Process start-up of the component runtime. Nothing here needs it, so it
// only keeps the platform's answers: S_OK on a thread's first call, S_FALSE
// on later ones, one CoUninitialize per successful call.

#include "platform/sys/hresult.h"

namespace ostrel::platform {

constexpr DWORD COINIT_MULTITHREADED = 0x0;
constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;

HRESULT CoInitializeEx(void* reserved, DWORD co_init);
void CoUninitialize();

// How many successful CoInitializeEx calls this thread has not undone.
int co_init_count();

} // namespace ostrel::platform
