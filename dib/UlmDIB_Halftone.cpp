// Pictures over fixed palettes: the serpentine error-diffused halftones (215 colours, or
// black and white) and the one-colour masks.
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "dib/UlmDIB_Convert.h"
#include "dib/UlmDIB_ConvertMemory.h"

namespace {

// The 6 red, 7 green and 5 blue levels make 6 × 7 × 5 = 210 colours, the first 210 entries of the
// halftone palette; the five extra colours fill entries 210 to 214.
constexpr std::array<int, 6> HalftoneRedLevels = {0, 51, 102, 153, 204, 255};
constexpr std::array<int, 7> HalftoneGreenLevels = {0, 43, 85, 128, 171, 214, 255};
constexpr std::array<int, 5> HalftoneBlueLevels = {0, 64, 128, 192, 255};
// 0x00BBGGRR
constexpr COLORREF HalftoneExtraColors[5] = {0x000080, 0x008080, 0x800080, 0xC0C0C0, 0x808080};

// The highest adjusted value of each level but the last; the levels are not evenly cut.
constexpr std::array<int, 5> RedTops = {25, 76, 127, 178, 230};
// A value goes to the next level only when it is greater than that level's top. For example, green
// 64 is above 21 and 63 but not above 106, so it becomes level 2, which is 85.
constexpr std::array<int, 6> GreenTops = {21, 63, 106, 149, 192, 233};
// Four tops give five blue levels. Any value above 223 becomes level 4, which is 255.
constexpr std::array<int, 4> BlueTops = {31, 95, 159, 223};

// Level index for every adjusted value from −256 to 512.
using TLevelTable = std::array<std::uint8_t, 769>;

// Counts how many tops each value exceeds. N tops give levels 0..N, one more than the number of
// tops, matching the level arrays above.
template <std::size_t N>
constexpr TLevelTable MakeLevelTable(const std::array<int, N>& Tops) {
  // Zero-initialised, so the table can be built in a constant expression.
  TLevelTable table{};
  for (int v = -256; v <= 512; ++v) {
    std::uint8_t level = 0;
    while (level < N && v > Tops[level]) ++level;
    // The index is shifted by 256, so −256 lands at 0 and 512 lands at 768.
    table[static_cast<std::size_t>(v + 256)] = level;
  }
  return table;
}

// Computed at compile time, so lookups at run time cost a single array access.
constexpr TLevelTable RedLevelOf = MakeLevelTable(RedTops);
constexpr TLevelTable GreenLevelOf = MakeLevelTable(GreenTops);
constexpr TLevelTable BlueLevelOf = MakeLevelTable(BlueTops);

int Level(const TLevelTable& Table, int Value) {
  // Diffused errors keep the value inside the table; the clamp only guards the lookup.
  return Table[static_cast<std::size_t>(std::clamp(Value, -256, 512) + 256)];
}

// One pixel's leftover error per channel. It is the chosen level minus the adjusted value, so it
// is positive when the pixel came out brighter than wanted.
struct TErrorCell {
  std::int16_t Red = 0, Green = 0, Blue = 0;
};

struct TRgb {
  int Red, Green, Blue;
};

// Reads the colour of pixel x of a row of plain 1-, 4-, 8- or 24-bit data.
TRgb PixelColor(const DIBInfos& Source, const std::uint8_t* Row, std::int64_t X) {
  const int bits = Source.Header.biBitCount;
  // 24-bit rows store each pixel as blue, green, red, hence the reversed byte order.
  if (bits == 24) return TRgb{Row[3 * X + 2], Row[3 * X + 1], Row[3 * X]};
  const RGBQUAD& c = Source.Colors[PixelIndex(Row, X, bits)];
  return TRgb{c.rgbRed, c.rgbGreen, c.rgbBlue};
}

void SetBit(std::uint8_t* Row, std::int64_t X, bool On) {
  // Bits are packed most significant first. For example, x = 10 gives byte 1 and mask 0x80 >> 2 =
  // 0x20.
  const auto mask = static_cast<std::uint8_t>(0x80 >> (X % 8));
  if (On)
    Row[X / 8] |= mask;
  else
    Row[X / 8] &= static_cast<std::uint8_t>(~mask);
}

// Accepts only uncompressed 1-, 4-, 8- or 24-bit sources, which are the only layouts PixelColor
// can read.
void CheckHalftoneSource(const DIBInfos& Source, const char* Name) {
  const BITMAPINFOHEADER& h = Source.Header;
  UlmDIBAssert(h.biCompression == BI_RGB, (std::string(Name) + ": Invalid DIB Format").c_str());
  const bool known = h.biBitCount == 1 || h.biBitCount == 4 || h.biBitCount == 8 || h.biBitCount == 24;
  UlmDIBAssert(known, (std::string(Name) + ": Invalid Bit Count").c_str());
}

// Chooses a pixel's value from its adjusted colour and gives the error it leaves behind.
using TChoose = void (*)(std::uint8_t* Row, std::int64_t X, const TRgb& Adjusted, TErrorCell& Error);

// The index is 35 × red level + 5 × green level + blue level, matching the palette built in
// MakeHalftoneQuads. The highest possible index is 35 × 5 + 5 × 6 + 4 = 209, so the five extra
// colours are never chosen.
void ChooseColor(std::uint8_t* Row, std::int64_t X, const TRgb& V, TErrorCell& E) {
  const int i = Level(RedLevelOf, V.Red), j = Level(GreenLevelOf, V.Green), k = Level(BlueLevelOf, V.Blue);
  Row[X] = static_cast<std::uint8_t>(35 * i + 5 * j + k);
  E.Red = static_cast<std::int16_t>(HalftoneRedLevels[i] - V.Red);
  E.Green = static_cast<std::int16_t>(HalftoneGreenLevels[j] - V.Green);
  E.Blue = static_cast<std::int16_t>(HalftoneBlueLevels[k] - V.Blue);
}

void ChooseBlackOrWhite(std::uint8_t* Row, std::int64_t X, const TRgb& V, TErrorCell& E) {
  // The threshold 384 is 3 × 128, so mid-grey (128,128,128) becomes white.
  const bool white = V.Red + V.Green + V.Blue >= 384;
  SetBit(Row, X, white);
  const int level = white ? 255 : 0;
  E.Red = static_cast<std::int16_t>(level - V.Red);
  E.Green = static_cast<std::int16_t>(level - V.Green);
  E.Blue = static_cast<std::int16_t>(level - V.Blue);
}

// Serpentine error diffusion: even rows left to right, odd rows right to left; 12/32 of
// the error comes from the pixel above, 12/32 from the pixel behind and 5/32 from the
// pixel above and behind.
void Diffuse(const DIBInfos& Source, const TPlainGeometry& G, std::uint8_t* Out, std::int64_t OutStride,
             TChoose Choose) {
  // Each error row has two extra cells, so index x + 1 holds pixel x. The padding cells at both
  // ends stay zero, which means edge pixels read no error from outside the row.
  const auto width = static_cast<std::size_t>(G.Width);
  std::vector<TErrorCell> current(width + 2), previous(width + 2);
  const auto* bits = static_cast<const std::uint8_t*>(Source.Bits);
  for (std::int64_t y = 0; y < G.Height; ++y) {
    // At this point current still holds the previous row's errors. On the first row both vectors
    // are all zero. current is not cleared afterwards because every cell from 1 to width is
    // overwritten during the row.
    previous = current;
    const bool even = y % 2 == 0;
    const std::uint8_t* row = bits + y * G.Stride;
    std::uint8_t* out = Out + y * OutStride;
    // Reset for each row, so the first pixel of a row takes no error from the end of the last row.
    TErrorCell behind;
    for (std::int64_t n = 0; n < G.Width; ++n) {
      const std::int64_t x = even ? n : G.Width - 1 - n;
      const TErrorCell& above = previous[static_cast<std::size_t>(x + 1)];
      // The diagonal neighbour lies on the side the scan came from: x − 1 when going right, x + 1
      // when going left, stored at index x and x + 2.
      const TErrorCell& aboveBehind = previous[static_cast<std::size_t>(even ? x : x + 2)];
      const auto adjust = [](int v, int up, int back, int diagonal) {
        // Only 29/32 of the error is passed on, and integer division truncates toward zero. For
        // example, an error of 10 above alone gives 120 / 32 = 3, so the value drops by 3.
        return v - (12 * up + 12 * back + 5 * diagonal) / 32;
      };
      const TRgb v = PixelColor(Source, row, x);
      const TRgb adjusted{adjust(v.Red, above.Red, behind.Red, aboveBehind.Red),
                          adjust(v.Green, above.Green, behind.Green, aboveBehind.Green),
                          adjust(v.Blue, above.Blue, behind.Blue, aboveBehind.Blue)};
      // Choose overwrites behind with this pixel's error. That error serves as the next pixel's
      // "behind" and is also stored for the row below.
      Choose(out, x, adjusted, behind);
      current[static_cast<std::size_t>(x + 1)] = behind;
    }
  }
}

void Halftone(const DIBInfos& Source, DIBInfos& Result, bool UseFMO, const char* Name, int Bits,
              const RGBQUAD* Palette, int Count, TChoose Choose) try {
  CheckHalftoneSource(Source, Name);
  const TPlainGeometry g = PlainGeometry(Source, Name);
  // The output stride follows the result's bit depth, not the source's.
  const std::int64_t outStride = UlmRowBytes(g.Width, Bits);
  TConvertMemory out(outStride * g.Height, UseFMO);
  Diffuse(Source, g, out.Data(), outStride, Choose);
  Result = PalettedResult(Source, out, Bits, Palette, Count);
} catch (...) {
  RethrowAsClassLibraryError();
}

// A 1-bit picture that is white exactly where the source's colour is the mask colour. The
// result memory comes zeroed, so only the white bits are set.
void MaskConversion(const DIBInfos& Source, DIBInfos& Result, COLORREF MaskColor, bool UseFMO,
                    const char* Name) try {
  // There is no bit-depth check here; each public caller checks the format before calling.
  const TPlainGeometry g = PlainGeometry(Source, Name);
  const std::int64_t outStride = UlmRowBytes(g.Width, 1);
  TConvertMemory out(outStride * g.Height, UseFMO);
  const TRgb mask{GetRValue(MaskColor), GetGValue(MaskColor), GetBValue(MaskColor)};
  const auto* bits = static_cast<const std::uint8_t*>(Source.Bits);
  for (std::int64_t y = 0; y < g.Height; ++y) {
    const std::uint8_t* row = bits + y * g.Stride;
    std::uint8_t* q = out.Data() + y * outStride;
    for (std::int64_t x = 0; x < g.Width; ++x) {
      const TRgb c = PixelColor(Source, row, x);
      // Matches need exact equality on all three channels; a near colour stays black.
      if (c.Red == mask.Red && c.Green == mask.Green && c.Blue == mask.Blue) SetBit(q, x, true);
    }
  }
  Result = PalettedResult(Source, out, 1, BlackWhiteQuads.data(), 2);
} catch (...) {
  RethrowAsClassLibraryError();
}

// RGBQUAD stores blue, green, red, reserved, so each level is written in reverse order.
constexpr std::array<RGBQUAD, 215> MakeHalftoneQuads() {
  std::array<RGBQUAD, 215> quads{};
  for (std::size_t i = 0; i < HalftoneRedLevels.size(); ++i)
    for (std::size_t j = 0; j < HalftoneGreenLevels.size(); ++j)
      for (std::size_t k = 0; k < HalftoneBlueLevels.size(); ++k)
        quads[35 * i + 5 * j + k] = RGBQUAD{static_cast<BYTE>(HalftoneBlueLevels[k]),
                                            static_cast<BYTE>(HalftoneGreenLevels[j]),
                                            static_cast<BYTE>(HalftoneRedLevels[i]), 0};
  for (std::size_t e = 0; e < 5; ++e) {
    const COLORREF c = HalftoneExtraColors[e];
    // COLORREF is 0x00BBGGRR, so the bytes are taken out channel by channel and placed in RGBQUAD
    // order.
    quads[210 + e] = RGBQUAD{GetBValue(c), GetGValue(c), GetRValue(c), 0};
  }
  return quads;
}

}  // namespace

