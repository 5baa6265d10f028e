// Mapping a picture of millions of colours into a 256-entry palette, as a composer's save
// into another picture's palette does (a transfer into an 8-bit bitmap), measured against an
// exhaustive search of the palette for every pixel in the same run; a format change of a
// picture that holds every colour once; and single pixels and small fills into an 8-bit
// bitmap, measured against the same into 24 bits.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "bench/recording_reporter.h"
#include "classlib/graphics.h"

namespace {

constexpr int kSide = 2048;

// Half the colour cube drawn at random and scattered: about 3.3 million distinct colours.
TBitmap& Picture() {
  static std::unique_ptr<TBitmap> picture = [] {
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetSize(kSide, kSide);
    std::uint32_t state = 0x9E3779B9u;
    for (int y = 0; y < kSide; ++y) {
      auto* row = static_cast<RGBTRIPLE*>(bitmap->ScanLine(y));
      for (int x = 0; x < kSide; ++x) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        const std::uint32_t c = ((state & 0x7FFFFF) * 0x9E3779B1u) & 0xFFFFFF;
        row[x] = RGBTRIPLE{static_cast<BYTE>(c), static_cast<BYTE>(c >> 8), static_cast<BYTE>(c >> 16)};
      }
    }
    return bitmap;
  }();
  return *picture;
}

const std::vector<PALETTEENTRY>& Palette() {
  static const std::vector<PALETTEENTRY> palette = [] {
    std::vector<PALETTEENTRY> entries(256);
    std::uint32_t state = 12345;
    for (PALETTEENTRY& e : entries) {
      state = state * 1664525u + 1013904223u;
      e = PALETTEENTRY{static_cast<BYTE>(state >> 24), static_cast<BYTE>(state >> 16), static_cast<BYTE>(state >> 8), 0};
    }
    return entries;
  }();
  return palette;
}

// Gives a bitmap the palette afresh, so that whatever it derived from the old one goes.
void GivePalette(TBitmap& bitmap) {
  LOGPALETTE log{0x300, 256, {}};
  std::copy(Palette().begin(), Palette().end(), log.palPalEntry);
  bitmap.SetPalette(CreatePalette(&log));
}

// The 8-bit target with the palette, as the composers' save makes it.
std::unique_ptr<TBitmap> Target(int side = kSide) {
  auto target = std::make_unique<TBitmap>();
  target->SetPixelFormat(pf8bit);
  target->SetSize(side, side);
  GivePalette(*target);
  return target;
}

// A small bitmap of the benchmark's depth (8: with the palette) to draw into.
std::unique_ptr<TBitmap> DrawingTarget(int bits) {
  if (bits == 8) return Target(64);
  auto target = std::make_unique<TBitmap>();
  target->SetSize(64, 64);
  return target;
}

// The few colours a composer draws with, in turn.
TColor DrawingColour(unsigned step) {
  static const TColor colours[] = {static_cast<TColor>(0x102030), static_cast<TColor>(0xF0E0D0),
                                   static_cast<TColor>(0x7F7F7F), static_cast<TColor>(0x00A0FF)};
  return colours[step % 4];
}

BYTE Exhaustive(const RGBTRIPLE& c) {
  const std::vector<PALETTEENTRY>& palette = Palette();
  int best = 0;
  int bestDistance = 1 << 30;
  for (int i = 0; i < 256; ++i) {
    const int dr = palette[i].peRed - c.rgbtRed, dg = palette[i].peGreen - c.rgbtGreen,
              db = palette[i].peBlue - c.rgbtBlue;
    if (const int d = dr * dr + dg * dg + db * db; d < bestDistance) best = i, bestDistance = d;
  }
  return static_cast<BYTE>(best);
}

