#pragma once
// "Sources List" and "Sinks List": the registered creators by name; a click starts that creator's import on a
// thread of its own, whose questions come back as pop-ups (SourceCreatorImQuery). What the import makes is filed
// in the media registry under the creator's name and, for sources, handed to the asking widget's event.
//
// Thread rules: the lists run on the user-interface thread. An import's result is posted to the user-interface
// mailbox and applied there (registry first, then the event, or the "error" pop-up), so the registry, which has
// no lock, is only touched by the user-interface thread. It is applied even when the list has long gone.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/media_assets/media_assets.h"
#include "app/ui/popup.h"
#include "app/ui/ui_event.h"

namespace ostrel::kelvo {

// Where the media pop-ups and widgets find the registry; the back end's unless a caller gives another.
using MediaAssetsGetter = std::function<MediaAssets&()>;
MediaAssets& backend_media_assets(IAppService& service);

class SourcesSelect : public IPopUp {
public:
  // The created source, its name and its kind value (the record's source flag).
  struct src_pair_t {
    std::shared_ptr<media::IMediaSource> source;
    std::string name;
    std::uint8_t kind = 0;
  };

  // `event` may be empty: the source is then only registered.
  SourcesSelect(PopupContext* popup_context, std::unique_ptr<UIEvent<src_pair_t>> event);

  void set_media_assets(MediaAssetsGetter getter) { media_assets_ = std::move(getter); }
  // A click on the creator at `index`: starts its import and closes the list; the result event goes with it.
  void select(std::size_t index);

protected:
  void exec_code() override;

private:
  MediaAssets& registry();

  PopupContext* popup_context_;
  std::unique_ptr<UIEvent<src_pair_t>> event_;
  MediaAssetsGetter media_assets_;
};

class SinksSelect : public IPopUp {
public:
  explicit SinksSelect(PopupContext* popup_context);

  void set_media_assets(MediaAssetsGetter getter) { media_assets_ = std::move(getter); }
  void select(std::size_t index);

protected:
  void exec_code() override;

private:
  MediaAssets& registry();

  PopupContext* popup_context_;
  MediaAssetsGetter media_assets_;
};

} // namespace ostrel::kelvo
