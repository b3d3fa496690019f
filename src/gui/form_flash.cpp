/*
 * Builds the main window's controls, menu and status bar from the view layer's layout and menu
 * models, and acts as the application's shell::Operator. The application calls the Operator
 * methods here to draw its state, ask questions and pick files. Clicks, menu items and keys flow
 * back through Forward and eventFilter to update::Application. Nothing reaches the application
 * until SetApplication stores its pointer, and every forward or option change checks that pointer
 * for null. SetOperationRunning redraws the menus, the check box and the image buttons from one
 * view::MainWindowState.
 */
#include "gui/form_flash.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLayout>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QToolTip>

#include <cstdio>
#include <optional>

#include "gui/placement.h"
#include "shell/session.h"
#include "update/application.h"
#include "view/main_window_state.h"

namespace korvex::gui {

namespace {

// Converts with the view's explicit length, so a string_view that has no terminating null is read
// exactly to its size.
QString FromUtf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A message box centred over the main window once its size is known, also while the main
// window is still being mapped at start-up (where the toolkit's own placement goes wrong).
class CentredMessageBox : public QMessageBox {
 public:
  // The box starts with no buttons; ShowMessageBox sets them afterwards.
  CentredMessageBox(Icon icon, const QString& title, const QString& text, QWidget* owner)
      : QMessageBox(icon, title, text, QMessageBox::NoButton, owner) {}

