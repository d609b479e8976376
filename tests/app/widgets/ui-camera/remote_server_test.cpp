// The camera-move widget against the real local presentation server on loopback: connected through its
// pop-up, the page's list shows the points, and a command posted by a client over a socket moves the camera,
// also while the widget is inactive.

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "network/present_factory.h"
#include "network/present_server.h"
#include "network/support/net_peers.h"
#include "tests/app/widgets/ui-camera/camera_fixture.h"

namespace ostrel::kelvo {
namespace {

struct LoopbackRemote {
  LoopbackRemote() : previous(pres_client::remote_settings()) {
    auto settings = previous;
    settings.local_port = 0;
    settings.local.server.address = boost::asio::ip::address_v4::loopback();
    pres_client::set_remote_settings(settings);
  }
  ~LoopbackRemote() { pres_client::set_remote_settings(previous); }
  pres_client::RemoteSettings previous;
};

// The Host carries the port, as a browser sends it.
std::string get(std::uint16_t port, const std::string& target) {
  return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nConnection: close\r\n\r\n";
}

std::string post(std::uint16_t port, const std::string& target, const std::string& body) {
  return "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
         "\r\nConnection: close\r\nContent-Type: application/json\r\n" +
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

TEST(CameraMoveRemote, CommandFromABrowserMovesTheCamera) {
  LoopbackRemote loopback;
  test_cam::WidgetFixture fx;
  auto camera = test_cam::add_camera(fx.scene, "Main Camera");
  fx.frame();
  const cam_wid::CamTransform stage{{3, 1, -8}, {0, 0.4F, 0}, {1, 1, 1}};
  fx.widget->jump_block().add_point("Stage", stage);
  fx.widget->jump_block().add_point("Desk", {});

  fx.ui.click_label("Camera Move Widget", "Connect Mobile", fx.body());
  fx.frame();
  ASSERT_EQ(fx.popups.front_title(), "Connecting Options");
  fx.ui.click_label("Connecting Options", "Through Local", fx.body());
  fx.settle_remote();
  auto* server = dynamic_cast<pres_client::impl::PresentServer_2*>(fx.widget->remote());
  ASSERT_NE(server, nullptr);
  EXPECT_EQ(fx.popups.front_title(), "info");
  fx.frame();
  EXPECT_TRUE(fx.ui.shows("Connect on Local Network at http://127.0.0.1:" + std::to_string(server->port())));
  // The address is in a field of its own: a click selects it whole and Ctrl+C copies it; typing changes nothing.
  const std::string address = "http://127.0.0.1:" + std::to_string(server->port()) + server->page_path();
  fx.ui.click_label("info", "##copy", fx.body());
  fx.ui.io().AddInputCharacter('x');
  fx.frame();
  fx.ui.io().KeyCtrl = true;
  fx.ui.io().KeysDown[fx.ui.io().KeyMap[ImGuiKey_C]] = true;
  fx.frame();
  fx.ui.io().KeysDown[fx.ui.io().KeyMap[ImGuiKey_C]] = false;
  fx.ui.io().KeyCtrl = false;
  fx.frame();
  EXPECT_STREQ(ImGui::GetClipboardText(), address.c_str());
  fx.ui.click_label("info", "OK", fx.body());

  // The remote is served by the widget's frames (at most once per 200 ms of real time): each read below runs
  // them meanwhile, as the editor's frames run.
  const auto port = static_cast<std::uint16_t>(server->port());
  const auto pump = [&] {
    fx.frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  };
  {
    test_net::RawClient client(port);
    client.send(get(port, server->page_path() + "kelvo/get_user_list"));
    const std::string reply = client.read_all(pump);
    EXPECT_NE(reply.find(R"("jump_list":["jump_Prev","jump_Next","jump_Stage","jump_Desk"])"), std::string::npos)
        << reply;
    EXPECT_NE(reply.find("\"slow_Anti-clock wise\""), std::string::npos) << reply;
  }

  // The presenter's layout leaves the widget inactive and hidden; the phone still drives the camera.
  fx.widget->set_active(false);
  fx.widget->set_visible(false);
  {
    test_net::RawClient client(port);
    client.send(post(port, server->page_path() + "kelvo/add_current_control", R"({"index":2,"command":"jump_Stage"})"));
    const std::string reply = client.read_all(pump);
    EXPECT_EQ(reply.rfind("HTTP/1.1 200", 0), 0u) << reply;
  }
  fx.frames(20); // the default glide of 1.5 s, at 100 ms a frame
  EXPECT_EQ(cam_wid::camera_transform(*camera), stage);

  // A slow-motion command from the page moves the camera every frame until "Stop".
  {
    test_net::RawClient client(port);
    client.send(post(port, server->page_path() + "kelvo/add_current_control", R"({"index":5,"command":"slow_Up"})"));
    client.read_all(pump);
  }
  const float y = test_cam::transform_of(camera).translate.y;
  fx.frames(5);
  EXPECT_GT(test_cam::transform_of(camera).translate.y, y);
}

} // namespace
} // namespace ostrel::kelvo
