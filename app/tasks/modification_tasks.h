#pragma once
// The object-modification tasks: outputs attached to a pipe, an MP4 recording (file sink, streamer and recording
// filter) or the external presentation window.
//
// Thread rules: main thread only. The streamers and windows started here run on their own threads.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/ui/app_service.h"
#include "app/ui/ui_base.h"
#include "frames/media_interfaces.h"

namespace ostrel::kelvo {

// The text the "File Sink" creator makes a recording of `name` from: "File Media Sink\n" and one line of JSON
// with sorted keys; "a_infos" only when there is audio.
std::string file_sink_description(std::string_view name, const media::VideoInfo& video,
                                  const std::vector<media::AudioInfo>& audio);

class ModificationTasks final : public ui::IObjectModification {
public:
  explicit ModificationTasks(AppBackend* backend) : backend_(backend) {}
  // Where a recording that could not start and a presentation window's failure are shown to the user.
  void set_ui_base(std::weak_ptr<IContextBase> base) { ui_base_ = std::move(base); }

  bool create_file_sink(const std::shared_ptr<engine::PipeComponent>& pipe, std::string_view name,
                        const media::VideoInfo& video, const std::vector<media::AudioInfo>& audio, bool start) override;
  bool create_file_sink_on_selected(std::string_view name, const media::VideoInfo& video,
                                    const std::vector<media::AudioInfo>& audio, bool start) override;
  void add_ext_window_filter(const std::shared_ptr<engine::PipeComponent>& pipe, const utils::ImgSize& size,
                             bool start) override;
  void add_ext_window_filter_on_selected(const utils::ImgSize& size, bool start) override;

private:
  std::shared_ptr<engine::PipeComponent> selected_pipe() const;

  AppBackend* backend_;
  std::weak_ptr<IContextBase> ui_base_;
};

} // namespace ostrel::kelvo
