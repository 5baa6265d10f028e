// TCanvas: drawing into whatever bitmap its device context holds.
#include <algorithm>
#include <vector>

#include "classlib/gdi_internal.h"
#include "classlib/graphics.h"

using gdi_detail::Surface;

namespace {

// The stored value that draws a colour: a palette-index colour names an entry of an indexed
// bitmap directly; anything else is matched as plain RGB.
DWORD RawOf(const Surface& s, TColor colour) {
  // A value whose top byte is 0x01 names a palette entry. For example, 0x01000005 on a 16-colour
  // bitmap stores index 5, while an index at or beyond ColorCount falls through to nearest-colour
  // matching.
  const auto value = static_cast<DWORD>(colour);
  if ((value >> 24) == 0x01 && s.Indexed() && (value & 0xFFFF) < static_cast<DWORD>(s.ColorCount))
    return value & 0xFFFF;
  return s.Encode(ColorToRGB(colour));
}

// A half-open rectangle: Right and Bottom are one past the last pixel.
struct Clip {
  int Left, Top, Right, Bottom;
};

// The result may be empty (Left >= Right), and loops over it then run zero times. Example: left -5
// and right 10 on a surface 8 wide give 0..8.
Clip ClipTo(const Surface& s, int left, int top, int right, int bottom) {
  return Clip{std::max(left, 0), std::max(top, 0), std::min(right, s.Width), std::min(bottom, s.Height)};
}

}  // namespace

TCanvas::TCanvas() = default;
TCanvas::~TCanvas() = default;

HDC TCanvas::Handle() try {
  if (handle_ == 0) CreateHandle();
  return handle_;
} catch (...) {
  RethrowAsClassLibraryError();
}

void TCanvas::SetHandle(HDC dc) { handle_ = dc; }

// Corners are normalised first. A zero-width or zero-height rectangle, or a context holding no
// memory bitmap, draws nothing and raises no OnChange.
void TCanvas::Rectangle(int x1, int y1, int x2, int y2) try {
  if (x2 < x1) std::swap(x1, x2);
  if (y2 < y1) std::swap(y1, y2);
  Surface s;
  if (x1 == x2 || y1 == y2 || !gdi_detail::DcSurface(Handle(), s)) return;
  const int pw = std::max(pen_.Width, 1);
  // With pmNop there is no band, so the brush, unless clear, fills the whole rectangle, frame
  // included.
  const bool framed = pen_.Mode != pmNop;
  const bool filled = brush_.Style != bsClear;
  const DWORD brushRaw = RawOf(s, brush_.Color);
  const DWORD mask = s.RawMask();
  DWORD penRaw = 0;
  // pmNot inverts per pixel and needs no penRaw. Any other unlisted mode keeps 0.
  switch (pen_.Mode) {
    case pmBlack: penRaw = s.Encode(0); break;
    case pmWhite: penRaw = s.Encode(0xFFFFFF); break;
    case pmCopy:
    case pmXor: penRaw = RawOf(s, pen_.Color); break;
    case pmNotCopy: penRaw = s.Encode(~ColorToRGB(pen_.Color) & 0xFFFFFF); break;
    default: break;
  }
  const Clip c = ClipTo(s, x1, y1, x2, y2);
  // Each pixel is visited once, so an inverting frame whose sides overlap still inverts
  // every pixel of its band exactly once.
  for (int y = c.Top; y < c.Bottom; ++y) {
    // Example: y1 10, y2 20, pen width 2: rows 10, 11, 18 and 19 belong to the frame band.
    const bool rowBand = y < y1 + pw || y >= y2 - pw;
    for (int x = c.Left; x < c.Right; ++x) {
      const bool band = framed && (rowBand || x < x1 + pw || x >= x2 - pw);
      if (!band) {
        if (filled) s.SetRaw(x, y, brushRaw);
        continue;
      }
      switch (pen_.Mode) {
        // XOR with RawMask flips every bit the pixel's depth stores and no others.
        case pmNot: s.SetRaw(x, y, s.Raw(x, y) ^ mask); break;
        case pmXor: s.SetRaw(x, y, (s.Raw(x, y) ^ penRaw) & mask); break;
        default: s.SetRaw(x, y, penRaw); break;
      }
    }
  }
  if (OnChange) OnChange(this);
} catch (...) {
  RethrowAsClassLibraryError();
}

void TCanvas::FillRect(const TRect& rect) try {
  Surface s;
  // A clear brush or a context without a memory bitmap leaves the call silent, with no OnChange.
  if (brush_.Style == bsClear || !gdi_detail::DcSurface(Handle(), s)) return;
  const DWORD raw = RawOf(s, brush_.Color);
  const Clip c = ClipTo(s, std::min(rect.Left, rect.Right), std::min(rect.Top, rect.Bottom),
                        std::max(rect.Left, rect.Right), std::max(rect.Top, rect.Bottom));
  for (int y = c.Top; y < c.Bottom; ++y)
    for (int x = c.Left; x < c.Right; ++x) s.SetRaw(x, y, raw);
  if (OnChange) OnChange(this);
} catch (...) {
  RethrowAsClassLibraryError();
}

TColor TCanvas::Pixels(int x, int y) { return static_cast<TColor>(GetPixel(Handle(), x, y)); }

void TCanvas::SetPixels(int x, int y, TColor colour) try {
  const auto value = static_cast<DWORD>(colour);
  // Palette-index colours pass unchanged so that SetPixel can store the index itself.
  const COLORREF c = (value >> 24) == 0x01 ? value : ColorToRGB(colour);
  // OnChange fires only when the pixel was actually written.
  if (SetPixel(Handle(), x, y, c) != CLR_INVALID && OnChange) OnChange(this);
} catch (...) {
  RethrowAsClassLibraryError();
}

void TCanvas::Draw(int x, int y, TGraphic* graphic) try {
  if (graphic == nullptr || graphic->Empty()) return;
  // Drawn at the graphic's own size with its top-left at x, y.
  graphic->DrawOnCanvas(this, Rect(x, y, x + graphic->Width(), y + graphic->Height()));
  if (OnChange) OnChange(this);
} catch (...) {
  RethrowAsClassLibraryError();
}

void TCanvas::StretchDraw(const TRect& rect, TGraphic* graphic) try {
  if (graphic == nullptr || graphic->Empty()) return;
  graphic->DrawOnCanvas(this, rect);
  if (OnChange) OnChange(this);
} catch (...) {
  RethrowAsClassLibraryError();
}

void TCanvas::CopyRect(const TRect& dest, TCanvas* source, const TRect& sourceRect) try {
  Surface dst, src;
  // Any copy mode other than SRCCOPY silently does nothing.
  if (source == nullptr || CopyMode != SRCCOPY || !gdi_detail::DcSurface(Handle(), dst) ||
      !gdi_detail::DcSurface(source->Handle(), src))
    return;
  std::vector<std::uint8_t> snapshot;
  // Source and destination share pixels, so the source is read from a copy; otherwise an
  // overlapping transfer would read pixels it had already overwritten.
  if (src.Pixels == dst.Pixels) {
    snapshot.assign(src.Pixels, src.Pixels + src.Stride * src.Height);
    src.Pixels = snapshot.data();
  }
  gdi_detail::Stretch(dst, dest.Left, dest.Top, dest.Width(), dest.Height(), src, sourceRect.Left,
                      sourceRect.Top, sourceRect.Width(), sourceRect.Height());
  if (OnChange) OnChange(this);
} catch (...) {
  RethrowAsClassLibraryError();
}
