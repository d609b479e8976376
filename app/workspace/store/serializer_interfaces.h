#pragma once
// The interfaces through which component and task serializers meet the
// component and task stores.

#include <memory>
#include <optional>
#include <string>
#include <typeinfo>

#include <nlohmann/json.hpp>

#include "app/workspace/store/store_packs.h"

namespace ostrel::kelvo {

// The component store as the serializers see it.
class ICompStore {
public:
  virtual std::optional<std::uint32_t> index_of(const CompStorePack& pack) = 0;
  // Throws std::out_of_range "invalid vector subscript" past the end.
  virtual CompStorePack get(std::uint32_t index) = 0;
  // Throws std::out_of_range "invalid map<K, T> key" for a type without a serializer.
  virtual void add(const CompStorePack& pack) = 0;

protected:
  ~ICompStore() = default;
};

// One serializer per component class; `name` is the component's key in the component table.
class IComponentSerializer {
public:
  explicit IComponentSerializer(std::string serializer_name) : name(std::move(serializer_name)) {}
  virtual ~IComponentSerializer() = default;
  virtual nlohmann::json serialize(const std::shared_ptr<engine::IComponent>& component) = 0;
  virtual CompStorePack deserialize(const nlohmann::json& data) = 0;
  // Adds the components this one refers to; nothing by default.
  virtual void add_refs(const std::shared_ptr<engine::IComponent>& /*component*/, ICompStore& /*store*/) {}

  // Set by the store at registration; not owned.
  ICompStore* comp_store = nullptr;
  std::string name;
};

class ICompSerializerQuery {
public:
  virtual ~ICompSerializerQuery() = default;
  // The first registration for a type wins; a later serializer is destroyed.
  virtual void add_serializer(std::unique_ptr<IComponentSerializer> serializer, const std::type_info& type) = 0;
};

// One serializer per task class; `name` is the task's key in the task table.
class ITaskSerializer {
public:
  explicit ITaskSerializer(std::string serializer_name) : name(std::move(serializer_name)) {}
  virtual ~ITaskSerializer() = default;
  virtual nlohmann::json serialize(nlohmann::json& data, const std::shared_ptr<engine::ActionTask>& task) = 0;
  virtual TaskStorePack deserialize(const nlohmann::json& data) = 0;
  virtual void resolve_refs(const std::shared_ptr<engine::ActionTask>& /*task*/, ICompStore& /*store*/) {}

  // Set by the task store at registration; not owned.
  ICompStore* comp_store = nullptr;
  std::string name;
};

class ITaskStore {
public:
  // The first registration for a type wins; a later serializer is destroyed.
  virtual void add_serializer(const std::type_info& type, std::unique_ptr<ITaskSerializer> serializer) = 0;

protected:
  ~ITaskStore() = default;
};

} // namespace ostrel::kelvo
