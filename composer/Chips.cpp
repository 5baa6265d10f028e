/*
 * Moves rectangles of pixels between bitmaps with BitBlt, optionally swapping one exact colour for
 * another on the way, and paints whole cells in a solid colour.
 */
#include "composer/Chips.h"

#include <memory>

void TransferChip(TBitmap* source, const TRect& sourceRect, TBitmap* dest, const TPoint& destPos,
                  bool replace, TColor from, TColor to) {
  const int width = sourceRect.Width();
  const int height = sourceRect.Height();
  // Without replace the chip goes straight from source to dest in one block copy.
  if (!replace) {
    BitBlt(dest->Canvas()->Handle(), destPos.X, destPos.Y, width, height, source->Canvas()->Handle(),
           sourceRect.Left, sourceRect.Top, SRCCOPY);
    return;
  }
  // The scratch is 24-bit so that the comparison sees the colour the device made of the
  // source pixel, whatever the source's own format.
  auto chip = std::make_unique<TBitmap>();
  chip->SetPixelFormat(pf24bit);
  chip->SetSize(width, height);
  BitBlt(chip->Canvas()->Handle(), 0, 0, width, height, source->Canvas()->Handle(), sourceRect.Left,
         sourceRect.Top, SRCCOPY);
  TCanvas* canvas = chip->Canvas();
  for (int x = 0; x < width; ++x) {
    for (int y = 0; y < height; ++y) {
      // Pixel by pixel through the canvas. Only exact matches are replaced, so near colours pass
      // through unchanged.
      if (canvas->Pixels(x, y) == from) canvas->SetPixels(x, y, to);
    }
  }
  // The chip is copied from the scratch canvas, so the source bitmap is never written.
  BitBlt(dest->Canvas()->Handle(), destPos.X, destPos.Y, width, height, canvas->Handle(), 0, 0, SRCCOPY);
}

void FillCell(TBitmap* bitmap, const TRect& cell, TColor colour) {
  TCanvas* canvas = bitmap->Canvas();
  canvas->Brush()->Color = colour;
  canvas->Brush()->Style = bsSolid;
  canvas->Pen()->Color = colour;
  canvas->Pen()->Width = 1;
  canvas->Pen()->Mode = pmCopy;
  // Pen and brush share the colour and the pen is one pixel wide in copy mode, so the outline is
  // painted too.
  canvas->Rectangle(cell);
}
