/*
 * Loads, holds and saves device-independent bitmaps. The pixel block is either calloc memory or a
 * page-file mapping, chosen by UseFMO. The stream and clipboard readers parse into a scratch
 * DIBInfos watched by ScratchGuard. They check sizes against MaxPixelBytes and the data available
 * before allocating, turn core headers into info headers, and turn 16- and 32-bit pixels into
 * 24-bit rows. Adopt then hands the scratch to the object, freeing the old pixels and cached
 * palette. The writers produce a file image or a packed clipboard block from the same fields.
 */
#include "dib/UlmDIB_Data.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

// The core-header conversion and the readers treat Header and Colors as one byte area,
// the way a packed DIB lies in memory.
static_assert(offsetof(DIBInfos, Colors) == offsetof(DIBInfos, Header) + sizeof(BITMAPINFOHEADER));

namespace {

// Used when a header gives a resolution of 0, and in every header built here.
constexpr LONG kDefaultPelsPerMeter = 3780;
constexpr WORD kBitmapType = 0x4D42;  // "BM"
// Header plus the whole Colors area. Clipboard copies are clamped to it, so a colour table longer
// than Colors can hold is not copied past it.
constexpr std::int64_t kHeaderAreaBytes = sizeof(BITMAPINFOHEADER) + sizeof(DIBInfos::Colors);

const char* const kInvalidWidthOrHeight = "TUlmInternalDIB.LoadFromStream: Invalid Width or Height";
const char* const kInvalidMasks = "TUlmInternalDIB.LoadFromStream: Invalid Masks";
const char* const kBfOffBitsTooSmall = "TUlmInternalDIB.LoadFromFile: bfOffBits is too small";
const char* const kInvalidClipboardData = "TUlmDIB.LoadFromClipboardFormat: Invalid Clipboard Data";

// The readers put core headers and their RGB triples at this address. This relies on Colors
// following Header directly, as the static_assert checks.
unsigned char* HeaderArea(DIBInfos& infos) {
  return reinterpret_cast<unsigned char*>(&infos) + offsetof(DIBInfos, Header);
}

std::int64_t AbsHeight(const BITMAPINFOHEADER& header) {
  // A negative height marks a top-down bitmap. Widening to 64 bits first lets even the smallest
  // 32-bit height be negated.
  return header.biHeight < 0 ? -std::int64_t{header.biHeight} : std::int64_t{header.biHeight};
}

bool IsRunLength(const BITMAPINFOHEADER& header) {
  return (header.biBitCount == 8 && header.biCompression == BI_RLE8) ||
         (header.biBitCount == 4 && header.biCompression == BI_RLE4);
}

// Releases a reader's scratch memory unless the data adopted it.
class ScratchGuard {
public:
  // The destructor releases the scratch pixels unless Keep was called. A failure there is reported
  // rather than thrown out of a destructor.
  ScratchGuard(DIBInfos& infos, bool useFMO) : infos_(infos), useFMO_(useFMO) {}
  ScratchGuard(const ScratchGuard&) = delete;
  ScratchGuard& operator=(const ScratchGuard&) = delete;
  ~ScratchGuard() {
    // A null Bits means nothing was allocated yet, for example when a header check threw.
    if (kept_ || infos_.Bits == nullptr) return;
    try {
      ReleaseMemory(infos_.MappingHandle, infos_.Bits, useFMO_);
    } catch (...) {
      ReportReleaseFailure("TUlmDIB: releasing a reader's scratch memory");
    }
  }
  void Keep() { kept_ = true; }

private:
  DIBInfos& infos_;
  bool useFMO_;
  bool kept_ = false;
};

// Checks what width, height and bit count ask of memory before anything is allocated.
// Run-length data carry their own size; everything else must hold every row.
void CheckPixelData(const BITMAPINFOHEADER& header, std::int64_t imageSize, const std::function<void()>& shortData) {
  // CheckedMulAdd gives no value on overflow, so a huge width times height is refused like a size
  // past the cap.
  const auto checked = CheckedMulAdd(UlmRowBytes(header.biWidth, header.biBitCount), AbsHeight(header));
  if (!checked || *checked > MaxPixelBytes) throw EUlmDIBInvalidDIB(kInvalidWidthOrHeight);
  const std::int64_t rows = *checked;
  if (IsRunLength(header)) {
    // Run-length data run from the bottom row up; a top-down run-length bitmap is no bitmap.
    if (header.biHeight < 0) throw EUlmDIBInvalidDIB(kInvalidWidthOrHeight);
    // For run-length data only some data is required; the rows' size is not compared with it.
    if (imageSize <= 0) shortData();
  } else if (imageSize < rows) {
    shortData();
  }
}

// The 24-bit rows of 16- or 32-bit data must fit the cap, and the source rows the data,
// before any row is fetched or a row buffer allocated. Gives the size of the 24-bit rows.
std::int64_t CheckHighColorSize(const BITMAPINFOHEADER& header, std::int64_t available,
                                const std::function<void()>& shortData) {
  // Two separate tests: the converted 24-bit size is what will be allocated, and the source rows
  // are what must be read.
  const auto rows = CheckedMulAdd(UlmRowBytes(header.biWidth, 24), AbsHeight(header));
  if (!rows || *rows > MaxPixelBytes) throw EUlmDIBInvalidDIB(kInvalidWidthOrHeight);
  const auto sourceRows = CheckedMulAdd(UlmRowBytes(header.biWidth, header.biBitCount), AbsHeight(header));
  if (!sourceRows || *sourceRows > available) shortData();
  return *rows;
}

// 16- and 32-bit pixels become 24-bit rows of imageSize bytes (as CheckHighColorSize gave
// it); fetchRow(r) gives source row r in stored order.
void ConvertHighColor(DIBInfos& scratch, bool useFMO, std::int64_t imageSize,
                      const std::function<const unsigned char*(std::int64_t)>& fetchRow) {
  BITMAPINFOHEADER& header = scratch.Header;
  const std::int64_t width = header.biWidth;
  const std::int64_t height = AbsHeight(header);
  const std::int64_t destStride = UlmRowBytes(width, 24);

  // With BI_RGB the masks are fixed: 5-5-5 for 16 bits, and 8-8-8 with the top byte unused for 32
  // bits.
  const bool is16 = header.biBitCount == 16;
  std::uint32_t masks[3];  // red, green, blue
  if (header.biCompression == BI_RGB) {
    if (is16) {
      masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
    } else {
      masks[0] = 0x00FF0000, masks[1] = 0x0000FF00, masks[2] = 0x000000FF;
    }
  } else if (header.biCompression == BI_BITFIELDS) {
    // The readers put the 12 mask bytes at the start of Colors, ahead of any colour table.
    std::memcpy(masks, scratch.Colors, sizeof(masks));
  } else {
    // No masks were read for any other compression: nothing to take the channels from.
    throw EUlmDIBInvalidDIB(kInvalidMasks);
  }
  // A zero mask would make its top 0 and divide by zero when the channel is scaled.
  if (masks[0] == 0 || masks[1] == 0 || masks[2] == 0) throw EUlmDIBInvalidDIB(kInvalidMasks);
  std::int32_t shifts[3];
  std::uint32_t tops[3];
  for (int c = 0; c < 3; ++c) {
    shifts[c] = MaskShift(masks[c]);
    // tops is the mask moved to the range 128..255. For mask 0x7C00, MaskShift gives 7 and top
    // 248. For 0x001F it gives -2 and top 124.
    tops[c] = shifts[c] >= 0 ? masks[c] >> shifts[c] : masks[c] << -shifts[c];
  }

  GetMemory(imageSize, scratch.MappingHandle, scratch.Bits, useFMO);
  scratch.ImageSize = static_cast<std::int32_t>(imageSize);
  auto* dest = static_cast<unsigned char*>(scratch.Bits);
  for (std::int64_t r = 0; r < height; ++r) {
    const unsigned char* source = fetchRow(r);
    // The row padding stays as GetMemory left it: zero.
    unsigned char* row = dest + r * destStride;
    for (std::int64_t x = 0; x < width; ++x) {
      std::uint32_t p;
      if (is16) {
        // 16-bit pixels are little-endian.
        p = source[2 * x] | (std::uint32_t{source[2 * x + 1]} << 8);
      } else {
        std::memcpy(&p, source + 4 * x, 4);
      }
      for (int c = 0; c < 3; ++c) {
        const std::uint32_t masked = p & masks[c];
        const std::uint32_t value = shifts[c] >= 0 ? masked >> shifts[c] : masked << -shifts[c];
        // DIB rows store blue, green, red, so channel c goes to byte 2 - c. The channel is scaled
        // from 0..top to 0..255, so 0x7C00 fully set becomes 248 * 255 / 248 = 255.
        row[3 * x + 2 - c] = static_cast<unsigned char>(value * 255 / tops[c]);
      }
    }
  }
  // Shifts the colour table down over the three RGBQUADs that held the masks, so Colors again
  // starts with entry 0. memmove is used because source and destination overlap.
  if (header.biCompression == BI_BITFIELDS) std::memmove(scratch.Colors, scratch.Colors + 3, 256 * sizeof(RGBQUAD));
  header.biCompression = BI_RGB;
  header.biBitCount = 24;
  // The header now describes 24-bit BI_RGB rows, where a biSizeImage of 0 is allowed.
  header.biSizeImage = 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Free routines

void GetMemory(std::int64_t size, HANDLE& mappingHandle, void*& bits, bool useFMO) {
  // Outputs are cleared first, so a throw leaves them empty and a ScratchGuard sees nothing to
  // release.
  mappingHandle = 0;
  bits = nullptr;
  // Sizes outside 0..MaxPixelBytes fail like a failed allocation, including the -1 that CreateDIB
  // passes on overflow.
  const bool sizeOk = size >= 0 && size <= MaxPixelBytes;
  if (useFMO) {
    // INVALID_HANDLE_VALUE backs the mapping with the page file. Only the low 32 bits of the size
    // are passed, which is enough for sizes within the cap.
    const HANDLE mapping = sizeOk ? CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                                       static_cast<DWORD>(size), nullptr)
                                  : 0;
    if (mapping == 0) throw EOutOfResources("GetMemory: Cannot Make File Mapping Object");
    // The view can fail by returning nothing or by raising (its own bookkeeping needs
    // memory): either way the mapping, and the descriptor behind it, must go.
    struct CloseUnlessKept {
      HANDLE Mapping;
      ~CloseUnlessKept() {
        if (Mapping != 0) CloseHandle(Mapping);
      }
    } close{mapping};
    void* view = MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0);
    if (view == nullptr) throw EOutOfResources("GetMemory: Cannot Make View of File Map");
    // Success: the handle now belongs to the caller, so the closer must not close it.
    close.Mapping = 0;
    mappingHandle = mapping;
    bits = view;
    return;
  }
  // calloc zero-fills the block. A size of 0 is raised to 1 so that an empty image still gets a
  // block.
  void* block = sizeOk ? std::calloc(static_cast<std::size_t>(std::max<std::int64_t>(size, 1)), 1) : nullptr;
  if (block == nullptr) throw EOutOfMemory(SOutOfMemory);
  bits = block;
}

