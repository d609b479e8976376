#pragma once
// The workspace's task table ("action_tasks.json"): the timed tasks the
// action components play, with the action components that play each one.

#include <map>
#include <memory>
#include <typeindex>
#include <vector>

#include "app/workspace/store/dev_obj_store.h"
#include "app/workspace/store/load_notes.h"
#include "app/workspace/store/serializer_interfaces.h"
#include "engine/action_component.h"
#include "plugins/framework/plugin_contract.h"

namespace ostrel::kelvo {

// One action component that plays a task, from `start` for `length`.
struct TaskRef {
  std::weak_ptr<engine::ActionComponent> action;
  double start = 0.0;
  double length = 0.0;
};

class ActionTaskStore : public ITaskStore,
                        public IJsonSerialize,
                        public IJsonDeserialize,
                        public UniqueIndexStore<TaskStorePack> {
public:
  explicit ActionTaskStore(ICompStore& components) : comp_store(components) {}
  ActionTaskStore(const ActionTaskStore&) = delete;
  ActionTaskStore& operator=(const ActionTaskStore&) = delete;

  void add_serializer(const std::type_info& type, std::unique_ptr<ITaskSerializer> serializer) override;
  std::uint64_t unique_id(const TaskStorePack& pack) const override;

  // Records that `action` plays `task`; a task class without a serializer is
  // logged and left out.
  void add_task_ref(const std::shared_ptr<engine::ActionTask>& task,
                    const std::shared_ptr<engine::ActionComponent>& action, const double& start, const double& length);
  // Empty the entries and the reference lists (which name tasks by address);
  // the serializers stay.
  void clear() override;
  void clear_all();

  // {"Tasks": [{"Refs", "data", "key", "name"}, ...]}, or null when empty.
  nlohmann::json serialize() override;
  // Reads the tasks and attaches each to the action components its "Refs" name.
  void deserialize(const nlohmann::json& data) override;
  // Reads one element of the table, as deserialize does each. A number beyond
  // a float's range is read as the nearest float and said in `skipped`.
  void deserialize_entry(const nlohmann::json& element);

  const std::vector<TaskRef>* refs_of(const engine::ActionTask* task) const;

  // What a read changed without failing, one text each, for the load to
  // report; the reader empties it.
  LoadNotes skipped;

private:
  ITaskSerializer* serializer_named(const std::string& name) const;

  ICompStore& comp_store;
  std::map<std::type_index, std::unique_ptr<ITaskSerializer>> serializers;
  std::map<const engine::ActionTask*, std::vector<TaskRef>> refs;
};

} // namespace ostrel::kelvo
