// Creator tables: what each creator claims, the boundaries of its descriptions, its fallbacks and the texts it
// writes back.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/media_assets/creators/audio_mic_source.h"
#include "app/media_assets/creators/cam_source_creator.h"
#include "app/media_assets/creators/file_sink_creator.h"
#include "app/media_assets/creators/file_source_creator.h"
#include "app/media_assets/creators/monitor_source_creator.h"
#include "app/media_assets/creators/register_creators.h"
#include "app/media_assets/creators/sparse_frame_source_creator.h"
#include "app/media_assets/creators/vcam_sink_creator.h"
#include "app/media_assets/creators/window_source_creator.h"
#include "base/logger.h"
#include "fake_v4l2.h"
#include "scripted_query.h"
#include <spdlog/sinks/ostream_sink.h>
#include <sstream>

namespace ostrel::kelvo {
namespace {

using test::ScriptedQuery;

// Drives the creators directly, mostly with literal description texts, and pins which failures
// come back as a failed result and which are thrown. A creator keeps its settings as text: `owns`
// tells whether a text is its own, `create` rebuilds a record from one, and `import` makes a new
// record from the answers of a scripted query, writing the text that `create` later reads. The
// camera tests run over a fake V4L2 layer whose nodes, frames and disappearance are scripted. An
// `owns` call has three possible outcomes here: false, true or an exception.
enum class Owns { no, yes, raises };

// The creators are separate classes, so each row wraps its `owns` call in one common function
// type. The function refers to a creator it doesn't own, so a row must not outlive that creator.
struct OwnsCase {
  const char* label;
  std::function<bool(std::string_view)> owns;
  std::string text;
  Owns expected;
};

// Most tags are tried whole and one character short, which shows that a bare tag can be enough and
// a shortened one never is. The camera differs: it also looks at what follows the line feed, so
// "/dev/video0" is claimed and "USB Camera" is not, although no fake node exists in this test.
TEST(Creators, OwnsClaimsExactlyTheirOwnDescriptions) {
  CamSourceCreator cam;
  FileSourceCreator file;
  WindowSourceCreator window;
  MonitorSourceCreator monitor;
  SparseFrameSourceCreator sparse;
  AudioMicSource mic;
  FileSinkCreator file_sink;
  VCamSink vcam;
  // Captures the creator by reference, so no creator is copied. The creators are declared before
  // the table and outlive the calls made through it.
  const auto of = [](auto& creator) { return [&creator](std::string_view t) { return creator.owns(t); }; };
  const std::vector<OwnsCase> cases = {
      {"camera empty", of(cam), "", Owns::raises},
      {"camera tag only", of(cam), "Linux Camera Device", Owns::raises},
      {"camera tag and line feed", of(cam), "Linux Camera Device\n", Owns::no},
      {"camera node", of(cam), "Linux Camera Device\n/dev/video0", Owns::yes},
      {"camera other name", of(cam), "Linux Camera Device\nUSB Camera", Owns::no},
      {"file empty", of(file), "", Owns::no},
      {"file tag less one", of(file), "File Media Sourc", Owns::no},
      {"file tag", of(file), "File Media Source", Owns::yes},
      {"window empty", of(window), "", Owns::no},
      {"window tag less one", of(window), "WinSourceCreato", Owns::no},
      {"window tag", of(window), "WinSourceCreator", Owns::yes},
      {"window tag and line feed", of(window), "WinSourceCreator\n", Owns::yes},
      {"monitor tag less one", of(monitor), "MntSourceCreato", Owns::no},
      {"monitor tag", of(monitor), "MntSourceCreator\nDisplay 1", Owns::yes},
      {"sparse tag", of(sparse), "Sparse_Frame_Source", Owns::yes},
      {"sparse tag less one", of(sparse), "Sparse_Frame_Sourc", Owns::no},
      {"sparse lower case", of(sparse), "sparse_frame_source\n/a", Owns::no},
      {"mic empty", of(mic), "", Owns::raises},
      {"mic not json", of(mic), "Device", Owns::raises},
      {"mic name only", of(mic), R"({"Device_Name":"x"})", Owns::no},
      {"mic both keys", of(mic), R"({"Device_Index":"any","Device_Name":null})", Owns::yes},
      {"mic array", of(mic), R"([{"Device_Index":0,"Device_Name":"x"}])", Owns::no},
      {"file sink empty", of(file_sink), "", Owns::no},
      {"file sink tag less one", of(file_sink), "File Media Sin", Owns::no},
      {"file sink tag", of(file_sink), "File Media Sink", Owns::yes},
      {"vcam empty", of(vcam), "", Owns::no},
      {"vcam supported", of(vcam), R"({"Resolution":"800 X 600"})", Owns::yes},
      {"vcam other spelling", of(vcam), R"({"Resolution":"800x600"})", Owns::no},
      {"vcam number", of(vcam), R"({"Resolution":600})", Owns::no},
      {"vcam not json", of(vcam), "800 X 600", Owns::no},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Any exception type passes here; the tests of `create` below pin the exact types for
    // malformed texts.
    if (c.expected == Owns::raises) {
      EXPECT_ANY_THROW(c.owns(c.text));
    } else {
      // `Owns::no` turns into false, so a text claimed by mistake fails just as a text wrongly
      // rejected does.
      EXPECT_EQ(c.owns(c.text), c.expected == Owns::yes);
    }
  }
}

// One comparison of the whole list catches a creator that is added, dropped, renamed or moved.
// Sources come before sinks because of the order of the two loops, so only the order inside each
// group depends on registration.
TEST(Creators, RegisteredInThePopUpOrderUnderTheirButtonNames) {
  std::vector<std::unique_ptr<ISourceCreator>> sources;
  std::vector<std::unique_ptr<ISinkCreator>> sinks;
  register_source_creators(sources);
  register_sink_creators(sinks);
  std::vector<std::string> names;
  for (const auto& c : sources) {
    names.push_back(c->get_name());
  }
  for (const auto& c : sinks) {
    names.push_back(c->get_name());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Camera Source", "File Source", "Window Source", "Monitor Source",
                                             "Recorded Presentation", "Audio Mic Source", "File Sink", "VCam Sink"}));
}

