#pragma once
// The back of the file dialogs: one desktop facility that can ask the user
// for a file or a folder (the desktop portal, a chooser program, a scripted
// fake), in plain terms. The front (file_dialog.h) tries them in order.
// Thread rules: `run` blocks and is called on a worker thread, never the UI
// thread; `CancelSignal::raise` may be called from any thread.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::platform::dialogs {

enum class ChooserKind {
  open_file,   // one existing file
  pick_folder, // one existing folder
};

// One entry of the type list: the name shown and its glob patterns.
struct FileTypeSpec {
  std::string name;
  std::vector<std::string> patterns;
};

struct ChooserRequest {
  ChooserKind kind = ChooserKind::open_file;
  std::string title;
  std::optional<std::filesystem::path> start_folder;
  std::vector<FileTypeSpec> types; // empty for folders
  std::size_t selected_type = 0;   // index into `types`
};

enum class ChooserStatus {
  chosen,      // `path` holds the answer
  cancelled,   // the user closed the chooser without an answer
  unavailable, // this facility does not exist here; nothing was shown
  failed,      // it was shown, or tried, and broke; `detail` says how
};

struct ChooserAnswer {
  ChooserStatus status = ChooserStatus::failed;
  std::string path; // UTF-8 bytes as the file system holds them
  std::string detail;
};

// A one-shot wake-up over an eventfd, so a blocked chooser can poll it beside
// its own descriptor. Raised once, it stays raised.
class CancelSignal {
public:
  CancelSignal();
  ~CancelSignal();
  CancelSignal(const CancelSignal&) = delete;
  CancelSignal& operator=(const CancelSignal&) = delete;

  void raise();
  bool raised() const;
  // Readable once raised.
  int fd() const { return fd_; }

private:
  int fd_ = -1;
};

class IChooser {
public:
  virtual ~IChooser() = default;
  virtual std::string_view name() const = 0;
  // Shows the chooser and waits for the user; returns `cancelled` soon after
  // `cancel` is raised, having closed what it showed.
  virtual ChooserAnswer run(const ChooserRequest& request, const CancelSignal& cancel) = 0;
};

// Splits "*.htm;*.html" into its patterns; blanks around each are dropped.
std::vector<std::string> split_patterns(std::string_view spec);

} // namespace ostrel::platform::dialogs
