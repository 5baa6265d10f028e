// Copying chips between sheets and filling a cell: the composers' pixel work, free of the
// window system, so that it builds and is tested without it.
#pragma once

#include "classlib/graphics.h"

// Copies sourceRect of source to destPos on dest. With replace, the chip passes through a
// 24-bit scratch bitmap in which every pixel exactly equal to from becomes to; the source
// is never touched.
void TransferChip(TBitmap* source, const TRect& sourceRect, TBitmap* dest, const TPoint& destPos,
                  bool replace, TColor from, TColor to);

// Paints the whole cell, border included, in colour.
void FillCell(TBitmap* bitmap, const TRect& cell, TColor colour);
