#pragma once
// The editor's answers to a creator's questions: `SourceCreatorImQuery` puts each question on the pop-up queue as
// a `FileSelectPopUp` or a `SelectPopUp` and makes the creator's import thread wait for the user's answer.
//
// Thread rules: `choose_file` and `choose_one` on an import thread only (they block until the user-interface
// thread, which draws the pop-ups, has answered; called there they would never return). A question reaches the
// user-interface thread through the queue's mailbox address, and its pop-up is made and queued there; the pop-ups
// run on the user-interface thread; the answer crosses back through a promise, set once.

#include <array>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/media_assets/creators/creator.h"
#include "app/ui/popup.h"

namespace ostrel::kelvo {

// "File Selection PopUp": a file chosen through the file dialog, or none on "Close".
class FileSelectPopUp : public IPopUp {
public:
  static constexpr std::size_t path_buffer_size = 300;

  explicit FileSelectPopUp(std::promise<std::optional<std::string>> answer);
  // A pop-up destroyed unanswered breaks its promise: the waiting import ends with the broken-promise error.
  ~FileSelectPopUp() override;

  std::string file_name() const { return file_name_.data(); }
  // What the "Choose File" answer does, on the user-interface thread: takes the path, cut to the buffer.
  void file_chosen(const ui::FileRetInfo& info);
  // "Import": false (and the "Filename Empty Warning") without a file name.
  bool import();
  void cancel();

protected:
  void exec_code() override;

private:
  void answer(std::optional<std::string> value);

  std::promise<std::optional<std::string>> answer_;
  bool answered_ = false;
  std::array<char, path_buffer_size> file_name_{};
  bool warn_empty_ = false;
};

// "Selection PopUp": one line per choice; the answer is the clicked line's position, or none on "Close".
class SelectPopUp : public IPopUp {
public:
  SelectPopUp(std::vector<std::string> choices, std::promise<std::optional<std::size_t>> answer);
  ~SelectPopUp() override;

  void choose(std::size_t index);
  void cancel();

protected:
  void exec_code() override;

private:
  void answer(std::optional<std::size_t> value);

  std::vector<std::string> choices_;
  std::promise<std::optional<std::size_t>> answer_;
  bool answered_ = false;
};

namespace source_creator {

// What the creators' `choose_file` and `choose_one` ask is answered by the user through the pop-ups above.
// A question asked once the queue is gone, or still in the mailbox when it goes, is dropped with its promise: the
// waiting import ends with the broken-promise error.
class SourceCreatorImQuery final : public IQuery {
public:
  // On the user-interface thread, while `popup_context` lives.
  explicit SourceCreatorImQuery(PopupContext* popup_context);

  // No creator asks for a text: answers none at once.
  std::optional<std::string> ask_text() override { return std::nullopt; }
  // Queues a `FileSelectPopUp` and waits for it.
  std::optional<std::string> choose_file() override;
  // Queues a `SelectPopUp` with a copy of `items` and waits for it.
  std::optional<std::size_t> choose_one(const std::vector<std::string>& items) override;
  // The last file `choose_file` answered, for a failure to name; read on the thread that asked.
  const std::optional<std::string>& chosen_file() const { return chosen_file_; }

private:
  template <class Answer> using Make = std::function<std::unique_ptr<IPopUp>(std::promise<std::optional<Answer>>)>;
  template <class Answer> std::optional<Answer> ask(Make<Answer> make);

  // Read only by the messages, which run on the user-interface thread while the queue lives.
  PopupContext* popup_context_;
  UIMailbox::Address queue_;
  std::optional<std::string> chosen_file_;
};

} // namespace source_creator
} // namespace ostrel::kelvo
