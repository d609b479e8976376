#pragma once
// What the trial read and its checking program agree on about memory.

#include <cstdint>

// Sanitizer builds reserve terabytes of shadow address space, so an address-space limit would
// stop them from starting; their checking program watches its resident memory instead.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KELVO_TRIAL_WATCHES_MEMORY 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KELVO_TRIAL_WATCHES_MEMORY 1
#endif
#endif

namespace ostrel::modelIO::trial {

// The checking program's exit code when the read needed more memory than it was given.
inline constexpr int exit_too_large = 3;
// The environment variable that gives the checking program its memory in bytes.
inline constexpr const char* memory_variable = "KELVO_MODEL_CHECK_MEMORY";

} // namespace ostrel::modelIO::trial
