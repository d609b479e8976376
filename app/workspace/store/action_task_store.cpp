/*
 * Keeps each task once, by address, and beside it a list of the actions that play it. Saving turns
 * those actions into positions in the component table, and loading turns the positions back into
 * components and hands them the task. The component store must therefore hold the actions before
 * either direction runs. Serializers are found by type when saving and by name when loading.
 */
#include "app/workspace/store/action_task_store.h"

#include <optional>

#include <fmt/format.h>

#include "app/workspace/formats/json_table.h"
#include "backend/device/map_at.h"
#include "base/json_read.h"
#include "base/logger.h"

namespace ostrel::kelvo {

void ActionTaskStore::add_serializer(const std::type_info& type, std::unique_ptr<ITaskSerializer> serializer) {
  serializer->comp_store = &comp_store;
  // The first serializer registered for a type stays; a later one for the same type is dropped.
  serializers.try_emplace(std::type_index(type), std::move(serializer));
}

std::uint64_t ActionTaskStore::unique_id(const TaskStorePack& pack) const {
  // Two tasks with equal contents are still separate entries, since only the address counts.
  return reinterpret_cast<std::uintptr_t>(pack.task.get());
}

void ActionTaskStore::add_task_ref(const std::shared_ptr<engine::ActionTask>& task,
                                   const std::shared_ptr<engine::ActionComponent>& action, const double& start,
                                   const double& length) {
  const TaskStorePack pack{typeid(*task), task};
  if (!find(pack)) {
    // The match is on the exact type, so a serializer registered for a base class is not found.
    auto it = serializers.find(pack.type);
    if (it == serializers.end()) {
      utils::get_logger()->info("{} Serializer not present in Task Store", pack.type.name());
      return;
    }
    // Runs only when the task is first seen; later calls for the same task just add a reference.
    it->second->resolve_refs(task, comp_store);
    UniqueIndexStore::add(pack);
    refs[task.get()];
  }
  // A task played by two actions, at 0 and at 5, is one item with two references. Repeated calls
  // with the same values are not merged.
  refs[task.get()].push_back(TaskRef{action, start, length});
}

void ActionTaskStore::clear() {
  UniqueIndexStore::clear();
  refs.clear();
}

void ActionTaskStore::clear_all() { clear(); }

const std::vector<TaskRef>* ActionTaskStore::refs_of(const engine::ActionTask* task) const {
  auto it = refs.find(task);
  return it == refs.end() ? nullptr : &it->second;
}

nlohmann::json ActionTaskStore::serialize() {
  nlohmann::json doc;
  for (const TaskStorePack& pack : items) {
    ITaskSerializer& serializer = *backend::map_at(serializers, pack.type);
    nlohmann::json element;
    nlohmann::json data;
    element["data"] = serializer.serialize(data, pack.task);
    element["name"] = pack.task->name();
    element["key"] = serializer.name;
    if (const std::vector<TaskRef>* list = refs_of(pack.task.get())) {
      for (const TaskRef& ref : *list) {
        const std::shared_ptr<engine::ActionComponent> action = ref.action.lock();
        if (!action) {
          continue;
        }
        const std::optional<std::uint32_t> position = comp_store.index_of(CompStorePack{typeid(*action), action});
        // Only a position can be written, so an action that is gone or absent from the component
        // table is left out. If no reference remains, "Refs" is not written at all, which the
        // reader accepts.
        if (!position) {
          continue;
        }
        element["Refs"].push_back({{"Action", *position}, {"Start", ref.start}, {"Duration", ref.length}});
      }
    }
    doc["Tasks"].push_back(std::move(element));
  }
  return doc;
}

// The map is keyed by type while the file stores names, hence the scan.
ITaskSerializer* ActionTaskStore::serializer_named(const std::string& name) const {
  for (const auto& [type, serializer] : serializers) {
    if (serializer->name == name) {
      return serializer.get();
    }
  }
  return nullptr;
}

void ActionTaskStore::deserialize(const nlohmann::json& data) {
  refs.clear();
  for (const nlohmann::json& element : data.at("Tasks")) {
    deserialize_entry(element);
  }
}

void ActionTaskStore::deserialize_entry(const nlohmann::json& element) {
  ITaskSerializer* serializer = serializer_named(element.at("key").get<std::string>());
  if (!serializer) {
    return;
  }
  const std::string name = element.at("name").get<std::string>();
  // The whole element is checked, so the times in "Refs" are covered as well as the task's data.
  // The task is not appended yet, so size() in the note is its own position.
  const std::optional<nlohmann::json> held =
      held_in_float_range(element, [&](const std::string& pointer, double number, double now) {
        skipped.add(fmt::format("action_tasks.json: task {} \"{}\": {} at \"{}\" is beyond float range, "
                                "read as {}",
                                size(), name, number, pointer, now));
      });
  const nlohmann::json& entry = held ? *held : element;
  TaskStorePack pack = serializer->deserialize(entry.at("data"));
  if (!pack.task) {
    throw std::invalid_argument("Task serializer \"" + serializer->name + "\" made no task");
  }
  pack.task->set_name(name);
  // A task just made is new to the store: no search for it.
  items.push_back(pack);
  ext.emplace_back();
  refs[pack.task.get()];
  if (!entry.contains("Refs")) {
    return;
  }
  for (const nlohmann::json& ref : entry.at("Refs")) {
    const auto at = utils::json_integer_at<std::uint32_t>(ref, "Action");
    // The lambda lets the target be const while a bad position is rethrown with the task named.
    // The task is already appended here, hence size() - 1.
    const CompStorePack target = [&] {
      try {
        return comp_store.get(at);
      } catch (const std::out_of_range& e) {
        throw std::out_of_range(std::string(e.what()) + ": task " + std::to_string(size() - 1) + " \"" +
                                pack.task->name() + "\" refers to component " + std::to_string(at) +
                                ", past the end of the component table");
      }
    }();
    auto action = std::dynamic_pointer_cast<engine::ActionComponent>(target.component);
    if (!action) {
      utils::get_logger()->warn("Component in Action Task Ref is not Action Component");
      continue;
    }
    action->add_task(pack.task, ref.at("Start").get<double>(), ref.at("Duration").get<double>());
  }
}

} // namespace ostrel::kelvo
