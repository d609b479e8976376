/*
 * Checks how failing HRESULTs turn into log lines and exceptions, how a lost device adds its
 * removal reason, and how the named loggers are made. The removal query and the spdlog loggers are
 * process-wide, so the tests share them: queries live in inner scopes that unregister them, and
 * the logger test drops the names before it starts. A check runs from check_hr through the
 * "device" logger to the throw, with LogCapture reading the lines in between.
 */
#include <new>

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include "backend/device/check_hr.h"
#include "backend/device/device_removed_query.h"
#include "backend/device/hresult_error.h"
#include "backend/device/logger.h"
#include "device_test_support.h"

using namespace ostrel::backend;
using namespace ostrel::platform;
using device_test::LogCapture;

namespace {

// The reference points at a per-thread string that the next call on the same thread overwrites, so
// use or copy one text before asking for another.
const std::string &text_of(HRESULT hr) {
  static thread_local std::string text;
  text = format_message(hr);
  return text;
}

TEST(CheckHr, SuccessCodesPassSilently) {
  LogCapture log("device");
  // Success is decided by the top bit, not by zero: S_FALSE is 1, and 0x7FFFFFFF is the largest
  // value with that bit clear.
  for (HRESULT hr : {S_OK, S_FALSE, hresult(0x7FFFFFFFu)}) {
    EXPECT_NO_THROW(check_hr(hr));
    EXPECT_NO_THROW(check_hr(hr, "Deferred Context Creation Error"));
  }
  EXPECT_TRUE(log.lines().empty());
}

TEST(CheckHr, FailuresLogTheirTextAndThrowTheRuntimeException) {
  struct Case {
    HRESULT hr;
    const char *kind;
  };
  const Case cases[] = {
      {E_INVALIDARG, "invalid_argument"},
      {E_OUTOFMEMORY, "bad_alloc"},
      {E_FAIL, "hresult_error"},
      {DXGI_ERROR_INVALID_CALL, "hresult_error"},
      {hresult(0x80040210u), "hresult_error"}, // no system text: the IDispatch fallback
  };
  for (const Case &c : cases) {
    LogCapture log("device");
    std::string kind;
    HRESULT code = S_OK;
    std::string what;
    // hresult_invalid_argument derives from hresult_error, so its handler has to stand first or
    // the general one would take E_INVALIDARG too.
    try {
      check_hr(c.hr);
    } catch (const winrt::hresult_invalid_argument &e) {
      kind = "invalid_argument";
      code = e.code();
      what = e.what();
    } catch (const winrt::hresult_error &e) {
      kind = "hresult_error";
      code = e.code();
      what = e.message();
    } catch (const std::bad_alloc &) {
      // bad_alloc carries no HRESULT, so the case's own values are filled in; for this case the
      // kind and the log line are what is really tested.
      kind = "bad_alloc";
      code = c.hr;
      what = text_of(c.hr);
    }
    EXPECT_EQ(kind, c.kind) << std::hex << c.hr;
    EXPECT_EQ(code, c.hr);
    EXPECT_EQ(what, text_of(c.hr));
    ASSERT_EQ(log.lines(), std::vector<std::string>{"HR Error " + text_of(c.hr)}) << std::hex << c.hr;
  }
  // The number is the offset from 0x80040200: 0x80040210 gives 0x10, which is 16. Offset 0 falls
  // outside the IDispatch range and gets the unknown text.
  EXPECT_EQ(text_of(hresult(0x80040210u)), "IDispatch error #16");
  EXPECT_EQ(text_of(hresult(0x80040200u)), "Unknown error 0x80040200");
}

TEST(CheckHr, ALostDeviceAddsItsRemovalReasonWhenItHasOne) {
  struct Case {
    bool registered;
    HRESULT reason;
    std::vector<std::string> expected;
  };
  const std::string removed = "HR Error " + text_of(DXGI_ERROR_DEVICE_REMOVED);
  // In the second case the query is asked but answers S_OK, so no reason line follows.
  const Case cases[] = {
      {false, S_OK, {removed}},
      {true, S_OK, {removed}},
      {true, DXGI_ERROR_DEVICE_HUNG, {removed, "Device Removed Reason " + text_of(DXGI_ERROR_DEVICE_HUNG)}},
  };
  for (const Case &c : cases) {
    LogCapture log("device");
    int asked = 0;
    // Declared inside the loop, the query unregisters at the end of the pass, so a case without
    // one starts with none. It goes before `asked`, which its lambda holds by reference.
    DeviceRemovedQuery query;
    if (c.registered) {
      query = DeviceRemovedQuery([&] {
        ++asked;
        return c.reason;
      });
    }
    EXPECT_THROW(check_hr(DXGI_ERROR_DEVICE_REMOVED), winrt::hresult_error);
    EXPECT_EQ(log.lines(), c.expected);
    EXPECT_EQ(asked, c.registered ? 1 : 0);
  }
}

TEST(CheckHr, WithAMessageLogsItFirstAndPrintsTheStackOfALostDevice) {
  LogCapture log("device");
  // gtest allows one stdout capture at a time, so this one is taken back before the second starts.
  testing::internal::CaptureStdout();
  EXPECT_THROW(check_hr(E_FAIL, "Deferred Context Creation Error"), winrt::hresult_error);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"Deferred Context Creation Error", "HR Error " + text_of(E_FAIL)}));

  testing::internal::CaptureStdout();
  EXPECT_THROW(check_hr(DXGI_ERROR_DEVICE_REMOVED, "Deferred Context Creation Error"), winrt::hresult_error);
  const std::string stack = testing::internal::GetCapturedStdout();
  // The mark of frame 0 is enough; the rest of a stack varies by build.
  EXPECT_NE(stack.find(" 0# "), std::string::npos) << stack;
}

