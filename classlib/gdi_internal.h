// Pixel access shared by the device stand-in and the canvas: a view of one bitmap's rows
// with its colour table or channel masks. Not part of the public interface.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "classlib/gdi.h"

namespace gdi_detail {

class PaletteMapCache;

// One bitmap's pixels as the drawing code sees them. Rows are addressed from the top.
struct Surface {
  int Width = 0;
  int Height = 0;
  int Bits = 0;               // 1, 4, 8, 16, 24 or 32
  std::int64_t Stride = 0;
  bool TopDown = false;
  std::uint8_t* Pixels = nullptr;
  const RGBQUAD* Colors = nullptr;  // indexed formats: 2^Bits entries
  int ColorCount = 0;
  DWORD Masks[3] = {0, 0, 0};       // 16 and 32 bits: red, green, blue
  // An indexed DIB section's mapper of its table, kept between calls; none where each call
  // maps with one of its own (a caller's buffer, a shared stock bitmap).
  PaletteMapCache* Mapper = nullptr;

  bool Indexed() const { return Bits <= 8; }
  bool Contains(int x, int y) const { return x >= 0 && y >= 0 && x < Width && y < Height; }
  std::uint8_t* Row(int y) const {
    return Pixels + (TopDown ? y : Height - 1 - y) * Stride;
  }
  // The stored value of a pixel: an index, or the packed 16/24/32-bit word.
  DWORD Raw(int x, int y) const;
  void SetRaw(int x, int y, DWORD value) const;
  // The same for a row: the values at the given columns of row y, and count values written
  // from column x on.
  void RawRow(int y, const int* columns, std::size_t count, DWORD* values) const;
  void RawRow(int y, int x, std::size_t count, DWORD* values) const;  // count columns from x on
  void SetRawRow(int x, int y, const DWORD* values, std::size_t count) const;
  // The colour a stored value stands for (an index beyond the table is black).
  COLORREF ColorOf(DWORD raw) const {
    if (Indexed()) {
      if (raw >= static_cast<DWORD>(ColorCount)) return 0;
      const RGBQUAD& q = Colors[raw];
      return RGB(q.rgbRed, q.rgbGreen, q.rgbBlue);
    }
    if (Bits == 24) return RGB(static_cast<BYTE>(raw >> 16), static_cast<BYTE>(raw >> 8), static_cast<BYTE>(raw));
    return MaskedColorOf(raw);
  }
  COLORREF Color(int x, int y) const { return ColorOf(Raw(x, y)); }
  // ColorOf for each of count stored values, in place, the format decided once.
  void ColoursOf(DWORD* values, std::size_t count) const;
  // The stored value nearest to a plain colour.
  DWORD Encode(COLORREF colour) const;
  // The colour of a packed 16- or 32-bit word.
  COLORREF MaskedColorOf(DWORD raw) const;
  // The bits a stored value occupies (for inversion and xor).
  DWORD RawMask() const;
};

// The nearest entry of a colour table by squared RGB distance, the lowest index on a tie.
// Made for one call or transfer, or kept with a DIB section for as long as its table stays
// the same; used by one thread at a time. It keeps no answer per colour: the cells it fills
// as colours arrive are bounded by the grid, whatever the number of colours (128 KiB of
// cells, and lists of at most 256 entries for 33,280 cells at the very worst).
class PaletteMap {
public:
  PaletteMap(const RGBQUAD* colors, int count);

  DWORD operator()(COLORREF colour) {
    DWORD value = colour;
    Map(&value, 1);
    return value;
  }
  // Replaces each of count colours by its entry's index.
  void Map(DWORD* values, std::size_t count);

private:
  // An entry as the search uses it: its channels packed 18 bits apart, so that one product
  // with a colour packed the other way round holds their dot product in bits 36 to 53 (no
  // partial sum below it reaches bit 36, none above it starts before bit 54); and its squared
  // length above the index byte.
  struct Entry {
    std::uint64_t Packed;
    std::int32_t Length;
  };
  struct Span {  // candidates_[First, First + Count); a filled coarse cell has at least one
    std::uint32_t First = 0;
    std::uint32_t Count = 0;
  };
  static std::uint64_t PackedColour(COLORREF c) {
    return std::uint64_t{GetBValue(c)} | std::uint64_t{GetGValue(c)} << 18 | std::uint64_t{GetRValue(c)} << 36;
  }
  // The squared distance less the colour's own squared length, which is the same for every
  // entry, with the index in the low byte: the smallest key is the nearest entry, and among
  // entries at the same distance the lowest index. It may be negative; its low byte is the
  // index all the same.
  std::int32_t Key(std::uint32_t index, std::uint64_t packed) const {
    const Entry& e = entries_[index];
    const auto twiceDot = static_cast<std::int32_t>((e.Packed * packed) >> 27 & (std::uint64_t{0x3FFFF} << 9));
    return e.Length - twiceDot;
  }
  static std::int32_t Nearer(std::int32_t a, std::int32_t b) { return b < a ? b : a; }
  int DropBeaten(std::uint8_t* list, int n, const int lo[3], int size) const;
  void Fill(unsigned cell);
  static unsigned CellOf(COLORREF c) {
    return static_cast<unsigned>((GetRValue(c) >> 3) << 10 | (GetGValue(c) >> 3) << 5 | (GetBValue(c) >> 3));
  }

