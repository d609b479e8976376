#pragma once
// "File Source": media files played through the media framework's file reader, video as packed RGBA.
// Description: "File Media Source\n" followed by the path.

#include "app/media_assets/creators/creator.h"

namespace ostrel::kelvo {

class FileSourceCreator final : public ISourceCreator {
public:
  std::string get_name() const override { return "File Source"; }
  // Fails "Cannot Import Video File {}" for another tag and "File Doesn't Exists {}" for a missing path; a text of
  // exactly the tag throws std::out_of_range.
  ResultWrap create(std::string_view config, std::string_view name, const Properties& properties) override;
  ResultWrap import(const std::shared_ptr<source_creator::IQuery>& query) override;
  bool owns(std::string_view config) override;
};

} // namespace ostrel::kelvo
