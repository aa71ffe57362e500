// Needs a display: run under xvfb-run.
#include <glib.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "clipboard_text.h"
#include "platform/gui/balloon_tip.h"
#include "platform/gui/desktop.h"
#include "platform/gui/window_system.h"

namespace jdsales {
namespace {

// Skips each test when there is no display to open, and gives the tests a bounded way to wait for
// the main loop.
class DesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY") || !InitWindowSystem()) GTEST_SKIP() << "needs a display";
  }
  // Runs the main loop until `done` or the limit; false on the limit.
  template <typename F>
  static bool RunUntil(F done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      // The iteration must not block, or the deadline would go unchecked while no event arrives.
      // When nothing was pending, a 5 ms sleep keeps the loop from spinning.
      if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(5000);
    }
    return true;
  }
};

TEST_F(DesktopTest, BalloonShowsItsTextThenClosesByItself) {
  BalloonTip balloon(std::chrono::milliseconds(300));
  EXPECT_FALSE(balloon.visible());
  // The text is written as GBK bytes, since this source file is UTF-8 and Text holds GBK.
  const Text hint = "\xC7\xEB\xCF\xC8\xD3\xC3\xC9\xCC\xBC\xD2\xD5\xCB\xBA\xC5\xB5\xC7\xC2\xBC";
  balloon.Show(hint, 100, 120);
  EXPECT_TRUE(balloon.visible());
  EXPECT_EQ(balloon.text(), hint);
  EXPECT_TRUE(RunUntil([&] { return !balloon.visible(); }, std::chrono::seconds(5)));
  // A second balloon shows again.
  balloon.Show("ok", 10, 10);
  EXPECT_EQ(balloon.text(), "ok");
}

TEST_F(DesktopTest, ClipboardTakesGbkAndGivesItBack) {
  // Line breaks, a minus sign and double-byte characters must all survive the way out and back.
  const Text figures = "12345\r\n0\r\n-7 \xD4\xC2\xCF\xFA";
  SetClipboardText(figures);
  EXPECT_EQ(ClipboardText(), figures);
  SetClipboardText("");
  EXPECT_EQ(ClipboardText(), "");
}

TEST_F(DesktopTest, OtherProgramsReadTheClipboardAsUtf8) {
  SetClipboardText("12345\r\n\xD4\xC2\xCF\xFA");
  std::string seen;
  bool done = false;
  // xclip asks this process for the selection, so the main loop must run.
  GPid pid;
  // A failed start, as when xclip is not on the PATH, skips the test.
  gint out = -1;
  const char* argv[] = {"xclip", "-o", "-selection", "clipboard", nullptr};
  if (!g_spawn_async_with_pipes(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &pid,
                                nullptr, &out, nullptr, nullptr))
    GTEST_SKIP() << "xclip is not installed";
  GIOChannel* channel = g_io_channel_unix_new(out);
  // A blocking read would deadlock: xclip waits for this process to hand over the selection while
  // this process waits for xclip's output.
  g_io_channel_set_flags(channel, G_IO_FLAG_NONBLOCK, nullptr);
  ASSERT_TRUE(RunUntil(
      [&] {
        char buffer[256];
        gsize n = 0;
        GIOStatus status = g_io_channel_read_chars(channel, buffer, sizeof buffer, &n, nullptr);
        seen.append(buffer, n);
        // A read that finds no data yet is neither end nor error, so it adds nothing and the main
        // loop gets another turn.
        done = status == G_IO_STATUS_EOF || status == G_IO_STATUS_ERROR;
        return done;
      },
      std::chrono::seconds(10)));
  g_io_channel_shutdown(channel, FALSE, nullptr);
  g_io_channel_unref(channel);
  EXPECT_EQ(seen, "12345\r\n月销");
}

TEST_F(DesktopTest, PointerPositionIsOnTheScreen) {
  PointerLocation at = PointerScreenPosition();
  EXPECT_GE(at.x, 0);
  EXPECT_GE(at.y, 0);
}

}  // namespace
}  // namespace jdsales
