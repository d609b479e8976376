// Window input, frame time and display size as ImGui sees them through the platform glue.
#include <cfloat>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "backend/passes/imgui_platform.h"

namespace {

using namespace ostrel;
using namespace ostrel::imgui;
using input::Key_action;
using input::Key_code;
using input::Mouse_Code;

// Clock values in these tests are whole nanoseconds.
constexpr std::int64_t kSecond = 1'000'000'000;
constexpr std::int64_t kWeek = 7LL * 24 * 3600 * kSecond;

class UiInput : public ::testing::Test {
protected:
  // The context must exist and be current before GetIO() is used, and the clock must be in place
  // before install_platform, which takes the time of set-up from it.
  void SetUp() override {
    context_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(context_);
    // Tests of this folder run side by side in one working folder.
    ImGui::GetIO().IniFilename = nullptr;
    // ImGui insists on a built font atlas in NewFrame, and no renderer is here to build it.
    ImGui::GetIO().Fonts->Build();
    // Reads the fixture's time on each call, so a test moves time just by changing `now`.
    state.clock = [this] { return now; };
    install_platform(state);
    callbacks = make_surface_callbacks(state);
  }
  void TearDown() override { ImGui::DestroyContext(context_); }

  // One whole ImGui frame, the clock advanced by `step` first.
  void frame(std::int64_t step = kSecond / 60) {
    now += step;
    // Passes input, time and display size to ImGui, so it has to come before ImGui::NewFrame,
    // which works from them.
    state.new_frame(320.0f, 240.0f);
    ImGui::NewFrame();
    // Also ends the frame, which ImGui requires before the next NewFrame.
    ImGui::Render();
  }

