// Mapping a picture of millions of colours into a 256-entry palette, as a composer's save
// into another picture's palette does (a transfer into an 8-bit bitmap), measured against an
// exhaustive search of the palette for every pixel in the same run; and a format change of a
// picture that holds every colour once.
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

// The 8-bit target with the palette, as the composers' save makes it.
std::unique_ptr<TBitmap> Target() {
  auto target = std::make_unique<TBitmap>();
  target->SetPixelFormat(pf8bit);
  target->SetSize(kSide, kSide);
  LOGPALETTE log{0x300, 256, {}};
  std::copy(Palette().begin(), Palette().end(), log.palPalEntry);
  target->SetPalette(CreatePalette(&log));
  return target;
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
  for (auto _ : state)
    BitBlt(target->Canvas()->Handle(), 0, 0, kSide, kSide, picture.Canvas()->Handle(), 0, 0, SRCCOPY);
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

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Picture();
  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (const double ratio = reporter.Ratio("BM_ExhaustiveSearch/real_time", "BM_MapIntoPalette/real_time"); ratio > 0)
    std::printf("exhaustive search / mapping into the palette: %.1f\n", ratio);
  benchmark::Shutdown();
  return 0;
}
