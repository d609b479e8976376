#pragma once
// A chooser program of the desktop (zenity or kdialog), started with an
// argument vector and no shell, its answer read from its standard output.
// Absent from the search path, it is `unavailable`.

#include <optional>

#include "platform/dialogs/chooser.h"

namespace ostrel::platform::dialogs {

enum class ChooserProgram { zenity, kdialog };

class CommandChooser : public IChooser {
public:
  // `search_path` is a PATH-style list; unset, the process's PATH at each run.
  explicit CommandChooser(ChooserProgram program, std::optional<std::string> search_path = {});

  std::string_view name() const override;
  ChooserAnswer run(const ChooserRequest& request, const CancelSignal& cancel) override;

  // The program's arguments for `request` (after the program's own path).
  static std::vector<std::string> arguments(ChooserProgram program, const ChooserRequest& request);
  // The first executable `name` on `search_path`, if any.
  static std::optional<std::filesystem::path> find_program(std::string_view name, std::string_view search_path);

private:
  ChooserProgram program_;
  std::optional<std::string> search_path_;
};

} // namespace ostrel::platform::dialogs