  ImGuiContext* context_ = nullptr;
  std::int64_t now = 0;
  PlatformState state;
  backend::SurfaceInputcallbacks callbacks;
};

// The difference has to be taken in whole nanoseconds before it becomes a float. After a week,
// 604800 seconds, neighbouring floats lie 0.0625 s apart, more than three frames at 60 a second.
TEST_F(UiInput, DeltaTimeIsExactHoweverLongTheClockHasRun) {
  struct Case {
    std::int64_t start;
    std::int64_t step;
    float delta;
  };
  const std::vector<Case> cases = {
      {0, 16'666'667, 0.016666667f}, {kWeek, 16'666'667, 0.016666667f},
      {kWeek, 1'000'000, 0.001f},    {30 * 24 * 3600 * kSecond, 33'333'333, 0.033333333f},
      {kWeek, 0, 1.0f / 60.0f}, // a clock that did not move
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    now = c.start;
    // Makes `start` the time of the last frame, so the first delta is exactly one step.
    state.time_ns = c.start;
    frame(c.step);
    EXPECT_EQ(ImGui::GetIO().DeltaTime, c.delta);
    // The second frame must measure from the first one, not from the start again.
    frame(c.step);
    EXPECT_EQ(ImGui::GetIO().DeltaTime, c.delta);
  }
}

TEST_F(UiInput, FirstFrameMeasuresFromPlatformSetUp) {
  now = kWeek;
  // Installing again moves the reference time to a week, so the first delta is the quarter second
  // after it and not the whole week.
  install_platform(state);
  frame(250'000'000);
  EXPECT_EQ(ImGui::GetIO().DeltaTime, 0.25f);
  EXPECT_EQ(ImGui::GetIO().DisplaySize.x, 320.0f);
  EXPECT_EQ(ImGui::GetIO().DisplayFramebufferScale.x, 1.0f);
}

TEST_F(UiInput, ButtonsAreLatchedUntilAFrameHasSeenThem) {
  struct Event {
    Mouse_Code button;
    Key_action action;
  };
  struct Case {
    const char* name;
    std::vector<Event> between;          // events before the first frame
    std::vector<std::vector<bool>> down; // left and right as each of three frames sees them
  };
  const auto press = Key_action::press;
  const auto release = Key_action::release;
  const std::vector<Case> cases = {
      {"click between frames", {{Mouse_Code::left, press}, {Mouse_Code::left, release}}, {{1, 0}, {0, 0}, {0, 0}}},
      {"right click between frames",
       {{Mouse_Code::right, press}, {Mouse_Code::right, release}},
       {{0, 1}, {0, 0}, {0, 0}}},
      {"held", {{Mouse_Code::left, press}}, {{1, 0}, {1, 0}, {1, 0}}},
      {"repeat holds", {{Mouse_Code::right, Key_action::repeat}}, {{0, 1}, {0, 1}, {0, 1}}},
      {"release alone", {{Mouse_Code::left, release}}, {{0, 0}, {0, 0}, {0, 0}}},
      {"two clicks between frames: one change a frame",
       {{Mouse_Code::left, press}, {Mouse_Code::left, release}, {Mouse_Code::left, press}, {Mouse_Code::left, release}},
       {{1, 0}, {0, 0}, {1, 0}, {0, 0}, {0, 0}}},
      {"both buttons change together",
       {{Mouse_Code::left, press}, {Mouse_Code::right, press}, {Mouse_Code::left, release}},
       {{1, 1}, {0, 1}, {0, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Start from a frame with everything up.
    state.mouse_down = {};
    frame();
    // All events arrive before the first frame, which may show only one change per button. Press,
    // release, press, release of the left button therefore reads 1, 0, 1, 0 over four frames. Left
    // and right presses are different buttons and share a frame, while the left release waits for
    // the next.
    for (const Event& e : c.between) {
      callbacks.on_mouse_button(e.button, e.action);
    }
    // The length comes from the table, so a case may list more than three frames; the two clicks
    // need five.
    for (std::size_t f = 0; f < c.down.size(); ++f) {
      frame();
      EXPECT_EQ(ImGui::IsMouseDown(0), c.down[f][0]) << "frame " << f;
      EXPECT_EQ(ImGui::IsMouseDown(1), c.down[f][1]) << "frame " << f;
    }
  }
}

TEST_F(UiInput, ClickBetweenFramesIsSeenAsClickThenRelease) {
  frame();
  callbacks.on_mouse_button(Mouse_Code::left, Key_action::press);
  callbacks.on_mouse_button(Mouse_Code::left, Key_action::release);
  frame();
  EXPECT_TRUE(ImGui::IsMouseClicked(0));
  EXPECT_FALSE(ImGui::IsMouseReleased(0));
  // No event arrives in between: the release was held back from the frame that showed the press.
  frame();
  EXPECT_TRUE(ImGui::IsMouseReleased(0));
  EXPECT_FALSE(ImGui::IsMouseClicked(0));
}

// At two or three frames a second a whole click or key tap falls between two frames; each must still reach the
// widget it was meant for, and two clicks in one slow frame are a double-click.
TEST_F(UiInput, QuickInputBetweenSlowFramesReachesWidgets) {
  struct Seen {
    int clicks = 0;
    int double_clicks = 0;
    int w_presses = 0;
  };
  enum Input { press, release, leave, tap_w, type_x, backspace, select_all, type_z };
  struct Case {
    const char* name;
    std::vector<Input> between; // 30 ms apart, all between two frames
    int clicks, double_clicks, w_presses;
    const char* field; // the text field afterwards
  };
  const std::vector<Case> cases = {
      {"click", {press, release}, 1, 0, 0, "Cube"},
      {"click, then the pointer leaves", {press, release, leave}, 1, 0, 0, "Cube"},
      {"double-click", {press, release, press, release}, 2, 1, 0, "Cube"},
      {"key tap", {tap_w}, 0, 0, 1, "Cube"},
      {"typed, then erased", {type_x, backspace}, 0, 0, 0, "Cube"},
      {"select all, then typed over", {select_all, type_z}, 0, 0, 0, "z"},
      {"typed, then select all", {type_x, select_all}, 0, 0, 0, "Cubex"},
      {"typed, select all, typed over", {type_x, select_all, type_z}, 0, 0, 0, "z"},
  };
  constexpr std::int64_t kSlowFrame = kSecond / 3;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char name[16] = "Cube";
    // Depends on the order of the enum: inputs from type_x on need the text field focused. The
    // first input decides for the whole case, so a new enumerator must go on the proper side of
    // type_x.
    const bool typing = c.between.front() >= type_x;
    bool focus = typing;
    Seen seen;
    ImVec2 button_centre;
    auto body = [&] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::Begin("Panel", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoSavedSettings);
      seen.clicks += ImGui::Button("Go") ? 1 : 0;
      button_centre = ImGui::GetItemRectSize();
      // button_centre holds the size up to here and now becomes a point: halfway across, 4 below
      // the top edge. The item rectangle is that of the last widget, so this must stay directly
      // behind the button.
      button_centre = ImVec2(ImGui::GetItemRectMin().x + button_centre.x / 2, ImGui::GetItemRectMin().y + 4);
      if (focus) {
        // Applies to the next widget, so it has to precede InputText. It is asked for once, as
        // repeating it each frame would keep taking the focus back.
        ImGui::SetKeyboardFocusHere();
        focus = false;
      }
      ImGui::InputText("Name", name, sizeof name);
      ImGui::End();
      seen.double_clicks += ImGui::IsMouseDoubleClicked(0) ? 1 : 0;
      seen.w_presses += ImGui::IsKeyPressed(static_cast<int>(Key_code::W), false) ? 1 : 0;
    };
    // Like frame(), but with the widgets between NewFrame and Render, and a third of a second
    // long.
    auto slow_frame = [&] {
      now += kSlowFrame;
      state.new_frame(320.0f, 240.0f);
      ImGui::NewFrame();
      body();
      ImGui::Render();
    };
    // The pointer waits off the button while the window appears, the button gets its measured
    // place and the field takes the focus.
    callbacks.on_cursor(300.0, 200.0);
    for (int i = 0; i < 3; ++i) {
      slow_frame();
    }
    // One frame with the pointer on the button and no press, so that the click to come finds it
    // already hovered.
    callbacks.on_cursor(button_centre.x, button_centre.y);
    slow_frame();
    ASSERT_EQ(ImGui::GetIO().WantTextInput, typing);
    if (ImGuiInputTextState* field = ImGui::GetInputTextState(ImGui::GetActiveID())) {
      field->ClearSelection(); // focusing selected all; type at the end instead
      field->Stb.cursor = field->CurLenW;
    }
    // Forgets what was counted while the window settled.
    seen = {};
    auto key = [&](Key_code k, Key_action action) {
      callbacks.on_key(k, action);
      // Each key event gets its own time, 10 ms after the one before.
      now += kSecond / 100;
    };
    // The character comes between press and release. Backspace and the A of select-all pass none,
    // as they type nothing.
    auto tap = [&](Key_code k, std::optional<unsigned> typed = {}) {
      key(k, Key_action::press);
      if (typed) {
        callbacks.on_char(*typed);
      }
      key(k, Key_action::release);
    };
    for (const Input input : c.between) {
      // Time moves before the event, so in the double-click the presses are 60 ms apart. That is
      // within ImGui's default limit of 0.3 s, though a single frame here lasts longer than that
      // limit.
      now += 30'000'000;
      switch (input) {
      case press:
        callbacks.on_mouse_button(Mouse_Code::left, Key_action::press);
        break;
      case release:
        callbacks.on_mouse_button(Mouse_Code::left, Key_action::release);
        break;
      case leave:
        callbacks.on_cursor(300.0, 200.0);
        break;
      case tap_w:
        tap(Key_code::W, 'w');
        break;
      case type_x:
        tap(Key_code::X, 'x');
        break;
      case backspace:
        tap(Key_code::Backspace);
        break;
      case select_all:
        // Control goes down and up around the A, and all of it falls between two frames. The
        // shortcut works only if the order of the events is kept.
        key(Key_code::LeftControl, Key_action::press);
        tap(Key_code::A);
        key(Key_code::LeftControl, Key_action::release);
        break;
      case type_z:
        tap(Key_code::Z, 'z');
        break;
      }
    }
    // The events are spread over several frames; eight are enough for each case to empty the
    // queue, which is checked below.
    for (int i = 0; i < 8; ++i) {
      slow_frame();
    }
    EXPECT_EQ(seen.clicks, c.clicks);
    EXPECT_EQ(seen.double_clicks, c.double_clicks);
    EXPECT_EQ(seen.w_presses, c.w_presses);
    EXPECT_STREQ(name, c.field);
    EXPECT_TRUE(state.pending.empty());
    // An active text field keeps its own copy of the text and would carry it into the next case's
    // buffer.
    ImGui::ClearActiveID();
  }
}

// A double-click whose two clicks are read in two slow frames is judged by the times the window system gave its
// events, not by when they were read: 150 ms apart is a double-click however late the second was read, 450 ms
// apart is none. The event clock may wrap between the clicks.
TEST_F(UiInput, ClicksReadInTwoSlowFramesAreJudgedByTheirEventTimes) {
  struct Case {
    const char* name;
    std::uint32_t first_ms; // the event time of the first press
    std::uint32_t apart_ms; // from the first press to the second
    int double_clicks;
  };
  // In the last case the first press is at 4294967195 and 150 ms later the 32-bit clock reads 49.
  // Unsigned subtraction still gives 150.
  const std::vector<Case> cases = {
      {"150 ms apart", 5'000'000, 150, 1},
      {"450 ms apart", 5'000'000, 450, 0},
      {"150 ms apart across the clock's wrap", 0xFFFFFFFFu - 100, 150, 1},
  };
  constexpr std::int64_t kSlowFrame = kSecond / 2;
  std::uint32_t event_ms = 0;
  state.event_time = [&] { return event_ms; };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case sets its event clock anew, so no link between event times and frame times may be
    // left from the case before.
    state.timeline = {};
    int double_clicks = 0;
    auto slow_frame = [&] {
      now += kSlowFrame;
      // The step is 0 because `now` has already been advanced above.
      frame(0);
      double_clicks += ImGui::IsMouseDoubleClicked(0) ? 1 : 0;
    };
    event_ms = c.first_ms - 1000;
    callbacks.on_cursor(100.0, 100.0);
    slow_frame();
    slow_frame();
    // Each click read at the next frame's start, some time after it happened.
    const auto click = [&](std::uint32_t at_ms) {
      // The event time is asked for through the callback, so it must be set before each button
      // event.
      event_ms = at_ms;
      callbacks.on_mouse_button(Mouse_Code::left, Key_action::press);
      event_ms = at_ms + 40;
      callbacks.on_mouse_button(Mouse_Code::left, Key_action::release);
    };
    now += 60'000'000;
    click(c.first_ms);
    slow_frame();
    slow_frame();
    // With the two frames before it, this puts 1.06 s of frame time between the clicks, far beyond
    // a double-click. Only the event times can tell 150 ms from 450 ms.
    now += 60'000'000;
    click(c.first_ms + c.apart_ms);
    for (int i = 0; i < 4; ++i) {
      slow_frame();
    }
    EXPECT_EQ(double_clicks, c.double_clicks);
    EXPECT_TRUE(state.pending.empty());
  }
}

TEST_F(UiInput, KeysAndModifiers) {
  struct Step {
    Key_code key;
    Key_action action;
    // What ImGui must show in the frame after the event: this key itself, then the three
    // modifiers.
    bool down, shift, ctrl, alt;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const auto p = Key_action::press;
  const auto r = Key_action::release;
  const auto rep = Key_action::repeat;
  // A modifier stays on until both its keys are up: with both shifts held, releasing the left one
  // clears only its own key.
  const std::vector<Case> cases = {
      {"both shifts overlap",
       {{Key_code::LeftShift, p, true, true, false, false},
        {Key_code::RightShift, p, true, true, false, false},
        {Key_code::LeftShift, r, false, true, false, false},
        {Key_code::RightShift, r, false, false, false, false}}},
      {"controls",
       {{Key_code::RightControl, p, true, false, true, false},
        {Key_code::LeftControl, p, true, false, true, false},
        {Key_code::RightControl, r, false, false, true, false},
        {Key_code::LeftControl, r, false, false, false, false}}},
      {"alts",
       {{Key_code::RightAlt, p, true, false, false, true}, {Key_code::RightAlt, r, false, false, false, false}}},
      {"repeat keeps the key down",
       {{Key_code::LeftAlt, p, true, false, false, true},
        {Key_code::LeftAlt, rep, true, false, false, true},
        {Key_code::LeftAlt, r, false, false, false, false}}},
      {"repeat alone presses nothing", {{Key_code::LeftShift, rep, false, false, false, false}}},
      {"letters are no modifiers", {{Key_code::S, p, true, false, false, false}}},
  };
  ImGuiIO& io = ImGui::GetIO();
  // Nothing is reset between cases, so each one has to release what it pressed. Only the last
  // leaves its key down.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const Step& s : c.steps) {
      callbacks.on_key(s.key, s.action);
      frame();
      // ImGui's key array is indexed by the key code itself.
      EXPECT_EQ(io.KeysDown[static_cast<int>(s.key)], s.down);
      EXPECT_EQ(io.KeyShift, s.shift);
      EXPECT_EQ(io.KeyCtrl, s.ctrl);
      EXPECT_EQ(io.KeyAlt, s.alt);
      EXPECT_FALSE(io.KeySuper);
    }
  }
}

