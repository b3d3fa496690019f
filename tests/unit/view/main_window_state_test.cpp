/*
 * Tests MainWindowStateFor, which gives each toolbar button its place, hint, picture and enabled
 * flag along with the menu state. It also tests WindowTitleFor, which builds the title from the
 * application title and an optional progress time.
 */
#include "view/main_window_state.h"

#include <gtest/gtest.h>

namespace korvex::view {
namespace {

// The buttons are five 31-pixel squares on row 8, their lefts 40 pixels apart starting at 8, in
// the order of kImageButtons.
TEST(MainWindowStateTest, ButtonsSitInARowWithTheirHints) {
  const MainWindowState idle = MainWindowStateFor(false, false);
  const char* hints[] = {"Open File", "Program", "Test", "Restart", "Stop"};
  const int lefts[] = {8, 48, 88, 128, 168};
  for (std::size_t i = 0; i < idle.buttons.size(); ++i) {
    EXPECT_EQ(idle.buttons[i].button, kImageButtons[i]);
    EXPECT_EQ(idle.buttons[i].rect, (Rect{lefts[i], 8, 31, 31})) << hints[i];
    EXPECT_EQ(idle.buttons[i].hint, hints[i]);
  }
}

// When idle, every button but Stop is active and the menus are on. When running with Stop active,
// only Stop is active; when running without it, nothing is. Pictures starting "IA_" mark active
// buttons and "II_" inactive ones.
TEST(MainWindowStateTest, IdleBusyAndTheAboutTextLockTheControls) {
  struct Case {
    bool running;
    bool stopActive;
    const char* pictures[5];
    bool menus;
  };
  const Case cases[] = {
      {false, false, {"IA_open", "IA_prog", "IA_test", "IA_rest", "II_stop"}, true},
      {true, true, {"II_open", "II_prog", "II_test", "II_rest", "IA_stop"}, false},
      {true, false, {"II_open", "II_prog", "II_test", "II_rest", "II_stop"}, false},
  };
  for (const Case& c : cases) {
    const MainWindowState state = MainWindowStateFor(c.running, c.stopActive);
    EXPECT_EQ(state.menusEnabled, c.menus);
    EXPECT_EQ(state.doNotScanVisible, c.menus);
    for (std::size_t i = 0; i < state.buttons.size(); ++i) {
      EXPECT_EQ(state.buttons[i].picture, c.pictures[i]);
      // The picture alone shows whether the button takes clicks.
      EXPECT_EQ(state.buttons[i].enabled, state.buttons[i].picture.rfind("IA_", 0) == 0);
    }
  }
}

TEST(MainWindowStateTest, TheWindowTitleFollowsTheApplicationTitle) {
  const std::string caption = "KORVEX  (1.24 2025-03-12 SK)";
  EXPECT_EQ(WindowTitleFor("KORVEX"), caption);  // nothing written yet
  EXPECT_EQ(WindowTitleFor(""), caption);
  EXPECT_EQ(WindowTitleFor(caption + " - 45% - Programming"), caption + " - 45% - Programming");
  EXPECT_EQ(WindowTitleFor(caption), caption);
  // The time left comes after the status panel's title; elapsed time alone is left out.
  const std::string progress = caption + " - 45% - Programming";
  // Trailing spaces are trimmed, and 70000 ms remaining shows as "about 1:10". With the third
  // field true, 9000 ms reads "9 s" without "about".
  EXPECT_EQ(WindowTitleFor(progress + "      ", shell::ProgressTime{42000, 70000, false}),
            progress + " - about 1:10 left");
  EXPECT_EQ(WindowTitleFor(progress, shell::ProgressTime{1000, std::nullopt, false}), progress);
  EXPECT_EQ(WindowTitleFor(caption + " - Restarting panel", shell::ProgressTime{2500, 9000, true}),
            caption + " - Restarting panel - 9 s left");
}

}  // namespace
}  // namespace korvex::view
