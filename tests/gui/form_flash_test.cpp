// The main window: fixed geometry, captions, menu and shortcuts, the mirrored "do not scan"
// option, the lock while an operation runs, closing, and the keys that reach the
// application only while it is busy.
#include "gui/form_flash.h"

#include <gtest/gtest.h>

#include <QMenuBar>
#include <QStatusBar>

#include "gui/placement.h"
#include "gui_test_support.h"
#include "shell/about.h"
#include "window_bench.h"

namespace korvex::gui {
namespace {

using testing::Click;
using testing::CtrlS;
using testing::Key;
using testing::ModalAnswerer;
using testing::WindowBench;

TEST(FormFlashTest, CaptionsAndFixedClientArea) {
  WindowBench bench;
  TFormFlash& w = *bench.window;
  w.ShowCentred();
  // The title adds the version, date and code in parentheses after two spaces. ApplicationTitle is
  // the bare name that the status text extends.
  EXPECT_EQ(w.windowTitle().toStdString(), "KORVEX  (1.24 2025-03-12 SK)");
  EXPECT_EQ(w.ApplicationTitle().toStdString(), "KORVEX");

  // The client area is 806 by 366. The status bar takes 24 of the height and the central widget
  // the rest, so the window is the menu bar's height plus 366.
  EXPECT_EQ(w.centralWidget()->geometry().size(), QSize(806, 366 - 24));
  EXPECT_EQ(w.statusBar()->height(), 24);
  EXPECT_EQ(w.width(), 806);
  EXPECT_EQ(w.height(), w.menuBar()->height() + 366);
  // QRect::bottom is inclusive, so the status bar ending at height - 1 means it reaches the
  // window's last row.
  EXPECT_EQ(w.statusBar()->geometry().bottom(), w.height() - 1);
  // Not resizable, not maximisable.
  EXPECT_EQ(w.minimumSize(), w.maximumSize());
  EXPECT_FALSE(w.windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(w.windowFlags() & Qt::WindowMinimizeButtonHint);
}

TEST(FormFlashTest, ControlsSitWhereTheyBelongWithTheirHints) {
  WindowBench bench;
  TFormFlash& w = *bench.window;
  struct Place {
    QWidget* widget;
    QRect rect;
    const char* hint;
  };
  // Five 31-pixel buttons stand 40 pixels apart from x 8. Lver starts at 200, just past the Stop
  // button's right edge at 198.
  const Place places[] = {
      {w.Iopen(), QRect(8, 8, 31, 31), "Open File"},
      {w.Iprogram(), QRect(48, 8, 31, 31), "Program"},
      {w.Itest(), QRect(88, 8, 31, 31), "Test"},
      {w.Irestart(), QRect(128, 8, 31, 31), "Restart"},
      {w.Istop(), QRect(168, 8, 31, 31), "Stop"},
      {w.Lver(), QRect(200, 16, 598, 25), ""},
      {w.Info1(), QRect(8, 52, 790, 268), ""},
      {w.CBdonotscan(), QRect(8, 322, 233, 17), ""},
  };
  for (const Place& place : places) {
    EXPECT_EQ(place.widget->geometry(), place.rect) << place.hint;
    EXPECT_EQ(place.widget->toolTip().toStdString(), place.hint);
  }
  EXPECT_EQ(w.CBdonotscan()->text().toStdString(), "Do &not scan COM ports");
  EXPECT_TRUE(w.Lver()->alignment() & Qt::AlignRight);
  EXPECT_TRUE(w.Lver()->font().bold());
  EXPECT_EQ(w.StatusPanel0()->width(), 652);
}

TEST(FormFlashTest, MenuCaptionsAndShortcuts) {
  WindowBench bench;
  TFormFlash& w = *bench.window;
  EXPECT_EQ(w.Programowanie1()->title().toStdString(), "&Programming");
  EXPECT_EQ(w.Pomoc1()->title().toStdString(), "&Help");
  struct Item {
    QAction* action;
    const char* caption;
    QKeySequence shortcut;
  };
  const Item items[] = {
      {w.Open2(), "&Open File", QKeySequence(Qt::CTRL | Qt::Key_O)},
      {w.Program2(), "&Program", QKeySequence(Qt::CTRL | Qt::Key_P)},
      {w.Test2(), "&Test", QKeySequence(Qt::CTRL | Qt::Key_T)},
      {w.Restart2(), "&Restart", QKeySequence(Qt::CTRL | Qt::Key_R)},
      {w.Stop2(), "&Stop\tCtrl+S", QKeySequence()},
      {w.DoNotScan(), "Do &not scan COM ports", QKeySequence(Qt::CTRL | Qt::Key_N)},
      {w.Koniec2(), "&Exit", QKeySequence(Qt::ALT | Qt::Key_F4)},
      {w.Oprogramie2(), "&About", QKeySequence()},
  };
  for (const Item& item : items) {
    EXPECT_EQ(item.action->text().toStdString(), item.caption);
    EXPECT_EQ(item.action->shortcut(), item.shortcut) << item.caption;
  }
  EXPECT_FALSE(w.Stop2()->isEnabled());
  EXPECT_TRUE(w.Programowanie1()->actions().contains(w.Koniec2()));
  EXPECT_TRUE(w.Pomoc1()->actions().contains(w.Oprogramie2()));
}

// The check box, the menu item and the link's DoNotScan flag stay in step whichever control is
// toggled.
TEST(FormFlashTest, TheCheckBoxAndTheMenuItemMirrorEachOtherAndSwitchOffTheScan) {
  WindowBench bench;
  TFormFlash& w = *bench.window;
  w.ShowCentred();
  ASSERT_FALSE(bench.app->Link().FormFlashRS().DoNotScan());

  Click(w.CBdonotscan());
  EXPECT_TRUE(w.CBdonotscan()->isChecked());
  EXPECT_TRUE(w.DoNotScan()->isChecked());
  EXPECT_TRUE(bench.app->Link().FormFlashRS().DoNotScan());

  w.DoNotScan()->trigger();
  EXPECT_FALSE(w.DoNotScan()->isChecked());
  EXPECT_FALSE(w.CBdonotscan()->isChecked());
  EXPECT_FALSE(bench.app->Link().FormFlashRS().DoNotScan());
}

TEST(FormFlashTest, AnOperationLocksEverythingButStopAndTheEndUnlocks) {
  WindowBench bench;
  TFormFlash& w = *bench.window;
  w.ShowCentred();
  TKVImage* operations[] = {w.Iopen(), w.Iprogram(), w.Itest(), w.Irestart()};

  // AllDisable greys the menus and operation buttons and switches their pictures to "II_" names.
  // It hides the check box and leaves only the Stop button active, with its "IA_stop" picture. The
  // Stop menu item stays disabled in both states.
  bench.app->AllDisable();
  EXPECT_FALSE(w.Programowanie1()->menuAction()->isEnabled());
  EXPECT_FALSE(w.Pomoc1()->menuAction()->isEnabled());
  EXPECT_FALSE(w.Program2()->isEnabled());
  EXPECT_FALSE(w.CBdonotscan()->isVisible());
  for (TKVImage* button : operations) {
    EXPECT_FALSE(button->isEnabled());
    EXPECT_TRUE(button->PictureName().startsWith("II_"));
  }
  EXPECT_TRUE(w.Istop()->isEnabled());
  EXPECT_EQ(w.Istop()->PictureName(), "IA_stop");
  EXPECT_FALSE(w.Stop2()->isEnabled());

  bench.app->AllEnable();
  EXPECT_TRUE(w.Programowanie1()->menuAction()->isEnabled());
  EXPECT_TRUE(w.Pomoc1()->menuAction()->isEnabled());
  EXPECT_TRUE(w.Program2()->isEnabled());
  EXPECT_TRUE(w.CBdonotscan()->isVisible());
  const char* active[] = {"IA_open", "IA_prog", "IA_test", "IA_rest"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_TRUE(operations[i]->isEnabled());
    EXPECT_EQ(operations[i]->PictureName().toStdString(), active[i]);
  }
  EXPECT_FALSE(w.Istop()->isEnabled());
  EXPECT_EQ(w.Istop()->PictureName(), "II_stop");
  EXPECT_FALSE(w.Stop2()->isEnabled());
  // With no port chosen, the port panel holds a single space.
  EXPECT_EQ(w.StatusPanel1()->text().toStdString(), " ");  // no port chosen
}

TEST(FormFlashTest, ClosingIsRefusedWhileBusyAndAllowedWhenIdle) {
  WindowBench bench;
  TFormFlash& w = *bench.window;
  w.ShowCentred();
  bench.app->AllDisable();
  // close() returns false while busy, so the window stays up. Once idle the same call closes it.
  EXPECT_FALSE(w.close());
  EXPECT_TRUE(w.isVisible());
  bench.app->AllEnable();
  EXPECT_TRUE(w.close());
  EXPECT_FALSE(w.isVisible());
}

TEST(FormFlashTest, StopAndCtrlSAskAbortOnlyWhileBusy) {
  WindowBench bench;
  TFormFlash& w = *bench.window;
  w.ShowCentred();
  ModalAnswerer answerer;

  // Idle: Stop is disabled and Ctrl+S does nothing.
  Click(w.Istop());
  CtrlS(&w);
  CtrlS(w.Info1());
  EXPECT_TRUE(answerer.boxes.empty());

  bench.app->AllDisable();
  // Answering no to "Abort ?" leaves StopRequested unset. Answering yes through the Stop button
  // sets it.
  answerer.answer = [](const std::string&) { return false; };
  CtrlS(w.Info1());  // typed while the focus is anywhere in the window
  EXPECT_EQ(answerer.yesNoBoxes, std::vector<std::string>{"Abort ?"});
  EXPECT_FALSE(bench.app->Session().StopRequested);

  answerer.answer = [](const std::string&) { return true; };
  Click(w.Istop());
  EXPECT_EQ(answerer.yesNoBoxes.size(), 2u);
  EXPECT_TRUE(bench.app->Session().StopRequested);

  // Other keys are not taken.
  Key(&w, Qt::Key_S);
  Key(&w, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(answerer.boxes.size(), 2u);
  bench.app->AllEnable();
}

TEST(FormFlashTest, EnterAndEscReachTheApplicationOnlyWhileBusy) {
  WindowBench bench;
  // Service mode is switched on for this test. Enter and Escape are then expected to set
  // StForceKey and StKeepKey, but only while an operation runs.
  bench.EnableServiceMode();
  TFormFlash& w = *bench.window;
  w.ShowCentred();
  shell::Session& session = bench.app->Session();

  Key(&w, Qt::Key_Return);
  Key(&w, Qt::Key_Escape);
  EXPECT_FALSE(session.StForceKey);
  EXPECT_FALSE(session.StKeepKey);

  bench.app->AllDisable();
  // Keypad Enter counts as Enter, even when typed with the focus on the status list.
  Key(w.Info1(), Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_TRUE(session.StForceKey);
  EXPECT_FALSE(session.StKeepKey);
  Key(&w, Qt::Key_Escape);
  EXPECT_TRUE(session.StKeepKey);
  bench.app->AllEnable();
}

TEST(FormFlashTest, TheStartWithoutAFileShowsTheAboutTextWithStopInactive) {
  WindowBench bench;
  TFormFlash& w = *bench.window;
  ModalAnswerer answerer;
  bool stopActiveDuringBox = true;
  bool programEnabledDuringBox = true;
  answerer.seen = [&](const std::string&) {
    // Stop counts as active if it is enabled or shows any picture other than "II_stop", so either
    // stray sign fails the test.
    stopActiveDuringBox = w.Istop()->isEnabled() || w.Istop()->PictureName() != "II_stop";
    programEnabledDuringBox = w.Iprogram()->isEnabled();
  };

  w.ShowCentred();
  // Starting without a file shows the about text as a box, with Stop and Program both inactive
  // while it is up. Afterwards Program is enabled and the exit code is 0.
  EXPECT_EQ(bench.app->Start(shell::PlanStart(std::vector<std::string>{})),
            update::StartResult::kInteractive);
  EXPECT_EQ(answerer.boxes, std::vector<std::string>{"KORVEX 1.24 2025-03-12 SK\n"
                                                     "Firmware updating software for SOLANTA"});
  EXPECT_FALSE(stopActiveDuringBox);
  EXPECT_FALSE(programEnabledDuringBox);
  EXPECT_TRUE(w.Iprogram()->isEnabled());
  EXPECT_EQ(bench.app->ExitCode(), 0);

  // The next operation has Stop again.
  bench.app->AllDisable();
  EXPECT_TRUE(w.Istop()->isEnabled());
  bench.app->AllEnable();

  w.Oprogramie2()->trigger();
  EXPECT_EQ(answerer.boxes.size(), 2u);
}

TEST(FormFlashTest, TheStatusPanelDrivesTheApplicationTitle) {
  WindowBench bench;
  TFormFlash& w = *bench.window;
  display::TKVStatus& info1 = bench.app->Session().Info1;
  info1.KVinit();
  // The title extension is the last line's text before its colon: "Program in file: 1.24" gives
  // "Program in file". An ok status removes it.
  info1.KVadd("Program in file: 1.24");
  EXPECT_EQ(w.ApplicationTitle().toStdString(), "KORVEX  (1.24 2025-03-12 SK) - Program in file");
  info1.KVstatus("   ok", 0, 0);
  EXPECT_EQ(w.ApplicationTitle().toStdString(), "KORVEX  (1.24 2025-03-12 SK)");
}

TEST(FormFlashTest, TheStartWithAFileShowsItsCheckDescriptionAndPath) {
  WindowBench bench;
  TFormFlash& w = *bench.window;
  ASSERT_EQ(bench.StartWithFile(), update::StartResult::kInteractive);
  const std::vector<std::string> lines = bench.app->Session().Info1.Lines();
  ASSERT_FALSE(lines.empty());
  // rfind with position 0 tests only whether the first line starts with "File checking".
  EXPECT_EQ(lines.front().rfind("File checking", 0), 0u) << lines.front();
  EXPECT_FALSE(w.Lver()->text().isEmpty());
  EXPECT_TRUE(w.Lver()->isEnabled());
  // The file panel shows the path after a leading space.
  EXPECT_EQ(w.StatusPanel0()->text().toStdString(), " " + bench.filePath);
  EXPECT_TRUE(w.Iprogram()->isEnabled());
}

TEST(FormFlashTest, OpenAsksForTheFileInItsDialogAndChecksIt) {
  WindowBench bench;
  TFormFlash& w = *bench.window;
  ModalAnswerer answerer;
  std::string title;
  QStringList filters;
  QString folder;
  answerer.chooseFile = [&](QFileDialog& dialog) {
    title = dialog.windowTitle().toStdString();
    filters = dialog.nameFilters();
    folder = dialog.directory().absolutePath();
    dialog.selectFile(QString::fromStdString(bench.filePath));
    static_cast<QDialog&>(dialog).accept();  // as the dialog's Open button does
  };
  w.ShowCentred();
  bench.app->Start(shell::PlanStart(std::vector<std::string>{}));  // the about text

  w.Open2()->trigger();
  EXPECT_EQ(answerer.fileDialogs, 1);
  EXPECT_EQ(title, "Choose SOLANTA program");
  EXPECT_EQ(filters, QStringList{"SOLANTA program (*.qfw)"});
  // No file yet: the dialog starts in the program's own folder.
  EXPECT_EQ(folder, QCoreApplication::applicationDirPath());
  EXPECT_EQ(bench.app->Session().FirmwareFileName, bench.filePath);
  EXPECT_EQ(w.StatusPanel0()->text().toStdString(), " " + bench.filePath);
  EXPECT_FALSE(w.Lver()->text().isEmpty());

  // Cancelling the dialog keeps the file.
  answerer.chooseFile = [](QFileDialog& dialog) { dialog.reject(); };
  Click(w.Iopen());
  EXPECT_EQ(answerer.fileDialogs, 2);
  EXPECT_EQ(bench.app->Session().FirmwareFileName, bench.filePath);
}

TEST(FormFlashTest, AMissingFileIsReportedAndTheWindowStaysOpen) {
  WindowBench bench;
  TFormFlash& w = *bench.window;
  ModalAnswerer answerer;
  w.ShowCentred();
  const std::string missing = (bench.dir.Path() / "missing.qfw").string();
  EXPECT_EQ(bench.app->Start(shell::PlanStart(std::vector<std::string>{missing})),
            update::StartResult::kInteractive);
  ASSERT_EQ(answerer.boxes.size(), 1u);
  // The box puts the missing path on a second line in parentheses. The exit code becomes 1, but
  // the window stays open and Open remains enabled.
  EXPECT_EQ(answerer.boxes[0], "Selected file does not exist.\n(" + missing + ")");
  EXPECT_EQ(bench.app->ExitCode(), 1);
  EXPECT_TRUE(w.isVisible());
  EXPECT_TRUE(w.Iopen()->isEnabled());
}

TEST(FormFlashTest, TheWindowLiesOnTheScreensAvailableArea) {
  WindowBench bench;
  TFormFlash& w = *bench.window;
  // The window is first moved off-screen, so ShowCentred must place it itself.
  w.move(-300, -200);
  w.ShowCentred();
  const QRect available = AvailableArea(w);
  const QRect frame = w.frameGeometry();
  ASSERT_TRUE(available.isValid());
  // Centred where it fits; never beyond the area's left or top edge where it does not (the
  // offscreen screen is narrower than the window).
  EXPECT_GE(frame.left(), available.left());
  EXPECT_GE(frame.top(), available.top());
  // The right and bottom edges are checked only on an axis where the frame fits. The vertical
  // centre must lie within a pixel of the area's centre.
  if (frame.width() <= available.width()) {
    EXPECT_LE(frame.right(), available.right());
  }
  if (frame.height() <= available.height()) {
    EXPECT_LE(frame.bottom(), available.bottom());
    EXPECT_NEAR(frame.center().y(), available.center().y(), 1);
  }
}

TEST(FormFlashTest, BoxesAtStartUpAreCentredOverTheWindow) {
  WindowBench bench;
  TFormFlash& w = *bench.window;
  ModalAnswerer answerer;
  std::vector<QPoint> boxCentres;
  answerer.seen = [&](const std::string&) {
    // seen fires while a box is shown, so the active modal widget is that box, and its frame
    // centre is recorded.
    if (const QWidget* box = QApplication::activeModalWidget()) {
      boxCentres.push_back(box->frameGeometry().center());
    }
  };
  w.ShowCentred();
  const std::string missing = (bench.dir.Path() / "missing.qfw").string();
  bench.app->Start(shell::PlanStart(std::vector<std::string>{missing}));
  bench.app->AboutClick();
  // Both the missing-file box and the About box must sit within 2 pixels of the window frame's
  // centre.
  ASSERT_EQ(boxCentres.size(), 2u);
  for (const QPoint& centre : boxCentres) {
    EXPECT_NEAR(centre.x(), w.frameGeometry().center().x(), 2);
    EXPECT_NEAR(centre.y(), w.frameGeometry().center().y(), 2);
  }
}

TEST(FormFlashTest, OperationKeysActWhileTheWaitDialogHasTheFocus) {
  WindowBench bench;
  bench.EnableServiceMode();
  TFormFlash& w = *bench.window;
  w.ShowCentred();
  ModalAnswerer answerer;
  answerer.answer = [](const std::string&) { return true; };
  shell::Session& session = bench.app->Session();

  bench.app->AllDisable();
  w.ShowWaitDialog(true);
  // While the wait dialog is shown during an operation, Return on its label, Escape and Ctrl+S
  // must all reach the application as they do on the main window.
  Key(w.FormWait()->StaticText1(), Qt::Key_Return);
  Key(w.FormWait(), Qt::Key_Escape);
  CtrlS(w.FormWait());
  EXPECT_TRUE(session.StForceKey);
  EXPECT_TRUE(session.StKeepKey);
  EXPECT_EQ(answerer.yesNoBoxes, std::vector<std::string>{"Abort ?"});
  EXPECT_TRUE(session.StopRequested);
  EXPECT_TRUE(w.FormWait()->isVisible());  // Esc did not reach the dialog itself
  w.ShowWaitDialog(false);
  bench.app->AllEnable();
}

TEST(FormFlashTest, TheWindowTitleFollowsTheLastLineAndTheProgress) {
  WindowBench bench;
  TFormFlash& w = *bench.window;
  display::TKVStatus& info1 = bench.app->Session().Info1;
  const std::string caption = "KORVEX  (1.24 2025-03-12 SK)";
  EXPECT_EQ(w.windowTitle().toStdString(), caption);
  info1.KVinit();
  info1.KVadd("FLASH programming");
  // The title gains " - " and the last line. A progress of 45 of 100 inserts "45% - " in front of
  // that line, and only this prefix is checked.
  EXPECT_EQ(w.windowTitle().toStdString(), caption + " - FLASH programming");
  info1.KVprogress(45, 100, 1);
  EXPECT_EQ(w.windowTitle().toStdString().rfind(caption + " - 45% - FLASH programming", 0), 0u);
  // An ok status returns the title to the bare caption.
  info1.KVstatus("   ok", 0, 0);
  EXPECT_EQ(w.windowTitle().toStdString(), caption);
}

TEST(FormFlashTest, TheReadBackAndBackUpItemsSetTheRunOptions) {
  WindowBench bench;
  TFormFlash& w = *bench.window;
  w.ShowCentred();
  shell::RunOptions& options = bench.app->Session().Options;
  QAction* readBack = w.MenuAction(view::MenuCommand::kVerifyReadBack);
  QAction* backUp = w.MenuAction(view::MenuCommand::kBackUp);
  EXPECT_EQ(readBack->text().toStdString(), "&Verify by reading back");
  EXPECT_EQ(backUp->text().toStdString(), "&Back up panel to folder...");

  // The read-back item toggles verify between kReadBack and kBlockChecks, and the second trigger
  // also clears its tick.
  readBack->trigger();
  EXPECT_EQ(options.verify, shell::VerifyMode::kReadBack);
  readBack->trigger();
  EXPECT_EQ(options.verify, shell::VerifyMode::kBlockChecks);
  EXPECT_FALSE(readBack->isChecked());

  // Ticking the back-up asks for the folder once; cancelling leaves it off.
  ModalAnswerer answerer;
  const QString folder = QString::fromStdString(bench.dir.Path().string());
  answerer.chooseFile = [&](QFileDialog& dialog) {
    dialog.selectFile(folder);
    static_cast<QDialog&>(dialog).accept();
  };
  // Ticking the back-up asks for the folder and stores it. Unticking clears backupDir without a
  // dialog. A rejected dialog leaves the item unticked and backupDir empty.
  backUp->trigger();
  EXPECT_EQ(answerer.fileDialogs, 1);
  EXPECT_EQ(options.backupDir, folder.toStdString());
  EXPECT_TRUE(backUp->isChecked());
  backUp->trigger();  // unticked without a question
  EXPECT_EQ(answerer.fileDialogs, 1);
  EXPECT_TRUE(options.backupDir.empty());
  answerer.chooseFile = [](QFileDialog& dialog) { dialog.reject(); };
  backUp->trigger();
  EXPECT_TRUE(options.backupDir.empty());
  EXPECT_FALSE(backUp->isChecked());

  // Options given on the command line show as ticks; both items are locked during a run.
  options.verify = shell::VerifyMode::kReadBack;
  options.backupDir = "/tmp/backups";
  w.ShowRunOptions();
  EXPECT_TRUE(readBack->isChecked());
  EXPECT_TRUE(backUp->isChecked());
  bench.app->AllDisable();
  EXPECT_FALSE(readBack->isEnabled());
  EXPECT_FALSE(backUp->isEnabled());
  bench.app->AllEnable();
}

TEST(FormFlashTest, TheStatusBarKeepsBothPanelsWithALongPortAndANotice) {
  WindowBench bench;
  TFormFlash& w = *bench.window;
  w.ShowCentred();
  w.SetStatusBarFile(" /home/technician/firmware/demo_type2_v124.qfw");
  // The port text is padded with 80 more characters so it is far too long for the bar.
  w.SetStatusBarPort(" rfc2217://bench-rig-07.example.net:4001 (115200) " + std::string(80, 'x'));
  w.ShowNotice("The line lost 3 replies: check the cable.");
  QApplication::processEvents();
  // The long port text must not squeeze the file panel: it keeps its fixed width, and the port
  // panel stays visible with a positive width.
  EXPECT_EQ(w.StatusPanel0()->width(), view::kFilePanelWidth);
  EXPECT_TRUE(w.StatusPanel0()->isVisible());
  EXPECT_TRUE(w.StatusPanel1()->isVisible());
  EXPECT_GT(w.StatusPanel1()->width(), 0);
  // The notice is kept by the window and shown as the port panel's tooltip, not as the status
  // bar's temporary message.
  EXPECT_EQ(w.Notice().toStdString(), "The line lost 3 replies: check the cable.");
  EXPECT_EQ(w.StatusPanel1()->toolTip(), w.Notice());
  EXPECT_TRUE(w.statusBar()->currentMessage().isEmpty());
}

}  // namespace
}  // namespace korvex::gui