void ReleaseMemory(HANDLE mappingHandle, void* bits, bool useFMO) {
  if (!useFMO) {
    // free of a null pointer does nothing.
    std::free(bits);
    return;
  }
  if (bits == nullptr && mappingHandle == 0) return;
  // Both releases are attempted before either is asserted, so a failed unmap still closes the
  // handle.
  const bool unmapped = UnmapViewOfFile(bits);
  const bool closed = CloseHandle(mappingHandle);
  UlmDIBAssert(unmapped, "ReleaseMemory: Failed To Unmap View of File map");
  UlmDIBAssert(closed, "ReleaseMemory: Failed To Close File Map");
}

HPALETTE GetPaletteFromDIBInfos(const DIBInfos& infos) {
  // At most 256 entries are taken, the size of Colors' table. A count of 0, as for 24-bit data,
  // yields no palette.
  const DWORD count = std::min<DWORD>(infos.Header.biClrUsed, 256);
  if (count == 0) return 0;
  auto palette = std::make_unique<LOGPALETTE>();
  palette->palVersion = 0x300;
  palette->palNumEntries = static_cast<WORD>(count);
  for (DWORD i = 0; i < count; ++i) {
    const RGBQUAD& c = infos.Colors[i];
    palette->palPalEntry[i] = PALETTEENTRY{c.rgbRed, c.rgbGreen, c.rgbBlue, 0};
  }
  const HPALETTE handle = CreatePalette(palette.get());
  if (handle == 0) throw EOutOfResources("GetPaletteFromDIBInfos: Cannot Make Palette");
  return handle;
}

