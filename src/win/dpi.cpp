/*
 * Win32 side of the DPI handling: `Dpi` turns logical rectangles and sizes into device pixels, and
 * the functions here build fonts at a DPI and size and centre windows. `FittingOf` measures the
 * frame alone at the monitor's DPI and picks the content scale from the client, that frame and the
 * work area. `SetClientSize` then adds a frame measured at `FrameValue` to the client scaled at
 * `Value`, so the content and the frame can each keep their own scale.
 */
#include "win/dpi.h"

#include <cmath>

#include "shell/wide_text.h"

namespace korvex::win {

namespace {

// Edges to origin and extent: {left 10, top 20, right 110, bottom 70} becomes {10, 20, 100, 50}.
view::Rect FromRect(const RECT& r) {
  return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

}  // namespace

void Place(HWND child, const Dpi& dpi, const view::Rect& logical) {
  const view::Rect device = dpi.Device(logical);
  MoveWindow(child, device.left, device.top, device.width, device.height, TRUE);
}

// A positive point size wins: 9 pt at 144 dpi gives MulDiv(9, 144, 72) = 18, so the height is -18.
// Otherwise the logical pixel size is scaled through `Dpi::Px`.
HFONT MakeFont(const view::FontSpec& wanted, const Dpi& dpi) {
  LOGFONTW font{};
  // A negative height asks for the character height (without internal leading).
  font.lfHeight =
      wanted.pointSize > 0 ? -MulDiv(wanted.pointSize, dpi.Value(), 72) : -dpi.Px(wanted.pixelSize);
  font.lfWeight = wanted.bold ? FW_BOLD : FW_NORMAL;
  font.lfCharSet = DEFAULT_CHARSET;
  font.lfOutPrecision = OUT_TT_PRECIS;
  font.lfQuality = CLEARTYPE_QUALITY;
  font.lfPitchAndFamily = static_cast<BYTE>(wanted.fixedPitch ? (FIXED_PITCH | FF_MODERN)
                                                              : (VARIABLE_PITCH | FF_SWISS));
  // "Sans Serif" names a family rather than a face: the system's dialog face stands for it.
  const std::wstring face = wanted.family == "Sans Serif"
                                ? L"MS Shell Dlg 2"
                                : shell::WideFromUtf8(std::string(wanted.family));
  // lstrcpynW copies at most LF_FACESIZE - 1 characters and always ends with a null, so a longer
  // family name is cut short.
  lstrcpynW(font.lfFaceName, face.c_str(), LF_FACESIZE);
  return CreateFontIndirectW(&font);
}

namespace {

// What the frame of `window` adds to a client area of `device` pixels at `frameDpi`.
RECT FrameAround(HWND window, view::Size device, bool hasMenu, int frameDpi) {
  // The client starts at the origin and AdjustWindowRectExForDpi grows it outward, so left and top
  // go negative. The result's width and height are the client plus the frame, and a {0, 0} client
  // gives the frame alone.
  RECT frame{0, 0, device.width, device.height};
  const auto style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
  const auto exStyle = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE));
  AdjustWindowRectExForDpi(&frame, style, hasMenu ? TRUE : FALSE, exStyle,
                           static_cast<UINT>(frameDpi));
  return frame;
}

}  // namespace

// The frame is measured at the monitor's DPI whatever the content DPI becomes. That frame size,
// the logical client and the work area decide the content scale.
Dpi Dpi::FittingOf(HWND window, view::Size client, bool hasMenu) {
  const int monitorDpi = static_cast<int>(GetDpiForWindow(window));
  const Dpi plain(monitorDpi);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  // Without monitor information the monitor's DPI is used for both the content and the frame.
  if (!GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &monitor)) return plain;
  // The frame keeps the monitor's DPI whatever the content's scale.
  const RECT frame = FrameAround(window, {0, 0}, hasMenu, plain.FrameValue());
  const double scale = view::FittingClientScale(
      client, {frame.right - frame.left, frame.bottom - frame.top},
      {monitor.rcWork.right - monitor.rcWork.left, monitor.rcWork.bottom - monitor.rcWork.top},
      plain.Scale());
  // The content DPI is the scale times 96, rounded (a scale of 1.75 gives 168), while the frame
  // keeps the monitor's DPI.
  return Dpi(static_cast<int>(std::lround(scale * kDesignDpi)), monitorDpi);
}

void SetClientSize(HWND window, view::Size size, bool hasMenu, const Dpi& dpi) {
  // The client is converted to device pixels at the content DPI, but its frame is added at the
  // frame DPI.
  const RECT frame = FrameAround(window, dpi.Device(size), hasMenu, dpi.FrameValue());
  SetWindowPos(window, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CentreWindow(HWND window, HWND owner) {
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  // The owner counts only when it is given, visible and not minimised; otherwise the window's own
  // monitor and work area are used.
  const bool overOwner = owner && IsWindowVisible(owner) && !IsIconic(owner);
  GetMonitorInfoW(MonitorFromWindow(overOwner ? owner : window, MONITOR_DEFAULTTOPRIMARY),
                  &monitor);
  const view::Rect area = FromRect(monitor.rcWork);
  RECT ownerFrame{};
  // `ownerFrame` is read only when `overOwner` holds, so it stays zero otherwise.
  if (overOwner) GetWindowRect(owner, &ownerFrame);
  RECT frame{};
  GetWindowRect(window, &frame);
  const view::Rect centred =
      view::CentredOver(overOwner ? FromRect(ownerFrame) : area, FromRect(frame).Extent());
  const view::Rect placed = view::KeepInside(centred, area);
  // Only the position changes: SWP_NOSIZE keeps the window's size.
  SetWindowPos(window, nullptr, placed.left, placed.top, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace korvex::win
