#pragma once
// The filter-chain file pop-ups of the video player widget: "Load From File" reads a chain file and hands its
// JSON to the widget through a `UIEvent`; "Export File" writes the chain it was given to a chosen folder.
// Both report a failed check of their input in a nested warning and stay open; a file that cannot be read or
// written is reported in an "error" pop-up.
//
// The file dialog answers on its worker thread; the answer is posted to the pop-up's mailbox address, so the
// text fields change on the user-interface thread only, and an answer arriving after the pop-up closed is
// dropped.
// Thread rules: user-interface thread, inside the pop-up step.

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/ui/file_select_info.h"
#include "app/ui/popup.h"
#include "app/ui/ui_event.h"
#include "base/file_checks.h"

namespace ostrel::kelvo {

// What the filter pop-ups use of the application service.
struct FilterFileServices {
  std::function<std::filesystem::path()> get_default_dir;
  // Opens a file dialog; the answer comes on another thread, only when a path was chosen.
  std::function<bool(const ui::FileSelectCreateInfo&, const std::function<void(ui::FileRetInfo&&)>&)> select_file;
};

// The services over `service`; empty functions when it is empty.
FilterFileServices filter_file_services(const std::shared_ptr<IAppService>& service);

struct FileWriteResult {
  bool ok = false;
  // The written path, or why nothing was written.
  std::string message;
};

// Writes `text` to `path` (created or truncated) and checks that all of it reached the file.
FileWriteResult write_text_file(const std::string& path, std::string_view text);

// `text` cut to fit `buffer` with its NUL.
template <std::size_t N> void fill_text(std::array<char, N>& buffer, std::string_view text) {
  buffer.fill('\0');
  text.copy(buffer.data(), std::min(text.size(), N - 1));
}

namespace ui {
// The nested warning of a pop-up: Spacing, the text (plain), Spacing, "OK" (40 x 26) that closes it, Spacing.
void draw_warning_modal(const char* id, const std::string& text);
} // namespace ui

class LoadFiltersPopUp : public IPopUp {
public:
  static constexpr std::size_t path_size = 400;

  LoadFiltersPopUp(std::shared_ptr<UIEvent<nlohmann::json>> result, FilterFileServices services);

  // The request "Choose File" makes.
  ui::FileSelectCreateInfo choose_request() const;
  // A dialog answer: replaces the path text, cut to fit.
  void path_chosen(std::string_view path);
  std::string path_text() const { return expand_home(path_.data()); }
  // "Load": the id of the warning to open, or null when the file may be read.
  const char* check_load();
  const std::string& message() const { return message_; }
  // Reads the file as one JSON value and completes the result event with it; why not, empty when it did.
  std::string read_file();

protected:
  void exec_code() override;

private:
  std::shared_ptr<UIEvent<nlohmann::json>> result_;
  FilterFileServices services_;
  std::array<char, path_size> path_{};
  std::string message_;
  const char* warning_ = nullptr;
};

class SaveFiltersPopUp : public IPopUp {
public:
  static constexpr std::size_t folder_size = 300;
  static constexpr std::size_t file_name_size = 100;

  SaveFiltersPopUp(nlohmann::json chain, FilterFileServices services);

  ui::FileSelectCreateInfo choose_request() const;
  void folder_chosen(std::string_view folder);
  void set_file_name(std::string_view name) { fill_text(file_name_, name); }
  std::string folder_text() const { return expand_home(folder_.data()); }
  std::string file_name_text() const { return file_name_.data(); }
  // "Save": the id of the warning to open, or null when the file may be written.
  const char* check_save();
  const std::string& message() const { return message_; }
  // The folder and file name joined.
  std::string target_path() const;
  // Writes the chain indented by 4 spaces with a line end, and logs "Filters saved to file {}".
  FileWriteResult write_file() const;

protected:
  void exec_code() override;

private:
  nlohmann::json chain_;
  FilterFileServices services_;
  std::array<char, folder_size> folder_{};
  std::array<char, file_name_size> file_name_{};
  std::string message_;
  const char* warning_ = nullptr;
};

// The text of a filter-chain file holding `chain`.
std::string filter_chain_file_text(const nlohmann::json& chain);

} // namespace ostrel::kelvo