void FixResolutions(BITMAPINFOHEADER& header) {
  // Only a resolution of zero is replaced; given values are kept.
  if (header.biXPelsPerMeter == 0) header.biXPelsPerMeter = kDefaultPelsPerMeter;
  if (header.biYPelsPerMeter == 0) header.biYPelsPerMeter = kDefaultPelsPerMeter;
}

// Only 1-, 4- and 8-bit data have a colour table here, so every other bit count gets 0.
std::int32_t ColorsOfBitCount(std::int32_t bitCount) {
  switch (bitCount) {
    case 1: return 2;
    case 4: return 16;
    case 8: return 256;
    default: return 0;
  }
}

// Gives the shift that brings the mask's top bit to bit 7: positive for a right shift, negative
// for a left one. For 0x7C00 that is 7, for 0x001F it is -2.
std::int32_t MaskShift(std::uint32_t mask) {
  if (mask == 0) return 0;  // callers refuse zero masks; never spin on one
  std::int32_t shift = 0;
  while (mask >= 256) mask >>= 1, ++shift;
  while (mask < 128) mask <<= 1, --shift;
  return shift;
}

void ConvertCoreHeader(DIBInfos& infos) {
  const unsigned char* raw = HeaderArea(infos);
  BITMAPCOREHEADER core;
  // The core header and its RGB triples lie at Header's address, where the readers put them.
  std::memcpy(&core, raw, sizeof(core));
  const std::int32_t count = ColorsOfBitCount(core.bcBitCount);
  // The triples lie where the new header and table go: build aside, then write back.
  DIBInfos converted = infos;
  converted.Header = BITMAPINFOHEADER{};
  BITMAPINFOHEADER& h = converted.Header;
  h.biSize = sizeof(BITMAPINFOHEADER);
  h.biWidth = core.bcWidth;
  h.biHeight = core.bcHeight;
  h.biPlanes = core.bcPlanes;
  h.biBitCount = core.bcBitCount;
  h.biCompression = BI_RGB;
  // Core headers carry no resolution, so the default is filled in.
  h.biXPelsPerMeter = kDefaultPelsPerMeter;
  h.biYPelsPerMeter = kDefaultPelsPerMeter;
  h.biClrUsed = static_cast<DWORD>(count);
  std::memset(converted.Colors, 0, sizeof(converted.Colors));
  for (std::int32_t i = 0; i < count; ++i) {
    const unsigned char* t = raw + sizeof(core) + 3 * i;
    // RGB triples and RGBQUAD share the blue, green, red byte order, so each triple copies
    // straight across.
    converted.Colors[i] = RGBQUAD{t[0], t[1], t[2], 0};
  }
  infos = converted;
}