TEST(Creators, VCamRejectionLogsBothReasons) {
  // The spdlog sink keeps a plain reference to this stream, not a share of it, so `out` has to
  // stay alive as long as anything can log through the logger.
  auto out = std::make_shared<std::ostringstream>();
  auto logger =
      std::make_shared<spdlog::logger>("media_assets_test", std::make_shared<spdlog::sinks::ostream_sink_mt>(*out));
  // Message text only: the default pattern would add a time stamp and make the exact comparison
  // below impossible. The line end is still appended to each message.
  logger->set_pattern("%v");
  // Has to precede `owns`, since the rejection itself writes the two lines: first the specific
  // reason with the offending value, then the general one.
  utils::set_logger(logger);
  VCamSink vcam;
  EXPECT_FALSE(vcam.owns(R"({"Resolution":"800x600"})"));
  // The capture ends before the comparison. The check above is an EXPECT, so this clean-up runs
  // even when it fails.
  utils::reset_logger();
  spdlog::drop("media_assets_test");
  EXPECT_EQ(out->str(), "Resolution 800x600 not Supported\nVCam Sink Config Not Valid Resolution Not Supported\n");
}

// The failed result of each creator's import when the user makes no choice, and what the user was shown.
TEST(Creators, ImportWithoutAnAnswerFailsWithTheCreatorsText) {
  // No node is added to the fake, so the camera creator finds nothing to list, whatever cameras
  // the test machine has.
  fake_v4l2::ScopedFakeIo io;
  // Exactly one of `source` and `sink` is set in each row; the loop picks its branch by testing
  // `source`.
  struct Case {
    std::unique_ptr<ISourceCreator> source;
    std::unique_ptr<ISinkCreator> sink;
    const char* error;
  };
  std::vector<Case> cases;
  // Rows are pushed one by one because a `unique_ptr` member makes `Case` move-only, and an
  // initializer list would have to copy its elements.
  cases.push_back({std::make_unique<CamSourceCreator>(), nullptr, "Cam Import Error"});
  cases.push_back({std::make_unique<FileSourceCreator>(), nullptr, "Cannot Import Video File"});
  cases.push_back({std::make_unique<SparseFrameSourceCreator>(), nullptr, "SFR Import Error"});
  cases.push_back({std::make_unique<AudioMicSource>(), nullptr, "No Audio Device Found"});
  cases.push_back({nullptr, std::make_unique<FileSinkCreator>(), "File Sink Import Not Implemented"});
  cases.push_back({nullptr, std::make_unique<VCamSink>(), "VCam Sink Cannot be Created"});
  for (auto& c : cases) {
    // The first answer stands for a file path and the second for the index of a choice; with
    // neither given, every creator must return its own error text and not throw.
    const auto query = ScriptedQuery::answering(std::nullopt, std::nullopt);
    if (c.source) {
      SCOPED_TRACE(c.source->get_name());
      auto result = c.source->import(query);
      EXPECT_FALSE(result.ok);
      EXPECT_EQ(result.error, c.error);
    } else {
      SCOPED_TRACE(c.sink->get_name());
      auto result = c.sink->import(query);
      EXPECT_FALSE(result.ok);
      EXPECT_EQ(result.error, c.error);
    }
  }
}

