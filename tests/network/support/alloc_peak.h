#pragma once
// The heap this test program holds through operator new, counted by replacing the global operator new and
// delete: how many bytes are live, and the most that were since a mark. Every thread counts.

#include <cstddef>

namespace test_net {

// Bytes live now.
std::size_t heap_live();
// Starts a new peak at what is live now.
void heap_mark();
// The most bytes live since the last mark, minus what was live at it.
std::size_t heap_peak_since_mark();

} // namespace test_net