TEST_F(UiInput, KeyMapReachesImGuiKeys) {
  struct Case {
    ImGuiKey key;
    Key_code code;
  };
  const std::vector<Case> cases = {
      {ImGuiKey_Tab, Key_code::Tab},
      {ImGuiKey_LeftArrow, Key_code::Left},
      {ImGuiKey_RightArrow, Key_code::Right},
      {ImGuiKey_UpArrow, Key_code::Up},
      {ImGuiKey_DownArrow, Key_code::Down},
      {ImGuiKey_PageUp, Key_code::PageUp},
      {ImGuiKey_PageDown, Key_code::PageDown},
      {ImGuiKey_Home, Key_code::Home},
      {ImGuiKey_End, Key_code::End},
      {ImGuiKey_Insert, Key_code::Insert},
      {ImGuiKey_Delete, Key_code::Delete},
      {ImGuiKey_Backspace, Key_code::Backspace},
      {ImGuiKey_Space, Key_code::Space},
      {ImGuiKey_Enter, Key_code::Enter},
      {ImGuiKey_Escape, Key_code::Escape},
      {ImGuiKey_KeyPadEnter, Key_code::Enter},
      {ImGuiKey_A, Key_code::A},
      {ImGuiKey_C, Key_code::C},
      {ImGuiKey_V, Key_code::V},
      {ImGuiKey_X, Key_code::X},
      {ImGuiKey_Y, Key_code::Y},
      {ImGuiKey_Z, Key_code::Z},
  };
  // Enter appears twice: the keypad's Enter has no code of its own here, so both ImGui keys map to
  // the same one.
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.key));
    frame();
    callbacks.on_key(c.code, Key_action::press);
    frame();
    // GetKeyIndex looks the code up in ImGui's key map, so a wrong or missing entry fails here.
    // Without repeat, only the frame of the press counts.
    EXPECT_TRUE(ImGui::IsKeyPressed(ImGui::GetKeyIndex(c.key), false));
    callbacks.on_key(c.code, Key_action::release);
    frame();
    EXPECT_TRUE(ImGui::IsKeyReleased(ImGui::GetKeyIndex(c.key)));
  }
}