// ---------------------------------------------------------------------------------------------
// TUlmInternalDIB

TUlmInternalDIB::TUlmInternalDIB(bool useFMO) : UseFMO(useFMO ? 1 : 0) { CreateDIB(1, 1, 8, 256); }

TUlmInternalDIB::~TUlmInternalDIB() {
  try {
    FreeDIB();
  } catch (...) {
    // FreeDIB can throw through ReleaseMemory's assertions, and a destructor must not pass that
    // on.
    ReportReleaseFailure("TUlmInternalDIB: releasing the pixel memory");
  }
}

void TUlmInternalDIB::CreateDIB(std::int32_t width, std::int32_t height, std::int32_t bitCount,
                                std::int32_t colorCount) {
  const bool bitsOk = bitCount == 1 || bitCount == 4 || bitCount == 8 || bitCount == 24;
  // A negative height is accepted and means top-down. Only bit counts 1, 4, 8 and 24 can be
  // created.
  if (width <= 0 || height == 0 || colorCount < 0 || colorCount > 256 || !bitsOk) {
    throw EUlmDIBInvalidDIBPara("TUlmInternalDIB.CreateDIB: Invalid Parameters");
  }
  const std::int64_t absHeight = height < 0 ? -std::int64_t{height} : height;
  // A size past 64 bits is refused by GetMemory like any size beyond its cap.
  const std::int64_t size = CheckedMulAdd(absHeight, UlmRowBytes(width, bitCount)).value_or(-1);
  HANDLE mapping = 0;
  void* bits = nullptr;
  // Memory is obtained before any field is set, so a failed allocation leaves the fields as they
  // were.
  GetMemory(size, mapping, bits, UseFMO != 0);

  DIBInfos.ImageSize = static_cast<std::int32_t>(size);
  DIBInfos.MappingHandle = mapping;
  DIBInfos.Bits = bits;
  PaletteHandle = 0;
  Width = width;
  // Height keeps the magnitude, while the header keeps the sign.
  Height = static_cast<std::int32_t>(absHeight);
  BITMAPINFOHEADER& h = DIBInfos.Header;
  h = BITMAPINFOHEADER{};
  h.biSize = sizeof(BITMAPINFOHEADER);
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = static_cast<WORD>(bitCount);
  h.biCompression = BI_RGB;
  h.biXPelsPerMeter = kDefaultPelsPerMeter;
  h.biYPelsPerMeter = kDefaultPelsPerMeter;
  h.biClrUsed = static_cast<DWORD>(colorCount);
  // The colour table starts all zero, with biClrUsed entries declared.
  std::memset(DIBInfos.Colors, 0, sizeof(DIBInfos.Colors));
  PaletteChanged = 1;
}