TEST(DeviceRemovedQuery, AGoneDeviceIsNeverAskedAndAnOlderOneDoesNotUnregisterTheNewer) {
  EXPECT_FALSE(query_device_removed_reason().has_value());
  {
    DeviceRemovedQuery first([] { return DXGI_ERROR_DEVICE_HUNG; });
    EXPECT_EQ(query_device_removed_reason(), DXGI_ERROR_DEVICE_HUNG);
    DeviceRemovedQuery second([] { return DXGI_ERROR_DEVICE_RESET; });
    first.reset(); // the first device goes away after the second was made
    EXPECT_EQ(query_device_removed_reason(), DXGI_ERROR_DEVICE_RESET);
    // A move carries the registration along, so the end of the moved-from `second` must not clear
    // it.
    DeviceRemovedQuery moved = std::move(second);
    EXPECT_EQ(query_device_removed_reason(), DXGI_ERROR_DEVICE_RESET);
  }
  EXPECT_FALSE(query_device_removed_reason().has_value());
}

TEST(DeviceLoggers, TheFirstLoggerOfANameIsKeptAndLaterSinksAreNotUsed) {
  // spdlog keeps loggers by name for the whole process, so earlier tests may have left these two
  // behind.
  spdlog::drop("backend");
  spdlog::drop("device");
  // Before the application's set-up: a console logger made on demand.
  auto device = get_device_logger();
  ASSERT_NE(device, nullptr);
  auto other_sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(std::cout);
  // The name is taken by now, so set-up returns the existing logger and leaves the new sink out.
  EXPECT_EQ(setup_device_logger({other_sink}), device);
  EXPECT_EQ(device->sinks().size(), 1u);
  EXPECT_NE(device->sinks()[0], other_sink);

  auto backend = setup_logger({other_sink});
  EXPECT_EQ(backend->sinks(), std::vector<spdlog::sink_ptr>{other_sink});
  EXPECT_EQ(setup_logger({}), backend);
  EXPECT_EQ(get_logger(), backend);
  // Dropped so that a later set-up of this name does not get the logger that writes to std::cout.
  spdlog::drop("backend");
}

} // namespace
