/*
 * Derives the main window's button, menu and check-box state from whether a run is going, and
 * composes the window title. Facts gives each button's fixed left edge, menu caption and picture
 * name. MainWindowStateFor turns these into 31-pixel squares on one row, tooltips without the "&"
 * mark, and the "IA_" or "II_" picture that matches whether the button takes clicks.
 */
#include "view/main_window_state.h"

#include "shell/session.h"
#include "view/accelerator.h"
#include "view/layout.h"

namespace korvex::view {

namespace {

struct ButtonFacts {
  int left;
  const char* caption;  // the menu caption the hint is made of
  const char* picture;
};

constexpr int kButtonTop = 8;

// Left edges are 40 apart and buttons 31 wide, which leaves 9 pixels between them. The fallback
// after the switch is reached only for a value outside the enumeration, and gives an empty picture
// name.
constexpr ButtonFacts Facts(ImageButton button) {
  switch (button) {
    case ImageButton::kOpen:
      return {8, "&Open File", "open"};
    case ImageButton::kProgram:
      return {48, "&Program", "prog"};
    case ImageButton::kTest:
      return {88, "&Test", "test"};
    case ImageButton::kRestart:
      return {128, "&Restart", "rest"};
    case ImageButton::kStop:
      return {168, "&Stop", "stop"};
  }
  return {0, "", ""};
}

}  // namespace

const char* PictureName(ImageButton button) {
  return Facts(button).picture;
}

std::string ActivePicture(ImageButton button) {
  return std::string("IA_") + PictureName(button);
}

std::string InactivePicture(ImageButton button) {
  return std::string("II_") + PictureName(button);
}

MainWindowState MainWindowStateFor(bool running, bool stopActive) {
  MainWindowState state;
  state.menusEnabled = !running;
  state.doNotScanVisible = !running;
  for (std::size_t i = 0; i < kImageButtons.size(); ++i) {
    const ImageButton button = kImageButtons[i];
    const ButtonFacts facts = Facts(button);
    // Stop is enabled exactly when the operation buttons are not, and only if there is something
    // to stop.
    const bool enabled = button == ImageButton::kStop ? running && stopActive : !running;
    state.buttons[i] = {button,
                        {facts.left, kButtonTop, kImageButtonSize, kImageButtonSize},
                        WithoutAccelerator(facts.caption),
                        enabled ? ActivePicture(button) : InactivePicture(button),
                        enabled};
  }
  return state;
}

std::string WindowTitleFor(const std::string& applicationTitle,
                           const std::optional<shell::ProgressTime>& time) {
  // An empty title, or one still equal to the bare application title, is replaced by the window
  // caption.
  std::string title = applicationTitle.empty() || applicationTitle == shell::kApplicationTitle
                          ? std::string(shell::kWindowCaption)
                          : applicationTitle;
  if (time && time->remainingMs) {
    // A progress title ends in the padded status line: the time follows its last word.
    title.erase(title.find_last_not_of(' ') + 1);
    // A wait (the restart countdown) is shown through ProgressTimeText; any other known remainder
    // is shown as "about <duration> left".
    title += " - " + (time->wait ? shell::ProgressTimeText(*time)
                                 : "about " + shell::DurationText(*time->remainingMs) + " left");
  }
  return title;
}

}  // namespace korvex::view
