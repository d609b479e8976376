#pragma once
// The top of the video player widget: turns the selected object into a video object. "Direct Select" makes a new
// source through the "Sources List" (its result comes back later through an event); "Select From Media Source"
// lists the registered sources in the "I SourcesPop" pop-up and uses one at once. Either way the creation tasks
// add a player for the source to the object.
//
// Thread rules: user-interface thread. The "Sources List" result is applied on the user-interface thread (the
// list posts it through the mailbox), and this block only reads it there.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/ui/media_select_popups.h"

namespace ostrel::engine {
class IGameObject;
} // namespace ostrel::engine

namespace ostrel::kelvo {

class VideoImportUI {
public:
  VideoImportUI();

  // Where the registry is found; the back end's unless set.
  void set_media_assets(MediaAssetsGetter getter) { media_assets_ = std::move(getter); }

  // The per-frame body.
  void run(const std::shared_ptr<IAppService>& service, PopupContext& popups);

  // [SECTION] the block's actions
  void set_import_type(std::int32_t type) { import_type_ = type; }
  std::int32_t import_type() const { return import_type_; }
  // "Import" with "Direct Select": queues a "Sources List" whose result replaces any pending one.
  void start_direct_import(PopupContext& popups);
  bool has_pending_source() const { return pending_ != nullptr; }
  void take_selected_source(const std::shared_ptr<IAppService>& service,
                            const std::shared_ptr<engine::IGameObject>& object);
  void draw_media_source_popup(const std::shared_ptr<IAppService>& service,
                               const std::shared_ptr<engine::IGameObject>& object);

  static constexpr std::int32_t direct_select = 0;
  static constexpr std::int32_t from_media_source = 1;

private:
  MediaAssets& registry(IAppService& service);

  std::vector<std::string> import_types_;
  std::int32_t import_type_ = direct_select;
  std::shared_ptr<UIEventFuture<SourcesSelect::src_pair_t>> pending_;
  MediaAssetsGetter media_assets_;
};

} // namespace ostrel::kelvo
