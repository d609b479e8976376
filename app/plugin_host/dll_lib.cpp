#include "app/plugin_host/dll_lib.h"

#include <system_error>

#include "base/logger.h"

namespace ostrel::utils::dll {

namespace {

// The loader's code and, as Linux has it, its own words for the failure.
void log_dll_error() {
  get_utilities_logger()->error("DLL Error {}",
                                fmt::format("{} {}", platform::GetLastError(), platform::last_error_text()));
}

} // namespace

bool path_exists(const std::filesystem::path& path) {
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  // A missing file and a path through a plain file both count as "not found".
  if (error && status.type() != std::filesystem::file_type::not_found) {
    throw std::filesystem::filesystem_error("exists", path, error);
  }
  return std::filesystem::exists(status);
}

std::unique_ptr<IDllLib> DllLib::open(const std::filesystem::path& path) {
  if (!path_exists(path)) {
    return nullptr;
  }
  platform::HMODULE module = platform::LoadLibraryA(path.string().c_str());
  if (module == nullptr) {
    log_dll_error();
    return nullptr;
  }
  return std::unique_ptr<IDllLib>(new DllLib(module, path));
}

DllLib::DllLib(platform::HMODULE module, std::filesystem::path path)
    : module_(module), path_(std::move(path)), name_(path_.string()) {}

DllLib::~DllLib() { platform::FreeLibrary(module_); }

void* DllLib::get_symbol(std::string_view symbol) {
  void* address = platform::GetProcAddress(module_, symbol.data());
  if (address == nullptr) {
    log_dll_error();
  }
  return address;
}

} // namespace ostrel::utils::dll
