// Every file of the BMP suite against the suite's own reference renderings.
#include "core_test_support.h"
#include "support/png_oracle.h"

namespace {

// The four outcomes a suite file can have, and the test branches on them. Refused stops once the
// raised text has been checked. Decodes stops once the picture has been rendered. Matches and
// MatchesOpaque go on to compare with the reference; MatchesOpaque skips every pixel whose
// reference alpha is below 0xFF.
enum class Expect {
  Matches,        // decodes to the reference, pixel for pixel
  MatchesOpaque,  // the reference carries alpha the bitmap drops: colours compared where it is opaque
  Decodes,        // no reference applies
  Refused,        // EInvalidGraphic with the class library's text
};

// One row per suite file. Reference is a file name under ref/; it stays null on Refused and
// Decodes rows, which never read it. Why becomes the scoped trace, so a failure shows the reason
// behind the row's outcome.
struct SuiteFile {
  const char* File;
  Expect Outcome;
  const char* Reference = nullptr;
  // The largest absolute difference allowed in any one colour channel; 0 means the channels must
  // be exactly equal.
  int Tolerance = 0;  // per channel, for references stored at other precisions
  const char* Why = "";
};

// The test framework prints the parameter through this, so a failing case is named by its file
// instead of by a dump of the struct's bytes.
void PrintTo(const SuiteFile& c, std::ostream* os) { *os << c.File; }

const std::string kSuite = CORPORA_DIR "/bmpsuite/";

using Rgba = png_oracle::RgbaPicture;
using png_oracle::ReadRgba;

// Scales a bits-wide value to 0..255 with rounding: v times 255, plus half the maximum, divided by
// the maximum. For 5 bits (maximum 31, half 15), v=16 gives (4080+15)/31 = 132 and v=31 gives 255.
// For 6 bits, v=32 gives (8160+31)/63 = 130.
std::uint8_t Widen(unsigned v, unsigned bits) { return std::uint8_t((v * 255 + ((1u << bits) - 1) / 2) / ((1u << bits) - 1)); }

// The loaded bitmap as it would show, read from its own rows: every depth through its own
// pixel layout.
Rgba Render(TBitmap& bitmap) {
  const unsigned bits = bitmap.Info().bmiHeader.biBitCount;
  // The table is copied once, and each index goes through at(), so an index beyond the table
  // throws instead of reading past it.
  const std::vector<RGBQUAD> colours = bitmap.ColorTable();
  Rgba out{bitmap.Width(), bitmap.Height(), {}};
  for (int y = 0; y < bitmap.Height(); ++y) {
    const std::uint8_t* row = core_test::Row(bitmap, y);
    for (int x = 0; x < bitmap.Width(); ++x) {
      std::uint8_t r, g, b;
      if (bits <= 8) {
        // Indexed rows pack the leftmost pixel into the highest bits. For 4 bits at x=3: bit 12
        // lies in row[1], the shift is 8-4-4=0 and the mask is 15, which gives the low nibble. For
        // 1 bit at x=0 the shift is 7.
        const unsigned bit = x * bits;
        const unsigned index = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
        const RGBQUAD& c = colours.at(index);
        r = c.rgbRed, g = c.rgbGreen, b = c.rgbBlue;
      } else if (bits == 16) {
        // Sixteen-bit pixels are little-endian. pf16bit is read as 5-6-5; any other 16-bit format
        // is read as 5-5-5 with the top bit ignored. Under 5-6-5, p=0x07E0 gives red 0, green
        // Widen(63,6)=255 and blue 0.
        const unsigned p = row[x * 2] | (row[x * 2 + 1] << 8);
        if (bitmap.PixelFormat() == pf16bit) r = Widen(p >> 11, 5), g = Widen((p >> 5) & 63, 6), b = Widen(p & 31, 5);
        else r = Widen((p >> 10) & 31, 5), g = Widen((p >> 5) & 31, 5), b = Widen(p & 31, 5);
      } else {
        // Twenty-four- and 32-bit pixels store blue, green, red in that order. The step is bits/8,
        // so the fourth byte of a 32-bit pixel is never read.
        const std::uint8_t* p = row + x * (bits / 8);
        b = p[0], g = p[1], r = p[2];
      }
      // Alpha is always 0xFF, because the bitmap keeps none.
      out.Pixels.insert(out.Pixels.end(), {r, g, b, 0xFF});
    }
  }
  return out;
}

// Compares colours channel by channel, where want is opaque when opaqueOnly.
void ExpectSamePicture(const Rgba& got, const Rgba& want, int tolerance, bool opaqueOnly) {
  // ASSERT returns from the function on a size mismatch, so the loop never indexes past the
  // shorter pixel buffer.
  ASSERT_EQ(want.Width, got.Width);
  ASSERT_EQ(want.Height, got.Height);
  // Every differing channel is counted, but only the first three produce a message (the
  // post-increment tests 0, 1 and 2). The total is then reported once.
  int mismatches = 0;
  for (std::size_t i = 0; i < got.Pixels.size(); i += 4) {
    // With opaqueOnly, a pixel whose reference alpha is anything but fully opaque is not compared
    // at all.
    if (opaqueOnly && want.Pixels[i + 3] != 0xFF) continue;
    for (int k = 0; k < 3; ++k)
      if (std::abs(got.Pixels[i + k] - want.Pixels[i + k]) > tolerance && mismatches++ < 3)
        ADD_FAILURE() << "pixel " << i / 4 % got.Width << "," << i / 4 / got.Width << " channel " << k << ": "
                      << int(got.Pixels[i + k]) << " != " << int(want.Pixels[i + k]);
  }
  EXPECT_EQ(0, mismatches);
}

class BmpSuite : public testing::TestWithParam<SuiteFile> {};

TEST_P(BmpSuite, DecodesAsTheSuiteSays) {
  const SuiteFile& c = GetParam();
  SCOPED_TRACE(c.Why);
  // Through the load every program takes, which decodes into the new section's own memory.
  TFileStream stream(kSuite + c.File, fmOpenRead | fmShareDenyWrite);
  TBitmap bitmap;
  // A refused file is checked by class name and message together, through Raised, and returns
  // before anything is rendered.
  if (c.Outcome == Expect::Refused) {
    EXPECT_EQ(core_test::Raised([&] { bitmap.LoadFromStream(&stream); }), "EInvalidGraphic: ビットマップイメージが不正です");
    return;
  }
  // Any exception from this load fails the test, whatever the row's outcome.
  bitmap.LoadFromStream(&stream);
  // Render also runs for Decodes rows, so every pixel is read through its layout and an index
  // beyond the colour table throws from at().
  const Rgba got = Render(bitmap);
  if (c.Outcome == Expect::Decodes) return;
  // The reference is read from the suite's ref folder and compared with the tolerance and the
  // opaque-only choice taken from the row.
  ExpectSamePicture(got, ReadRgba(kSuite + "ref/" + c.Reference), c.Tolerance, c.Outcome == Expect::MatchesOpaque);
}

using E = Expect;
// Files come from the suite's g, q, b and x folders. Every Refused row is also reloaded by
// RefusedFileLeavesThePreviousPicture, so adding a Refused row extends that test as well.
const SuiteFile kFiles[] = {
    {"g/pal1.bmp", E::Matches, "pal1.png"},
    {"g/pal1bg.bmp", E::Matches, "pal1bg.png"},
    {"g/pal1wb.bmp", E::Matches, "pal1.png", 0, "the same picture with the table in the other order"},
    {"g/pal4.bmp", E::Matches, "pal4.png"},
    {"g/pal4gs.bmp", E::Matches, "pal4gs.png"},
    {"g/pal4rle.bmp", E::Matches, "pal4.png"},
    {"g/pal8-0.bmp", E::Matches, "pal8.png"},
    {"g/pal8.bmp", E::Matches, "pal8.png"},
    {"g/pal8gs.bmp", E::Matches, "pal8gs.png"},
    {"g/pal8nonsquare.bmp", E::Matches, "pal8nonsquare-e.png", 0, "density is not applied: the stored pixels"},
    {"g/pal8os2.bmp", E::Matches, "pal8.png"},
    {"g/pal8rle.bmp", E::Matches, "pal8.png"},
    {"g/pal8topdown.bmp", E::Matches, "pal8.png"},
    {"g/pal8v4.bmp", E::Matches, "pal8.png"},
    {"g/pal8v5.bmp", E::Matches, "pal8.png"},
    {"g/pal8w124.bmp", E::Matches, "pal8w124.png"},
    {"g/pal8w125.bmp", E::Matches, "pal8w125.png"},
    {"g/pal8w126.bmp", E::Matches, "pal8w126.png"},
    {"g/rgb16-565.bmp", E::Matches, "rgb16-565.png"},
    {"g/rgb16-565pal.bmp", E::Matches, "rgb16-565.png"},
    {"g/rgb16.bmp", E::Matches, "rgb16.png"},
    {"g/rgb16bfdef.bmp", E::Matches, "rgb16.png"},
    {"g/rgb24.bmp", E::Matches, "rgb24.png"},
    {"g/rgb24pal.bmp", E::Matches, "rgb24.png"},
    {"g/rgb32.bmp", E::Matches, "rgb24.png"},
    {"g/rgb32bf.bmp", E::Matches, "rgb24.png"},
    {"g/rgb32bfdef.bmp", E::Matches, "rgb24.png"},

    {"q/pal1huffmsb.bmp", E::Refused, nullptr, 0, "64-byte header and fax compression"},
    {"q/pal1p1.bmp", E::Matches, "pal1p1.png", 0, "a one-entry table the pixels stay within"},
    {"q/pal2.bmp", E::Refused, nullptr, 0, "2 bits a pixel"},
    {"q/pal2color.bmp", E::Refused, nullptr, 0, "2 bits a pixel"},
    {"q/pal4rlecut.bmp", E::Matches, "pal4rlecut-0.png", 0, "skipped pixels are index 0"},
    {"q/pal4rletrns.bmp", E::Matches, "pal4rletrns-0.png", 0, "skipped pixels are index 0"},
    {"q/pal8offs.bmp", E::Matches, "pal8.png", 0, "a gap before the pixels"},
    {"q/pal8os2-hs.bmp", E::Matches, "pal8.png"},
    {"q/pal8os2-sz.bmp", E::Matches, "pal8.png", 0, "a file size below the real one is ignored"},
    {"q/pal8os2sp.bmp", E::Matches, "pal8.png", 0, "the core table fills the room before the pixels"},
    {"q/pal8os2v2-16.bmp", E::Refused, nullptr, 0, "16-byte header"},
    {"q/pal8os2v2-40sz.bmp", E::Matches, "pal8.png"},
    {"q/pal8os2v2-sz.bmp", E::Refused, nullptr, 0, "64-byte header"},
    {"q/pal8os2v2.bmp", E::Refused, nullptr, 0, "64-byte header"},
    {"q/pal8oversizepal.bmp", E::Refused, nullptr, 0, "300 entries for 8 bits"},
    {"q/pal8rlecut.bmp", E::Matches, "pal8rlecut-0.png", 0, "skipped pixels are index 0"},
    {"q/pal8rletrns.bmp", E::Matches, "pal8rletrns-0.png", 0, "skipped pixels are index 0"},
    {"q/rgb16-231.bmp", E::Matches, "rgb16-231.png", 0, "channels scaled, not shifted"},
    {"q/rgb16-3103.bmp", E::Matches, "rgb16-3103.png"},
    {"q/rgb16faketrns.bmp", E::Matches, "rgb16.png", 0, "the unused bit is not alpha"},
    {"q/rgb24jpeg.bmp", E::Refused, nullptr, 0, "embedded JPEG"},
    {"q/rgb24largepal.bmp", E::Matches, "rgb24.png", 0, "a 300-entry table of suggestions is skipped"},
    {"q/rgb24lprof.bmp", E::Matches, "rgb24.png", 0, "the linked profile is not followed"},
    {"q/rgb24png.bmp", E::Refused, nullptr, 0, "embedded PNG"},
    {"q/rgb24rle24.bmp", E::Refused, nullptr, 0, "64-byte header and 24-bit run-length data"},
    {"q/rgb32-111110.bmp", E::Matches, "rgb24.png", 1, "8-bit reference values of 10- and 11-bit channels"},
    {"q/rgb32-7187.bmp", E::Matches, "rgb32-7187.png", 1, "the reference holds 16 bits a channel"},
    {"q/rgb32-xbgr.bmp", E::Matches, "rgb24.png"},
    {"q/rgb32fakealpha.bmp", E::Matches, "rgb24.png", 0, "the fourth byte is not alpha"},
    {"q/rgb32h52.bmp", E::Matches, "rgb24.png"},
    {"q/rgba16-1924.bmp", E::MatchesOpaque, "rgba16-1924.png"},
    {"q/rgba16-4444.bmp", E::MatchesOpaque, "rgba16-4444.png"},
    {"q/rgba16-5551.bmp", E::Decodes, nullptr, 0, "the reference shows transparent pixels on a background"},
    {"q/rgba32-1.bmp", E::MatchesOpaque, "rgba32.png"},
    {"q/rgba32-1010102.bmp", E::MatchesOpaque, "rgba32-1010102.png"},
    {"q/rgba32-2.bmp", E::MatchesOpaque, "rgba32.png"},
    {"q/rgba32-61754.bmp", E::MatchesOpaque, "rgba32-61754.png", 1, "the reference holds 16 bits a channel"},
    {"q/rgba32-81284.bmp", E::MatchesOpaque, "rgba32-81284.png", 1, "the reference holds 16 bits a channel"},
    {"q/rgba32abf.bmp", E::Refused, nullptr, 0, "compression with an alpha mask"},
    {"q/rgba32h56.bmp", E::MatchesOpaque, "rgba32.png"},
    {"q/rgba64.bmp", E::Refused, nullptr, 0, "64 bits a pixel"},

    {"b/badbitcount.bmp", E::Refused},
    {"b/badbitssize.bmp", E::Refused, nullptr, 0, "image size beyond the data"},
    // Density never reaches the pixels; refusing a sound picture for it would lose files.
    {"b/baddens1.bmp", E::Matches, "pal1.png", 0, "odd density only"},
    {"b/baddens2.bmp", E::Matches, "pal1.png", 0, "odd density only"},
    {"b/badfilesize.bmp", E::Refused, nullptr, 0, "file size beyond the data"},
    {"b/badheadersize.bmp", E::Refused},
    {"b/badpalettesize.bmp", E::Refused},
    {"b/badplanes.bmp", E::Refused},
    // Run-length codes that aim outside the picture are clipped to it, as the platform draws them.
    {"b/badrle.bmp", E::Decodes, nullptr, 0, "runs and moves past the picture clipped"},
    {"b/badrle4.bmp", E::Decodes, nullptr, 0, "runs and moves past the picture clipped"},
    {"b/badrle4bis.bmp", E::Decodes, nullptr, 0, "runs and moves past the picture clipped"},
    {"b/badrle4ter.bmp", E::Decodes, nullptr, 0, "runs and moves past the picture clipped"},
    {"b/badrlebis.bmp", E::Decodes, nullptr, 0, "runs and moves past the picture clipped"},
    {"b/badrleter.bmp", E::Decodes, nullptr, 0, "runs and moves past the picture clipped"},
    {"b/badwidth.bmp", E::Refused},
    {"b/pal8badindex.bmp", E::Refused, nullptr, 0, "indices beyond the table"},
    {"b/reallybig.bmp", E::Refused},
    {"b/rgb16-880.bmp", E::Refused, nullptr, 0, "an empty channel mask"},
    {"b/rletopdown.bmp", E::Refused},
    {"b/shortfile.bmp", E::Refused},
    {"x/ba-bm.bmp", E::Refused, nullptr, 0, "a bitmap array, not a bitmap file"},
};

// Each case name is the file path with its four-character extension dropped, passed through
// TestName; for example "g/pal1.bmp" becomes TestName("g/pal1").
INSTANTIATE_TEST_SUITE_P(Files, BmpSuite, testing::ValuesIn(kFiles), [](const auto& info) {
  const std::string file = info.param.File;
  return TestName(file.substr(0, file.size() - 4));
});

// Run-length files as other programs write them (runs past the row, a run into the padding
// nibble, no end-of-bitmap code) open through the bitmap as other decoders show them.
TEST(ForeignBmp, OpensWithThePixelsOtherDecodersShow) {
  // Each name stands for a pair of files with the same base: the .bmp that is loaded and the .png
  // it is compared with.
  for (const char* name : {"rle8-odd-width", "rle8-no-end", "rle4-padding-nibble"}) {
    SCOPED_TRACE(name);
    const std::string base = std::string(CORPORA_DIR "/foreign/") + name;
    TBitmap bitmap;
    bitmap.LoadFromFile(base + ".bmp");
    Rgba got{bitmap.Width(), bitmap.Height(), {}};
    // Pixels are read through the canvas as TColor rather than through Render, and each is split
    // into red, green and blue with the COLORREF macros.
    for (const TColor pixel : core_test::Pixels(bitmap)) {
      const COLORREF c = static_cast<COLORREF>(pixel);
      got.Pixels.insert(got.Pixels.end(), {GetRValue(c), GetGValue(c), GetBValue(c), 0xFF});
    }
    // The comparison is exact on every pixel, with no alpha skipped.
    ExpectSamePicture(got, ReadRgba(base + ".png"), 0, false);
  }
}

// The scan bytes, row padding included, followed by each table entry's blue, green and red. The
// reserved byte is left out, so it cannot affect the comparison.
std::vector<std::uint8_t> Snapshot(TBitmap& b) {
  std::vector<std::uint8_t> out = core_test::ScanBytes(b);
  for (const RGBQUAD& c : b.ColorTable()) out.insert(out.end(), {c.rgbBlue, c.rgbGreen, c.rgbRed});
  return out;
}

TEST(BmpSuiteBitmap, RefusedFileLeavesThePreviousPicture) {
  TBitmap bitmap;
  // The test starts from an 8-bit picture, which is why every refused load is expected to leave
  // pf8bit behind.
  bitmap.LoadFromFile(kSuite + "g/pal8.bmp");
  const std::vector<std::uint8_t> before = Snapshot(bitmap);
  int changes = 0;
  // The handler is installed after the first load, so only the refused loads and the failing
  // stream can raise the count.
  bitmap.OnChange = [&changes](TObject*) { ++changes; };
  for (const SuiteFile& c : kFiles) {
    if (c.Outcome != Expect::Refused) continue;
    SCOPED_TRACE(c.File);
    // The class alone is checked here; the message text is pinned by the parameterised test.
    EXPECT_THROW(bitmap.LoadFromFile(kSuite + c.File), EInvalidGraphic);
    EXPECT_EQ(pf8bit, bitmap.PixelFormat());
    EXPECT_EQ(before, Snapshot(bitmap));
  }
  // This stream throws std::bad_alloc on every read. The load must report it as EOutOfMemory with
  // SOutOfMemory's text, and must still leave the picture and table unchanged.
  core_test::TAllocationFailingStream failing;
  EXPECT_EQ(std::string("EOutOfMemory: ") + SOutOfMemory, core_test::Raised([&] { bitmap.LoadFromStream(&failing); }));
  EXPECT_EQ(before, Snapshot(bitmap));
  EXPECT_EQ(0, changes);  // a failed load must not mark the document modified
}

}  // namespace
