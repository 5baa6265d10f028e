/*
 * Maps mouse positions to cells of a TCellGrid and shows a sheet in a TImage, either plain or with
 * one cell framed. SelectSourceCell chains the steps: SelectCell fixes col and row, CellRect gives
 * that cell's area, and ShowFramed shows a framed copy of the source.
 */
#include "composer/Cells.h"

#include "classlib/forms/extctrls.h"

TRect TCellGrid::CellRect(int col, int row) const {
  // For example, with StepX 20, OffsetX 2 and Width 16, column 2 spans x from 42 to 58.
  const int left = col * StepX + OffsetX;
  const int top = row * StepY + OffsetY;
  return Rect(left, top, left + Width, top + Height);
}

void TCellGrid::CellAt(int x, int y, int& col, int& row) const {
  // C++ division truncates toward zero, so x = -5 with StepX 16 gives column 0.
  col = x / StepX;
  row = y / StepY;
}

std::unique_ptr<TBitmap> FramedCopy(TBitmap* bitmap, const TRect& frame) {
  auto copy = std::make_unique<TBitmap>();
  copy->Assign(bitmap);
  if (copy->PixelFormat() != pf24bit) copy->SetPixelFormat(pf24bit);
  TCanvas* canvas = copy->Canvas();
  canvas->Pen()->Width = 2;
  // pmNot inverts whatever lies under the pen, so the frame stays visible on any colour.
  canvas->Pen()->Mode = pmNot;
  canvas->Brush()->Style = bsClear;
  canvas->Rectangle(frame);
  return copy;
}

bool SelectCell(TMouseButton button, int x, int y, const TCellGrid& grid, int& col, int& row) {
  if (button != mbLeft) return false;
  grid.CellAt(x, y, col, row);
  return true;
}

void ShowFramed(TImage* view, TBitmap* bitmap, const TRect& frame) {
  const std::unique_ptr<TBitmap> copy = FramedCopy(bitmap, frame);
  view->Picture()->Assign(copy.get());
}

void ShowPlain(TImage* view, TBitmap* bitmap) { view->Picture()->Assign(bitmap); }

bool SelectSourceCell(TMouseButton button, int x, int y, const TCellGrid& grid, int& col, int& row, TImage* view,
                      TBitmap* source) {
  if (!SelectCell(button, x, y, grid, col, row)) return false;
  ShowFramed(view, source, grid.CellRect(col, row));
  return true;
}
