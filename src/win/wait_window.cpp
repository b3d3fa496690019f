/*
 * Builds and drives the wait window. Create registers the class once, makes a hidden popup with a
 * caption, swaps in its own procedure so close requests are swallowed, and adds two centred
 * labels. Layout sizes the client area and the labels for a DPI and remakes both fonts, deleting
 * the earlier ones. ShowWait lays the window out again at its owner's DPI on every show, and
 * ShowTimeLeft only changes the lower label.
 */
#include "win/wait_window.h"

#include "shell/wide_text.h"
#include "view/layout.h"

namespace korvex::win {

namespace {

constexpr const wchar_t* kClassName = L"KorvexWait";

void RegisterClassOnce() {
  // The static initialiser runs the registration once per process, however often Create is called.
  static const ATOM atom = [] {
    WNDCLASSW cls{};
    cls.lpfnWndProc = DefWindowProcW;
    cls.hInstance = GetModuleHandleW(nullptr);
    cls.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    cls.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    cls.lpszClassName = kClassName;
    return RegisterClassW(&cls);
  }();
  (void)atom;
}

}  // namespace

WaitWindow::~WaitWindow() {
  if (font_) DeleteObject(font_);
  if (smallFont_) DeleteObject(smallFont_);
}

void WaitWindow::Create(HWND owner) {
  RegisterClassOnce();
  // A caption without the system menu: no close box.
  window_ =
      CreateWindowExW(WS_EX_DLGMODALFRAME, kClassName, kWaitCaption,
                      WS_POPUP | WS_CAPTION | WS_BORDER, 0, 0, view::kWaitClient.width,
                      view::kWaitClient.height, owner, nullptr, GetModuleHandleW(nullptr), nullptr);
  SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  // Subclassed after creation, so every later message, close requests included, passes through
  // Procedure.
  SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&WaitWindow::Procedure));
  text_ = CreateWindowExW(0, L"STATIC", kWaitText, WS_CHILD | WS_VISIBLE | SS_CENTER, 0, 0, 0, 0,
                          window_, nullptr, GetModuleHandleW(nullptr), nullptr);
  timeLeft_ = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_CENTER, 0, 0, 0, 0,
                              window_, nullptr, GetModuleHandleW(nullptr), nullptr);
  Layout(Dpi::Of(window_));
}

void WaitWindow::Layout(const Dpi& dpi) {
  SetClientSize(window_, view::kWaitClient, false, dpi);
  Place(text_, dpi, view::kWaitTextRect);
  // The old font is deleted before a new one is made, so repeated layouts do not pile up font
  // handles.
  if (font_) DeleteObject(font_);
  font_ = MakeFont(view::kWaitFont, dpi);
  SendMessageW(text_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), TRUE);
  Place(timeLeft_, dpi, view::kWaitTimeLeftRect);
  if (smallFont_) DeleteObject(smallFont_);
  view::FontSpec small = view::kWaitFont;
  small.pixelSize = view::kWaitTimeLeftPixelSize;
  smallFont_ = MakeFont(small, dpi);
  SendMessageW(timeLeft_, WM_SETFONT, reinterpret_cast<WPARAM>(smallFont_), TRUE);
}

void WaitWindow::ShowTimeLeft(const std::string& text) {
  if (timeLeft_) SetWindowTextW(timeLeft_, shell::WideFromUtf8(text).c_str());
}

void WaitWindow::ShowWait(bool visible) {
  if (!visible) {
    ShowWindow(window_, SW_HIDE);
    return;
  }
  const HWND owner = GetWindow(window_, GW_OWNER);
  // Laid out again at the owner's DPI on every show, so a DPI change since the last show is picked
  // up.
  Layout(Dpi::Of(owner));
  CentreWindow(window_, owner);
  ShowWindow(window_, SW_SHOW);
  // Drawn at once: the run that shows it processes messages only now and then.
  RedrawWindow(window_, nullptr, nullptr,
               RDW_ERASE | RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
}

LRESULT CALLBACK WaitWindow::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CLOSE:
      return 0;  // only the program hides it
    case WM_SYSCOMMAND:
      // The low four bits of a system command are used by the system, so they are masked before
      // the comparison; this also catches Alt+F4.
      if ((wParam & 0xFFF0) == SC_CLOSE) return 0;
      break;
    default:
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace korvex::win
