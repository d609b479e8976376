#pragma once
// The bases of every engine system.

#include <functional>

namespace ostrel::engine {

class SystemManager;

// Knows the manager that holds the system.
class SystemHandle {
public:
  SystemHandle() : manager_getter_([]() -> SystemManager* { return nullptr; }) {}
  virtual ~SystemHandle() = default;

  SystemManager* get_manager() const { return manager_getter_(); }
  void set_manager_getter(std::function<SystemManager*()> getter) { manager_getter_ = std::move(getter); }

private:
  std::function<SystemManager*()> manager_getter_;
};

// The type under which the manager owns a system; systems are reached by their concrete type.
class System : public SystemHandle {
public:
  ~System() override = default;
};

} // namespace ostrel::engine
