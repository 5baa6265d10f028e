#include "pandrel/Convert.h"

#include <memory>

#include "classlib/filenames.h"
#include "png/ZelPNG.h"
#include "png/ZelPNG_ByExtension.h"

namespace {

// The first of all 256 entries that holds the colour, whatever the file's own palette
// holds; -1 when none does.
int FirstEntryOf(TUlmDIB* dib, TColor colour) {
  for (int j = 0; j < 256; ++j)
    if (dib->GetColors(j) == colour) return j;
  return -1;
}

// Entry 0 takes the picked colour from the first entry that holds it, which takes entry
// 0's colour in exchange; the pixels keep their indices.
void MovePickedColourToFront(TUlmDIB* dib, TColor picked) {
  const int j = FirstEntryOf(dib, picked);
  if (j <= 0) return;
  const TColor former = dib->GetColors(0);
  dib->SetColors(0, picked);
  dib->SetColors(j, former);
}

// A transparent colour names pixels by their colour, and the exchange moves colours
// between entries; on a palette picture it is pinned to its entry first, so the same
// pixels stay transparent.
void PinTransparentColour(TZelPNG* picture, TUlmDIB* dib) {
  const TColor colour = picture->TransparentColor;
  const TPixelFormat format = picture->CurrentImage()->PixelFormat();
  if (colour == -1 || (colour & PaletteIndexFlag) != 0 || (format != pf1bit && format != pf4bit && format != pf8bit)) return;
  const int j = FirstEntryOf(dib, colour);
  if (j >= 0) picture->TransparentColor = PaletteIndexFlag | j;
}

}  // namespace

void ConvertFile(TUlmDIB* dib, const std::string& source, const std::string& folder, TColor picked) {
  const std::string name = ExtractFileName(source);
  std::unique_ptr<TZelPNG> picture;
  if (HasPngExtensionAnyCase(name)) {
    picture = std::make_unique<TZelPNG>();
    picture->LoadFromFile(source);
    dib->Assign(picture.get());
    PinTransparentColour(picture.get(), dib);
  } else {
    dib->LoadFromFile(source);
  }
  MovePickedColourToFront(dib, picked);
  // Written aside and renamed over the target, so a source in the output folder is
  // never overwritten while it is still being read.
  const std::string target = folder + name;
  if (picture) {
    // The loaded picture takes the new palette and keeps its transparency (its alpha
    // bitmap or transparent colour), which a fresh one would drop. A grey file stays
    // grey only where that keeps its alpha; otherwise it is written with its palette,
    // so that the exchanged entries show.
    picture->Assign(dib);
    picture->Grayscale = picture->Grayscale && picture->HasAlpha();
    picture->SaveToFileName(target);
  } else {
    dib->SaveToFileName(target);
  }
}