// constinit makes both palettes fixed before any code runs, so other static initialisers can use
// them without ordering issues.
constinit const std::array<RGBQUAD, 215> HalftoneQuads = MakeHalftoneQuads();
constinit const std::array<RGBQUAD, 2> BlackWhiteQuads = {RGBQUAD{0, 0, 0, 0}, RGBQUAD{255, 255, 255, 0}};

void ConvertToHalfTone(const DIBInfos& Source, DIBInfos& Result, bool UseFMO) {
  Halftone(Source, Result, UseFMO, "ConvertToHalfTone", 8, HalftoneQuads.data(), 215, ChooseColor);
}

void ConvertToHalfToneBW(const DIBInfos& Source, DIBInfos& Result, bool UseFMO) {
  Halftone(Source, Result, UseFMO, "ConvertToHalfToneBW", 1, BlackWhiteQuads.data(), 2, ChooseBlackOrWhite);
}

void ConvertTrueColorTo1BitRGB(const DIBInfos& Source, DIBInfos& Result, COLORREF MaskColor, bool UseFMO) {
  // Only the bit count is checked here; unlike the 8- and 4-bit variants, compression is not.
  if (Source.Header.biBitCount != 24) throw EUlmDIBBadDIBType("ConvertTrueColorTo1BitRGB: Invalid Bitcount");
  MaskConversion(Source, Result, MaskColor, UseFMO, "ConvertTrueColorTo1BitRGB");
}

void Convert8BitTo1BitRGB(const DIBInfos& Source, DIBInfos& Result, COLORREF MaskColor, bool UseFMO) {
  if (Source.Header.biBitCount != 8 || Source.Header.biCompression != BI_RGB)
    throw EUlmDIBBadDIBType("Convert8BitTo1BitRGB: Invalid Bitcount or Compression");
  MaskConversion(Source, Result, MaskColor, UseFMO, "Convert8BitTo1BitRGB");
}

void Convert4BitRGBTo1BitRGB(const DIBInfos& Source, DIBInfos& Result, COLORREF MaskColor, bool UseFMO) {
  if (Source.Header.biBitCount != 4 || Source.Header.biCompression != BI_RGB)
    throw EUlmDIBBadDIBType("Convert4BitRGBTo1BitRGB: Invalid Bitcount");
  MaskConversion(Source, Result, MaskColor, UseFMO, "Convert4BitRGBTo1BitRGB");
}
