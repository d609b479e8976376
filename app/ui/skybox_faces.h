#pragma once
// The six faces of a skybox as the skybox widget and pop-up gather them: from one folder holding "front.png",
// "back.png", "left.png", "right.png", "top.png" and "bottom.png", or path by path. The faces are only handed to
// the back end once all six load as square images of one size.
//
// Thread rules: user-interface thread (the folder answer is posted there first).

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/image.h"

namespace ostrel::kelvo {

class IAppService;

// Face order: front, back, left, right, top, bottom.
inline constexpr std::size_t skybox_face_count = 6;

// "Front Image" … "Bottom Image".
const std::array<const char*, skybox_face_count>& skybox_face_labels();

// The face file inside `folder` for each face, in face order.
std::array<std::string, skybox_face_count> skybox_face_paths(std::string_view folder);

// True when a regular file is at `path`; otherwise logs "{} does not exist. Not adding skybox." or "{} is not a
// regular file. Not adding skybox." and answers false.
bool check_skybox_folder(const std::string& path);

// What the user gathers: the mode (0 folder, 1 single images), the chosen folder and the six face paths.
struct SkyboxTexts {
  static constexpr std::size_t text_size = 300;
  int mode = 0;
  std::array<char, text_size> folder{};
  std::array<std::array<char, text_size>, skybox_face_count> faces{};

  // Takes `folder` and its six face paths when every face file is there (checked in face order, stopping at
  // the first missing one); otherwise changes nothing. Answers whether it took them.
  bool take_folder(std::string_view folder);
  // The six face paths in `folder`, unchecked: a folder typed is checked when its faces are read.
  void name_faces_in(std::string_view folder);
};

// The six faces read from `paths`; none, with `error` telling which face failed and why, when one cannot be
// read or the six are not square images of one size.
std::optional<std::array<utils::Image, skybox_face_count>>
load_skybox_faces(const std::array<std::array<char, SkyboxTexts::text_size>, skybox_face_count>& paths,
                  std::string& error);

// Loads the faces and asks the back end for the skybox; false, with `error` set and nothing created, when the
// faces cannot be used.
bool create_skybox_from(IAppService& service, const SkyboxTexts& texts, std::string& error);

// The source choice and the folder or face fields, drawn as the widget and the pop-up share them. `choose_folder`
// runs when "Choose Folder" is pressed, `choose_face` when a face's "Select Image" is (pop-up only, else null).
void draw_skybox_source(SkyboxTexts& texts, const std::function<void()>& choose_folder,
                        const std::function<void(std::size_t)>& choose_face);

} // namespace ostrel::kelvo