 protected:
  // The base showEvent runs first so the box has its final size when CentreOver places it;
  // owner->window() reaches the main window even when the owner is a child widget.
  void showEvent(QShowEvent* event) override {
    QMessageBox::showEvent(event);
    if (const QWidget* owner = parentWidget()) CentreOver(*this, *owner->window());
  }
};

// Message texts separate their lines with a carriage return.
QString MessageText(const std::string& text) {
  // The pair "\r\n" is replaced before a lone '\r', so "a\r\nb" becomes "a\nb" rather than
  // "a\n\nb", while "a\rb" also becomes "a\nb".
  QString out = QString::fromStdString(text);
  out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  out.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return out;
}

// The character the application takes for a key, if it is one of the three it knows.
std::optional<char> KeyChar(const QKeyEvent& key) {
  // The keypad flag is masked out so that only Control, and nothing else, matches for S;
  // Ctrl+Shift+S gives nothing. Return and keypad Enter map to Enter whatever the modifiers.
  const Qt::KeyboardModifiers mods = key.modifiers() & ~Qt::KeypadModifier;
  switch (key.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return kEnterChar;
    case Qt::Key_Escape:
      return kEscChar;
    case Qt::Key_S:
      if (mods == Qt::ControlModifier) return kCtrlSChar;
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

}  // namespace

TFormFlash::TFormFlash(QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                              Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                              Qt::WindowCloseButtonHint) {
  // A starting value only; SetApplicationTitle replaces it while the application runs.
  applicationTitle_ = QString::fromLatin1(shell::kApplicationTitle);
  setWindowTitle(QString::fromLatin1(shell::kWindowCaption));
  setWindowIconText(applicationTitle_);

  // All three builders must run before SetOperationRunning below, which reads the menus, actions_
  // and every image button.
  BuildControls();
  BuildMenu();
  BuildStatusBar();
  // The client area is fixed; the window takes the menu bar's height on top of it and can
  // be neither resized nor maximised.
  layout()->setSizeConstraint(QLayout::SetFixedSize);
  // The idle look until the application first locks and unlocks the controls.
  SetOperationRunning(false, false);

  // Both dialogs are children of this window, so Qt deletes them with it; TakesOperationKeys
  // relies on the wait dialog's owner being this window.
  formFlashRS_ = new TFormFlashRS(this);
  formWait_ = new TFormWait(this);
  // Installed on the whole application, so key presses to any widget, the wait dialog included,
  // pass through eventFilter first.
  qApp->installEventFilter(this);
}

TFormFlash::~TFormFlash() {
  // qApp is null once the QApplication object is gone; removal is skipped then.
  if (qApp) qApp->removeEventFilter(this);
}

void TFormFlash::BuildControls() {
  auto* client = new QWidget(this);
  // The status bar takes its height out of kMainClient's height, below the client widget.
  client->setFixedSize(view::kMainClient.width, view::kMainClient.height - view::kStatusBarHeight);
  setCentralWidget(client);

  // Positions and hints come from the idle state; the pictures are set later by
  // SetOperationRunning.
  const view::MainWindowState idle = view::MainWindowStateFor(false, false);
  // made, operations and idle.buttons are walked with the same index, so the i-th button state
  // pairs with Open, Program, Test, Restart and Stop in this order.
  TKVImage** made[] = {&iopen_, &iprogram_, &itest_, &irestart_, &istop_};
  void (update::Application::*operations[])() = {
      &update::Application::OpenClick, &update::Application::ProgramClick,
      &update::Application::TestClick, &update::Application::RestartClick,
      &update::Application::StopClick};
  for (std::size_t i = 0; i < idle.buttons.size(); ++i) {
    const view::ImageButtonState& state = idle.buttons[i];
    auto* button = new TKVImage(client);
    button->move(state.rect.left, state.rect.top);
    button->setToolTip(FromUtf8(state.hint));
    const auto operation = operations[i];
    // Each lambda keeps its own copy of the member pointer; Forward drops the click while no
    // application is set.
    connect(button, &TKVImage::clicked, this, [this, operation] { Forward(operation); });
    *made[i] = button;
  }

  lver_ = new QLabel(client);
  lver_->setGeometry(QRectOf(view::kLverRect));
  lver_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  lver_->setFont(FontOf(view::kLverFont));
  // Plain text, so the description the application sends is never read as rich text.
  lver_->setTextFormat(Qt::PlainText);

  info1_ = new StatusPanelView(client);
  info1_->setGeometry(QRectOf(view::kInfo1Rect));

  // The caption comes from the menu model's Do-not-scan item, so the check box and the menu item
  // read alike.
  cbDoNotScan_ =
      new QCheckBox(FromUtf8(view::MenuItemFor(view::MenuCommand::kDoNotScan).caption), client);
  cbDoNotScan_->setGeometry(QRectOf(view::kDoNotScanRect));
  // Toggling goes through SetDoNotScanState, which mirrors the state onto the menu item.
  connect(cbDoNotScan_, &QCheckBox::toggled, this, &TFormFlash::SetDoNotScanState);
}

void TFormFlash::BuildMenu() {
  std::vector<QMenu*> menus;
  // The first model menu becomes programming_ and the second help_ below; at() throws if the model
  // has fewer than two.
  for (const view::Menu& model : view::MainMenu()) {
    QMenu* menu = menuBar()->addMenu(FromUtf8(model.caption));
    menus.push_back(menu);
    for (const view::MenuItem& item : model.items) {
      if (item.separatorBefore) menu->addSeparator();
      QAction* action = menu->addAction(FromUtf8(item.caption));
      // QKeySequence parses the text in its portable form; items without a shortcut get none.
      if (!item.shortcut.Empty()) {
        action->setShortcut(QKeySequence(QString::fromStdString(item.shortcut.Text())));
      }
      action->setCheckable(item.checkable);
      action->setEnabled(!item.alwaysDisabled);
      const view::MenuCommand command = item.command;
      // checked is the action's new check state; for an item that is not checkable it is false.
      connect(action, &QAction::triggered, this,
              [this, command](bool checked) { MenuChosen(command, checked); });
      // One action per command; a command repeated in the model would replace the earlier entry,
      // and MenuAction would return the later action.
      actions_[command] = action;
    }
  }
  programming_ = menus.at(0);
  help_ = menus.at(1);
}

void TFormFlash::MenuChosen(view::MenuCommand command, bool checked) {
  switch (command) {
    case view::MenuCommand::kOpen:
      return Forward(&update::Application::OpenClick);
    case view::MenuCommand::kProgram:
      return Forward(&update::Application::ProgramClick);
    case view::MenuCommand::kTest:
      return Forward(&update::Application::TestClick);
    case view::MenuCommand::kRestart:
      return Forward(&update::Application::RestartClick);
    case view::MenuCommand::kStop:
      return;  // never enabled: the key is handled by eventFilter
    case view::MenuCommand::kDoNotScan:
      return SetDoNotScanState(checked);
    case view::MenuCommand::kVerifyReadBack:
      return SetVerifyReadBack(checked);
    case view::MenuCommand::kBackUp:
      return SetBackUp(checked);
    case view::MenuCommand::kExit:
      // close() runs closeEvent, so the loop only quits when the application allows closing; Exit
      // during an operation leaves everything as it was.
      if (close()) QCoreApplication::quit();
      return;
    case view::MenuCommand::kAbout:
      return Forward(&update::Application::AboutClick);
  }
}

TKVImage* TFormFlash::ImageButtonFor(view::ImageButton button) const {
  switch (button) {
    case view::ImageButton::kOpen:
      return iopen_;
    case view::ImageButton::kProgram:
      return iprogram_;
    case view::ImageButton::kTest:
      return itest_;
    case view::ImageButton::kRestart:
      return irestart_;
    case view::ImageButton::kStop:
      return istop_;
  }
  // Reached only for a value outside the enumerators.
  return nullptr;
}

void TFormFlash::BuildStatusBar() {
  QStatusBar* bar = statusBar();
  // The window has a fixed size, so a size grip would have nothing to do.
  bar->setSizeGripEnabled(false);
  bar->setFixedHeight(view::kStatusBarHeight);
  statusFile_ = new QLabel(bar);
  statusFile_->setFixedWidth(view::kFilePanelWidth);
  statusFile_->setFrameShape(QFrame::Panel);
  statusFile_->setFrameShadow(QFrame::Sunken);
  statusFile_->setTextFormat(Qt::PlainText);
  statusPort_ = new QLabel(bar);
  statusPort_->setFrameShape(QFrame::Panel);
  statusPort_->setFrameShadow(QFrame::Sunken);
  statusPort_->setTextFormat(Qt::PlainText);
  // A long port text is cut at the panel's edge: its length must not squeeze the file panel
  // in a window of fixed size.
  statusPort_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  // With the Ignored policy the layout gives the port panel whatever width is left, and the
  // stretch of 1 below hands it all of that, while the file panel keeps its fixed width.
  statusPort_->setMinimumWidth(1);
  bar->addWidget(statusFile_, 0);
  bar->addWidget(statusPort_, 1);
}

void TFormFlash::SetApplication(update::Application* app) {
  app_ = app;
  // The check box may already have been toggled, so its state is pushed to the port dialog as soon
  // as an application is set.
  if (app_) app_->Link().FormFlashRS().SetDoNotScan(cbDoNotScan_->isChecked());
  ShowRunOptions();
}

void TFormFlash::ShowCentred() {
  show();
  // With no valid area the window stays where show() put it.
  const QRect available = AvailableArea(*this);
  if (!available.isValid()) return;
  // Read after show(), so the frame includes the window manager's border and the outer size is
  // what gets centred.
  const QRect frame = frameGeometry();
  // Centred on the available area, and on it entirely; a window larger than the area keeps
  // its title bar, menu and Open button on the screen.
  const view::Rect centred = view::CentredOver(RectOf(available), {frame.width(), frame.height()});
  const view::Rect placed = view::KeepInside(centred, RectOf(available));
  move(placed.left, placed.top);
}

void TFormFlash::Forward(void (update::Application::*operation)()) {
  // Calls the member on the stored application; with a null pointer, as after
  // SetApplication(nullptr) in main, the call is skipped.
  if (app_) (app_->*operation)();
}

void TFormFlash::SetDoNotScanState(bool on) {
  // The check box and the menu item always show the same state.
  const QSignalBlocker blockBox(cbDoNotScan_);
  const QSignalBlocker blockItem(DoNotScan());
  cbDoNotScan_->setChecked(on);
  DoNotScan()->setChecked(on);
  // Without an application only the two controls change.
  if (app_) app_->Link().FormFlashRS().SetDoNotScan(on);
}

void TFormFlash::ShowRunOptions() {
  // Without an application the default-constructed options decide the ticks.
  const shell::RunOptions options = app_ ? app_->Session().Options : shell::RunOptions{};
  MenuAction(view::MenuCommand::kVerifyReadBack)
      ->setChecked(options.verify == shell::VerifyMode::kReadBack);
  QAction* backUp = MenuAction(view::MenuCommand::kBackUp);
  // The item is ticked exactly when a folder is set, and its tool tip shows that folder or is
  // empty.
  backUp->setChecked(!options.backupDir.empty());
  backUp->setToolTip(QString::fromStdString(options.backupDir));
}

void TFormFlash::SetVerifyReadBack(bool on) {
  if (app_) {
    app_->Session().Options.verify =
        on ? shell::VerifyMode::kReadBack : shell::VerifyMode::kBlockChecks;
  }
  // Redraws from the stored options, so without an application the tick falls back to the
  // defaults.
  ShowRunOptions();
}

void TFormFlash::SetBackUp(bool on) {
  if (app_) {
    std::string folder;
    // Cancelling the dialog leaves the folder empty, so ShowRunOptions unticks the item again;
    // unticking clears the folder.
    if (on) folder = ChooseBackupFolder().value_or(std::string());
    app_->Session().Options.backupDir = folder;
  }
  ShowRunOptions();
}

std::optional<std::string> TFormFlash::ChooseBackupFolder() {
  QFileDialog dialog(this, QString::fromLatin1(kBackupDialogTitle));
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly, true);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  // encodeName gives the local 8-bit file-name form, the same form ChooseFirmwareFile returns and
  // decodes on input.
  return QFile::encodeName(dialog.selectedFiles().constFirst()).toStdString();
}

void TFormFlash::SetOperationRunning(bool running, bool stopActive) {
  // menusEnabled gates both top-level menus and every item; alwaysDisabled items stay off even
  // then.
  const view::MainWindowState state = view::MainWindowStateFor(running, stopActive);
  programming_->menuAction()->setEnabled(state.menusEnabled);
  help_->menuAction()->setEnabled(state.menusEnabled);
  for (const view::Menu& menu : view::MainMenu()) {
    for (const view::MenuItem& item : menu.items) {
      // MenuAction uses map::at, so each command in MainMenu must have an action from BuildMenu.
      MenuAction(item.command)->setEnabled(state.menusEnabled && !item.alwaysDisabled);
    }
  }
  // The option is hidden, not just disabled, in the states that say so.
  cbDoNotScan_->setVisible(state.doNotScanVisible);
  for (const view::ImageButtonState& button : state.buttons) {
    TKVImage* image = ImageButtonFor(button.button);
    const QString picture = QString::fromStdString(button.picture);
    if (button.enabled) {
      // TKVImage receives the picture name along with the enabled or disabled state.
      image->KVenable(picture);
    } else {
      image->KVdisable(picture);
    }
  }
}

// Returns true only when Yes was clicked; a box with OK alone always returns false.
bool TFormFlash::ShowMessageBox(const std::string& text, shell::MessageKind kind, bool okOnly) {
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QString title;
  switch (kind) {
    case shell::MessageKind::kError:
      icon = QMessageBox::Critical;
      title = QStringLiteral("Error");
      break;
    case shell::MessageKind::kInformation:
      icon = QMessageBox::Information;
      title = QStringLiteral("Information");
      break;
    case shell::MessageKind::kConfirmation:
      icon = QMessageBox::Question;
      title = QStringLiteral("Confirm");
      break;
    case shell::MessageKind::kWarning:
      icon = QMessageBox::Warning;
      title = QStringLiteral("Warning");
      break;
  }
  // Owned by this window, so CentredMessageBox centres it over the main window.
  CentredMessageBox box(icon, title, MessageText(text), this);
  box.setTextFormat(Qt::PlainText);
  // A box that would outlive the operation's time limit closes by itself when it runs out,
  // with OK or No (as its close box answers); the stopped operation then ends.
  QTimer timeLimit;
  // Without an application or a limit, the timer is never started and the box waits for the
  // operator.
  if (const std::optional<std::uint32_t> leftMs = app_ ? app_->TimeLimitLeftMs() : std::nullopt) {
    timeLimit.setSingleShot(true);
    // reject closes the box without a clicked button, so a Yes/No box that runs out answers No.
    connect(&timeLimit, &QTimer::timeout, &box, &QMessageBox::reject);
    timeLimit.start(static_cast<int>(*leftMs));
  }
  if (okOnly) {
    box.setStandardButtons(QMessageBox::Ok);
    box.setDefaultButton(QMessageBox::Ok);
    box.exec();
    return false;
  }
  box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
  box.setDefaultButton(QMessageBox::Yes);
  // The close box and Escape answer No.
  box.setEscapeButton(QMessageBox::No);
  box.exec();
  // A timed-out box has a null clickedButton, which never equals Yes; Escape and the close box
  // register No.
  return box.clickedButton() == box.button(QMessageBox::Yes);
}

void TFormFlash::ProcessMessages() {
  // Handles pending events, repaints and clicks included, while the application works inside one
  // of its own calls.
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

std::optional<std::string> TFormFlash::ChooseFirmwareFile(const std::string& presetName) {
  QFileDialog dialog(this, QString::fromLatin1(kFileDialogTitle));
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setNameFilter(QString::fromLatin1(kFileDialogFilter));
  const QFileInfo preset(QFile::decodeName(QByteArray::fromStdString(presetName)));
  dialog.setDirectory(preset.absolutePath());
  if (!preset.fileName().isEmpty() && !preset.fileName().contains(QLatin1Char('*'))) {
    dialog.selectFile(preset.fileName());
  }
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return QFile::encodeName(dialog.selectedFiles().constFirst()).toStdString();
}

void TFormFlash::ShowDescription(const std::string& text) {
  lver_->setText(QString::fromStdString(text));
}

void TFormFlash::SetDescriptionEnabled(bool enabled) {
  lver_->setEnabled(enabled);
}

void TFormFlash::SetStatusBarFile(const std::string& text) {
  statusFile_->setText(QString::fromStdString(text));
}

void TFormFlash::SetStatusBarPort(const std::string& text) {
  statusPort_->setText(QString::fromStdString(text));
}

void TFormFlash::ShowNotice(const std::string& text) {
  // The note shows over the status bar for a while, as a tool tip: a status-bar message would
  // hide the file and port panels meanwhile. The port panel keeps it as its tool tip.
  constexpr int kNoticeShownMs = 20000;
  const QString note = QString::fromStdString(text);
  // The port panel keeps the notice as its tool tip, so hovering over it shows the notice again
  // after the 20 seconds.
  statusPort_->setToolTip(note);
  notice_ = note;
  // A hidden window only stores the notice; no tool tip appears.
  if (isVisible()) {
    QStatusBar* bar = statusBar();
    QToolTip::showText(bar->mapToGlobal(QPoint(0, 0)), note, bar, QRect(), kNoticeShownMs);
  }
}

void TFormFlash::ShowFailure(const std::string& text) {
  // Interactive runs use the base Operator's failure box.
  if (!unattended_) {
    shell::Operator::ShowFailure(text);
    return;
  }
  ShowNotice(text);
  // Flushed right away, so the line is written even if the process ends soon after.
  std::fprintf(stderr, "korvex: %s\n", text.c_str());
  std::fflush(stderr);
}

void TFormFlash::ShowWaitDialog(bool visible) {
  formWait_->ShowWait(visible);
}

std::optional<shell::PortChoice> TFormFlash::ChoosePort(shell::PortDialogState& state,
                                                        const shell::PortRescan& rescan) {
  // The state is passed by reference, so the port dialog can update it for the next call.
  return formFlashRS_->Choose(state, rescan);
}

void TFormFlash::StatusPanelChanged(const display::TKVStatus& panel) {
  info1_->ShowPanel(panel);
}

void TFormFlash::SetApplicationTitle(const std::string& title) {
  applicationTitle_ = QString::fromStdString(title);
  // The window title below combines this title with the stored time, and ShowProgressTime does the
  // same, so each setter keeps the other's part.
  setWindowIconText(applicationTitle_);
  // Linux taskbars show the window title, not the icon text: the title carries the progress
  // and the latest line, so a minimised window still shows how the run goes.
  setWindowTitle(QString::fromStdString(view::WindowTitleFor(title, time_)));
}

void TFormFlash::ShowProgressTime(const std::optional<shell::ProgressTime>& time) {
  time_ = time;
  setWindowTitle(
      QString::fromStdString(view::WindowTitleFor(applicationTitle_.toStdString(), time_)));
  // The wait dialog's countdown shows only for a wait time; otherwise the empty text hides it.
  formWait_->ShowTimeLeft(time && time->wait ? shell::ProgressTimeText(*time) : std::string());
}

void TFormFlash::closeEvent(QCloseEvent* event) {
  // Without an application the window always closes.
  if (app_ && !app_->CanClose()) {
    event->ignore();
    return;
  }
  event->accept();
}

bool TFormFlash::eventFilter(QObject* watched, QEvent* event) {
  // Keys reach the application only while it reports a running operation; otherwise they are
  // delivered as usual.
  if (event->type() == QEvent::KeyPress && app_ && app_->OperationRunning()) {
    const auto* widget = qobject_cast<QWidget*>(watched);
    // watched need not be a widget; qobject_cast then gives null and the key passes on.
    if (widget && TakesOperationKeys(*widget->window())) {
      if (const std::optional<char> ch = KeyChar(*static_cast<QKeyEvent*>(event))) {
        app_->KeyPress(*ch);
        // Returning true consumes the key, so the focused widget does not also act on Enter or
        // Esc.
        return true;
      }
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

bool TFormFlash::TakesOperationKeys(const QWidget& window) const {
  if (&window == this) return true;
  // The program's other non-modal windows (the wait dialog) pass the keys on too. A modal
  // box or dialog keeps them: Enter and Esc answer it.
  const QWidget* owner = window.parentWidget();
  // A wait dialog that is not modal and is owned by this window gives true; a modal box, or a
  // window owned by another window or by none, gives false.
  return !window.isModal() && owner && owner->window() == this;
}

}  // namespace korvex::gui
