// The nine-grid rule: a picture with a drawn frame covers a rectangle of any
// size by keeping its corners, stretching its edges along one axis and its
// centre along both.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/types.h"
#include "skin/canvas.h"
#include "skin/image.h"

namespace skin {

// Margins are left, top, right, bottom distances held in a Rect.
bool HorizontalSplitValid(int imageWidth, const platform::Rect& margins,
                          const platform::Rect& dest);
bool VerticalSplitValid(int imageHeight, const platform::Rect& margins, const platform::Rect& dest);
// Either split is valid, so the nine-grid applies.
bool NineGridApplies(const CImage& image, const platform::Rect& margins,
                     const platform::Rect& dest);

struct GridPiece {
  platform::Rect dest;
  platform::Rect src;
  friend bool operator==(const GridPiece&, const GridPiece&) = default;
};

// The pieces in drawing order: nine with both splits valid, three columns or
// three rows with one, none with neither.
std::vector<GridPiece> NineGridPieces(int imageWidth, int imageHeight,
                                      const platform::Rect& margins, const platform::Rect& dest);

// How the pieces are copied.
struct CopyMode {
  enum Kind { AlphaBlend, Transparent, Stretch };
  Kind kind = Stretch;
  std::uint8_t constantAlpha = 255;  // AlphaBlend only.
};

// Copies one source rectangle of `image` into a destination rectangle.
bool CopyImage(const CImage& image, Canvas& dc, const platform::Rect& dest,
               const platform::Rect& src, CopyMode mode);

// Draws the pieces; false (nothing drawn) when neither split is valid, so
// the caller's whole-picture rule applies.
bool DrawNineGrid(const CImage& image, Canvas& dc, const platform::Rect& margins,
                  const platform::Rect& dest, CopyMode mode);

}  // namespace skin
