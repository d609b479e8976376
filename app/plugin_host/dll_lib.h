#pragma once
// One loaded shared library, over the platform's library loader.
//
// Thread rules: none of its own; a library is opened, used and freed on one
// thread at a time.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/sys/dynamic_library.h"

namespace ostrel::utils::dll {

// Whether `path` exists. A status error other than "not found" throws
// std::filesystem::filesystem_error for "exists".
bool path_exists(const std::filesystem::path& path);

class IDllLib {
public:
  IDllLib() = default;
  IDllLib(const IDllLib&) = delete;
  IDllLib& operator=(const IDllLib&) = delete;
  virtual ~IDllLib() = default;
  // The path the library was loaded from.
  virtual std::filesystem::path path() = 0;
  // The same path as a narrow string.
  virtual std::string name() = 0;
  // The exported symbol's address, or null (logged). `symbol` must be followed by a terminating zero.
  virtual void* get_symbol(std::string_view symbol) = 0;

  // The exported function `symbol` as a function object; empty when it is missing.
  template <typename R, typename... Args> std::function<R(Args...)> _get_fn(std::string_view symbol) {
    void* address = get_symbol(symbol);
    if (address == nullptr) {
      return {};
    }
    return reinterpret_cast<R (*)(Args...)>(address);
  }
};

class DllLib final : public IDllLib {
public:
  // Null when `path` does not exist or the library does not load ("DLL Error {}" on "utilities").
  // A status error other than "not found" throws std::filesystem::filesystem_error for "exists".
  static std::unique_ptr<IDllLib> open(const std::filesystem::path& path);

  ~DllLib() override;
  std::filesystem::path path() override { return path_; }
  std::string name() override { return name_; }
  void* get_symbol(std::string_view symbol) override;

private:
  DllLib(platform::HMODULE module, std::filesystem::path path);

  platform::HMODULE module_;
  std::filesystem::path path_;
  std::string name_;
};

} // namespace ostrel::utils::dll
