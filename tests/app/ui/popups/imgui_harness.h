#pragma once
// A headless ImGui context for drawn-frame tests: each frame runs a body between NewFrame and Render, reads the
// text drawn back from the frame's glyph quads (blanks draw nothing, so they are not in it), and works the mouse
// and keys as a user would. Items are found by
// label: the pointer sweeps over the window that holds them until ImGui reports the item hovered.

#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>

#include <imgui.h>
#include <imgui_internal.h>

namespace ostrel::test {

class ImGuiHarness {
public:
  using Body = std::function<void()>;

  explicit ImGuiHarness(ImVec2 display = ImVec2(1280, 720)) {
    previous_ = ImGui::GetCurrentContext();
    context_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = display;
    io.DeltaTime = 1.0F / 60.0F;
    io.IniFilename = nullptr;
    io.ConfigInputTextCursorBlink = false;
    for (int key = 0; key < ImGuiKey_COUNT; ++key) {
      io.KeyMap[key] = 200 + key;
    }
    unsigned char* pixels = nullptr;
    int w = 0;
    int h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  }
  ~ImGuiHarness() {
    ImGui::DestroyContext(context_);
    ImGui::SetCurrentContext(previous_);
  }
  ImGuiHarness(const ImGuiHarness&) = delete;
  ImGuiHarness& operator=(const ImGuiHarness&) = delete;

  ImGuiIO& io() { return ImGui::GetIO(); }

  // One frame of `body`; `text()` then holds what it drew as text.
  void frame(const Body& body) {
    ImGui::NewFrame();
    body();
    ImGui::Render();
    read_text();
    ++frames_;
  }
  void frames(int count, const Body& body) {
    for (int i = 0; i < count; ++i) {
      frame(body);
    }
  }
  // The text of the last frame, one line per draw list, without blanks.
  const std::string& text() const { return text_; }
  bool shows(std::string part) const {
    std::erase(part, ' ');
    return text_.find(part) != std::string::npos;
  }

  // A point over the item `label` of the window named `window`; throws when no such item is drawn there.
  ImVec2 find(const std::string& window, const std::string& label, const Body& body) {
    frame(body);
    ImGuiWindow* holder = ImGui::FindWindowByName(window.c_str());
    if (holder == nullptr) {
      throw std::runtime_error("no window " + window);
    }
    const ImGuiID id = holder->GetID(label.c_str());
    const ImRect area = holder->Rect();
    for (float y = area.Min.y + 1; y < area.Max.y; y += 3) {
      for (float x = area.Min.x + 2; x < area.Max.x; x += 4) {
        io().MousePos = ImVec2(x, y);
        frame(body);
        if (GImGui->HoveredId == id) {
          return io().MousePos;
        }
      }
    }
    throw std::runtime_error("no item " + label + " in " + window);
  }

  void click(ImVec2 at, const Body& body) {
    io().MousePos = at;
    frame(body);
    io().MouseDown[0] = true;
    frame(body);
    io().MouseDown[0] = false;
    frame(body);
  }
  void click_label(const std::string& window, const std::string& label, const Body& body) {
    click(find(window, label, body), body);
  }

  // Presses at `from`, moves to `to` in steps, lets go.
  void drag(ImVec2 from, ImVec2 to, const Body& body, int steps = 8) {
    io().MousePos = from;
    frame(body);
    io().MouseDown[0] = true;
    frame(body);
    for (int i = 1; i <= steps; ++i) {
      const float t = static_cast<float>(i) / static_cast<float>(steps);
      io().MousePos = ImVec2(from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t);
      frame(body);
    }
    io().MouseDown[0] = false;
    frame(body);
  }

  // Whether the window named `window` was drawn in the last frame.
  static bool window_shown(const std::string& window) {
    ImGuiWindow* found = ImGui::FindWindowByName(window.c_str());
    return found != nullptr && found->Active;
  }

  int frame_count() const { return frames_; }

private:
  // A glyph is a quad whose first two corners carry the glyph's top texture coordinates.
  void read_text() {
    if (glyphs_.empty()) {
      for (const ImFontGlyph& glyph : ImGui::GetFont()->Glyphs) {
        if (glyph.Visible && glyph.U0 != glyph.U1) {
          glyphs_[{glyph.U0, glyph.V0}] = &glyph;
        }
      }
    }
    text_.clear();
    const ImDrawData* data = ImGui::GetDrawData();
    for (int l = 0; l < data->CmdListsCount; ++l) {
      const auto& vertices = data->CmdLists[l]->VtxBuffer;
      for (int v = 0; v + 3 < vertices.Size; ++v) {
        auto found = glyphs_.find({vertices[v].uv.x, vertices[v].uv.y});
        if (found == glyphs_.end()) {
          continue;
        }
        const ImFontGlyph& glyph = *found->second;
        if (vertices[v + 1].uv.x == glyph.U1 && vertices[v + 1].uv.y == glyph.V0 && vertices[v + 2].uv.y == glyph.V1) {
          char utf8[5] = {};
          ImTextCharToUtf8(utf8, glyph.Codepoint);
          text_ += utf8;
          v += 3;
        }
      }
      text_ += '\n';
    }
  }

  std::map<std::pair<float, float>, const ImFontGlyph*> glyphs_;
  ImGuiContext* previous_ = nullptr;
  ImGuiContext* context_ = nullptr;
  std::string text_;
  int frames_ = 0;
};

} // namespace ostrel::test
