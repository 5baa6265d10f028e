// The bitmap library's calls: TUlmDIB's files, clipboard form, assignment, depths, colours
// and drawing, its canvas, and every converter called on its own under both memory policies.
#include <gtest/gtest.h>

#include "alloc/sweep.h"
#include "dib/UlmDIB_Convert.h"
#include "dib/UlmDIB_Graphic.h"

namespace sweep {

namespace {

using F = TUlmPixelFormat;

// Every kind of data a TUlmDIB keeps.
constexpr F kKinds[] = {F::Bit1, F::Bit4, F::Bit4RLE, F::Bit8, F::Bit8RLE, F::Bit24};
constexpr F kTargets[] = {F::Bit1, F::Bit4, F::Bit4RLE, F::Bit8, F::Bit8RLE, F::Bit24, F::HalfTone, F::HalfToneBW};

std::string KindName(F format) {
  static const char* const names[] = {"1bit", "4bit", "4bitRLE", "8bit", "8bitRLE", "24bit", "HalfTone", "HalfToneBW"};
  return names[static_cast<int>(format)];
}

TPixelFormat DepthOf(F format) {
  switch (format) {
    case F::Bit1:
      return pf1bit;
    case F::Bit4:
    case F::Bit4RLE:
      return pf4bit;
    case F::Bit8:
    case F::Bit8RLE:
      return pf8bit;
    default:
      return pf24bit;
  }
}

std::shared_ptr<TUlmDIB> Dib(F format) {
  std::shared_ptr<TBitmap> picture = Picture(DepthOf(format));
  // Run-length data longer than the plain rows are refused: give the encoder runs.
  if (format == F::Bit4RLE || format == F::Bit8RLE) picture->Canvas()->FillRect(Rect(0, 0, 12, 7));
  auto dib = std::make_shared<TUlmDIB>();
  dib->Assign(picture.get());
  if (dib->GetPixelFormat() != format) dib->ChangePixelFormat(format);
  return dib;
}

// A row over a TUlmDIB of one kind and a 24-bit TBitmap drawn on already (to draw on or
// assign to): act on them, and where the call promises to leave the picture alone when it
// fails, check that it saves as before.
Row OnDib(const std::string& name, F format, std::function<void(TUlmDIB&, TBitmap&)> act, bool keepsPicture = true) {
  return Row{"DIB_" + name + "_" + KindName(format), [=] {
               std::shared_ptr<TUlmDIB> dib = Dib(format);
               std::shared_ptr<TBitmap> other = Picture(pf24bit, 16, 14);
               other->Canvas()->Handle();
               Run run{[=] { act(*dib, *other); }, nullptr};
               if (keepsPicture) run.Unchanged = [dib, before = Saved(*dib)] { EXPECT_EQ(Saved(*dib), before); };
               return run;
             }};
}

// A row over two TUlmDIBs, the second sharing the first's data when share is set, else a
// fresh 8-bit one. A failed call must leave the first as it was, and shared data too.
Row OnPair(const std::string& name, F format, bool share, std::function<void(TUlmDIB&, TUlmDIB&)> act) {
  return Row{"DIB_" + name + "_" + KindName(format), [=] {
               std::shared_ptr<TUlmDIB> first = Dib(format),
                                        second = share ? std::make_shared<TUlmDIB>() : Dib(F::Bit8);
               if (share) second->Assign(first.get());
               return Run{[=] { act(*first, *second); },
                          [=, before = Saved(*first)] {
                            EXPECT_EQ(Saved(*first), before);
                            if (share) {
                              EXPECT_EQ(Saved(*second), before);
                            }
                          }};
             }};
}

// A row whose call changes a second TUlmDIB (fresh, 8-bit) from the prepared source, and
// must leave it as it was when it fails.
template <class Source>
Row IntoDib(const std::string& name, std::function<std::shared_ptr<Source>()> make,
            std::function<void(Source*, TUlmDIB&)> act) {
  return Row{"DIB_" + name, [=] {
               std::shared_ptr<Source> source = make();
               std::shared_ptr<TUlmDIB> dest = Dib(F::Bit8);
               return Run{[=] { act(source.get(), *dest); },
                          [dest, before = Saved(*dest)] { EXPECT_EQ(Saved(*dest), before); }};
             }};
}

// A CF_DIB block, freed with its holder.
struct GlobalBlock {
  HANDLE Data = 0;
  GlobalBlock() = default;
  GlobalBlock(const GlobalBlock&) = delete;
  GlobalBlock& operator=(const GlobalBlock&) = delete;
  ~GlobalBlock() {
    if (Data != 0) GlobalFree(Data);
  }
};

// The block a TBitmap of the given format puts on the clipboard.
std::shared_ptr<GlobalBlock> ClipboardBlock(TPixelFormat format) {
  auto block = std::make_shared<GlobalBlock>();
  WORD kind = 0;
  HPALETTE palette = 0;
  Picture(format)->SaveToClipboardFormat(kind, block->Data, palette);
  if (palette != 0) DeleteObject(palette);
  return block;
}

const TUlmProgressCallback kNoProgress = [](std::int32_t) {};

using Converter = void (*)(const DIBInfos&, DIBInfos&, bool);
struct ConverterCase {
  const char* Name;
  F From;
  Converter Convert;
};

// Every converter in the form the table calls: the progress and the mask colour fixed.
const ConverterCase kConverters[] = {
    {"Convert8BitRLETo8BitRGB", F::Bit8RLE, Convert8BitRLETo8BitRGB},
    {"Convert4BitRLETo4BitRGB", F::Bit4RLE, Convert4BitRLETo4BitRGB},
    {"Convert8BitRGBTo8BitRLE", F::Bit8, Convert8BitRGBTo8BitRLE},
    {"Convert4BitRGBTo4BitRLE", F::Bit4, Convert4BitRGBTo4BitRLE},
    {"ConvertTrueColorTo8BitRGBLow", F::Bit24,
     [](const DIBInfos& s, DIBInfos& r, bool fmo) { ConvertTrueColorTo8BitRGBLow(s, r, fmo, kNoProgress); }},
    {"ConvertTrueColorTo4BitRGBLow", F::Bit24,
     [](const DIBInfos& s, DIBInfos& r, bool fmo) { ConvertTrueColorTo4BitRGBLow(s, r, fmo, kNoProgress); }},
    {"ConvertTrueColorTo8BitRGBHigh", F::Bit24,
     [](const DIBInfos& s, DIBInfos& r, bool fmo) { ConvertTrueColorTo8BitRGBHigh(s, r, fmo, kNoProgress); }},
    {"ConvertTrueColorTo4BitRGBHigh", F::Bit24,
     [](const DIBInfos& s, DIBInfos& r, bool fmo) { ConvertTrueColorTo4BitRGBHigh(s, r, fmo, kNoProgress); }},
    {"Convert8BitRGBTo4BitRGB", F::Bit8,
     [](const DIBInfos& s, DIBInfos& r, bool fmo) { Convert8BitRGBTo4BitRGB(s, r, fmo, kNoProgress); }},
    {"ConvertToHalfTone", F::Bit24, ConvertToHalfTone},
    {"ConvertToHalfToneBW", F::Bit8, ConvertToHalfToneBW},
    {"ConvertTrueColorTo1BitRGB", F::Bit24,
     [](const DIBInfos& s, DIBInfos& r, bool fmo) { ConvertTrueColorTo1BitRGB(s, r, 0x000000, fmo); }},
    {"Convert8BitTo1BitRGB", F::Bit8,
     [](const DIBInfos& s, DIBInfos& r, bool fmo) { Convert8BitTo1BitRGB(s, r, 0x000000, fmo); }},
    {"Convert4BitRGBTo1BitRGB", F::Bit4,
     [](const DIBInfos& s, DIBInfos& r, bool fmo) { Convert4BitRGBTo1BitRGB(s, r, 0x000000, fmo); }},
    {"Convert4BitRGBTo8BitRGB", F::Bit4, Convert4BitRGBTo8BitRGB},
    {"Convert1BitRGBTo8BitRGB", F::Bit1, Convert1BitRGBTo8BitRGB},
    {"Convert1BitRGBTo4BitRGB", F::Bit1, Convert1BitRGBTo4BitRGB},
    {"Convert1BitRGBToTrueColor", F::Bit1, Convert1BitRGBToTrueColor},
    {"Convert4BitRGBToTrueColor", F::Bit4, Convert4BitRGBToTrueColor},
    {"Convert8BitRGBToTrueColor", F::Bit8, Convert8BitRGBToTrueColor},
    // Refusals build their message under failure too.
    {"Convert1BitRGBTo8BitRGB_Refuses4bit", F::Bit4, Convert1BitRGBTo8BitRGB},
    {"Convert8BitRLETo8BitRGB_Refuses8bit", F::Bit8, Convert8BitRLETo8BitRGB},
};

// A row over a converter: the source read as it lies in a TUlmDIB, the result let go.
Row ConverterRow(const ConverterCase& c, bool useFMO) {
  return Row{std::string("DIB_") + c.Name + (useFMO ? "_FMO" : "_Heap"), [c, useFMO] {
               std::shared_ptr<TUlmDIB> source = Dib(c.From);
               return Run{[source, c, useFMO] {
                            DIBInfos result;
                            c.Convert(source->InternalDIB->DIBInfos, result, useFMO);
                            ReleaseMemory(result.MappingHandle, result.Bits, useFMO);
                          },
                          [source, before = Saved(*source)] { EXPECT_EQ(Saved(*source), before); }};
             }};
}

// A row drawing a TUlmDIB in one halftone mode onto a 24-bit TBitmap's canvas.
Row DrawRow(const std::string& name, F format, std::uint8_t mode, std::function<void(TUlmDIB&, TCanvas&)> draw) {
  static const char* const modes[] = {"Plain", "Halftone", "BlackWhite"};
  return OnDib(name + "_" + modes[mode], format, [=](TUlmDIB& dib, TBitmap& target) {
    dib.HalftoneMode = mode;
    draw(dib, *target.Canvas());
  });
}

}  // namespace

std::vector<Row> DibRows() {
  std::vector<Row> rows;
  for (F kind : kKinds) {
    rows.push_back(Row{"DIB_SaveToStream_" + KindName(kind), [kind] {
                         std::shared_ptr<TUlmDIB> dib = Dib(kind);
                         auto stream = std::make_shared<TMemoryStream>();
                         return Run{[=] { dib->SaveToStream(stream.get()); }, nullptr};
                       }});
    rows.push_back(IntoDib<TMemoryStream>(
        "LoadFromStream_" + KindName(kind), [kind] { return StreamOf(Saved(*Dib(kind))); },
        [](TMemoryStream* s, TUlmDIB& d) { d.LoadFromStream(s); }));
    rows.push_back(OnDib("ClipboardRoundTrip", kind, [](TUlmDIB& d, TBitmap&) { ClipboardRoundTrip(d, d); }));
    rows.push_back(OnDib("AssignToBitmap", kind, [](TUlmDIB& d, TBitmap& b) { d.AssignTo(&b); }));
    rows.push_back(
        DrawRow("DrawOnCanvas", kind, 0, [](TUlmDIB& d, TCanvas& c) { d.DrawOnCanvas(&c, Rect(1, 1, 13, 11)); }));
  }
  // 16- and 32-bit data, with and without bit fields, come only from files and the clipboard.
  for (TPixelFormat format : {pf15bit, pf16bit, pf32bit}) {
    const std::string depth = DepthName(format);
    rows.push_back(IntoDib<TMemoryStream>(
        "LoadFromStream_" + depth, [format] { return StreamOf(Saved(*Picture(format))); },
        [](TMemoryStream* s, TUlmDIB& d) { d.LoadFromStream(s); }));
    rows.push_back(IntoDib<GlobalBlock>(
        "LoadFromClipboardFormat_" + depth, [format] { return ClipboardBlock(format); },
        [](GlobalBlock* block, TUlmDIB& d) { d.LoadFromClipboardFormat(CF_DIB, block->Data, 0); }));
  }
  for (TPixelFormat format : {pf1bit, pf4bit, pf8bit, pf24bit, pf32bit})
    rows.push_back(IntoDib<TBitmap>(
        "AssignFromBitmap_" + DepthName(format), [format] { return Picture(format); },
        [](TBitmap* b, TUlmDIB& d) { d.Assign(b); }));
  rows.push_back(IntoDib<TUlmDIB>(
      "AssignNone", [] { return Dib(F::Bit24); }, [](TUlmDIB*, TUlmDIB& d) { d.Assign(nullptr); }));
  rows.push_back(OnDib("BitmapAssignFromDIB", F::Bit8, [](TUlmDIB& d, TBitmap& b) { b.Assign(&d); }));
  // Sharing itself allocates nothing: the copy is changed next, and the source must not see it.
  rows.push_back(OnPair("AssignFromDIBThenChange", F::Bit24, false, [](TUlmDIB& s, TUlmDIB& d) {
    d.Assign(&s);
    d.ChangePixelFormat(F::Bit8);
  }));
  rows.push_back(OnPair("AssignToDIBThenChange", F::Bit8, false, [](TUlmDIB& s, TUlmDIB& d) {
    s.AssignTo(&d);
    d.SetColors(3, clRed);
  }));
  rows.push_back(OnPair("UniqueDIB_Shared", F::Bit24, true, [](TUlmDIB&, TUlmDIB& d) { d.UniqueDIB(); }));
  rows.push_back(
      OnPair("SetColors_Shared", F::Bit8, true, [](TUlmDIB&, TUlmDIB& d) { d.SetColors(3, d.GetColors(5)); }));
  rows.push_back(
      OnPair("ChangePixelFormat_Shared", F::Bit8, true, [](TUlmDIB&, TUlmDIB& d) { d.ChangePixelFormat(F::Bit24); }));
  rows.push_back(Row{"DIB_SetPalette_Shared", [] {
                       std::shared_ptr<TUlmDIB> first = Dib(F::Bit8), dib = std::make_shared<TUlmDIB>();
                       dib->Assign(first.get());
                       // Handed over to the call, whether it succeeds or fails.
                       const HPALETTE palette = CopyPalette(Dib(F::Bit4)->GetPalette());
                       return Run{[=] { dib->SetPalette(palette); },
                                  [first, dib, before = Saved(*dib)] { EXPECT_EQ(Saved(*dib), before); }};
                     }});

  for (F source : {F::Bit24, F::Bit8})
    for (F target : kTargets)
      for (const std::uint8_t quality : {std::uint8_t{0}, std::uint8_t{1}}) {
        // The quality picks the quantiser only from 24 bits to 4 or 8.
        const bool reduces = source == F::Bit24 && target >= F::Bit4 && target <= F::Bit8RLE;
        if (target == source || (quality == 1 && !reduces)) continue;
        rows.push_back(OnDib("ChangePixelFormat_to" + KindName(target) + (quality ? "_High" : ""), source,
                             [=](TUlmDIB& d, TBitmap&) {
                               d.ConvertQuality = quality;
                               d.ChangePixelFormat(target);
                             }));
      }
  rows.push_back(OnDib("SetBitCount", F::Bit8, [](TUlmDIB& d, TBitmap&) { d.SetBitCount(4); }));
  rows.push_back(OnDib("SetWidth", F::Bit8, [](TUlmDIB& d, TBitmap&) { d.SetWidth(20); }));
  rows.push_back(OnDib("SetImageHeight", F::Bit8, [](TUlmDIB& d, TBitmap&) { d.SetImageHeight(7); }));
  rows.push_back(OnDib("GetPalette", F::Bit8, [](TUlmDIB& d, TBitmap&) { d.GetPalette(); }));

  for (const std::uint8_t mode : {std::uint8_t{0}, std::uint8_t{1}, std::uint8_t{2}}) {
    rows.push_back(DrawRow("Draw", F::Bit8, mode, [](TUlmDIB& d, TCanvas& c) { c.Draw(2, 1, &d); }));
    rows.push_back(
        DrawRow("StretchDraw", F::Bit24, mode, [](TUlmDIB& d, TCanvas& c) { c.StretchDraw(Rect(15, 0, 0, 13), &d); }));
  }
  for (const std::uint8_t mode : {std::uint8_t{1}, std::uint8_t{2}})
    for (F kind : {F::Bit4RLE, F::Bit24})
      rows.push_back(
          DrawRow("DrawOnCanvas", kind, mode, [](TUlmDIB& d, TCanvas& c) { d.DrawOnCanvas(&c, Rect(0, 0, 9, 13)); }));
  // A canvas over the bitmap's own memory, drawing a TBitmap and a TUlmDIB.
  for (F kind : {F::Bit1, F::Bit4, F::Bit8, F::Bit24})
    rows.push_back(OnDib(
        "Canvas_Draw", kind,
        [other = Dib(F::Bit4)](TUlmDIB& d, TBitmap& b) {
          TUlmDIBCanvas canvas(&d);
          canvas.Draw(2, 1, &b);
          canvas.StretchDraw(Rect(0, 0, 7, 9), other.get());
        },
        false));

  for (const ConverterCase& c : kConverters)
    for (bool useFMO : {false, true}) rows.push_back(ConverterRow(c, useFMO));
  return rows;
}

}  // namespace sweep