void TUlmInternalDIB::FreeDIB() {
  const HANDLE mapping = DIBInfos.MappingHandle;
  void* bits = DIBInfos.Bits;
  // The fields are cleared before releasing, so the object never points at freed memory, even if
  // ReleaseMemory throws.
  DIBInfos.ImageSize = 0;
  DIBInfos.MappingHandle = 0;
  DIBInfos.Bits = nullptr;
  // exchange takes the handle and leaves 0 in a single step, so the palette is deleted once.
  if (const HPALETTE palette = PaletteHandle.exchange(0); palette != 0) DeleteObject(palette);
  if (bits != nullptr) ReleaseMemory(mapping, bits, UseFMO != 0);
}

void TUlmInternalDIB::UpdatePalette() {
  UlmDIBAssert(Unique(), "TUlmInternalDIB.UpdatePalette: RefCount Must be 1");
  if (const HPALETTE palette = PaletteHandle.exchange(0); palette != 0) DeleteObject(palette);
  PaletteChanged = 1;
}

HPALETTE TUlmInternalDIB::MakePalette() const { return GetPaletteFromDIBInfos(DIBInfos); }

// Frees the current pixels and palette, takes the loaded fields as its own, then drops any cached
// palette and marks it changed. The caller's ScratchGuard must then be told to Keep.
void TUlmInternalDIB::Adopt(const ::DIBInfos& loaded) {
  FreeDIB();
  DIBInfos = loaded;
  Width = loaded.Header.biWidth;
  Height = static_cast<std::int32_t>(AbsHeight(loaded.Header));
  UpdatePalette();
}

