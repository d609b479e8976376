#pragma once
// Small pieces the media pop-ups share: fixed text buffers filled from elsewhere, the nested warning modal of a
// failed check, and the pipe an output pop-up is opened for.
//
// Thread rules: user-interface thread, inside the ImGui frame.

#include <array>
#include <cstddef>
#include <memory>
#include <string_view>

namespace ostrel::engine {
class IGameObject;
class PipeComponent;
} // namespace ostrel::engine

namespace ostrel::kelvo::ui {

// Copies `text` into the buffer, cut to its size less one (never inside a UTF-8 character), always terminated.
void fill_text(char* buffer, std::size_t size, std::string_view text);
template <std::size_t N> void fill_text(std::array<char, N>& buffer, std::string_view text) {
  fill_text(buffer.data(), N, text);
}

// The nested modal `id` while it is open: spacing, `text` drawn as plain text, spacing, "OK" (40 x 26) that closes
// it, spacing.
void warning_modal(const char* id, std::string_view text);

// Whether Escape was pressed while the window being drawn has the focus (not a warning opened over it).
bool escape_pressed_here();

// The object's pipe; empty without an object or a pipe.
std::shared_ptr<engine::PipeComponent> pipe_of(const std::shared_ptr<engine::IGameObject>& object);

} // namespace ostrel::kelvo::ui
