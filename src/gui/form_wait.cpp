#include "gui/form_wait.h"

#include <QCloseEvent>
#include <QGuiApplication>

#include <cstdint>
#include <cstdlib>

#ifdef KORVEX_HAVE_XCB
#include <xcb/xcb.h>
#endif

#include "gui/placement.h"
#include "gui/status_panel_view.h"
#include "view/layout.h"

namespace korvex::gui {

TFormWait::TFormWait(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QString::fromLatin1(kWaitCaption));
  setFixedSize(view::kWaitClient.width, view::kWaitClient.height);
  setModal(false);
  // No close, maximise or minimise button (none could act), which window managers add unless
  // every button is asked away; on X11 the window also asks for a border without a title bar
  // when it is shown (below). The title stays the window's name for the taskbar.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setWindowFlag(Qt::WindowCloseButtonHint, false);
  setWindowFlag(Qt::WindowMaximizeButtonHint, false);
  setWindowFlag(Qt::WindowMinimizeButtonHint, false);
  setWindowFlag(Qt::WindowSystemMenuHint, false);
  text_ = new QLabel(QString::fromLatin1(kWaitText), this);
  const view::Rect& r = view::kWaitTextRect;
  text_->setGeometry(r.left, r.top, r.width, r.height);
  text_->setAlignment(Qt::AlignCenter);
  text_->setFont(FontOf(view::kWaitFont));
  timeLeft_ = new QLabel(this);
  const view::Rect& t = view::kWaitTimeLeftRect;
  timeLeft_->setGeometry(t.left, t.top, t.width, t.height);
  timeLeft_->setAlignment(Qt::AlignCenter);
  view::FontSpec small = view::kWaitFont;
  small.pixelSize = view::kWaitTimeLeftPixelSize;
  timeLeft_->setFont(FontOf(small));
}

void TFormWait::ShowTimeLeft(const std::string& text) {
  timeLeft_->setText(QString::fromStdString(text));
}

namespace {

// Asks an X11 window manager for a border without a title bar, and lets the
// operator only move the window. Qt sets the window manager's "functions" hint only when some
// button is wanted; without it window managers show every button, and here none could act.
// A title bar alone is not enough: some window managers keep its close and maximise buttons
// whatever the hint says (openbox does, so that every window can be closed), so the wait
// window, which must stay until the panel is up, asks for no title bar at all.
void AskForBorderWithoutTitleBar(QWidget& window) {
#ifdef KORVEX_HAVE_XCB
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11 || !x11->connection()) return;
  xcb_connection_t* connection = x11->connection();
  static constexpr char kHintsName[] = "_MOTIF_WM_HINTS";
  xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, sizeof kHintsName - 1, kHintsName), nullptr);
  if (!atom) return;
  // flags (functions, decorations), functions (move), decorations (border), input mode,
  // status.
  constexpr std::uint32_t kFunctionsAndDecorations = 1 | 2;
  constexpr std::uint32_t kMoveOnly = 4;
  constexpr std::uint32_t kBorderOnly = 2;
  const std::uint32_t hints[5] = {kFunctionsAndDecorations, kMoveOnly, kBorderOnly, 0, 0};
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window.winId()),
                      atom->atom, atom->atom, 32, 5, hints);
  std::free(atom);
  xcb_flush(connection);
#else
  (void)window;
#endif
}

}  // namespace

void TFormWait::ShowWait(bool visible) {
  if (!visible) {
    hide();
    return;
  }
  if (const QWidget* owner = parentWidget()) CentreOver(*this, *owner);
  show();
  // After show(): the toolkit writes its own hint when it maps the window, replacing one set
  // before; the window manager reads the new one when it changes.
  AskForBorderWithoutTitleBar(*this);
  raise();
}

void TFormWait::closeEvent(QCloseEvent* event) {
  event->ignore();
}

}  // namespace korvex::gui
