// The skybox faces from a folder or one by one, in the widget and the pop-up, into the real back end; and the 3D
// import pop-up with a model the modelio writers make.

#include <chrono>
#include <thread>

#include "app/ui/popup_widgets.h"
#include "app/ui/skybox_faces.h"
#include "app/ui/skybox_popups.h"
#include "app/widgets/skybox_ui.h"
#include "base/image.h"
#include "editor_fixture.h"
#include "menu_bar_clicks.h"
#include "tests/app/ui/popups/draw_snapshot.h"
#include "tests/modelio/model_fixtures.h"

namespace menus_test {
namespace {

// The order is that of SkyboxTexts::faces, and the tests index by it: 0 front, 1 back, 2 left, 3
// right, 4 top, 5 bottom. Reordering the list would break those indices.
const char* const face_files[] = {"front.png", "back.png", "left.png", "right.png", "top.png", "bottom.png"};

// All bytes get the same value, since these tests depend on a face's size and on its being
// readable, not on what it shows.
void write_face(const fs::path& file, std::uint64_t width, std::uint64_t height) {
  utils::Image image(utils::ImgSize{width, height}, utils::pixel::rgba8);
  std::fill(image.data.begin(), image.data.end(), static_cast<unsigned char>(200));
  utils::write_png(file.string(), image);
}

// A folder with the six faces, 4 x 4, less those named in `missing`; `as_folder` is made a sub-folder instead.
fs::path face_folder(const fs::path& root, const std::string& name, std::vector<std::string> missing = {},
                     const std::string& as_folder = "") {
  const fs::path folder = root / name;
  fs::create_directories(folder);
  for (const char* face : face_files) {
    // Compares text, as as_folder is a std::string. It is tested first, so a name given both here
    // and in `missing` still becomes a sub-folder.
    if (face == as_folder) {
      fs::create_directories(folder / face);
    } else if (std::find(missing.begin(), missing.end(), face) == missing.end()) {
      write_face(folder / face, 4, 4);
    }
  }
  return folder;
}

std::size_t skyboxes(const std::vector<std::string>& names) {
  return static_cast<std::size_t>(std::count(names.begin(), names.end(), "SkyBox"));
}

// Taking a folder is all or nothing: with six usable files the folder and the face paths are
// filled in, otherwise the texts stay as they were and the log names the offending face.
TEST_F(EditorTest, ASkyboxFolderIsTakenOnlyWithAllSixFaces) {
  struct Case {
    const char* name;
    std::vector<std::string> missing;
    std::string as_folder;
    // The face whose warning is logged, or empty when the folder is taken.
    std::string warned;
    const char* warning;
  };
  const Case cases[] = {
      {"all", {}, "", "", ""},
      {"no_top", {"top.png"}, "", "top.png", " does not exist. Not adding skybox."},
      {"no_back_top", {"back.png", "top.png"}, "", "back.png", " does not exist. Not adding skybox."},
      {"front_dir", {}, "front.png", "front.png", " is not a regular file. Not adding skybox."},
  };
  for (const Case& c : cases) {
    const fs::path folder = face_folder(temp_dir(), c.name, c.missing, c.as_folder);
    SkyboxTexts texts;
    // A value is put in beforehand so that a refused folder, which must leave it alone, can be
    // told from one that clears the field.
    ui::fill_text(texts.folder, "/earlier");
    const bool taken = texts.take_folder(folder.string());
    EXPECT_EQ(taken, c.warned.empty()) << c.name;
    if (taken) {
      EXPECT_EQ(std::string(texts.folder.data()), folder.string());
      EXPECT_EQ(std::string(texts.faces[0].data()), (folder / "front.png").string());
      EXPECT_EQ(std::string(texts.faces[5].data()), (folder / "bottom.png").string());
    } else {
      EXPECT_EQ(std::string(texts.folder.data()), "/earlier") << c.name << ": nothing changes";
      EXPECT_TRUE(texts.faces[0][0] == '\0');
      EXPECT_TRUE(log.contains((folder / c.warned).string() + c.warning)) << c.name;
    }
  }
  // Only the first failing face is named.
  EXPECT_FALSE(log.contains((temp_dir() / "no_back_top" / "top.png").string()));
}

TEST_F(EditorTest, SkyboxFacesThatCannotBeUsedMakeNoSkybox) {
  const fs::path good = face_folder(temp_dir(), "good");
  write_face(temp_dir() / "wide.png", 8, 4);
  write_face(temp_dir() / "big.png", 8, 8);
  struct Case {
    int face;
    std::string path;
    const char* says;
  };
  // Every case starts from the good 4 x 4 set and spoils one face: an empty path, a file that does
  // not exist, an image that is not square (8 x 4), and one that is square but differs in size
  // from the rest (8 x 8).
  const Case cases[] = {
      {4, "", "Top Image: no image given."},
      {2, (temp_dir() / "missing.png").string(), "Left Image:"},
      {1, (temp_dir() / "wide.png").string(), "is 8x4; every face must be square"},
      {3, (temp_dir() / "big.png").string(), "must be square and of one size (4x4)"},
  };
  for (const Case& c : cases) {
    SkyboxTexts texts;
    ASSERT_TRUE(texts.take_folder(good.string()));
    ui::fill_text(texts.faces[c.face], c.path);
    std::string error;
    EXPECT_FALSE(create_skybox_from(*service, texts, error)) << c.path;
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
  }
  EXPECT_EQ(skyboxes(root_names()), 0U);
}

TEST_F(EditorTest, SkyboxPopUpTakesTheChosenFolderAndCreatesTheSkybox) {
  const fs::path folder = face_folder(temp_dir(), "sky");
  // The creation task queues the pop-up through the makers; this test keeps a hand on the one it queues itself.
  service->action_tasks().creation().open_skybox_popup();
  ASSERT_TRUE(front_is("SkyBox Create"));
  click("SkyBox Create", "Close");
  auto made = std::make_unique<SkyboxUIPopUp>("SkyBox Create");
  // The queue owns the pop-up once it is pushed. This pointer is good while the pop-up is queued
  // and must not be read after the final Confirm, which closes it.
  SkyboxUIPopUp* popup = made.get();
  base->popups.push(std::move(made));
  ASSERT_TRUE(front_is("SkyBox Create"));

  // Confirm before any face is known: a warning, and the pop-up stays.
  click("SkyBox Create", "Confirm");
  // With no paths at all, the first face in the order is the one named.
  EXPECT_TRUE(ui->shows("Front Image: no image given. Skybox not created."));
  click("Skybox Images Warning", "OK");
  EXPECT_EQ(skyboxes(root_names()), 0U);

  chooser->push_path(folder.string());
  click("SkyBox Create", "Choose Folder");
  answer_dialog(1);
  EXPECT_EQ(chooser->requests().back().title, "Choose Skybox Folder");
  EXPECT_EQ(std::string(popup->texts().folder.data()), folder.string());
  click("SkyBox Create", "Upload Images");
  EXPECT_EQ(popup->texts().mode, 1);
  EXPECT_EQ(std::string(popup->texts().faces[5].data()), (folder / "bottom.png").string())
      << "the folder's faces, ready to edit";
  EXPECT_TRUE(ui->shows("Bottom Image"));

  // One face chosen again on its own, through its own dialog.
  write_face(temp_dir() / "other_top.png", 4, 4);
  chooser->push_path((temp_dir() / "other_top.png").string());
  // The faces share the button label "Select Image", so the button is found through its id scope,
  // the face's index: 4 is the top face.
  click_in_scope(*ui, "SkyBox Create", 4, "Select Image", body());
  // The count covers the whole test: the folder dialog was the first, this is the second.
  answer_dialog(2);
  const auto asked = chooser->requests().back();
  EXPECT_EQ(asked.title, "Select Image");
  EXPECT_EQ(asked.kind, platform::dialogs::ChooserKind::open_file);
  EXPECT_EQ(std::string(popup->texts().faces[4].data()), (temp_dir() / "other_top.png").string());
  // The neighbouring face still has its path from the folder, so the answer replaced just the one
  // face.
  EXPECT_EQ(std::string(popup->texts().faces[3].data()), (folder / "right.png").string());

  click("SkyBox Create", "Confirm");
  EXPECT_EQ(skyboxes(root_names()), 1U);
  EXPECT_EQ(base->popups.size(), 0U) << "closed after the skybox was made";
  EXPECT_TRUE(log.contains("Syk Box Create"));
}

TEST_F(EditorTest, SkyboxWidgetFillsItsFacesFromTheFolderAnswer) {
  const fs::path folder = face_folder(temp_dir(), "sky");
  auto widget = std::make_shared<SkyboxUI>("Skybox");
  // The widget is given the pop-up queue and the service before it joins the layouts and is first
  // drawn; its warning and its skybox go through them.
  widget->set_popup_context(&base->popups);
  widget->set_app_service(service);
  base->layouts.add_widget(widget, "");
  ui->frames(2, body());
  chooser->push_path((temp_dir() / "missing").string());
  click("Skybox", "Choose Folder");
  // An answer that leads nowhere still counts as run, so the valid folder chosen later is waited
  // for with 2.
  answer_dialog(1);
  EXPECT_TRUE(widget->texts().folder[0] == '\0') << "a folder without the faces changes nothing";

  // Confirm with no faces warns through the pop-up queue and makes nothing.
  click("Skybox", "Confirm");
  ASSERT_TRUE(front_is("warn"));
  EXPECT_TRUE(ui->shows("Front Image: no image given. Skybox not created."));
  click("warn", "OK");

  chooser->push_path(folder.string());
  click("Skybox", "Choose Folder");
  answer_dialog(2);
  EXPECT_EQ(std::string(widget->texts().faces[2].data()), (folder / "left.png").string());
  ui->frames(2, body());
  utils::write_png((fs::current_path() / "skybox_widget_folder.png").string(), test::snapshot(*ImGui::GetDrawData()));
  click("Skybox", "Upload Images");
  EXPECT_TRUE(ui->shows("Front Image"));
  utils::write_png((fs::current_path() / "skybox_widget_images.png").string(), test::snapshot(*ImGui::GetDrawData()));
  click("Skybox", "Confirm");
  EXPECT_EQ(skyboxes(root_names()), 1U);
}

TEST_F(EditorTest, Import3DPopUpImportsTheChosenModel) {
  model_fixtures::TempDir models;
  models.write("quad.mtl", model_fixtures::obj_quad_material(1.0F));
  const fs::path model = models.write("quad.obj", model_fixtures::obj_quad(1.0F));
  // Counted rather than assumed to be zero, so the test does not depend on what init_editor() puts
  // in the scene.
  const auto before = root_names().size();

  auto made = std::make_unique<Import3DPopUp>();
  Import3DPopUp* popup = made.get();
  base->popups.push(std::move(made));
  ASSERT_TRUE(front_is("Import 3D"));
  chooser->push_path(model.string());
  click("Import 3D", "Choose File");
  answer_dialog(1);
  EXPECT_EQ(chooser->requests().back().title, "Import 3D Object");
  EXPECT_EQ(std::string(popup->path()), model.string());
  click("Import 3D", "Import");
  // The model is read off the frame, so the object and the "done" pop-up appear only after frames
  // have picked up the finished import.
  wait_for_imports();
  ASSERT_TRUE(front_is("Imported Object Done"));
  EXPECT_EQ(root_names().size(), before + 1);

  // No path still reaches the back end, which says it failed; the pop-up stays for another try.
  click("Imported Object Done", "OK");
  service->action_tasks().creation().open_import_3d_popup();
  ASSERT_TRUE(front_is("Import 3D"));
  click("Import 3D", "Import");
  EXPECT_TRUE(ui->shows("Object Import From Failed: no file is given"));
  click("Import Object Failed", "OK");
  EXPECT_EQ(base->popups.front_title(), "Import 3D");
}

// "~" is the home folder; a failed import says why and keeps the pop-up with the path typed, for another try.
TEST_F(EditorTest, Import3DReadsTildeAsHomeAndStaysOpenWhenItFails) {
  model_fixtures::TempDir home;
  const char* was = std::getenv("HOME");
  // Copied at once, because the setenv below may invalidate the pointer that getenv returned.
  const std::string previous = was != nullptr ? was : "";
  ::setenv("HOME", home.path().c_str(), 1);
  // A destructor puts HOME back even when a failed ASSERT leaves the test early. `had` separates a
  // variable that was unset from one that was empty. As it is declared after `home`, it runs
  // before the temporary folder goes away.
  struct Restore {
    std::string home;
    bool had;
    ~Restore() { had ? ::setenv("HOME", home.c_str(), 1) : ::unsetenv("HOME"); }
  } restore{previous, was != nullptr};
  const auto before = root_names().size();

  auto made = std::make_unique<Import3DPopUp>();
  Import3DPopUp* popup = made.get();
  base->popups.push(std::move(made));
  ASSERT_TRUE(front_is("Import 3D"));
  type_into("Import 3D", "File Path", "~/house.obj");
  click("Import 3D", "Import");
  // The message shows the expanded path, while the field, checked below, must keep the "~" as
  // typed.
  EXPECT_TRUE(ui->shows((home.path() / "house.obj").string() + " does not exist"));
  click("Import Object Failed", "OK");
  EXPECT_FALSE(ui->shows("does not exist"));
  EXPECT_EQ(base->popups.front_title(), "Import 3D");
  EXPECT_EQ(std::string(popup->path()), "~/house.obj");

  // The files now appear under the name already typed, so the second Import succeeds with the text
  // untouched.
  home.write("house.mtl", model_fixtures::obj_quad_material(1.0F));
  home.write("house.obj", model_fixtures::obj_quad(1.0F));
  click("Import 3D", "Import");
  wait_for_imports();
  ASSERT_TRUE(front_is("Imported Object Done"));
  EXPECT_EQ(root_names().size(), before + 1);
  click("Imported Object Done", "OK");
  EXPECT_EQ(base->popups.size(), 0U) << "a done import closes the pop-up";
}

} // namespace
} // namespace menus_test
