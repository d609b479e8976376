#pragma once
// Editing the filter chain of a video source: the add-filter pop-up "Video Filters Select" lists the loaded
// filter plug-ins and appends one to the chain; the filter rows show each plug-in filter of the chain under a
// collapsing header with the plug-in's settings controls, its "Enable" switch and "Remove Filter".
//
// Thread rules: user-interface thread. The chain changes through the source's operations, which synchronise
// with the media threads; the enabled switch is atomic, and each plug-in guards the settings its controls
// change against the frame threads that read them.

#include <memory>
#include <string>
#include <vector>

#include "app/plugin_host/flt_creator.h"
#include "app/ui/popup.h"
#include "frames/media_interfaces.h"

namespace ostrel::kelvo {

using FilterUIs = std::vector<std::unique_ptr<ostrel::v_filter::IFilterExecUI>>;

class VideoFiltersPopUp : public IPopUp {
public:
  // `names` are the filter plug-ins' names in load order. `player` keeps the target's player alive while the
  // pop-up is open.
  VideoFiltersPopUp(std::vector<std::string> names, std::shared_ptr<vid::IFltCreator> creator,
                    std::shared_ptr<media::IMediaPlayer> player, media::IVideoSource* target);

  const std::vector<std::string>& names() const { return names_; }
  // Appends a new filter of `name` to the target's chain ("Added Filter {}"); "Flt Handle Not Set" without a
  // creator. False when nothing was added.
  bool add(const std::string& name);

protected:
  void exec_code() override;

private:
  std::vector<std::string> names_;
  std::shared_ptr<vid::IFltCreator> creator_;
  std::shared_ptr<media::IMediaPlayer> player_;
  media::IVideoSource* target_;
};

// One row per plug-in filter of the source's chain that a loaded plug-in's panel knows.
void draw_filter_rows(media::IVideoSource& source, const FilterUIs& uis);

} // namespace ostrel::kelvo