// Covers the round trip through the config text: `import` writes the JSON, and `create` accepts
// JSON of the same form and builds a sink of that size.
TEST(Creators, VCamImportWritesTheChosenResolutionAndRebuildsFromIt) {
  VCamSink vcam;
  // Index 1 counts from zero in the list shown, so it selects "1280 X 720". The query is kept in a
  // variable because the choices it was shown are read back afterwards.
  auto query = std::make_shared<ScriptedQuery>(std::nullopt, 1);
  auto imported = vcam.import(query);
  ASSERT_TRUE(imported.ok);
  EXPECT_EQ(query->choices_shown.at(0),
            (std::vector<std::string>{"1920 X 1080", "1280 X 720", "800 X 600", "640 X 480"}));
  EXPECT_EQ(imported.value.name, "VCam");
  EXPECT_EQ(imported.value.config, R"({"Resolution":"1280 X 720"})");
  EXPECT_EQ(std::get<OptionText>(imported.value.properties.at("Name")).value, "VCam");

  // With no properties given, the record is named by the second argument, not by the fixed "VCam"
  // that `import` uses.
  auto rebuilt = vcam.create(R"({"Resolution":"640 X 480"})", "Side Cam", {});
  ASSERT_TRUE(rebuilt.ok);
  EXPECT_EQ(rebuilt.value.name, "Side Cam");
  EXPECT_EQ(rebuilt.value.config, R"({"Resolution":"640 X 480"})");
  // Checks the built stream and not only the text: "640 X 480" must have become a width of 640 and
  // a height of 480.
  EXPECT_EQ(rebuilt.value.sink->get_video_stream(0)->video_info().size, (utils::ImgSize{640, 480}));

  // Broken JSON, an unlisted size, a missing key and a value that is no object all end in the same
  // failed result. The file sink and the microphone throw on malformed JSON instead.
  for (const char* bad : {"{", R"({"Resolution":"641 X 480"})", R"({"Other":1})", "[]"}) {
    auto failed = vcam.create(bad, "x", {});
    EXPECT_FALSE(failed.ok) << bad;
    EXPECT_EQ(failed.error, "VCam Sink Cannot be Created");
  }
  // Four choices have the indices 0 to 3, so 4 is the first one past the end. `import` lets this
  // exception out to its caller.
  EXPECT_THROW(vcam.import(std::make_shared<ScriptedQuery>(std::nullopt, 4)), std::invalid_argument);
}

// Puts the tag and the line feed in front of the JSON, the layout in which the file sink reads and
// writes its description.
std::string file_sink_text(const std::string& json_text) { return "File Media Sink\n" + json_text; }

