#pragma once
// Small drawing pieces the media pop-ups share: fixed text buffers filled from elsewhere, and the nested warning
// modal of a failed check.
//
// Thread rules: user-interface thread, inside the ImGui frame.

#include <array>
#include <cstddef>
#include <string_view>

namespace ostrel::kelvo::ui {

// Copies `text` into the buffer, cut to its size less one (never inside a UTF-8 character), always terminated.
void fill_text(char* buffer, std::size_t size, std::string_view text);
template <std::size_t N> void fill_text(std::array<char, N>& buffer, std::string_view text) {
  fill_text(buffer.data(), N, text);
}

// The nested modal `id` while it is open: spacing, `text` drawn as plain text, spacing, "OK" (40 x 26) that closes
// it, spacing.
void warning_modal(const char* id, std::string_view text);

} // namespace ostrel::kelvo::ui
