#include "app/ui/media_select_popups.h"

#include <fmt/format.h>
#include <imgui.h>

#include "app/media_assets/creator_import.h"
#include "app/ui/creator_query_popups.h"
#include "app/workspace/model/app_backend.h"
#include "base/logger.h"

namespace ostrel::kelvo {
namespace {

void report_failure(PopupContext& popups, const std::string& error) {
  popups.push(std_popups::make_info_popup(error, 2));
  utils::get_logger()->info("Src Event Error {}", error);
}

// Starts the creator's import with the editor's query. Its result is posted to the user-interface thread and, when
// it is a record, handed to `on_record` there; a failure becomes the "error" pop-up. The message itself keeps its
// receiver alive: what an import made belongs in the registry even after the list is gone.
template <typename Creator, typename Record = typename Creator::record_type>
void start_import(PopupContext* popups, Creator* creator, std::function<void(const Record&)> on_record) {
  auto receiver = std::make_shared<UIMailbox::Token>(popups->mailbox().open());
  const UIMailbox::Address address = receiver->address();
  auto query = std::make_shared<source_creator::SourceCreatorImQuery>(popups);
  // Runs on the import's thread once the import is over, where the query's answers were given.
  ImportCompletion<Record> completion = [address, receiver, popups, on_record,
                                         query = std::weak_ptr(query)](CreatorResult<Record>&& result) {
    auto held = std::make_shared<CreatorResult<Record>>(std::move(result));
    // A failure names the file it was about, when the user chose one.
    const auto asked = query.lock();
    if (!held->ok && asked && asked->chosen_file()) {
      held->error = fmt::format("{}\nFile: {}", held->error, *asked->chosen_file());
    }
    address.post([receiver, held, popups, on_record] {
      if (held->ok) {
        on_record(held->value);
      } else {
        report_failure(*popups, held->error);
      }
    });
  };
  run_creator_import_async<Record>(creator, std::move(query), std::move(completion));
}

// The creator names as selectables; answers the clicked position.
template <typename Creators> std::optional<std::size_t> creator_list(const Creators& creators) {
  for (std::size_t i = 0; i < creators.size(); ++i) {
    const std::string name = creators[i]->get_name();
    if (ImGui::Selectable(name.c_str(), false)) {
      return i;
    }
  }
  return std::nullopt;
}

} // namespace

MediaAssets& backend_media_assets(IAppService& service) { return service.get_backend().get_media_assets(); }

SourcesSelect::SourcesSelect(PopupContext* popup_context, std::unique_ptr<UIEvent<src_pair_t>> event)
    : IPopUp("Sources List", false), popup_context_(popup_context), event_(std::move(event)) {}

MediaAssets& SourcesSelect::registry() {
  return media_assets_ ? media_assets_() : backend_media_assets(*app_service());
}

void SourcesSelect::exec_code() {
  if (auto clicked = creator_list(registry().source_creators())) {
    select(*clicked);
  }
}

void SourcesSelect::select(std::size_t index) {
  MediaAssets& assets = registry();
  ISourceCreator* creator = assets.source_creators().at(index).get();
  const std::string name = creator->get_name();
  utils::get_logger()->debug("Creating Source {}", name);
  std::shared_ptr<UIEvent<src_pair_t>> event(std::move(event_));
  start_import(popup_context_, creator,
               std::function<void(const MSourceType&)>([&assets, name, event](const MSourceType& record) {
                 assets.sources().add(name, record);
                 if (event) {
                   event->complete({record.source, record.name, static_cast<std::uint8_t>(record.source_flag)});
                 }
               }));
  close();
}

SinksSelect::SinksSelect(PopupContext* popup_context) : IPopUp("Sinks List", false), popup_context_(popup_context) {}

MediaAssets& SinksSelect::registry() { return media_assets_ ? media_assets_() : backend_media_assets(*app_service()); }

void SinksSelect::exec_code() {
  if (auto clicked = creator_list(registry().sink_creators())) {
    select(*clicked);
  }
}

void SinksSelect::select(std::size_t index) {
  MediaAssets& assets = registry();
  ISinkCreator* creator = assets.sink_creators().at(index).get();
  const std::string name = creator->get_name();
  utils::get_logger()->debug("Creating Sink {}", name);
  start_import(popup_context_, creator, std::function<void(const MSinkType&)>([&assets, name](const MSinkType& record) {
                 assets.sinks().add(name, record);
               }));
  close();
}

} // namespace ostrel::kelvo
