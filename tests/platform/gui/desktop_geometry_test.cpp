/*
 * Checks with plain rectangles, so without a display, that FitInto moves a window before it
 * shrinks it.
 */
#include <gtest/gtest.h>

#include "platform/gui/desktop.h"

namespace jdsales {
namespace {

TEST(FitInto, AWindowNeverReachesPastTheWorkArea) {
  const ScreenRect login{50, 50, 1319, 608};
  // On the 1366 wide screen the right edge would be 50 + 1319 = 1369, 3 too far, so x drops to 47.
  struct Case {
    const char* what;
    ScreenRect area;
    ScreenRect placed;
  } cases[] = {
      {"large screen: unchanged", {0, 0, 1920, 1080}, login},
      {"1366 wide: moved left first", {0, 0, 1366, 740}, {47, 50, 1319, 608}},
      {"1280 wide: also narrower", {0, 0, 1280, 770}, {0, 50, 1280, 608}},
      {"short, with a top panel", {0, 27, 1024, 573}, {0, 27, 1024, 573}},
      {"second monitor", {1920, 0, 1366, 768}, {1920, 50, 1319, 608}},
      {"no display: unchanged", {0, 0, 0, 0}, login},
  };
  for (const Case& c : cases) EXPECT_EQ(FitInto(login, c.area), c.placed) << c.what;
}

}  // namespace
}  // namespace jdsales