void TUlmInternalDIB::LoadFromStream(TStream* stream) {
  ::DIBInfos scratch;
  ScratchGuard guard(scratch, UseFMO != 0);
  BITMAPINFOHEADER& h = scratch.Header;
  unsigned char* raw = HeaderArea(scratch);
  // The 16- and 32-bit path uses this when the stream holds fewer bytes than the rows need.
  const auto readError = [] { throw EReadError(SReadError); };

  BITMAPFILEHEADER file;
  stream->ReadBuffer(&file, sizeof(file));
  if (file.bfType != kBitmapType) throw EUlmDIBInvalidDIBFile("TUlmInternalDIB.LoadFromFile: File type is invalid");
  DWORD headerSize;
  stream->ReadBuffer(&headerSize, sizeof(headerSize));
  // The size is stored at the start of the header area, so the rest of the header can be read just
  // behind it.
  std::memcpy(raw, &headerSize, sizeof(headerSize));
  const std::int64_t offBits = file.bfOffBits;
  // The pixel bytes the file header claims. The 16- and 32-bit path reads by rows and ignores it.
  const std::int64_t imageSize = std::int64_t{file.bfSize} - offBits;

  if (headerSize == sizeof(BITMAPINFOHEADER)) {
    stream->ReadBuffer(raw + 4, sizeof(BITMAPINFOHEADER) - 4);
    FixResolutions(h);
    const WORD bits = h.biBitCount;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
      throw EUlmDIBInvalidDIB("TUlmInternalDIB.LoadFromStream: Invalid BitCout");
    }
    std::int64_t count = h.biClrUsed;
    if (count == 0) {
      // biClrUsed 0 means a full table for the bit count, and no table for 16 bits and above.
      count = ColorsOfBitCount(bits);
      h.biClrUsed = static_cast<DWORD>(count);
    }
    const std::int64_t maskBytes = h.biCompression == BI_BITFIELDS ? 12 : 0;
    // A 32-bit count always fits; past 64 bits it would be refused as a short offset.
    const std::int64_t expected = CheckedMulAdd(count, 4, 14 + 40 + maskBytes).value_or(INT64_MAX);
    // Masks and up to 256 entries are read into Colors.
    stream->ReadBuffer(scratch.Colors, maskBytes + std::min<std::int64_t>(count, 256) * 4);
    // Entries past 256 are skipped in the stream, not stored.
    if (count > 256) stream->Seek(expected - (14 + 40 + maskBytes + 256 * 4), TSeekOrigin::soCurrent);
    if (offBits < expected) throw EUlmDIBInvalidDIB(kBfOffBitsTooSmall);
    // Any gap between the table and bfOffBits is skipped.
    stream->Seek(offBits - expected, TSeekOrigin::soCurrent);
    if (count > 256) h.biClrUsed = 256;
  } else if (headerSize == sizeof(BITMAPCOREHEADER)) {
    stream->ReadBuffer(raw + 4, sizeof(BITMAPCOREHEADER) - 4);
    BITMAPCOREHEADER core;
    std::memcpy(&core, raw, sizeof(core));
    const WORD bits = core.bcBitCount;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24) {
      throw EUlmDIBInvalidDIB("TUlmInternalDIB.LoadFromStream: Invalid BitCount");
    }
    const std::int64_t count = ColorsOfBitCount(bits);
    stream->ReadBuffer(raw + sizeof(core), count * 3);
    // For example, 8 bits give 14 + 12 + 768 = 794.
    const std::int64_t expected = 14 + 12 + count * 3;
    if (offBits < expected) throw EUlmDIBInvalidDIB(kBfOffBitsTooSmall);
    stream->Seek(offBits - expected, TSeekOrigin::soCurrent);
    ConvertCoreHeader(scratch);
  } else {
    throw EUlmDIBInvalidDIB("TUlmInternalDIB.LoadFromStream: Invalid Bitmap Header Size");
  }
  if (h.biWidth <= 0 || h.biHeight == 0) throw EUlmDIBInvalidDIB(kInvalidWidthOrHeight);

  // A size the file cannot hold is a file that ends early: say so before allocating.
  const std::int64_t remaining = stream->Size() - stream->Position();
  if (h.biBitCount == 16 || h.biBitCount == 32) {
    const std::int64_t sourceStride = UlmRowBytes(h.biWidth, h.biBitCount);
    const std::int64_t converted = CheckHighColorSize(h, remaining, readError);
    // One row buffer is reused. ConvertHighColor consumes each row before it asks for the next.
    std::vector<unsigned char> row(static_cast<std::size_t>(sourceStride));
    ConvertHighColor(scratch, UseFMO != 0, converted, [&](std::int64_t) {
      stream->ReadBuffer(row.data(), sourceStride);
      return row.data();
    });
  } else {
    // A bfSize that leaves no room for the rows is a header at odds with itself, not a
    // file that failed to read.
    CheckPixelData(h, imageSize, [] { throw EUlmDIBInvalidDIB(kInvalidWidthOrHeight); });
    // Claimed data beyond the stream's end is a read error.
    if (imageSize > remaining) readError();
    // CheckPixelData caps the rows' size, but a larger bfSize still needs its own test.
    if (imageSize > MaxPixelBytes) throw EUlmDIBInvalidDIB(kInvalidWidthOrHeight);
    GetMemory(imageSize, scratch.MappingHandle, scratch.Bits, UseFMO != 0);
    scratch.ImageSize = static_cast<std::int32_t>(imageSize);
    stream->ReadBuffer(scratch.Bits, imageSize);
  }
  // Adopt comes before Keep, so the scratch memory stays guarded until the object owns it.
  Adopt(scratch);
  guard.Keep();
}