void BM_MapIntoPalette(benchmark::State& state) {
  TBitmap& picture = Picture();
  auto target = Target();
  // The palette is given anew before each transfer, so that the transfer pays for a mapping
  // of its own, as a quantizer that builds its lookup from the palette does.
  for (auto _ : state) {
    state.PauseTiming();
    GivePalette(*target);
    state.ResumeTiming();
    BitBlt(target->Canvas()->Handle(), 0, 0, kSide, kSide, picture.Canvas()->Handle(), 0, 0, SRCCOPY);
  }
  // Every pixel must sit on its nearest entry, or the speed means nothing.
  std::int64_t off = 0;
  for (int y = 0; y < kSide; ++y) {
    const auto* from = static_cast<const RGBTRIPLE*>(picture.ScanLine(y));
    const auto* to = static_cast<const BYTE*>(target->ScanLine(y));
    for (int x = 0; x < kSide; ++x) off += to[x] != Exhaustive(from[x]);
  }
  state.counters["off_nearest"] = static_cast<double>(off);
  state.SetItemsProcessed(state.iterations() * std::int64_t{kSide} * kSide);
}
BENCHMARK(BM_MapIntoPalette)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ExhaustiveSearch(benchmark::State& state) {
  TBitmap& picture = Picture();
  std::vector<BYTE> indices(std::size_t{kSide} * kSide);
  for (auto _ : state) {
    for (int y = 0; y < kSide; ++y) {
      const auto* from = static_cast<const RGBTRIPLE*>(picture.ScanLine(y));
      for (int x = 0; x < kSide; ++x) indices[std::size_t{kSide} * y + x] = Exhaustive(from[x]);
    }
    benchmark::DoNotOptimize(indices.data());
  }
  state.SetItemsProcessed(state.iterations() * std::int64_t{kSide} * kSide);
}
BENCHMARK(BM_ExhaustiveSearch)->Unit(benchmark::kMillisecond)->UseRealTime();

// 4096 × 4096 pixels, each colour once, into the default 8-bit table.
void BM_FormatChangeOfEveryColour(benchmark::State& state) {
  TBitmap every;
  every.SetSize(4096, 4096);
  for (int y = 0; y < 4096; ++y) {
    auto* row = static_cast<RGBTRIPLE*>(every.ScanLine(y));
    for (int x = 0; x < 4096; ++x)
      row[x] = RGBTRIPLE{static_cast<BYTE>(x), static_cast<BYTE>((y << 4 | x >> 8) & 0xFF), static_cast<BYTE>(y >> 4)};
  }
  for (auto _ : state) {
    state.PauseTiming();
    TBitmap work;
    work.Assign(&every);
    state.ResumeTiming();
    work.SetPixelFormat(pf8bit);
  }
  state.SetItemsProcessed(state.iterations() * std::int64_t{4096} * 4096);
}
BENCHMARK(BM_FormatChangeOfEveryColour)->Unit(benchmark::kMillisecond)->UseRealTime();

// One pixel at a time, at 8 and at 24 bits.
void BM_PixelInto(benchmark::State& state) {
  auto target = DrawingTarget(static_cast<int>(state.range(0)));
  TCanvas* canvas = target->Canvas();
  unsigned step = 0;
  for (auto _ : state) {
    canvas->SetPixels(static_cast<int>(step & 63), static_cast<int>((step >> 6) & 63), DrawingColour(step));
    ++step;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PixelInto)->Arg(8)->Arg(24)->UseRealTime();

// A 16 × 16 fill, as a composer fills a cell, at 8 and at 24 bits.
void BM_FillInto(benchmark::State& state) {
  auto target = DrawingTarget(static_cast<int>(state.range(0)));
  TCanvas* canvas = target->Canvas();
  unsigned step = 0;
  for (auto _ : state) {
    canvas->Brush()->Color = DrawingColour(step);
    const int x = static_cast<int>(step & 3) * 16, y = static_cast<int>((step >> 2) & 3) * 16;
    canvas->FillRect(Rect(x, y, x + 16, y + 16));
    ++step;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FillInto)->Arg(8)->Arg(24)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Picture();
  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio("exhaustive search / mapping into the palette", "BM_ExhaustiveSearch/real_time",
                      "BM_MapIntoPalette/real_time", 1);
  reporter.PrintRatio("one pixel, 8 bits / 24 bits", "BM_PixelInto/8/real_time", "BM_PixelInto/24/real_time");
  reporter.PrintRatio("16 x 16 fill, 8 bits / 24 bits", "BM_FillInto/8/real_time", "BM_FillInto/24/real_time");
  benchmark::Shutdown();
  return 0;
}
