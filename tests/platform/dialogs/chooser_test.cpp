/*
 * Compares the text that the choosers build and read with literal expectations: pattern lists
 * split from one string, file URIs turned into paths, and argument vectors for zenity and kdialog.
 * Both argument tests start from model_request(), whose folder has blanks and quotes and whose
 * second type is selected, then switch a fresh request to folder mode.
 */
#include <gtest/gtest.h>

#include "platform/dialogs/chooser.h"
#include "platform/dialogs/command_chooser.h"
#include "platform/dialogs/portal_chooser.h"

namespace dlg = ostrel::platform::dialogs;

TEST(SplitPatterns, SplitsAtSemicolonsAndDropsBlanks) {
  EXPECT_EQ(dlg::split_patterns("*.htm;*.html"), (std::vector<std::string>{"*.htm", "*.html"}));
  // Blanks around a pattern are trimmed, but a pattern without a dot such as "*fbx" is kept as it
  // stands.
  EXPECT_EQ(dlg::split_patterns("*.obj; *.stl;*fbx"), (std::vector<std::string>{"*.obj", "*.stl", "*fbx"}));
  EXPECT_EQ(dlg::split_patterns("*.*"), (std::vector<std::string>{"*.*"}));
  EXPECT_TRUE(dlg::split_patterns("").empty());
  EXPECT_TRUE(dlg::split_patterns(" ; ;").empty());
}

TEST(FileUri, DecodesLocalFilesByteForByte) {
  struct Case {
    const char* uri;
    std::optional<std::string> path;
  };
  // The scheme matches in either case, an empty host or localhost counts as local, and a raw "?"
  // ends the path while "%3F" stays part of it. A broken escape, an encoded NUL, another host or a
  // missing path gives nullopt.
  const Case cases[] = {
      {"file:///home/a/b.json", "/home/a/b.json"},
      {"file://localhost/tmp/x", "/tmp/x"},
      {"FILE:///tmp/x", "/tmp/x"},
      {"file:///tmp/a%20b/%22q%22%27.txt", "/tmp/a b/\"q\"'.txt"},
      {"file:///tmp/Ordner%20%C3%84/%E4%B8%AD%E6%96%87.wbrm", "/tmp/Ordner \xC3\x84/\xE4\xB8\xAD\xE6\x96\x87.wbrm"},
      {"file:///tmp/%3Fq%23", "/tmp/?q#"},
      {"file:///tmp/x?query", "/tmp/x"},
      {"file://otherhost/tmp/x", std::nullopt},
      {"https://example.org/x", std::nullopt},
      {"file:///tmp/%zz", std::nullopt},
      {"file:///tmp/%4", std::nullopt},
      {"file:///tmp/nul%00byte", std::nullopt},
      {"file://", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(dlg::path_from_file_uri(c.uri), c.path) << c.uri;
}

dlg::ChooserRequest model_request() {
  dlg::ChooserRequest r;
  r.title = "Import";
  r.start_folder = "/tmp/a b \"c\" 'd'";
  r.types = {{"Word Document (*.doc)", {"*.doc"}}, {"Web Page (*.htm; *.html)", {"*.htm", "*.html"}}};
  // Counts from zero, so 1 selects the web page type.
  r.selected_type = 1;
  return r;
}

TEST(CommandChooser, ZenityArgumentsPutTheSelectedTypeFirst) {
  const auto args = dlg::CommandChooser::arguments(dlg::ChooserProgram::zenity, model_request());
  // The folder gets a trailing slash, and the quotes stay literal because each element is one
  // whole argument.
  EXPECT_EQ(args, (std::vector<std::string>{"--file-selection", "--title=Import", "--filename=/tmp/a b \"c\" 'd'/",
                                            "--file-filter=Web Page (*.htm; *.html) | *.htm *.html",
                                            "--file-filter=Word Document (*.doc) | *.doc"}));
  auto folder = model_request();
  // The types are still in the request here; folder mode leaves them out of the arguments.
  folder.kind = dlg::ChooserKind::pick_folder;
  EXPECT_EQ(dlg::CommandChooser::arguments(dlg::ChooserProgram::zenity, folder),
            (std::vector<std::string>{"--file-selection", "--directory", "--title=Import",
                                      "--filename=/tmp/a b \"c\" 'd'/"}));
}

TEST(CommandChooser, KdialogArgumentsTakeFolderThenFilter) {
  const auto args = dlg::CommandChooser::arguments(dlg::ChooserProgram::kdialog, model_request());
  // All filters share one argument, separated by a newline, with the patterns before the label.
  EXPECT_EQ(args, (std::vector<std::string>{"--title", "Import", "--getopenfilename", "/tmp/a b \"c\" 'd'/",
                                            "*.htm *.html|Web Page (*.htm; *.html)\n*.doc|Word Document (*.doc)"}));
  auto folder = model_request();
  folder.kind = dlg::ChooserKind::pick_folder;
  EXPECT_EQ(dlg::CommandChooser::arguments(dlg::ChooserProgram::kdialog, folder),
            (std::vector<std::string>{"--title", "Import", "--getexistingdirectory", "/tmp/a b \"c\" 'd'/"}));
}