void TUlmInternalDIB::SaveToStream(TStream* stream) const {
  const std::int64_t count = std::min<DWORD>(DIBInfos.Header.biClrUsed, 256);
  // 14 + 40 bytes of headers plus the table. For 256 colours the pixels start at 1078.
  const std::int64_t offBits = 14 + 40 + 4 * count;
  std::vector<unsigned char> head(static_cast<std::size_t>(offBits));
  BITMAPFILEHEADER file{};
  file.bfType = kBitmapType;
  file.bfSize = static_cast<DWORD>(offBits + DIBInfos.ImageSize);
  file.bfOffBits = static_cast<DWORD>(offBits);
  std::memcpy(head.data(), &file, sizeof(file));
  std::memcpy(head.data() + 14, &DIBInfos.Header, sizeof(BITMAPINFOHEADER));
  std::memcpy(head.data() + 54, DIBInfos.Colors, static_cast<std::size_t>(4 * count));
  stream->WriteBuffer(head.data(), offBits);
  // An empty image writes only the headers.
  if (DIBInfos.ImageSize > 0) stream->WriteBuffer(DIBInfos.Bits, DIBInfos.ImageSize);
}

void TUlmInternalDIB::LoadFromClipboardFormat(HGLOBAL block) {
  // The block is a packed DIB: header, table, then pixels, with no file header.
  const std::int64_t blockSize = static_cast<std::int64_t>(GlobalSize(block));
  const auto* base = static_cast<const unsigned char*>(GlobalLock(block));
  if (base == nullptr) throw EUlmDIBInvalidDIB(kInvalidClipboardData);
  struct Unlock {
    HGLOBAL block;
    ~Unlock() { GlobalUnlock(block); }
  } unlock{block};

  ::DIBInfos scratch;
  ScratchGuard guard(scratch, UseFMO != 0);
  BITMAPINFOHEADER& h = scratch.Header;
  unsigned char* raw = HeaderArea(scratch);
  const auto badData = [] { throw EUlmDIBInvalidDIB(kInvalidClipboardData); };

  DWORD headerSize = 0;
  // A block of fewer than 4 bytes leaves headerSize 0 and ends in badData.
  if (blockSize >= 4) std::memcpy(&headerSize, base, 4);
  std::int64_t headerBytes;  // header and table, where the pixels start
  if (headerSize == sizeof(BITMAPINFOHEADER) && blockSize >= headerSize) {
    std::memcpy(&h, base, sizeof(h));
    std::int64_t count = h.biClrUsed != 0 ? std::int64_t{h.biClrUsed} : ColorsOfBitCount(h.biBitCount);
    // Offset of the pixels within the block: 40, plus 12 for masks, plus 4 per entry. An
    // overflowing count becomes INT64_MAX and fails the size test below.
    headerBytes = CheckedMulAdd(count, 4, 40 + (h.biCompression == BI_BITFIELDS ? 12 : 0)).value_or(INT64_MAX);
    if (headerBytes > blockSize) badData();
    // At most the header and 256 entries are copied. The rest of a longer table is passed over by
    // headerBytes.
    std::memcpy(raw, base, static_cast<std::size_t>(std::min(headerBytes, kHeaderAreaBytes)));
    FixResolutions(h);
    h.biClrUsed = static_cast<DWORD>(std::min<std::int64_t>(count, 256));
  } else if (headerSize == sizeof(BITMAPCOREHEADER) && blockSize >= headerSize) {
    BITMAPCOREHEADER core;
    std::memcpy(&core, base, sizeof(core));
    // The core layout is a 12-byte header and 3 bytes per colour.
    headerBytes = 12 + 3 * std::int64_t{ColorsOfBitCount(core.bcBitCount)};
    if (headerBytes > blockSize) badData();
    std::memcpy(raw, base, static_cast<std::size_t>(headerBytes));
    ConvertCoreHeader(scratch);
  } else {
    badData();
    // Never reached, since badData throws. It keeps headerBytes from being read unset.
    return;
  }
  // Everything after the table counts as pixel data.
  const std::int64_t imageSize = blockSize - headerBytes;
  if (h.biWidth <= 0 || h.biHeight == 0) throw EUlmDIBInvalidDIB(kInvalidWidthOrHeight);

  const WORD bits = h.biBitCount;
  if (bits == 1 || bits == 4 || bits == 8 || bits == 24) {
    CheckPixelData(h, imageSize, badData);
    if (imageSize > MaxPixelBytes) throw EUlmDIBInvalidDIB(kInvalidWidthOrHeight);
    GetMemory(imageSize, scratch.MappingHandle, scratch.Bits, UseFMO != 0);
    scratch.ImageSize = static_cast<std::int32_t>(imageSize);
    std::memcpy(scratch.Bits, base + headerBytes, static_cast<std::size_t>(imageSize));
  } else if (bits == 16 || bits == 32) {
    const std::int64_t sourceStride = UlmRowBytes(h.biWidth, bits);
    const std::int64_t converted = CheckHighColorSize(h, imageSize, badData);
    ConvertHighColor(scratch, UseFMO != 0, converted,
                     [&](std::int64_t r) { return base + headerBytes + r * sourceStride; });
  } else {
    throw EUlmDIBInvalidDIB("TUlmInternalDIB.LoadFromClipboardFormat: Invalid biBitCount");
  }
  Adopt(scratch);
  guard.Keep();
}

