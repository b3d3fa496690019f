/*
 * Converts logical lengths, sizes and rectangles to device pixels, places windows (centred over an
 * owner, pulled back inside the available area) and chooses a scale at which a window fits.
 * FittingClientScale takes the frame off the available size and hands the rest to FittingScale.
 */
#include "view/geometry.h"

#include <algorithm>
#include <cmath>

namespace korvex::view {

int Scaled(int logical, double scale) {
  // std::lround rounds halves away from zero: 2 at scale 1.25 is 2.5 and becomes 3.
  return static_cast<int>(std::lround(logical * scale));
}

Rect Scaled(const Rect& logical, double scale) {
  // Edges are scaled, not sizes, so that neighbouring rectangles stay adjacent.
  const int left = Scaled(logical.left, scale);
  const int top = Scaled(logical.top, scale);
  // Example at 1.5: {1, 0, 1, 1} has edges 1.5 and 3.0, giving left 2 and width 1. A neighbour
  // starting at 2 scales to 3, right where this one ends. Scaling the width 1 directly would give
  // 2 and make the two overlap.
  return {left, top, Scaled(logical.Right(), scale) - left, Scaled(logical.Bottom(), scale) - top};
}

Size Scaled(const Size& logical, double scale) {
  return {Scaled(logical.width, scale), Scaled(logical.height, scale)};
}

Rect CentredOver(const Rect& owner, Size size) {
  // Integer halves: a window larger than its owner gets a negative offset and overhangs the owner
  // on both sides.
  return {owner.left + (owner.width - size.width) / 2, owner.top + (owner.height - size.height) / 2,
          size.width, size.height};
}

namespace {

// The start of a span of `length` moved into [areaStart, areaStart + areaLength).
int KeepSpanInside(int start, int length, int areaStart, int areaLength) {
  if (length >= areaLength) return areaStart;
  return std::clamp(start, areaStart, areaStart + areaLength - length);
}

}  // namespace

Rect KeepInside(const Rect& frame, const Rect& available) {
  return {KeepSpanInside(frame.left, frame.width, available.left, available.width),
          KeepSpanInside(frame.top, frame.height, available.top, available.height), frame.width,
          frame.height};
}

double FittingScale(Size logical, Size availableDevice, double wanted) {
  // A window with no extent fits anything, so only the floor of 1.0 limits the wanted scale.
  if (logical.width <= 0 || logical.height <= 0) return std::max(1.0, wanted);
  const double fit = std::min(static_cast<double>(availableDevice.width) / logical.width,
                              static_cast<double>(availableDevice.height) / logical.height);
  // Quarter steps keep the fonts' sizes whole at the common densities.
  const double stepped = std::floor(std::min(wanted, fit) * 4.0) / 4.0;
  return std::max(1.0, stepped);
}

double FittingClientScale(Size logicalClient, Size frameDevice, Size availableDevice,
                          double wanted) {
  // A frame larger than the available area makes the fit negative, and the result is then 1.0.
  return FittingScale(
      logicalClient,
      {availableDevice.width - frameDevice.width, availableDevice.height - frameDevice.height},
      wanted);
}

}  // namespace korvex::view
