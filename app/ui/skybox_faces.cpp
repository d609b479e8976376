/*
 * Turns a folder or six separate paths into the six images of a skybox. Both ways of choosing end
 * in the same faces buffers: a picked folder goes through take_folder, a typed one through
 * name_faces_in, and single images are written straight into them. create_skybox_from then reads
 * only those buffers, whatever the mode, and passes the loaded images on in face order. One index
 * stands for the same face in the file names, labels, paths and images.
 */
#include "app/ui/skybox_faces.h"

#include <filesystem>

#include <fmt/format.h>
#include <imgui.h>

#include "app/ui/app_service.h"
#include "app/ui/path_join.h"
#include "app/ui/popup_widgets.h"
#include "app/ui/ui_constants.h"
#include "app/workspace/model/app_backend.h"
#include "base/logger.h"

namespace fs = std::filesystem;

namespace ostrel::kelvo {
namespace {

// Entry i here and in face_labels must name the same face: the paths, the order of the images and
// the error texts all rest on it.
constexpr std::array<const char*, skybox_face_count> face_files{"front.png", "back.png", "left.png",
                                                                "right.png", "top.png",  "bottom.png"};
constexpr std::array<const char*, skybox_face_count> face_labels{"Front Image", "Back Image", "Left Image",
                                                                 "Right Image", "Top Image",  "Bottom Image"};

} // namespace

const std::array<const char*, skybox_face_count>& skybox_face_labels() { return face_labels; }

std::array<std::string, skybox_face_count> skybox_face_paths(std::string_view folder) {
  std::array<std::string, skybox_face_count> paths;
  for (std::size_t i = 0; i < skybox_face_count; ++i) {
    paths[i] = ui::path_join(folder, face_files[i]);
  }
  return paths;
}

bool check_skybox_folder(const std::string& path) {
  std::error_code ec;
  // This overload reports through ec instead of throwing on a file system error. A file whose type
  // cannot be determined still counts as existing, so it ends in the second warning, not the
  // first.
  const fs::file_status status = fs::status(path, ec);
  if (!fs::exists(status)) {
    utils::get_logger()->warn("{} does not exist. Not adding skybox.", path);
    return false;
  }
  if (!fs::is_regular_file(status)) {
    utils::get_logger()->warn("{} is not a regular file. Not adding skybox.", path);
    return false;
  }
  return true;
}

bool SkyboxTexts::take_folder(std::string_view chosen) {
  const auto paths = skybox_face_paths(chosen);
  for (const std::string& path : paths) {
    if (!check_skybox_folder(path)) {
      return false;
    }
  }
  ui::fill_text(folder, chosen);
  name_faces_in(chosen);
  return true;
}

void SkyboxTexts::name_faces_in(std::string_view in_folder) {
  const auto paths = skybox_face_paths(in_folder);
  for (std::size_t i = 0; i < skybox_face_count; ++i) {
    ui::fill_text(faces[i], paths[i]);
  }
}

std::optional<std::array<utils::Image, skybox_face_count>>
load_skybox_faces(const std::array<std::array<char, SkyboxTexts::text_size>, skybox_face_count>& paths,
                  std::string& error) {
  std::array<utils::Image, skybox_face_count> images;
  for (std::size_t i = 0; i < skybox_face_count; ++i) {
    const std::string path = paths[i].data();
    if (path.empty()) {
      error = fmt::format("{}: no image given. Skybox not created.", face_labels[i]);
      return std::nullopt;
    }
    try {
      images[i] = utils::load_image(path);
    } catch (const std::exception& e) {
      error = fmt::format("{}: {} cannot be read ({}). Skybox not created.", face_labels[i], path, e.what());
      return std::nullopt;
    }
    const utils::ImgSize size = images[i].meta.size;
    const utils::ImgSize first = images[0].meta.size;
    // Face 0 is compared with itself, so it can only fail for not being square. After a 512x512
    // first face, a 256x256 one is square but 256 differs from 512, so it is refused. Heights need
    // no check of their own, as each equals its width.
    if (size.width != size.height || size.width != first.width) {
      error = fmt::format("{}: {} is {}x{}; every face must be square and of one size ({}x{}). Skybox not created.",
                          face_labels[i], path, size.width, size.height, first.width, first.width);
      return std::nullopt;
    }
  }
  return images;
}

bool create_skybox_from(IAppService& service, const SkyboxTexts& texts, std::string& error) {
  auto faces = load_skybox_faces(texts.faces, error);
  if (!faces) {
    utils::get_logger()->warn("{}", error);
    return false;
  }
  // The pointer leads to six consecutive images that live only until this function returns.
  service.get_backend().create_skybox(faces->data());
  return true;
}

void draw_skybox_source(SkyboxTexts& texts, const std::function<void()>& choose_folder,
                        const std::function<void(std::size_t)>& choose_face) {
  ImGui::TextUnformatted("Choose Skybox source");
  ImGui::RadioButton("Skybox Folder", &texts.mode, 0);
  ImGui::SameLine();
  ImGui::RadioButton("Upload Images", &texts.mode, 1);
  ImGui::Spacing();
  ImGui::Separator();
  ImGui::Spacing();
  if (texts.mode == 1) {
    for (std::size_t i = 0; i < skybox_face_count; ++i) {
      // The six buttons share the label "Select Image", so the pushed index is what gives each its
      // own ImGui ID.
      ImGui::PushID(static_cast<int>(i));
      if (choose_face) {
        if (ImGui::Button("Select Image")) {
          choose_face(i);
        }
        ImGui::SameLine();
      }
      ImGui::InputText(face_labels[i], texts.faces[i].data(), texts.faces[i].size());
      ImGui::PopID();
    }
    return;
  }
  ImGui::TextUnformatted("Ensure images in folder are named right.png, left.png, etc.,");
  ImGui::Spacing();
  // Without a callback the button is still drawn but does nothing, whereas "Select Image" is left
  // out.
  if (ImGui::Button("Choose Folder", ui::button_size_130) && choose_folder) {
    choose_folder();
  }
  ImGui::Spacing();
  // A typed folder names the six faces in it; whether they are there is checked when they are read.
  if (ImGui::InputText("Chosen Folder", texts.folder.data(), texts.folder.size())) {
    // Runs only in frames where the text changed, so paths picked singly survive a switch of mode
    // until a folder is typed or taken. An emptied field gives bare names such as "front.png".
    texts.name_faces_in(texts.folder.data());
  }
  ImGui::Spacing();
}

} // namespace ostrel::kelvo
