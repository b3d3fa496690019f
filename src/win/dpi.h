// The shared layout is given in logical pixels (a 96-dpi screen); a per-monitor DPI-aware
// program scales it to the monitor its window is on. The window system draws a window's frame
// (title bar, menu bar, borders) at the monitor's DPI; the content may be drawn at a lower DPI
// when the window would not fit the monitor's work area otherwise.
#pragma once

#include <windows.h>

#include "view/geometry.h"
#include "view/layout.h"

namespace korvex::win {

inline constexpr int kDesignDpi = 96;

class Dpi {
 public:
  explicit Dpi(int dpi = kDesignDpi) : Dpi(dpi, dpi) {}
  // Content drawn at `dpi` in a frame that the window system draws at `frameDpi`.
  Dpi(int dpi, int frameDpi)
      : dpi_(dpi > 0 ? dpi : kDesignDpi), frameDpi_(frameDpi > 0 ? frameDpi : kDesignDpi) {}
  static Dpi Of(HWND window) { return Dpi(static_cast<int>(GetDpiForWindow(window))); }
  // The monitor's DPI for `window`, or less when a client area of the logical size
  // `client` (with a menu bar when `hasMenu`) would not fit the work area of its monitor at
  // the monitor's DPI: the largest quarter step that fits (view::FittingScale).
  static Dpi FittingOf(HWND window, view::Size client, bool hasMenu);

  int Value() const { return dpi_; }
  int FrameValue() const { return frameDpi_; }
  double Scale() const { return static_cast<double>(dpi_) / kDesignDpi; }
  int Px(int logical) const { return view::Scaled(logical, Scale()); }
  view::Rect Device(const view::Rect& logical) const { return view::Scaled(logical, Scale()); }
  view::Size Device(const view::Size& logical) const { return view::Scaled(logical, Scale()); }

 private:
  int dpi_;
  int frameDpi_;
};

// Places a child window at a logical rectangle of its parent's client area.
void Place(HWND child, const Dpi& dpi, const view::Rect& logical);

// The font `wanted` at the window's DPI.
HFONT MakeFont(const view::FontSpec& wanted, const Dpi& dpi);

// Sizes a top-level window so that its client area has the logical `size`.
void SetClientSize(HWND window, view::Size size, bool hasMenu, const Dpi& dpi);

// Centres `window` over `owner`, or on its monitor's work area when `owner` is null, hidden
// or minimised; the window is kept on that work area.
void CentreWindow(HWND window, HWND owner);

}  // namespace korvex::win
