#pragma once
// Typed bases of the component and task serializers: each serializer writes
// and reads one class, and the untyped operations the stores call are
// implemented once here.

#include <memory>
#include <stdexcept>
#include <string>
#include <typeinfo>

#include <nlohmann/json.hpp>

#include "app/workspace/store/serializer_interfaces.h"

namespace ostrel::kelvo {

template <class T> class ITemplateSerializer : public IComponentSerializer {
public:
  using IComponentSerializer::IComponentSerializer;

  // The component's data; written from null, so keys left unset stay absent.
  virtual nlohmann::json save(const std::shared_ptr<T>& component) = 0;
  // A new component from `data`; empty where a serializer allows it.
  virtual std::shared_ptr<T> load(const nlohmann::json& data) = 0;

  // std::invalid_argument when `component` is not a T: a pack filed under the
  // wrong class must not be read as this one. The place of a component that
  // could not be made when the table was read is written as null.
  nlohmann::json serialize(const std::shared_ptr<engine::IComponent>& component) override {
    if (!component) {
      return nullptr;
    }
    auto typed = std::dynamic_pointer_cast<T>(component);
    if (!typed) {
      throw std::invalid_argument("The \"" + name + "\" serializer was given a component of another class");
    }
    return save(typed);
  }
  // The pack's class is T also when load gave no component.
  CompStorePack deserialize(const nlohmann::json& data) override { return {typeid(T), load(data)}; }
};

template <class T> class ITaskTemplateSerializer : public ITaskSerializer {
public:
  using ITaskSerializer::ITaskSerializer;

  virtual nlohmann::json save(nlohmann::json& data, const std::shared_ptr<T>& task) = 0;
  virtual std::shared_ptr<T> load(const nlohmann::json& data) = 0;
  virtual void resolve_typed_refs(const std::shared_ptr<T>& /*task*/, ICompStore& /*store*/) {}

  nlohmann::json serialize(nlohmann::json& data, const std::shared_ptr<engine::ActionTask>& task) override {
    return save(data, checked(task));
  }
  TaskStorePack deserialize(const nlohmann::json& data) override { return {typeid(T), load(data)}; }
  void resolve_refs(const std::shared_ptr<engine::ActionTask>& task, ICompStore& store) override {
    resolve_typed_refs(checked(task), store);
  }

private:
  std::shared_ptr<T> checked(const std::shared_ptr<engine::ActionTask>& task) const {
    auto typed = std::dynamic_pointer_cast<T>(task);
    if (!typed) {
      throw std::invalid_argument("The \"" + name + "\" task serializer was given a task of another class");
    }
    return typed;
  }
};

} // namespace ostrel::kelvo
