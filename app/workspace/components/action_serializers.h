#pragma once
// Actions and action sequences. An action's tasks travel through the task
// table; a sequence names its actions by their component-table positions.

#include <memory>

#include "app/workspace/components/template_serializer.h"
#include "app/workspace/store/action_task_store.h"
#include "engine/action_component.h"
#include "engine/action_seq_component.h"

namespace ostrel::kelvo {

// {"duration", "name", "play_speed"}; writing reports each task to the task store.
class ActionCompLoadSave : public ITemplateSerializer<engine::ActionComponent> {
public:
  explicit ActionCompLoadSave(std::shared_ptr<ActionTaskStore> tasks)
      : ITemplateSerializer("Action"), tasks_(std::move(tasks)) {}
  nlohmann::json save(const std::shared_ptr<engine::ActionComponent>& component) override;
  // The action without tasks: the task table attaches them.
  std::shared_ptr<engine::ActionComponent> load(const nlohmann::json& data) override;

private:
  std::shared_ptr<ActionTaskStore> tasks_;
};

// {"actions": [{"duration", "index", "start"}], "duration", "name"}.
class ActionSeqCompLoadSave : public ITemplateSerializer<engine::ActionSeqComponent> {
public:
  ActionSeqCompLoadSave() : ITemplateSerializer("ActionSeq") {}
  // Stores the sequence's actions first, so they take lower positions.
  void add_refs(const std::shared_ptr<engine::IComponent>& component, ICompStore& store) override;
  // An action the component store does not hold is left out (never written as null).
  nlohmann::json save(const std::shared_ptr<engine::ActionSeqComponent>& component) override;
  // Null elements and positions that hold no action are skipped.
  std::shared_ptr<engine::ActionSeqComponent> load(const nlohmann::json& data) override;
};

} // namespace ostrel::kelvo