TEST_F(UiInput, CharactersAndWheelReachImGuiAtTheNextFrame) {
  ImGuiIO& io = ImGui::GetIO();
  for (const unsigned code : {0x61u, 0xE9u, 0x0u, 0x4E2Du, 0x1F600u}) {
    callbacks.on_char(code);
  }
  // The callbacks only store the characters; ImGui's queue stays empty until new_frame.
  EXPECT_EQ(io.InputQueueCharacters.Size, 0);
  // ImGui's own frame is left out, because its end would empty the character queue and the wheel
  // before they could be checked.
  state.new_frame(320.0f, 240.0f);
  const std::vector<ImWchar> expected = {0x61, 0xE9, 0x4E2D, 0xFFFD}; // 0 is dropped, beyond 16 bits replaced
  ASSERT_EQ(io.InputQueueCharacters.Size, static_cast<int>(expected.size()));
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(io.InputQueueCharacters[static_cast<int>(i)], expected[i]);
  }

  struct Case {
    double x, y;
    float wheel, wheel_h;
  };
  // The wheel adds up, as no ImGui frame clears it in between: 1, then 1 - 2 = -1, then -1 + 0.25
  // = -0.75.
  const std::vector<Case> cases = {{0.0, 1.0, 1.0f, 0.0f}, {0.0, -2.0, -1.0f, 0.0f}, {0.5, 0.25, -0.75f, 0.5f}};
  for (const Case& c : cases) {
    callbacks.on_scroll(c.x, c.y);
    state.new_frame(320.0f, 240.0f);
    EXPECT_EQ(io.MouseWheel, c.wheel);
    EXPECT_EQ(io.MouseWheelH, c.wheel_h);
  }
}

TEST_F(UiInput, CursorShowsAtNextFrameUnlessImGuiWantsToMoveIt) {
  callbacks.on_cursor(10.75, 20.5);
  // The position is held back as well until new_frame hands it over.
  EXPECT_NE(ImGui::GetIO().MousePos.x, 10.75f);
  state.new_frame(320.0f, 240.0f); // ImGui's own NewFrame floors the position
  EXPECT_EQ(ImGui::GetIO().MousePos.x, 10.75f);
  EXPECT_EQ(ImGui::GetIO().MousePos.y, 20.5f);

  // ImGui sets this when it wants to place the pointer itself. The stored cursor position must
  // then be withheld, and -FLT_MAX is ImGui's value for no mouse position.
  ImGui::GetIO().WantSetMousePos = true;
  state.new_frame(320.0f, 240.0f);
  EXPECT_EQ(ImGui::GetIO().MousePos.x, -FLT_MAX);
  EXPECT_EQ(ImGui::GetIO().MousePos.y, -FLT_MAX);
}

} // namespace
