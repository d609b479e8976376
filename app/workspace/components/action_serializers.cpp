/*
 * Converts actions and action sequences to JSON and back. An action's own data holds only its
 * scalar properties, while its tasks go to the task store as a side effect of saving. A sequence
 * refers to its actions by component-store position, so they must be in that store before the
 * sequence is saved, and restored at the same positions before it is loaded.
 */
#include "app/workspace/components/action_serializers.h"

#include "app/workspace/components/json_values.h"

namespace ostrel::kelvo {

nlohmann::json ActionCompLoadSave::save(const std::shared_ptr<engine::ActionComponent>& action) {
  nlohmann::json data;
  data["duration"] = action->get_duration();
  data["play_speed"] = action->get_play_speed();
  data["name"] = action->get_name();
  for (const engine::ActionComponent::Entry& entry : action->get_tasks()) {
    if (entry.item) {
      tasks_->add_task_ref(entry.item, action, entry.start, entry.length);
    }
  }
  return data;
}

std::shared_ptr<engine::ActionComponent> ActionCompLoadSave::load(const nlohmann::json& data) {
  auto action = std::make_shared<engine::ActionComponent>();
  action->set_duration(data.at("duration").get<double>());
  action->set_play_speed(data.at("play_speed").get<double>());
  action->set_name(data.at("name").get<std::string>());
  return action;
}

void ActionSeqCompLoadSave::add_refs(const std::shared_ptr<engine::IComponent>& component, ICompStore& store) {
  auto sequence = std::dynamic_pointer_cast<engine::ActionSeqComponent>(component);
  if (!sequence) {
    return;
  }
  for (const engine::ActionSeqComponent::Entry& entry : sequence->get_actions()) {
    if (entry.item) {
      // The pair of type and pointer is the lookup key; save() must ask index_of for the same pair
      // to find the action.
      store.add({typeid(engine::ActionComponent), entry.item});
    }
  }
}

nlohmann::json ActionSeqCompLoadSave::save(const std::shared_ptr<engine::ActionSeqComponent>& sequence) {
  nlohmann::json data;
  data["duration"] = sequence->get_duration();
  data["name"] = sequence->get_name();
  // Set up front so that a sequence without actions writes an empty array; load() requires the key
  // and would throw without it.
  data["actions"] = nlohmann::json::array();
  for (const engine::ActionSeqComponent::Entry& entry : sequence->get_actions()) {
    if (!entry.item) {
      continue;
    }
    const std::optional<std::uint32_t> at = comp_store->index_of({typeid(engine::ActionComponent), entry.item});
    // A null element would make the table unreadable.
    if (at) {
      data["actions"].push_back({{"index", *at}, {"start", entry.start}, {"duration", entry.length}});
    }
  }
  return data;
}

// Only "name" and "actions" are read; the sequence's own "duration" is not needed in the data.
std::shared_ptr<engine::ActionSeqComponent> ActionSeqCompLoadSave::load(const nlohmann::json& data) {
  auto sequence = std::make_shared<engine::ActionSeqComponent>();
  sequence->set_name(data.at("name").get<std::string>());
  for (const nlohmann::json& element : data.at("actions")) {
    if (element.is_null()) {
      continue;
    }
    const double length = element.at("duration").get<double>();
    const double start = element.at("start").get<double>();
    const CompStorePack pack = comp_store->get(json_values::position(element.at("index"), "index"));
    // The cast gives null for an empty slot or another component type, so that one element is
    // dropped and the others keep their own start and length.
    if (auto action = std::dynamic_pointer_cast<engine::ActionComponent>(pack.component)) {
      sequence->add_action(std::move(action), start, length);
    }
  }
  return sequence;
}

} // namespace ostrel::kelvo
