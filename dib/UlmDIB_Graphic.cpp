/*
 * Implements TUlmDIB, a graphic whose pixels sit in a reference-counted TUlmInternalDIB that
 * copies share after Assign. Each change first calls UniqueDIB, which gives this bitmap its own
 * data, and then transfers the data's PaletteChanged flag through UpdatePaletteModified before it
 * notifies. Changing size or depth, loading from a file or the clipboard, and reading a TBitmap
 * each build new data off to the side and swap them in through Adopt, so a failure leaves the old
 * data in place. Drawing uses StretchDIBits, or in halftone modes goes through a temporary bitmap
 * that is converted at the destination's size. TUlmDIBCanvas draws straight into a bitmap's file
 * mapping through a DIB section made over it.
 */
#include "dib/UlmDIB_Graphic.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "classlib/sizes.h"
#include "dib/UlmDIB_Convert.h"

// Shared by every bitmap in halftone modes: made on first use by SharedPalette, and deleted only
// by UlmDIB_Finalize.
std::atomic<HPALETTE> HalftonePalette{0};
std::atomic<HPALETTE> BlackWhitePalette{0};

namespace {

// Every bitmap's first data lies in file mappings, so that a canvas can draw into it.
constexpr bool DefaultUseFMO = true;

constexpr const char* SCannotCreateMemoryDC = "TUlmDIBCanvas.Create: Cannot Create Memory DC";

// Initialize runs once; Finalize runs once, and only after Initialize.
bool initialized = false;
bool finalized = false;

// The data as the device reads it: the header and the whole colour table.
BITMAPINFO InfoOf(const DIBInfos& infos) {
  BITMAPINFO info{};
  info.bmiHeader = infos.Header;
  std::memcpy(info.bmiColors, infos.Colors, sizeof info.bmiColors);
  return info;
}

// InfoOf for drawing, with the run-length data's size taken from the memory actually held;
// false when the pixel memory is shorter than the rows the header describes, which the
// device would read past.
bool DrawableInfo(const DIBInfos& infos, BITMAPINFO& info) {
  info = InfoOf(infos);
  BITMAPINFOHEADER& h = info.bmiHeader;
  // Data with no memory or a size of zero or less are never drawable.
  if (infos.Bits == nullptr || infos.ImageSize <= 0) return false;
  // The length of run-length data cannot be worked out from the dimensions, so the device is given
  // the length actually held.
  if (h.biCompression == BI_RLE8 || h.biCompression == BI_RLE4) {
    h.biSizeImage = static_cast<DWORD>(infos.ImageSize);
    return true;
  }
  // Required bytes = row bytes × |height|. A row of 12 bytes with biHeight -10 needs 120 bytes,
  // and an overflowing product gives no value and is not drawable.
  const auto rows = CheckedMulAdd(UlmRowBytes(h.biWidth, h.biBitCount), std::llabs(static_cast<std::int64_t>(h.biHeight)));
  return rows && infos.ImageSize >= *rows;
}

// The palette in slot, made by make on first use (0 when it cannot be made). Pictures on
// separate threads may ask at once: each makes one, the first stored stays, and the others
// delete theirs, which nobody has seen.
template <class Make>
HPALETTE MadeOnce(std::atomic<HPALETTE>& slot, Make make) {
  // The fast path is a slot that is already filled; the acquire load makes the winner's palette
  // visible.
  HPALETTE held = slot.load(std::memory_order_acquire);
  if (held != 0) return held;
  const HPALETTE made = make();
  // A failed make leaves the slot empty, so a later call tries again.
  if (made == 0) return 0;
  // When another thread got in first, held receives its handle, and that handle is returned.
  if (slot.compare_exchange_strong(held, made, std::memory_order_acq_rel, std::memory_order_acquire)) return made;
  DeleteObject(made);
  return held;
}

// One of the unit's shared palettes, made on first use.
HPALETTE SharedPalette(std::atomic<HPALETTE>& slot, const RGBQUAD* quads, std::size_t count) {
  const HPALETTE palette = MadeOnce(slot, [&] {
    auto log = std::make_unique<LOGPALETTE>();
    // 0x300 is the version number every LOGPALETTE carries.
    log->palVersion = 0x300;
    log->palNumEntries = static_cast<WORD>(count);
    for (std::size_t i = 0; i < count; ++i)
      log->palPalEntry[i] = PALETTEENTRY{quads[i].rgbRed, quads[i].rgbGreen, quads[i].rgbBlue, 0};
    return CreatePalette(log.get());
  });
  // Unlike MadeOnce, a shared palette that cannot be made is an error, not 0.
  if (palette == 0) throw EOutOfResources("TUlmDIB.GetPalette: Cannot Make Palette(1)");
  return palette;
}

// Sets a bitmap's halftone mode to 0 for one step and restores it however the step ends.
class PlainColours {
public:
  // GetPalette reads HalftoneMode, so with 0 it gives the image's own palette.
  explicit PlainColours(TUlmDIB* bitmap) : bitmap_(bitmap), saved_(bitmap->HalftoneMode) { bitmap->HalftoneMode = 0; }
  ~PlainColours() { bitmap_->HalftoneMode = saved_; }
  PlainColours(const PlainColours&) = delete;
  PlainColours& operator=(const PlainColours&) = delete;

private:
  TUlmDIB* bitmap_;
  std::uint8_t saved_;
};

struct ProgressAnnouncement {
  TUlmPixelFormat From;
  TUlmPixelFormat To;
  std::int32_t Total;
  const char* Message;
};

// The conversions that run a quantiser, which reports one step per palette position.
constexpr ProgressAnnouncement Announcements[] = {
    {TUlmPixelFormat::Bit8, TUlmPixelFormat::Bit4, 16, "PixelFormat 8Bit -> 4Bit"},
    {TUlmPixelFormat::Bit8, TUlmPixelFormat::Bit4RLE, 16, "PixelFormat 8Bit -> 4BitRLE"},
    {TUlmPixelFormat::Bit8RLE, TUlmPixelFormat::Bit4, 16, "PixelFormat 8BitRLE -> 4Bit"},
    {TUlmPixelFormat::Bit8RLE, TUlmPixelFormat::Bit4RLE, 16, "PixelFormat 8BitRLE -> 4BitRLE"},
    {TUlmPixelFormat::Bit24, TUlmPixelFormat::Bit4, 16, "PixelFormat 24Bit -> 4Bit"},
    {TUlmPixelFormat::Bit24, TUlmPixelFormat::Bit4RLE, 16, "PixelFormat 24Bit -> 4BitRLE"},
    {TUlmPixelFormat::Bit24, TUlmPixelFormat::Bit8, 256, "PixelFormat 24Bit -> 8Bit"},
    {TUlmPixelFormat::Bit24, TUlmPixelFormat::Bit8RLE, 256, "PixelFormat 24Bit -> 8BitRLE"},
};

// Linear search; it is null for conversions without a quantiser, such as Bit4 to Bit8, which get
// no progress events.
const ProgressAnnouncement* AnnouncementFor(TUlmPixelFormat from, TUlmPixelFormat to) {
  for (const ProgressAnnouncement& a : Announcements)
    if (a.From == from && a.To == to) return &a;
  return nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Life, sharing and notification

TUlmDIB::TUlmDIB() {
  // Passes the fresh data's PaletteChanged flag on to PaletteModified.
  InternalDIB = new TUlmInternalDIB(DefaultUseFMO);
  UpdatePaletteModified();
}

TUlmDIB::~TUlmDIB() {
  if (InternalDIB == nullptr) return;
  try {
    ReleaseInternalDIB();
  } catch (...) {
    // Releasing data never fails with the invariants kept; a destructor must not throw.
  }
}

void TUlmDIB::ReleaseInternalDIB() {
  UlmDIBAssert(InternalDIB != nullptr, "TULMDIB.ReleaseInternalDIB: InternalDIB should not be Nil");
  TUlmInternalDIB* data = InternalDIB;
  // The pointer is cleared before any delete, so it never refers to freed data.
  InternalDIB = nullptr;
  // Only the last holder deletes the data; the others only drop their count.
  if (data->Unshare()) delete data;
}

void TUlmDIB::Adopt(TUlmInternalDIB* data) {
  // Owned at once, so the new data are deleted if the release below throws.
  std::unique_ptr<TUlmInternalDIB> owned(data);
  ReleaseInternalDIB();
  InternalDIB = owned.release();
  UpdatePaletteModified();
  NotifyChanged();
}

void TUlmDIB::AdoptBlank(std::int32_t width, std::int32_t height, std::int32_t bitCount,
                         std::int32_t colorCount) try {
  auto data = std::make_unique<TUlmInternalDIB>(GetUseFMO());
  // The constructor's default 1×1 data are freed before the requested size is built.
  data->FreeDIB();
  data->CreateDIB(width, height, bitCount, colorCount);
  Adopt(data.release());
} catch (...) {
  RethrowAsClassLibraryError();
}

void TUlmDIB::UniqueDIB() try {
  UlmDIBAssert(InternalDIB != nullptr, "TUlmDIB.UniqueDIB: InternalDIB Should not be Nil");
  // Data held by one bitmap alone are changed in place.
  if (InternalDIB->Unique()) return;
  const TUlmInternalDIB& shared = *InternalDIB;
  auto copy = std::make_unique<TUlmInternalDIB>(GetUseFMO());
  copy->FreeDIB();
  copy->Width = shared.Width;
  copy->Height = shared.Height;
  copy->UseFMO = shared.UseFMO;
  copy->DIBInfos = shared.DIBInfos;
  // Until its own memory is in place the copy must not point at the shared pixels, or
  // freeing it after a failed allocation would free them.
  copy->DIBInfos.MappingHandle = 0;
  copy->DIBInfos.Bits = nullptr;
  // Makes the UpdatePaletteModified below report a modified palette for the new copy.
  copy->PaletteChanged = 1;
  HANDLE mapping = 0;
  void* bits = nullptr;
  // The memory comes zero-filled at the shared data's size, under the copy's own memory policy.
  GetMemory(shared.DIBInfos.ImageSize, mapping, bits, copy->UseFMO != 0);
  copy->DIBInfos.MappingHandle = mapping;
  copy->DIBInfos.Bits = bits;
  // With no shared pixels to copy, the copy keeps the zero-filled memory.
  if (bits != nullptr && shared.DIBInfos.Bits != nullptr && shared.DIBInfos.ImageSize > 0)
    std::memcpy(bits, shared.DIBInfos.Bits, static_cast<std::size_t>(shared.DIBInfos.ImageSize));
  // The shared data are let go of only once the copy is complete, so a failure above leaves this
  // bitmap still holding them.
  ReleaseInternalDIB();
  InternalDIB = copy.release();
  UpdatePaletteModified();
} catch (...) {
  RethrowAsClassLibraryError();
}

void TUlmDIB::UpdatePaletteModified() {
  // Every caller must already hold data of its own: fresh from Adopt or UniqueDIB, or made unique
  // before a change.
  UlmDIBAssert(InternalDIB != nullptr && InternalDIB->Unique(), "TUlmDIB.UpdatePaletteModified RefCount Must be 1");
  if (InternalDIB->PaletteChanged == 0) return;
  InternalDIB->PaletteChanged = 0;
  PaletteModified = true;
}

bool TUlmDIB::GetUseFMO() const {
  UlmDIBAssert(InternalDIB != nullptr, "TUlmDIB.GetUseFMO: InternalDIB Should not be Nil");
  return InternalDIB->UseFMO != 0;
}

// ---------------------------------------------------------------------------------------------
// Files and the clipboard

void TUlmDIB::LoadFromStream(TStream* stream) try {
  // Loading goes into new data, so a stream that fails to load leaves the current picture intact.
  auto data = std::make_unique<TUlmInternalDIB>(GetUseFMO());
  data->LoadFromStream(stream);
  Adopt(data.release());
} catch (...) {
  RethrowAsClassLibraryError();
}

void TUlmDIB::SaveToStream(TStream* stream) try {
  UlmDIBAssert(InternalDIB != nullptr, "TUlmDIB.SaveToStream: InternalDIB Should not be Nil");
  InternalDIB->SaveToStream(stream);
} catch (...) {
  RethrowAsClassLibraryError();
}

void TUlmDIB::LoadFromClipboardFormat(WORD format, HANDLE data, HPALETTE /*palette*/) try {
  if (format != CF_DIB || data == 0)
    throw EInvalidGraphic("TUlmDIB.LoadFromClipboardFormat: Invalid Clipboard Format or No Data");
  auto loaded = std::make_unique<TUlmInternalDIB>(GetUseFMO());
  loaded->LoadFromClipboardFormat(data);
  Adopt(loaded.release());
} catch (...) {
  RethrowAsClassLibraryError();
}

void TUlmDIB::SaveToClipboardFormat(WORD& format, HANDLE& data, HPALETTE& palette) try {
  UlmDIBAssert(InternalDIB != nullptr, "TUlmDIB.SaveToClipboardFormat: InternalDIB Should not be Nil");
  HGLOBAL block = 0;
  InternalDIB->SaveToClipboardFormat(block);
  // The outputs are set only once the block exists. The palette is always 0 because CF_DIB carries
  // its colours inside the block.
  format = CF_DIB;
  palette = 0;
  data = block;
} catch (...) {
  RethrowAsClassLibraryError();
}

WORD TUlmDIB::ClipboardFormat() const { return CF_DIB; }

// ---------------------------------------------------------------------------------------------
// Assignment

void TUlmDIB::Assign(TPersistent* source) try {
  UlmDIBAssert(InternalDIB != nullptr, "TUlmDIB.Assign: InternalDIB Should not be Nil");
  // Assigning null resets the bitmap to the default 1×1 data.
  if (source == nullptr) {
    Adopt(new TUlmInternalDIB(GetUseFMO()));
    return;
  }
  if (auto* other = dynamic_cast<TUlmDIB*>(source)) {
    if (other == this) return;
    UlmDIBAssert(other->InternalDIB != nullptr, "TUlmDIB.Assign: InternalDIB Should not be Nil");
    TUlmInternalDIB* data = other->InternalDIB;
    data->Share();  // before the release, in case both already share it
    ReleaseInternalDIB();
    InternalDIB = data;
    MaskColor = other->MaskColor;
    ConvertQuality = other->ConvertQuality;
    HalftoneMode = other->HalftoneMode;
    // Set unconditionally, because the palette now comes from other data.
    PaletteModified = true;
    NotifyChanged();
    return;
  }
  if (auto* bitmap = dynamic_cast<TBitmap*>(source)) {
    AssignFromBitmap(bitmap);
    return;
  }
  TUlmGraphic::Assign(source);
} catch (...) {
  RethrowAsClassLibraryError();
}

void TUlmDIB::AssignFromBitmap(TBitmap* bitmap) {
  int width = 0, height = 0, bits = 0;
  const HBITMAP handle = bitmap->Handle();
  BITMAP object{};
  // When the handle is missing or unreadable, the sizes and depth stay 0.
  if (handle != 0 && GetObjectA(handle, sizeof object, &object) != 0) {
    width = object.bmWidth;
    height = object.bmHeight;
    bits = object.bmPlanes * object.bmBitsPixel;
  }
  // The data support only 1, 4, 8 and 24 bits, so 16-bit and 32-bit bitmaps are read as 24-bit.
  if (bits == 16 || bits == 32) bits = 24;
  auto data = std::make_unique<TUlmInternalDIB>(GetUseFMO());
  data->FreeDIB();
  data->CreateDIB(width, height, bits, 0);

  const HDC dc = GetDC(0);
  if (dc == 0) throw EOutOfResources(SOutOfResources);
  const HPALETTE palette = bitmap->Palette();
  // The palette is realized only when selecting it succeeded, and only then is it put back
  // afterwards.
  const HPALETTE previous = palette != 0 ? SelectPalette(dc, palette, 1) : 0;
  if (previous != 0) RealizePalette(dc);
  BITMAPINFO info = InfoOf(data->DIBInfos);
  const int lines = GetDIBits(dc, handle, 0, static_cast<UINT>(data->Height), data->DIBInfos.Bits, &info, DIB_RGB_COLORS);
  if (previous != 0) SelectPalette(dc, previous, 1);
  ReleaseDC(0, dc);
  // A transfer that did not happen must not pass for a black picture.
  if (lines == 0) throw EOutOfResources(SOutOfResources);

  BITMAPINFOHEADER& h = data->DIBInfos.Header;
  // GetDIBits fills in the header and colours it actually used, and these replace the ones
  // CreateDIB wrote.
  h = info.bmiHeader;
  std::memcpy(data->DIBInfos.Colors, info.bmiColors, sizeof info.bmiColors);
  // An empty count stands for the full table up to 8 bits: 4 bits gives 16, while 24 bits stays 0.
  if (h.biClrUsed == 0) h.biClrUsed = static_cast<DWORD>(ColorsOfBitCount(h.biBitCount));
  FixResolutions(h);
  data->UpdatePalette();
  Adopt(data.release());
}

void TUlmDIB::AssignTo(TPersistent* dest) try {
  UlmDIBAssert(InternalDIB != nullptr, "TUlmDIB.AssignTo: InternalDIB Should not be Nil");
  if (auto* other = dynamic_cast<TUlmDIB*>(dest)) {
    other->Assign(this);
    return;
  }
  if (auto* bitmap = dynamic_cast<TBitmap*>(dest)) {
    AssignToBitmap(bitmap);
    return;
  }
  TUlmGraphic::AssignTo(dest);
} catch (...) {
  RethrowAsClassLibraryError();
}

void TUlmDIB::AssignToBitmap(TBitmap* bitmap) {
  TPixelFormat format = pf24bit;
  switch (GetPixelFormat()) {
    case TUlmPixelFormat::Bit1: format = pf1bit; break;
    case TUlmPixelFormat::Bit4:
    case TUlmPixelFormat::Bit4RLE: format = pf4bit; break;
    case TUlmPixelFormat::Bit8:
    case TUlmPixelFormat::Bit8RLE: format = pf8bit; break;
    case TUlmPixelFormat::Bit24: format = pf24bit; break;
    default: UlmDIBAssert(false, "TUlmDIB.AssignTo: Illegal PixelFormat");
  }
  BITMAPINFO info;
  // Checked before the bitmap is touched, so an undrawable image leaves it unchanged; DrawPlain
  // skips such data instead.
  if (!DrawableInfo(InternalDIB->DIBInfos, info)) throw EInvalidGraphic(SInvalidBitmap);
  const int width = GetWidth(), height = GetHeight();
  bitmap->SetHeight(height);
  bitmap->SetWidth(width);
  bitmap->SetPixelFormat(format);
  {
    // The bitmap gets the image's own colours whatever the halftone mode.
    PlainColours plain(this);
    // The bitmap gets a copy because it owns its palette, while the handle from GetPalette stays
    // with the data or the unit.
    bitmap->SetPalette(CopyPalette(GetPalette()));
  }
  if (StretchDIBits(bitmap->Canvas()->Handle(), 0, 0, width, height, 0, 0, width, height,
                    InternalDIB->DIBInfos.Bits, &info, DIB_RGB_COLORS, SRCCOPY) == 0)
    throw EOutOfResources(SOutOfResources);
}

// ---------------------------------------------------------------------------------------------
// Size, depth and colours

bool TUlmDIB::GetEmpty() const {
  UlmDIBAssert(InternalDIB != nullptr, "TUlmDIB.GetEmpty: InternalDIB Should not be Nil");
  return false;
}

int TUlmDIB::GetWidth() const {
  UlmDIBAssert(InternalDIB != nullptr, "TUlmDIB.GetWidth: InternalDIB Should not be Nil");
  return InternalDIB->Width;
}

int TUlmDIB::GetHeight() const {
  UlmDIBAssert(InternalDIB != nullptr, "TUlmDIB.GetHeight: InternalDIB Should not be Nil");
  return InternalDIB->Height;
}

int TUlmDIB::GetBitCount() const {
  UlmDIBAssert(InternalDIB != nullptr, "TUlmDIB.GetBitCount: InternalDIB Should not be Nil");
  return InternalDIB->DIBInfos.Header.biBitCount;
}

void TUlmDIB::SetWidth(int width) {
  UlmDIBAssert(InternalDIB != nullptr, "TUlmDIB.SetWidth: InternalDIB Should not be Nil");
  if (width <= 0) throw EUlmDIBInvalidDIBPara("TUlmDIB.SetWidth: Invalid Width");
  if (width == InternalDIB->Width) return;
  const BITMAPINFOHEADER& h = InternalDIB->DIBInfos.Header;
  // Changing the size drops the pixels: blank data of the same depth and colour count take their
  // place.
  AdoptBlank(width, InternalDIB->Height, h.biBitCount, static_cast<std::int32_t>(h.biClrUsed));
}

void TUlmDIB::SetImageHeight(int height) {
  UlmDIBAssert(InternalDIB != nullptr, "TUlmDIB.SetImageHeight: InternalDIB Should not be Nil");
  if (height == 0) throw EUlmDIBInvalidDIBPara("TUlmDIB.SetImageHeight: Invalid Height");
  if (height == InternalDIB->Height) return;
  const BITMAPINFOHEADER& h = InternalDIB->DIBInfos.Header;
  AdoptBlank(InternalDIB->Width, height, h.biBitCount, static_cast<std::int32_t>(h.biClrUsed));
}

void TUlmDIB::SetBitCount(int bitCount) {
  UlmDIBAssert(InternalDIB != nullptr, "TUlmDIB.SetBitCount: InternalDIB Should not be Nil");
  if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 24)
    throw EUlmDIBInvalidDIBPara("TUlmDIB.SetBitCount: Invalid BitCount");
  if (bitCount == InternalDIB->DIBInfos.Header.biBitCount) return;
  // ColorsOfBitCount gives 0 for 24 bits, so a true-colour bitmap gets no colour table.
  AdoptBlank(InternalDIB->Width, InternalDIB->Height, bitCount, ColorsOfBitCount(bitCount));
}

TColor TUlmDIB::GetColors(int index) const {
  UlmDIBAssert(InternalDIB != nullptr, "TUlmDIB.GetColors: InternalDIB Should not be Nil");
  // The index is checked against the table's 256 slots, not against biClrUsed.
  if (index < 0 || index > 255) throw EUlmDIBPaletteIndexRange("TUlmDIB.GetColors: Palette Index is Out of Range");
  const RGBQUAD& q = InternalDIB->DIBInfos.Colors[index];
  return static_cast<TColor>(RGB(q.rgbRed, q.rgbGreen, q.rgbBlue));
}

void TUlmDIB::SetColors(int index, TColor colour) try {
  UlmDIBAssert(InternalDIB != nullptr, "TUlmDIB.SetColors: InternalDIB Should not be Nil");
  if (index < 0 || index > 255) throw EUlmDIBPaletteIndexRange("TUlmDIB.SetColors: Palette Index is Out of Range");
  // Copies that share these data keep their colours.
  UniqueDIB();
  const COLORREF rgb = ColorToRGB(colour);
  // RGBQUAD stores blue, green, red in that order.
  InternalDIB->DIBInfos.Colors[index] = RGBQUAD{GetBValue(rgb), GetGValue(rgb), GetRValue(rgb), 0};
  InternalDIB->UpdatePalette();
  UpdatePaletteModified();
  NotifyChanged();
} catch (...) {
  RethrowAsClassLibraryError();
}

HPALETTE TUlmDIB::GetPalette() const try {
  UlmDIBAssert(InternalDIB != nullptr, "TUlmDIB.GetPalette: InternalDIB Should not be Nil");
  // Halftone modes draw with a shared palette, whatever the image's own colours are.
  if (HalftoneMode == 1) return SharedPalette(HalftonePalette, HalftoneQuads.data(), HalftoneQuads.size());
  if (HalftoneMode == 2) return SharedPalette(BlackWhitePalette, BlackWhiteQuads.data(), BlackWhiteQuads.size());
  const TUlmInternalDIB& data = *InternalDIB;
  // With no colour table there is nothing to build, so the held handle is returned as it is.
  if (data.DIBInfos.Header.biClrUsed == 0) return data.PaletteHandle;
  // The data may be shared with copies on other threads, which ask at the same time.
  return MadeOnce(InternalDIB->PaletteHandle, [&] { return data.MakePalette(); });
} catch (...) {
  RethrowAsClassLibraryError();
}

void TUlmDIB::SetPalette(HPALETTE palette) try {
  UlmDIBAssert(InternalDIB != nullptr, "TUlmDIB.SetPalette: InternalDIB Should not be Nil");
  const HPALETTE heldBefore = InternalDIB->PaletteHandle;
  // A handle that other data or the unit owns would be deleted twice: keep a copy of it.
  const bool ownedElsewhere = palette == heldBefore || palette == HalftonePalette || palette == BlackWhitePalette;
  // Any other handle is this bitmap's from the call on: a failure before the data hold it
  // releases it rather than losing it.
  struct ReleaseUnlessHeld {
    HPALETTE Palette;
    ~ReleaseUnlessHeld() {
      if (Palette != 0) DeleteObject(Palette);
    }
  } handed{ownedElsewhere ? HPALETTE{0} : palette};
  // UniqueDIB can throw; handed then releases a palette that this bitmap was given.
  UniqueDIB();
  TUlmInternalDIB& data = *InternalDIB;
  if (palette == 0) {
    data.DIBInfos.Header.biClrUsed = 0;
    data.UpdatePalette();
  } else {
    PALETTEENTRY entries[256];
    // At most 256 entries fit the colour table; a count of 0 means the handle is not a palette.
    const UINT count = GetPaletteEntries(palette, 0, 256, entries);
    if (count == 0) {
      handed.Palette = 0;  // not a palette: nothing of this bitmap's to release
      throw EUlmDIBInvalidPalette("TUlmDIB.SetPalette: Invalid Palette");
    }
    data.DIBInfos.Header.biClrUsed = count;
    for (UINT i = 0; i < count; ++i)
      data.DIBInfos.Colors[i] = RGBQUAD{entries[i].peBlue, entries[i].peGreen, entries[i].peRed, 0};
    if (palette == data.PaletteHandle) {
      data.PaletteChanged = 1;  // the handle already describes the table it was made from
    } else {
      data.UpdatePalette();
      // The data take the given handle, or a copy of it when it is owned elsewhere; clearing
      // handed stops its destructor from deleting the handle.
      data.PaletteHandle = ownedElsewhere ? CopyPalette(palette) : palette;
      handed.Palette = 0;
    }
  }
  UpdatePaletteModified();
  NotifyChanged();
} catch (...) {
  RethrowAsClassLibraryError();
}

// ---------------------------------------------------------------------------------------------
// Pixel format and progress

TUlmPixelFormat TUlmDIB::GetPixelFormat() const { return ::GetPixelFormat(InternalDIB); }

void TUlmDIB::ChangePixelFormat(TUlmPixelFormat target) try {
  UlmDIBAssert(InternalDIB != nullptr, "TUlmDIB.ChangePixelFormat: InternalDIB Should not be Nil");
  const TUlmPixelFormat current = GetPixelFormat();
  // An unchanged format does nothing and sends no progress events.
  if (target == current) return;
  // Made unique first, because SetPixelsFormat refuses shared data.
  UniqueDIB();
  const ProgressAnnouncement* announced = AnnouncementFor(current, target);
  if (announced != nullptr) {
    SetProgress(announced->Total, announced->Message);
    ProgressBegin();
  }
  try {
    SetPixelsFormat(InternalDIB, target, ConvertQuality, ColorToRGB(MaskColor),
                    [this](std::int32_t) { ProgressStep(); });
  } catch (...) {
    try {
      // UniqueDIB may have raised the palette flag, so it is passed on even when the conversion
      // fails.
      UpdatePaletteModified();
      if (announced != nullptr) ProgressEnd();
    } catch (...) {
      // The conversion's own error is the one the caller hears about.
    }
    throw;
  }
  UpdatePaletteModified();
  if (announced != nullptr) ProgressEnd();
  UpdatePaletteModified();
  NotifyChanged();
} catch (...) {
  RethrowAsClassLibraryError();
}

void TUlmDIB::SetProgress(std::int32_t total, const std::string& message) {
  ProgressMessage = message;
  ProgressTotal = total;
  // Each conversion counts from 0 against its own total.
  ProgressCount = 0;
}

void TUlmDIB::ProgressBegin() {
  Progress(this, psStarting, 0, false, Rect(0, 0, GetWidth(), GetHeight()), ProgressMessage);
}

void TUlmDIB::ProgressStep() {
  ++ProgressCount;
  // The last step is reported by ProgressEnd; a step nobody announced has no percentage.
  if (ProgressCount == ProgressTotal || ProgressTotal <= 0) return;
  // For example, step 4 of 16 reports 25%; the 64-bit product keeps large totals from overflowing.
  const auto percent = static_cast<std::uint8_t>(static_cast<std::int64_t>(ProgressCount) * 100 / ProgressTotal);
  Progress(this, psRunning, percent, false, Rect(0, 0, GetWidth(), GetHeight()), ProgressMessage);
}

void TUlmDIB::ProgressEnd() {
  Progress(this, psEnding, 100, true, Rect(0, 0, GetWidth(), GetHeight()), ProgressMessage);
}

// ---------------------------------------------------------------------------------------------
// Drawing

void TUlmDIB::DrawOnCanvas(TCanvas* canvas, const TRect& rect) try {
  // Drawing on no canvas does nothing.
  if (canvas == nullptr) return;
  if (HalftoneMode == 1 || HalftoneMode == 2) {
    DrawHalftone(canvas, rect);
  } else {
    DrawPlain(canvas, rect);
  }
} catch (...) {
  RethrowAsClassLibraryError();
}

void TUlmDIB::DrawPlain(TCanvas* canvas, const TRect& rect) {
  BITMAPINFO info;
  // Undrawable data are skipped silently here, while AssignToBitmap throws for them.
  if (!DrawableInfo(InternalDIB->DIBInfos, info)) return;
  const HDC dc = canvas->Handle();
  const HPALETTE palette = GetPalette();
  HPALETTE previous = 0;
  if (palette != 0) {
    previous = SelectPalette(dc, palette, 1);
    RealizePalette(dc);
  }
  // The previous stretch mode is restored only when this call reported one.
  const int previousMode = SetStretchBltMode(dc, COLORONCOLOR);
  // The whole image is stretched into rect, using the canvas's copy mode as the raster operation.
  StretchDIBits(dc, rect.Left, rect.Top, rect.Right - rect.Left, rect.Bottom - rect.Top, 0, 0, GetWidth(),
                GetHeight(), InternalDIB->DIBInfos.Bits, &info, DIB_RGB_COLORS, canvas->CopyMode);
  if (previousMode != 0) SetStretchBltMode(dc, previousMode);
  if (previous != 0) SelectPalette(dc, previous, 1);
}

void TUlmDIB::DrawHalftone(TCanvas* canvas, const TRect& rect) {
  const int width = std::abs(rect.Right - rect.Left);
  const int height = std::abs(rect.Bottom - rect.Top);
  // An empty destination has nothing to draw.
  if (width == 0 || height == 0) return;
  const TUlmPixelFormat halftone = HalftoneMode == 1 ? TUlmPixelFormat::HalfTone : TUlmPixelFormat::HalfToneBW;
  auto temporary = std::make_unique<TUlmDIB>();
  {
    // The temporary bitmap is built from this bitmap's own palette and colours, not the halftone
    // ones.
    PlainColours plain(this);
    temporary->SetWidth(width);
    temporary->SetImageHeight(height);
    temporary->SetBitCount(GetBitCount());
    // Set after the depth, because SetBitCount replaces the data and would drop a palette set
    // before it.
    temporary->SetPalette(CopyPalette(GetPalette()));
    TUlmDIBCanvas onTemporary(temporary.get());
    // Drawn upright at the destination's size; a mirroring rectangle mirrors in the last step.
    onTemporary.StretchDraw(Rect(0, 0, width, height), this);
  }
  // The canvas was closed at the end of the block; the conversion replaces the pixel memory the
  // section was made over.
  temporary->ChangePixelFormat(halftone);
  temporary->DrawOnCanvas(canvas, rect);
}

// ---------------------------------------------------------------------------------------------
// TUlmDIBCanvas

TUlmDIBCanvas::TUlmDIBCanvas(TUlmDIB* bitmap) {
  // A canvas needs a file mapping to make its section over, so heap-backed bitmaps are refused.
  if (bitmap == nullptr || !bitmap->GetUseFMO()) throw EUlmDIBCanvasFailed("TUlmDIBCanvas.Create: Cannot Create Canvas");
  TargetDIB = bitmap;
  try {
    Open();
  } catch (...) {
    try {
      Close();
    } catch (...) {
      // The failure that stopped the construction is the one to report.
    }
    throw;
  }
}

TUlmDIBCanvas::~TUlmDIBCanvas() {
  try {
    Close();
  } catch (...) {
    // A destructor must not throw; the bitmap's change handler is the caller's code.
  }
}

void TUlmDIBCanvas::Open() {
  // Made unique first, so drawing into the mapping never reaches other holders.
  TargetDIB->UniqueDIB();
  MemoryDC = CreateCompatibleDC(0);
  if (MemoryDC == 0) throw EOutOfResources(SCannotCreateMemoryDC);
  {
    PlainColours plain(TargetDIB);
    const HPALETTE palette = TargetDIB->GetPalette();
    if (palette != 0 && SelectPalette(MemoryDC, palette, 1) != 0) RealizePalette(MemoryDC);
  }
  const DIBInfos& infos = TargetDIB->InternalDIB->DIBInfos;
  // Without a mapping the section would get memory of its own, and the drawing would never
  // reach the bitmap.
  if (infos.MappingHandle == 0) throw EOutOfResources(SCannotCreateMemoryDC);
  const BITMAPINFO info = InfoOf(infos);
  void* bits = nullptr;
  // The section is made over the data's own mapping at offset 0, so what is drawn lands in the
  // bitmap's pixels.
  SectionHandle = CreateDIBSection(MemoryDC, &info, DIB_RGB_COLORS, &bits, infos.MappingHandle, 0);
  if (SectionHandle == 0) throw EOutOfResources(SCannotCreateMemoryDC);
  // The DC's previous bitmap is kept so Close can select it back before deleting the section.
  OldBitmap = SelectObject(MemoryDC, SectionHandle);
  if (OldBitmap == 0) throw EOutOfResources(SCannotCreateMemoryDC);
  SetHandle(MemoryDC);
}

void TUlmDIBCanvas::Close() {
  // The section is deselected before it is deleted, and the handle is dropped before the DC goes.
  // Each field is checked, so a partly opened canvas closes too, which the constructor relies on.
  if (OldBitmap != 0) {
    SelectObject(MemoryDC, OldBitmap);
    OldBitmap = 0;
  }
  if (SectionHandle != 0) {
    DeleteObject(SectionHandle);
    SectionHandle = 0;
  }
  SetHandle(0);
  if (MemoryDC != 0) {
    DeleteDC(MemoryDC);
    MemoryDC = 0;
  }
  // Drawing may have changed the pixels, so the bitmap is told of it.
  if (TargetDIB != nullptr) {
    TargetDIB->UpdatePaletteModified();
    TargetDIB->NotifyChanged();
  }
}

// ---------------------------------------------------------------------------------------------
// Registration

void UlmDIB_Initialize() {
  if (initialized) return;
  initialized = true;
  // The slots start out empty, so the shared palettes are made on first use.
  HalftonePalette = 0;
  BlackWhitePalette = 0;
  RegisterPictureClipboardFormat(CF_DIB, ClassOf<TUlmDIB>());
  RegisterPictureFormat("dib", "Device Independent Bitmap", ClassOf<TUlmDIB>());
}

void UlmDIB_Finalize() {
  if (!initialized || finalized) return;
  finalized = true;
  for (std::atomic<HPALETTE>* slot : {&HalftonePalette, &BlackWhitePalette})
    if (const HPALETTE palette = slot->exchange(0); palette != 0) DeleteObject(palette);
  UnregisterPictureFormat(ClassOf<TUlmDIB>());
}