TEST(Creators, FileSinkRebuildsItsDescriptionInByteOrderWithNumbersCoerced) {
  FileSinkCreator creator;
  // Keys out of order, an unknown key, a fractional and a boolean number.
  const std::string given = file_sink_text(
      R"({"url":"/tmp/kelvo_rec.mp4","zzz":1,"info":{"v_info":{"time_base":{"num":1,"den":30},"gop":true,)"
      R"("bit_rate":2.9e6,"dimension":{"width":64,"height":48}},"a_infos":[{"sample_rate":48000,"bit_rate":128000},)"
      R"({"sample_rate":44100,"bit_rate":96000}]},"name":"old"})");
  // Three names compete: "old" in the text, "rec" in this property and "Show Recording" as the
  // argument. The argument wins, both in the record and in the rewritten text.
  const Properties properties{{"Name", OptionText{"rec"}}};
  auto result = creator.create(given, "Show Recording", properties);
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(result.value.config,
            file_sink_text(R"({"info":{"a_infos":[{"bit_rate":128000,"sample_rate":48000},{"bit_rate":96000,)"
                           R"("sample_rate":44100}],"v_info":{"bit_rate":2900000,"dimension":{"height":48,"width":64},)"
                           R"("gop":1,"time_base":{"den":30,"num":1}}},"name":"Show Recording",)"
                           R"("url":"/tmp/kelvo_rec.mp4"})"));
  EXPECT_EQ(result.value.name, "Show Recording");
  EXPECT_EQ(result.value.properties.size(), 1u);
  // Two "a_infos" entries must give two streams. This is an ASSERT because the next line reads the
  // stream at index 1, the 44100 entry.
  ASSERT_EQ(result.value.sink->audio_stream_count(), 2);
  EXPECT_EQ(result.value.sink->get_audio_stream(1)->audio_info().sample_rate, 44100u);

  // Without audio streams no "a_infos" is written, and the text reads back as a sink without audio.
  const std::string silent = file_sink_text(
      R"({"info":{"v_info":{"bit_rate":1,"dimension":{"height":48,"width":64},"gop":1,"time_base":{"den":25,)"
      R"("num":1}}},"name":"n","url":"/tmp/kelvo_silent.mp4"})");
  // The text already has sorted keys and whole numbers, and the name passed equals the one inside
  // it. The result must therefore be identical to the input.
  auto again = creator.create(silent, "n", {});
  ASSERT_TRUE(again.ok);
  EXPECT_EQ(again.value.config, silent);
  EXPECT_EQ(again.value.sink->audio_stream_count(), 0);
}