void TUlmInternalDIB::SaveToClipboardFormat(HGLOBAL& block) const {
  const std::int64_t count = std::min<DWORD>(DIBInfos.Header.biClrUsed, 256);
  const std::int64_t headerBytes = 40 + 4 * count;
  const std::int64_t imageSize = std::max(DIBInfos.ImageSize, 0);
  // The block holds header, table and pixels, zero-filled by GMEM_ZEROINIT.
  const HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, static_cast<std::size_t>(headerBytes + imageSize));
  auto* base = memory != 0 ? static_cast<unsigned char*>(GlobalLock(memory)) : nullptr;
  if (base == nullptr) {
    // A block that cannot be locked is freed before the error is thrown.
    if (memory != 0) GlobalFree(memory);
    throw EOutOfMemory("TUlmInternalDIB.SaveToClipboardFormat: Out Of Memory");
  }
  std::memcpy(base, &DIBInfos.Header, sizeof(BITMAPINFOHEADER));
  std::memcpy(base + 40, DIBInfos.Colors, static_cast<std::size_t>(4 * count));
  if (imageSize > 0) std::memcpy(base + headerBytes, DIBInfos.Bits, static_cast<std::size_t>(imageSize));
  GlobalUnlock(memory);
  // The block is unlocked and handed to the caller, who owns it from here.
  block = memory;
}