  // Every entry set: the cell of a long list is tried as three slots too, before its colours
  // are answered again from the list.
  Entry entries_[256] = {};
  std::uint8_t colours_[256][3];  // the entries' red, green and blue
  std::uint8_t distinct_[256];    // the first index of each colour, in table order
  int distinctRed_[256], distinctGreen_[256], distinctBlue_[256];  // and its channels
  int distinctCount_ = 0;
  Span coarse_[512] = {};  // the cells of 32, from whose candidates the cells of 8 prune
  // The cells of 8, 32768 of them. A cell holds up to three candidate indices itself or, where
  // its bit in long_ is set, where its list starts in candidates_ (above the low byte) and its
  // length less one (the low byte). A cell is read only once its bit in filled_ is set.
  std::uint64_t filled_[512] = {};
  std::uint64_t long_[512] = {};
  std::unique_ptr<std::uint32_t[]> cells_;
  std::vector<std::uint8_t> candidates_;
};

// A DIB section's mapper, made when its first colour is mapped: a section that is drawn on
// a pixel or a small fill at a time would otherwise build the grid at every call. Whoever
// writes the section's table drops it. Like the section's pixels it is used outside the lock,
// by the thread that holds the picture.
class PaletteMapCache {
public:
  PaletteMap& For(const RGBQUAD* colors, int count) {
    if (!map_) map_ = std::make_unique<PaletteMap>(colors, count);
    return *map_;
  }
  void Drop() noexcept { map_.reset(); }

private:
  std::unique_ptr<PaletteMap> map_;
};

// The stored values of plain colours for one target during one transfer. The target's
// mapper is had or made only once a colour needs it.
class ColourEncoder {
public:
  explicit ColourEncoder(const Surface& target) : target_(target) {}
  // Replaces each of count plain colours by the value that stores it.
  void Map(DWORD* values, std::size_t count);

private:
  const Surface& target_;
  PaletteMap* map_ = nullptr;
  std::optional<PaletteMap> own_;  // for a target that keeps no mapper
};

// How many device objects (palettes, contexts, bitmaps, mappings, global blocks and mapped
// views) are alive, less the ones made once for good (the screen context and the stock
// objects): what a test compares before and after a call that must leave nothing behind.
std::size_t LiveObjectCount();

// Default channel masks of a format (16 bits: 5-5-5).
void DefaultMasks(int bits, DWORD masks[3]);

// The surface of the bitmap selected into a device context; false when none.
bool DcSurface(HDC dc, Surface& surface);
// The surface of a DIB section handle; false when the handle is not one.
bool BitmapSurface(HBITMAP bitmap, Surface& surface);
// Replaces the colour table of an indexed DIB section (entries beyond count become black).
bool SetSectionTable(HBITMAP bitmap, const RGBQUAD* colors, int count);

// Nearest-neighbour copy of src [sx, sx+sw) × [sy, sy+sh) (rows from the top) onto
// dst [dx, dx+dw) × [dy, dy+dh); a negative extent mirrors. Pixels outside either surface are
// skipped. Same indexed depth and same table copy indices unchanged.
void Stretch(const Surface& dst, int dx, int dy, int dw, int dh, const Surface& src, int sx, int sy,
             int sw, int sh);

}  // namespace gdi_detail

namespace gdi_detail {

// The table an indexed bitmap gets when no colours are known: black and white for 1 bit,
// the sixteen standard colours for 4 bits, and for 8 bits those sixteen, a 6×6×6 cube and
// 24 greys.
std::vector<RGBQUAD> DefaultColorTable(int bits);

}  // namespace gdi_detail