// Separates two kinds of failure: readable settings that can't be recorded give a failed result,
// while text that is cut short, is not JSON, lacks keys or has wrong types throws.
TEST(Creators, FileSinkRefusesWhatCannotBeRecordedAndRaisesOnMalformedText) {
  FileSinkCreator creator;
  // `a_infos` is spliced in directly after the video object, so it must bring its own leading
  // comma, as in `,"a_infos":[...]`. An empty string leaves the key out altogether.
  const auto with = [](const std::string& v_info, const std::string& a_infos) {
    return file_sink_text(R"({"url":"/tmp/kelvo_x.mp4","name":"x","info":{"v_info":)" + v_info + a_infos + "}}");
  };
  // Valid in every field, so in the sample rate case the audio entry is the only thing that can
  // cause the refusal.
  const std::string good_video = R"({"bit_rate":1,"gop":1,"time_base":{"num":1,"den":25},)"
                                 R"("dimension":{"width":64,"height":48}})";
  struct Case {
    const char* label;
    std::string text;
  };
  // Failed results: a zero time base or sample rate would divide by zero once recording starts.
  const std::vector<Case> refused = {
      {"zero den",
       with(R"({"bit_rate":1,"gop":1,"time_base":{"num":1,"den":0},"dimension":{"width":64,"height":48}})", "")},
      {"zero num",
       with(R"({"bit_rate":1,"gop":1,"time_base":{"num":0,"den":25},"dimension":{"width":64,"height":48}})", "")},
      {"zero width",
       with(R"({"bit_rate":1,"gop":1,"time_base":{"num":1,"den":25},"dimension":{"width":0,"height":48}})", "")},
      {"zero sample rate", with(good_video, R"(,"a_infos":[{"bit_rate":1,"sample_rate":0}])")},
  };
  for (const auto& c : refused) {
    auto result = creator.create(c.text, "x", {});
    EXPECT_FALSE(result.ok) << c.label;
    // Only the start of the message is fixed, up to and including the path; the reason after the
    // colon may differ from case to case.
    EXPECT_TRUE(result.error.starts_with("No File Sink /tmp/kelvo_x.mp4: ")) << result.error;
  }
  // The wrong tag is as long as the right one, 15 characters, and the message quotes just that
  // part, without the line feed and the braces behind it.
  auto other = creator.create("File Media Sinx\n{}", "x", {});
  EXPECT_FALSE(other.ok);
  EXPECT_EQ(other.error, "No File Sink File Media Sinx");

  // The text stops right after the tag, so there is no line feed and no JSON to read. That raises,
  // where a wrong tag only gives a failed result.
  EXPECT_THROW(creator.create("File Media Sink", "x", {}), std::out_of_range);
  EXPECT_THROW(creator.create(file_sink_text("{"), "x", {}), nlohmann::json::parse_error);
  EXPECT_THROW(creator.create(file_sink_text(R"({"url":"a"})"), "x", {}), nlohmann::json::out_of_range);
  // Coercion stops at strings: a fraction or a boolean is accepted as a number, "fast" is not.
  EXPECT_THROW(creator.create(with(R"({"bit_rate":"fast","gop":1,"time_base":{"num":1,"den":25},)"
                                   R"("dimension":{"width":64,"height":48}})",
                                   ""),
                              "x", {}),
               nlohmann::json::type_error);
  // "info" is empty as well, yet the error concerns the type of "url" and not a missing key, so
  // "url" is checked before the contents of "info".
  EXPECT_THROW(creator.create(file_sink_text(R"({"url":5,"info":{}})"), "x", {}), nlohmann::json::type_error);
}

// Creates a one-byte file and returns its path; the caller has to remove it. The process id keeps
// parallel runs apart and follows the whole name, as in "kelvo_show.sfr_1234". The unnamed stream
// closes at the end of its statement, so the file is complete on return.
std::string temp_file(const std::string& name) {
  const auto path = std::filesystem::temp_directory_path() / (name + "_" + std::to_string(::getpid()));
  std::ofstream(path) << "x";
  return path.string();
}

// For both creators a bare tag throws, a foreign text gives a failed result, and a path that
// doesn't exist gives a failed result that quotes the path.
TEST(Creators, FileAndRecordedPresentationDescriptionBoundaries) {
  FileSourceCreator file;
  EXPECT_THROW(file.create("File Media Source", "n", {}), std::out_of_range);
  // With the line feed present the path is merely empty, so this is a failed result. The message
  // ends in a space because the empty path follows it.
  auto empty_path = file.create("File Media Source\n", "n", {});
  EXPECT_FALSE(empty_path.ok);
  EXPECT_EQ(empty_path.error, "File Doesn't Exists ");
  // The message quotes the first 17 characters of the text, the length of "File Media Source", so
  // "Some Other Description Text 30" is cut to "Some Other Descri".
  auto other = file.create("Some Other Description Text 30", "n", {});
  EXPECT_FALSE(other.ok);
  EXPECT_EQ(other.error, "Cannot Import Video File Some Other Descri");

  SparseFrameSourceCreator sparse;
  EXPECT_THROW(sparse.create("Sparse_Frame_Source", "n", {}), std::out_of_range);
  // Shorter than the tag itself, and still a failed result, not an exception.
  auto no_path = sparse.create("Camera", "n", {});
  EXPECT_EQ(no_path.error, "SFR Import Error");
  auto missing = sparse.create("Sparse_Frame_Source\n/nonexistent/show.sfr", "n", {});
  EXPECT_EQ(missing.error, "SFR No File '/nonexistent/show.sfr'");

  // The "File_Path" property wins over the description, and the record is named after the file.
  const std::string existing = temp_file("kelvo_show.sfr");
  const Properties properties{{"File_Path", OptionFilePath{std::filesystem::path(existing)}}};
  auto found = sparse.create("Sparse_Frame_Source\n/nonexistent/old.sfr", "Given Name", properties);
  ASSERT_TRUE(found.ok) << found.error;
  EXPECT_EQ(found.value.name, std::filesystem::path(existing).filename().string());
  EXPECT_EQ(found.value.config, "Sparse_Frame_Source\n" + existing);
  EXPECT_TRUE(found.value.source_flag);

  auto imported = sparse.import(ScriptedQuery::answering(existing, std::nullopt));
  ASSERT_TRUE(imported.ok);
  EXPECT_EQ(std::get<OptionFilePath>(imported.value.properties.at("File_Path")).value, existing);
  std::filesystem::remove(existing);
}

