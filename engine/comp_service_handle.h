#pragma once
// Second base of components that need the object carrying them.

#include <functional>
#include <memory>

namespace ostrel::engine {

class ComponentService;
class IGameObject;

class CompServiceHandle {
public:
  using ServiceGetter = std::function<std::weak_ptr<ComponentService>()>;

  CompServiceHandle();
  CompServiceHandle(const CompServiceHandle&) = default;
  CompServiceHandle& operator=(const CompServiceHandle&) = default;
  virtual ~CompServiceHandle() = default;

  // The object carrying the component; empty when it is in no service or the object is gone.
  std::weak_ptr<IGameObject> get_owner() const;

  // Set by the service that adds the component.
  void set_service_getter(ServiceGetter getter) { service_getter_ = std::move(getter); }

private:
  ServiceGetter service_getter_;
};

} // namespace ostrel::engine
