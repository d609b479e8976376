#pragma once
// What the trial read and its checking program agree on: memory, exit codes, causes.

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

// Where the checking program writes what it has to say; the model reader prints to standard output.
inline constexpr int said_fd = 3;
// Where the checking program says each step it has passed, one letter a step: the parse, then the
// whole read. Nothing may follow the second: the read has passed every check by then.
inline constexpr int passed_fd = 4;
inline constexpr char passed_parse = 'p';
inline constexpr char passed_read = 'r';
// The checking program's exit code when the reader refused the file; its reason is on said_fd.
inline constexpr int exit_refused = 2;
// The checking program's exit code when the read needed more memory than it was given; the
// memory it had in the end, in bytes, is on said_fd.
inline constexpr int exit_too_large = 3;
// The checking program's exit code when the read ran past the time it may take; that time, in
// milliseconds, is on said_fd.
inline constexpr int exit_timed_out = 4;
// The environment variables that give the checking program its memory in bytes: what it starts
// with, and what it may grow to as the reader opens further files (a glTF's buffers).
inline constexpr const char* memory_variable = "KELVO_MODEL_CHECK_MEMORY";
inline constexpr const char* ceiling_variable = "KELVO_MODEL_CHECK_CEILING";
// The checking program's allocator: huge pages, and room to grow its heap 16 MiB at a time
// with blocks below 32 MiB kept in it, where a page fault each 4 KiB would cost more than the parse.
inline constexpr const char* allocator_tunables =
    "GLIBC_TUNABLES=glibc.malloc.hugetlb=1:glibc.malloc.mmap_threshold=33554432:glibc.malloc.top_pad=16777216";
// The memory a read may take per byte it reads, the model file and each file it opens beside it.
inline constexpr std::uint64_t memory_per_byte = 64;
// The environment variable that gives the checking program the longest a read may take, in
// milliseconds, however large its files.
inline constexpr const char* time_ceiling_variable = "KELVO_MODEL_CHECK_TIME_CEILING";
// The time a read may take, post-processing included: the floor, and as much again for each MiB of
// the files it reads. A model reader goes through megabytes a second; a small file that holds it
// far longer (one polygon of 60,000 corners to triangulate) would hold the import as long.
inline constexpr std::uint64_t time_floor_ms = 5000;
inline constexpr std::uint64_t time_per_mib_ms = 1000;
// The cause of a read that gives a scene without a root node, which has nothing to import.
inline constexpr const char* no_root_cause = "the file holds no scene to import (the model has no root node)";

} // namespace ostrel::modelIO::trial
