#include "app/workspace/store/action_task_store.h"

#include "base/json_read.h"
#include "base/logger.h"
#include "backend/device/map_at.h"

namespace ostrel::kelvo {

void ActionTaskStore::add_serializer(const std::type_info& type, std::unique_ptr<ITaskSerializer> serializer) {
  serializer->comp_store = &comp_store;
  serializers.try_emplace(std::type_index(type), std::move(serializer));
}

std::uint64_t ActionTaskStore::unique_id(const TaskStorePack& pack) const {
  return reinterpret_cast<std::uintptr_t>(pack.task.get());
}

void ActionTaskStore::add_task_ref(const std::shared_ptr<engine::ActionTask>& task,
                                   const std::shared_ptr<engine::ActionComponent>& action, const double& start,
                                   const double& length) {
  const TaskStorePack pack{typeid(*task), task};
  if (!find(pack)) {
    auto it = serializers.find(pack.type);
    if (it == serializers.end()) {
      utils::get_logger()->info("{} Serializer not present in Task Store", pack.type.name());
      return;
    }
    it->second->resolve_refs(task, comp_store);
    UniqueIndexStore::add(pack);
    refs[task.get()];
  }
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
    ITaskSerializer* serializer = serializer_named(element.at("key").get<std::string>());
    if (!serializer) {
      continue;
    }
    TaskStorePack pack = serializer->deserialize(element.at("data"));
    if (!pack.task) {
      throw std::invalid_argument("Task serializer \"" + serializer->name + "\" made no task");
    }
    pack.task->set_name(element.at("name").get<std::string>());
    UniqueIndexStore::add(pack);
    refs[pack.task.get()];
    if (!element.contains("Refs")) {
      continue;
    }
    for (const nlohmann::json& ref : element.at("Refs")) {
      const auto at = utils::json_integer_at<std::uint32_t>(ref, "Action");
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
}

} // namespace ostrel::kelvo
