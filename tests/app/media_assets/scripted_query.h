#pragma once
// A user who answers the creators' questions from a script, recording what was asked.

#include <algorithm>
#include <mutex>

#include "app/media_assets/creators/creator.h"

namespace ostrel::kelvo::test {

class ScriptedQuery final : public source_creator::IQuery {
public:
  ScriptedQuery(std::optional<std::string> file, std::optional<std::size_t> choice)
      : file_(std::move(file)), choice_(choice) {}
  std::optional<std::string> choose_file() override {
    std::lock_guard lock(mutex_);
    ++files_asked;
    return file_;
  }
  std::optional<std::size_t> choose_one(const std::vector<std::string>& items) override {
    std::lock_guard lock(mutex_);
    choices_shown.push_back(items);
    if (pick) {
      const auto it = std::find(items.begin(), items.end(), *pick);
      return it == items.end() ? std::nullopt : std::optional<std::size_t>(it - items.begin());
    }
    return choice_;
  }
  // Chooses the item of that text instead of a fixed index (lists that other programs change).
  std::optional<std::string> pick;

  static std::shared_ptr<source_creator::IQuery> answering(std::optional<std::string> file,
                                                           std::optional<std::size_t> choice) {
    return std::make_shared<ScriptedQuery>(std::move(file), choice);
  }

  int files_asked = 0;
  std::vector<std::vector<std::string>> choices_shown;

private:
  std::mutex mutex_;
  std::optional<std::string> file_;
  std::optional<std::size_t> choice_;
};

} // namespace ostrel::kelvo::test