TEST(Creators, MicrophoneDescriptionsRaiseOnBadIndicesAndJson) {
  AudioMicSource mic;
  // The exception types tell the causes apart: text that is not JSON is a parse error, and an
  // index that is missing or given as the string "0" is a type error.
  EXPECT_THROW(mic.create("not json", "m", {}), nlohmann::json::parse_error);
  EXPECT_THROW(mic.create(R"({"Device_Name":"x"})", "m", {}), nlohmann::json::type_error);
  EXPECT_THROW(mic.create(R"({"Device_Index":"0"})", "m", {}), nlohmann::json::type_error);
  // Here the index is a proper number but lies past the device list, and the name matches no
  // device. The type is the standard library's `out_of_range`, which is unrelated to the JSON
  // library's exception of the same name.
  EXPECT_THROW(mic.create(R"({"Device_Index":3000,"Device_Name":"no such device"})", "m", {}), std::out_of_range);
}

// Camera creators over the scripted V4L2 kernel.
class CameraCreator : public ::testing::Test {
protected:
  // Scripts two nodes that differ only in their path, so a test can tell which one was picked by
  // the name alone.
  void SetUp() override {
    for (const char* path : {"/dev/video0", "/dev/video2"}) {
      fake_v4l2::FakeNode n;
      n.path = path;
      // One format with a single size of 2 by 1 pixels. At three bytes a pixel a frame takes 6
      // bytes, exactly what each scripted frame holds.
      n.formats = {{V4L2_PIX_FMT_BGR24, {{2, 1}}}};
      // Two pixels, blue then red in B, G, R order.
      for (int i = 0; i < 64; ++i) {
        n.frames.push_back(fake_v4l2::ScriptedFrame::of({255, 0, 0, 0, 0, 255}));
      }
      io_->add(n);
    }
  }
  // Declared before the creator, so the fake is in place when the creator is constructed and is
  // removed only after the creator is gone.
  fake_v4l2::ScopedFakeIo io_;
  CamSourceCreator creator_;
};

// The "Name" property is tried first, then the node in the description. Only when neither is
// listed does `create` fail, and its message depends on whether the tag was right.
TEST_F(CameraCreator, FindsTheDeviceByNameThenByDescription) {
  const auto name = [](const char* device) { return Properties{{"Name", OptionText{device}}}; };
  // Property and description name different nodes. The property wins, and the config is rewritten
  // to "/dev/video2", so the next load finds the same device by its text.
  auto by_name = creator_.create("Linux Camera Device\n/dev/video0", "Stage Cam", name("/dev/video2"));
  ASSERT_TRUE(by_name.ok) << by_name.error;
  EXPECT_EQ(by_name.value.name, "Stage Cam");
  EXPECT_EQ(by_name.value.config, "Linux Camera Device\n/dev/video2");
  EXPECT_TRUE(by_name.value.source_flag);

  // An empty name matches no node, so the description decides. The record is then called after the
  // node, and the "Stage Cam" argument is not used.
  auto by_config = creator_.create("Linux Camera Device\n/dev/video0", "Stage Cam", name(""));
  ASSERT_TRUE(by_config.ok);
  EXPECT_EQ(by_config.value.name, "/dev/video0");
  EXPECT_EQ(std::get<OptionText>(by_config.value.properties.at("Name")).value, "/dev/video0");

  EXPECT_EQ(creator_.create("Webcam\n/dev/video0", "n", name("/dev/video7")).error, "Cam Import Error");
  // The message names the node from the description, video9, not the one from the property,
  // video7.
  EXPECT_EQ(creator_.create("Linux Camera Device\n/dev/video9", "n", name("/dev/video7")).error,
            "Cannot Find Camera /dev/video9");
  EXPECT_THROW(creator_.create("Linux Camera Device", "n", name("/dev/video7")), std::out_of_range);
  // The description alone would find a camera, but the "Name" entry must be present even if empty:
  // a missing one throws.
  EXPECT_THROW(creator_.create("Linux Camera Device\n/dev/video0", "n", {}), std::out_of_range);
}

