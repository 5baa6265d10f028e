// The nearest entry of a colour table, found through a coarse grid of the colour cube.
//
// Each cell of the grid keeps only the entries that can be nearest to some colour inside it,
// in table order. Two tests drop an entry, and both only where another entry is strictly
// nearer to every colour of the cell, so that the dropped one can neither win nor tie there:
// - its smallest distance to the cell exceeds the largest distance of another entry to it;
// - another entry is strictly nearer at all eight corners of the cell (the difference of two
//   squared distances is linear in the colour, so the corners bound it over the whole cell).
// The answer within a cell is therefore the answer over the whole table. The grid has
// 32×32×32 cells of 8, whose candidates are pruned from those of the 8×8×8 cells of 32 around
// them. Cells are filled only when a colour first falls into them, so a small transfer pays
// little.
#include <algorithm>
#include <climits>

#include "classlib/gdi_internal.h"

namespace gdi_detail {

namespace {

// Whether colour a is strictly nearer than colour b to every colour of the cell: the largest
// value of |a - c|² - |b - c|² over the cell, reached at a corner, is below zero.
bool NearerEverywhere(const std::uint8_t a[3], const std::uint8_t b[3], const int lo[3], int size) {
  int most = 0;
  for (int c = 0; c < 3; ++c) {
    const int step = a[c] - b[c];
    const int corner = step > 0 ? lo[c] : lo[c] + size - 1;
    most += a[c] * a[c] - b[c] * b[c] - 2 * corner * step;
  }
  return most < 0;
}

// Writes to kept, in the order given, the entries (their indices and channels) whose smallest
// distance to the cell is within the smallest farthest distance of any, and returns how many.
// The loop runs over plain arrays so that the compiler can take several entries a step.
int WithinReach(const std::uint8_t* index, const int* red, const int* green, const int* blue, int count,
                const int lo[3], int size, std::uint8_t* kept) {
  int nearest[256];
  int bound = 0x7FFFFFFF;  // the smallest farthest distance of any entry to the cell
  const int hi[3] = {lo[0] + size - 1, lo[1] + size - 1, lo[2] + size - 1};
  for (int k = 0; k < count; ++k) {
    const int v[3] = {red[k], green[k], blue[k]};
    int near = 0, far = 0;
    for (int c = 0; c < 3; ++c) {
      const int in = std::max(0, std::max(lo[c] - v[c], v[c] - hi[c]));
      const int out = std::max(v[c] - lo[c], hi[c] - v[c]);
      near += in * in;
      far += out * out;
    }
    nearest[k] = near;
    bound = std::min(bound, far);
  }
  // An entry that reaches the bound exactly can still tie with the one that sets it: it stays.
  int n = 0;
  for (int k = 0; k < count; ++k)
    if (nearest[k] <= bound) kept[n++] = index[k];
  return n;
}

}  // namespace

PaletteMap::PaletteMap(const RGBQUAD* colors, int count) {
  // An entry that repeats an earlier one's colour always loses the tie to it, so only the
  // first of each colour takes part. The colours seen go into a small open hash table.
  constexpr std::uint32_t kUsed = 0x80000000u;
  std::uint32_t seen[512] = {};
  RGBQUAD black{0, 0, 0, 0};
  // An empty table answers index 0, as if it held black there.
  if (count <= 0) colors = &black, count = 1;
  for (int i = 0; i < std::min(count, 256); ++i) {
    const RGBQUAD& q = colors[i];
    const std::uint32_t key = kUsed | (std::uint32_t{q.rgbRed} << 16) | (std::uint32_t{q.rgbGreen} << 8) | q.rgbBlue;
    std::uint32_t slot = (key * 2654435761u) >> 23;
    while (seen[slot] != 0 && seen[slot] != key) slot = (slot + 1) & 511;
    if (seen[slot] == key) continue;
    seen[slot] = key;
    const int r = q.rgbRed, g = q.rgbGreen, b = q.rgbBlue;
    entries_[i] = Entry{static_cast<std::uint64_t>(r) | static_cast<std::uint64_t>(g) << 18 | static_cast<std::uint64_t>(b) << 36,
                        (r * r + g * g + b * b) << 8 | i};
    colours_[i][0] = q.rgbRed;
    colours_[i][1] = q.rgbGreen;
    colours_[i][2] = q.rgbBlue;
    distinctRed_[distinctCount_] = r;
    distinctGreen_[distinctCount_] = g;
    distinctBlue_[distinctCount_] = b;
    distinct_[distinctCount_++] = static_cast<std::uint8_t>(i);
  }
}

// Drops from the n entries of list those that another of them beats at every colour of the
// cell, and returns how many stay, in the order given.
int PaletteMap::DropBeaten(std::uint8_t* list, int n, const int lo[3], int size) const {
  std::uint8_t given[256];
  std::copy_n(list, n, given);
  int stay = 0;
  for (int k = 0; k < n; ++k) {
    bool beaten = false;
    for (int j = 0; j < n && !beaten; ++j)
      beaten = j != k && NearerEverywhere(colours_[given[j]], colours_[given[k]], lo, size);
    if (!beaten) list[stay++] = given[k];
  }
  return stay;
}

// A coarse cell keeps the entries within reach, which is cheap to find among many; a fine
// cell, among those few, also drops the ones that another beats everywhere in it.
void PaletteMap::Fill(unsigned cell) {
  if (!cells_) cells_ = std::make_unique_for_overwrite<std::uint32_t[]>(32768);
  const int r = static_cast<int>(cell >> 10) << 3, g = static_cast<int>((cell >> 5) & 31) << 3,
            b = static_cast<int>(cell & 31) << 3;
  std::uint8_t kept[256];
  Span& coarse = coarse_[(r >> 5) << 6 | (g >> 5) << 3 | (b >> 5)];
  // A span or a cell is set only once its list is stored: a mapper kept after a failed
  // allocation must not point past the store.
  if (coarse.Count == 0) {
    const int lo[3] = {r & ~31, g & ~31, b & ~31};
    const int n = WithinReach(distinct_, distinctRed_, distinctGreen_, distinctBlue_, distinctCount_, lo, 32, kept);
    const auto first = static_cast<std::uint32_t>(candidates_.size());
    candidates_.insert(candidates_.end(), kept, kept + n);
    coarse = Span{first, static_cast<std::uint32_t>(n)};
  }
  const int count = static_cast<int>(coarse.Count);
  std::uint8_t from[256];  // copied out: a long list is appended to the same store
  int red[256], green[256], blue[256];
  for (int k = 0; k < count; ++k) {
    from[k] = candidates_[coarse.First + static_cast<std::uint32_t>(k)];
    red[k] = colours_[from[k]][0];
    green[k] = colours_[from[k]][1];
    blue[k] = colours_[from[k]][2];
  }
  const int lo[3] = {r, g, b};
  const int n = DropBeaten(kept, WithinReach(from, red, green, blue, count, lo, 8, kept), lo, 8);
  const std::uint64_t bit = std::uint64_t{1} << (cell & 63);
  if (n <= 3) {
    std::uint32_t held = 0;
    for (int k = 0; k < 3; ++k) held |= std::uint32_t{kept[std::min(k, n - 1)]} << (8 * k);
    cells_[cell] = held;
  } else {
    const auto first = static_cast<std::uint32_t>(candidates_.size());
    candidates_.insert(candidates_.end(), kept, kept + n);
    cells_[cell] = first << 8 | static_cast<std::uint32_t>(n - 1);
    long_[cell >> 6] |= bit;
  }
  filled_[cell >> 6] |= bit;
}

void PaletteMap::Map(DWORD* values, std::size_t count) {
  constexpr std::size_t kChunk = 256;
  std::uint32_t held[kChunk];
  // The colours of the chunk whose cell keeps a long list: where they are, and what they were.
  std::uint16_t longer[kChunk];
  COLORREF longColour[kChunk];
  for (std::size_t start = 0; start < count; start += kChunk) {
    DWORD* chunk = values + start;
    const std::size_t n = std::min(kChunk, count - start);
    // The cells first, apart from the arithmetic, so that their loads overlap.
    std::size_t longCount = 0;
    for (std::size_t k = 0; k < n; ++k) {
      const unsigned cell = CellOf(chunk[k]);
      if ((filled_[cell >> 6] & (std::uint64_t{1} << (cell & 63))) == 0) Fill(cell);
      held[k] = cells_[cell];
      longer[longCount] = static_cast<std::uint16_t>(k);
      longColour[longCount] = chunk[k];
      longCount += (long_[cell >> 6] >> (cell & 63)) & 1;
    }
    // Every colour tries the three slots, whose list is padded with its last entry; the few
    // whose list is long are answered again below, rather than told apart here by a branch
    // that a picture of scattered colours keeps mispredicting.
    for (std::size_t k = 0; k < n; ++k) {
      const std::uint64_t packed = PackedColour(chunk[k]);
      const std::int32_t best = Nearer(Nearer(Key(held[k] & 0xFF, packed), Key((held[k] >> 8) & 0xFF, packed)),
                                       Key((held[k] >> 16) & 0xFF, packed));
      chunk[k] = static_cast<DWORD>(best) & 0xFF;
    }
    for (std::size_t j = 0; j < longCount; ++j) {
      const std::size_t k = longer[j];
      const std::uint64_t packed = PackedColour(longColour[j]);
      const std::uint8_t* index = candidates_.data() + (held[k] >> 8);
      std::int32_t best = INT32_MAX;
      for (std::uint32_t i = 0; i <= (held[k] & 0xFF); ++i) best = Nearer(best, Key(index[i], packed));
      chunk[k] = static_cast<DWORD>(best) & 0xFF;
    }
  }
}

}  // namespace gdi_detail
