#pragma once
// The exception types of the GPU device layer. Each carries only its message;
// a failure is logged with the same text before it is thrown.

#include <stdexcept>
#include <string>

namespace ostrel::backend::excpt {

// The caller's arguments, a description or a call order is not acceptable.
class InvalidConfigError : public std::runtime_error {
public:
  explicit InvalidConfigError(const char *message) : std::runtime_error(message) {}
  explicit InvalidConfigError(const std::string &message) : std::runtime_error(message) {}
};

// Creating a native object failed.
class ResourceAllocationError : public std::runtime_error {
public:
  explicit ResourceAllocationError(const char *message) : std::runtime_error(message) {}
  explicit ResourceAllocationError(const std::string &message) : std::runtime_error(message) {}
};

// Mapping GPU memory, or copying it to or from the CPU, failed.
class MemoryAccessError : public std::runtime_error {
public:
  explicit MemoryAccessError(const char *message) : std::runtime_error(message) {}
  explicit MemoryAccessError(const std::string &message) : std::runtime_error(message) {}
};

// An operation was called out of order (render graph, deferred contexts).
class InvalidFlowError : public std::runtime_error {
public:
  explicit InvalidFlowError(const char *message) : std::runtime_error(message) {}
  explicit InvalidFlowError(const std::string &message) : std::runtime_error(message) {}
};

} // namespace ostrel::backend::excpt