// A device that goes away after the creator listed it: gone before the capture layer looks, it is a failed
// result naming it; gone between the layer's own look and its open, the layer's error goes out of `create`.
TEST_F(CameraCreator, ADeviceGoneAfterListingIsAFailedResultOrTheLayersError) {
  struct Case {
    int opens_before_gone; // the creator's listing opens the node once, the layer's look once more
    std::string error;     // of the failed result; empty: the layer's error is thrown
    std::string thrown;
  };
  const Case cases[] = {
      {1, "Cannot Find Camera /dev/video2", ""},
      {2, "", "Device Name not available"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.opens_before_gone);
    fake_v4l2::FakeNode& node = io_->node("/dev/video2");
    // The node is shared by both cases. Without resetting the counter and the flag, the second
    // case would start with a device that is already gone.
    node.opens = 0;
    node.gone = false;
    node.vanish_after_opens = c.opens_before_gone;
    if (c.thrown.empty()) {
      const auto result = creator_.create("Linux Camera Device\n/dev/video2", "n", {{"Name", OptionText{}}});
      EXPECT_FALSE(result.ok);
      EXPECT_EQ(result.error, c.error);
    } else {
      // Written out as a try block because the message is compared too; the ADD_FAILURE line
      // catches a call that returns without throwing.
      try {
        creator_.create("Linux Camera Device\n/dev/video2", "n", {{"Name", OptionText{}}});
        ADD_FAILURE() << "no error";
      } catch (const hal::ErrorException& e) {
        EXPECT_EQ(std::string(e.what()), c.thrown);
      }
    }
  }
}

TEST_F(CameraCreator, PlayingDeliversRgbaInTheCamerasColoursAndAPausedCameraReadsNothing) {
  auto query = std::make_shared<ScriptedQuery>(std::nullopt, 1);
  auto result = creator_.import(query);
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(query->choices_shown.at(0), (std::vector<std::string>{"/dev/video0", "/dev/video2"}));
  // The record holds its source through a general media interface; `grab_count` is read from the
  // concrete capture class.
  auto* camera = dynamic_cast<CaptureDevice*>(result.value.source.get());
  ASSERT_NE(camera, nullptr);
  auto stream = camera->get_video_stream(0);
  EXPECT_EQ(stream->read_frame().status, 2);

  // Stopped: the worker sleeps and never reads the device.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(camera->grab_count(), 0u);

  // State 0 plays and state 1, used further down, pauses.
  camera->set_state(0);
  std::optional<media::VideoFrame> frame;
  // Waits for the worker's first frame, at most 400 polls of 5 ms or about two seconds, and stops
  // as soon as one arrives.
  for (int i = 0; i < 400 && !frame; ++i) {
    frame = stream->read_frame().frame;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(frame);
  const auto& px = frame->payload->data;
  ASSERT_GE(px.size(), 8u);
  // The scripted bytes 255,0,0 and 0,0,255 are in B, G, R order. Swapped to R, G, B with an opaque
  // alpha they become 0,0,255,255 and 255,0,0,255.
  EXPECT_EQ((std::vector<unsigned char>(px.begin(), px.begin() + 8)),
            (std::vector<unsigned char>{0, 0, 255, 255, 255, 0, 0, 255}));

  camera->set_state(1);
  // Gives a grab that was already under way time to finish; otherwise it could still raise the
  // count after `paused_at` is taken.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  const auto paused_at = camera->grab_count();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(camera->grab_count(), paused_at);
}

} // namespace
} // namespace ostrel::kelvo
