/*
 * Turns a blocking question on one thread into a pop-up on another. SourceCreatorImQuery::ask
 * posts a message that builds the pop-up around a promise, then sleeps on the matching future. A
 * button click in exec_code ends in answer, which fulfils the promise and wakes the asking thread.
 * Each pop-up owns its promise, and answered_ keeps it from being fulfilled twice.
 */
#include "app/ui/creator_query_popups.h"

#include <imgui.h>

#include "app/ui/popup_widgets.h"
#include "app/ui/ui_constants.h"

namespace ostrel::kelvo {
namespace {

constexpr const char* empty_warning = "Filename Empty Warning";

} // namespace

FileSelectPopUp::FileSelectPopUp(std::promise<std::optional<std::string>> answer)
    : IPopUp("File Selection PopUp", true), answer_(std::move(answer)) {}

FileSelectPopUp::~FileSelectPopUp() = default;

// A second set_value on a promise throws, so later calls do nothing and the first answer stands.
void FileSelectPopUp::answer(std::optional<std::string> value) {
  if (answered_) {
    return;
  }
  answered_ = true;
  answer_.set_value(std::move(value));
}

void FileSelectPopUp::file_chosen(const ui::FileRetInfo& info) {
  if (info.ok) {
    ui::fill_text(file_name_, info.path);
  }
}

// With an empty name the promise is left alone and the pop-up is not closed, so the user can still
// pick a file or cancel. The name is taken as it stands in the field, typed or chosen.
bool FileSelectPopUp::import() {
  if (file_name_[0] == '\0') {
    warn_empty_ = true;
    return false;
  }
  close();
  answer(std::string(file_name_.data()));
  return true;
}

void FileSelectPopUp::cancel() {
  close();
  answer(std::nullopt);
}

void FileSelectPopUp::exec_code() {
  if (ImGui::Button("Choose File", ui::button_size_160) && app_service()) {
    ui::FileSelectCreateInfo request;
    request.title = "Choose Color File";
    request.is_file = true;
    request.default_folder = app_service()->get_default_dir();
    request.file_type = 0;
    // The answer comes through the mailbox, so it never writes into a pop-up that has gone meanwhile.
    app_service()->select_file(
        request, reply_address().relay<ui::FileRetInfo>([this](ui::FileRetInfo info) { file_chosen(info); }));
  }
  ImGui::Spacing();
  ImGui::InputText("Selected File", file_name_.data(), file_name_.size());
  // import runs only on a click. OpenPopup and the warning_modal call below must use the same name
  // at the same ImGui ID level, or the warning would not appear.
  if (ImGui::Button("Import", ui::button_size_80) && !import()) {
    ImGui::OpenPopup(empty_warning);
  }
  ImGui::SameLine();
  if (ImGui::Button("Close", ui::button_size_80)) {
    cancel();
  }
  ui::warning_modal(empty_warning, "Color File cannot be empty. Nothing imported.");
}

SelectPopUp::SelectPopUp(std::vector<std::string> choices, std::promise<std::optional<std::size_t>> answer)
    : IPopUp("Selection PopUp", true), choices_(std::move(choices)), answer_(std::move(answer)) {}

SelectPopUp::~SelectPopUp() = default;

void SelectPopUp::answer(std::optional<std::size_t> value) {
  if (answered_) {
    return;
  }
  answered_ = true;
  answer_.set_value(value);
}

void SelectPopUp::choose(std::size_t index) {
  answer(index);
  close();
}

void SelectPopUp::cancel() {
  answer(std::nullopt);
  close();
}

void SelectPopUp::exec_code() {
  // Two devices called "Cam" at positions 0 and 2 get the labels "Cam##0" and "Cam##2"; ImGui
  // shows only "Cam" but builds the ID from the whole label. With no choices only "Close" is left,
  // which answers none.
  for (std::size_t i = 0; i < choices_.size(); ++i) {
    // Two devices may share a name; the position keeps their lines apart.
    const std::string label = choices_[i] + "##" + std::to_string(i);
    if (ImGui::Selectable(label.c_str(), false)) {
      choose(i);
      return;
    }
  }
  if (ImGui::Button("Close", ui::button_size_60)) {
    cancel();
  }
}

namespace source_creator {

SourceCreatorImQuery::SourceCreatorImQuery(PopupContext* popup_context)
    : popup_context_(popup_context), queue_(popup_context->address()) {}

// A promise can only be moved; behind a shared pointer the lambda stays copyable and, though const
// when called, can still move the promise into the pop-up. The future must be taken before that
// move.
template <class Answer> std::optional<Answer> SourceCreatorImQuery::ask(Make<Answer> make) {
  auto promise = std::make_shared<std::promise<std::optional<Answer>>>();
  std::future<std::optional<Answer>> answer = promise->get_future();
  // The message alone holds the promise: dropped unrun, it breaks it, and the wait below ends.
  queue_.post([popups = popup_context_, promise = std::move(promise), make = std::move(make)] {
    popups->push(make(std::move(*promise)));
  });
  return answer.get();
}

// A cancel overwrites chosen_file_ with none. If ask throws, the assignment never happens and the
// earlier file stays.
std::optional<std::string> SourceCreatorImQuery::choose_file() {
  chosen_file_ = ask<std::string>([](std::promise<std::optional<std::string>> promise) -> std::unique_ptr<IPopUp> {
    return std::make_unique<FileSelectPopUp>(std::move(promise));
  });
  return chosen_file_;
}

std::optional<std::size_t> SourceCreatorImQuery::choose_one(const std::vector<std::string>& items) {
  return ask<std::size_t>([items](std::promise<std::optional<std::size_t>> promise) -> std::unique_ptr<IPopUp> {
    return std::make_unique<SelectPopUp>(items, std::move(promise));
  });
}

} // namespace source_creator
} // namespace ostrel::kelvo
