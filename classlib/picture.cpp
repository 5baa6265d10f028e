// TPicture and the picture loader's registry of graphic classes.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "classlib/graphics.h"

namespace {

// One registered file format; RegisterPictureFormat stores Extension lower-cased and without a
// leading point, which is the form FindPictureFormat compares against.
struct FileFormat {
  std::string Extension;
  std::string Description;
  TGraphicClass Class;
};

// Three lists, written only by the register and unregister functions below; Files and Clipboard
// are searched front to back, and Known only ever grows.
struct Registry {
  // Newest first, so that the latest registration of an extension is found first.
  std::vector<FileFormat> Files{{"bmp", "Bitmaps", ClassOf<TBitmap>()}};
  // Pairs of clipboard format and class. They are kept newest first, like Files, so a later
  // registration of the same format shadows an earlier one.
  std::vector<std::pair<WORD, TGraphicClass>> Clipboard;
  // Every class ever registered, so that a picture can copy a graphic of any of them.
  std::vector<TGraphicClass> Known{ClassOf<TBitmap>()};

  // Adds a class once, by linear search, so registering it under many extensions or formats keeps
  // a single copy.
  void Remember(TGraphicClass graphicClass) {
    if (std::find(Known.begin(), Known.end(), graphicClass) == Known.end()) Known.push_back(graphicClass);
  }
};

// Never destroyed, so that finalisation code running at exit can still unregister.
// No lock: the registry is written only by the formats' initialisation and finalisation
// calls, at start-up and at exit, and in between every thread only reads it.
Registry& Formats() {
  static Registry* registry = new Registry;
  return *registry;
}

// Drops one leading point and lower-cases the rest, so ".PNG", "Png" and "png" all give "png". The
// cast to unsigned char keeps bytes above 127 from reaching tolower as negative values.
std::string NormalExtension(const std::string& extension) {
  std::string e = !extension.empty() && extension[0] == '.' ? extension.substr(1) : extension;
  for (char& c : e) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return e;
}

// The extension of a file name without its point, as written; empty when it has none.
std::string ExtensionOf(const std::string& fileName) {
  // Only '/' counts as a separator. "pics.v2/photo" gives "" because its point lies before the
  // last slash, "a.tar.gz" gives "gz", and "name." gives "".
  const std::size_t slash = fileName.find_last_of('/');
  const std::size_t dot = fileName.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  return fileName.substr(dot + 1);
}

// Matches a graphic's class name against every class ever registered, TBitmap included. This keeps
// SetGraphic able to copy a graphic whose formats were since unregistered; any other class gives
// null.
TGraphicClass ClassNamed(const std::string& name) {
  for (TGraphicClass c : Formats().Known)
    if (name == c->Name) return c;
  return nullptr;
}

}  // namespace

// A null class is ignored. Inserting at the front lets the newest class for an extension win, and
// an older one for the same extension is found again once the newer class is unregistered.
void RegisterPictureFormat(const std::string& extension, const std::string& description, TGraphicClass graphicClass) {
  if (graphicClass == nullptr) return;
  Registry& r = Formats();
  r.Files.insert(r.Files.begin(), FileFormat{NormalExtension(extension), description, graphicClass});
  r.Remember(graphicClass);
}

void UnregisterPictureFormat(TGraphicClass graphicClass) {
  Registry& r = Formats();
  // Removes every extension and clipboard entry of the class. Known is left as it is, so pictures
  // can still copy graphics of that class.
  std::erase_if(r.Files, [graphicClass](const FileFormat& f) { return f.Class == graphicClass; });
  std::erase_if(r.Clipboard, [graphicClass](const auto& f) { return f.second == graphicClass; });
}

void RegisterPictureClipboardFormat(WORD format, TGraphicClass graphicClass) {
  if (graphicClass == nullptr) return;
  Registry& r = Formats();
  r.Clipboard.insert(r.Clipboard.begin(), {format, graphicClass});
  r.Remember(graphicClass);
}

// The lookup ignores case and a leading point, and returns the newest match, or null when no
// format has the extension.
TGraphicClass FindPictureFormat(const std::string& extension) {
  const std::string e = NormalExtension(extension);
  for (const FileFormat& f : Formats().Files)
    if (f.Extension == e) return f.Class;
  return nullptr;
}

TGraphicClass FindPictureClipboardFormat(WORD format) {
  for (const auto& f : Formats().Clipboard)
    if (f.first == format) return f.second;
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// TPicture

TPicture::TPicture() = default;

// The graphic is destroyed with the members, after this body has run. Clearing its OnChange first
// keeps a change it reports then from calling Changed on a picture being torn down.
TPicture::~TPicture() {
  if (graphic_) graphic_->OnChange = nullptr;
}

void TPicture::Changed(TObject* /*sender*/) {
  if (OnChange) OnChange(this);
}

// Hooks the graphic's change and progress events so they are forwarded as the picture's own, takes
// ownership, and then raises OnChange once, also when the graphic is null.
void TPicture::Adopt(std::unique_ptr<TGraphic> graphic) {
  if (graphic) {
    graphic->OnChange = [this](TObject* sender) { Changed(sender); };
    graphic->OnProgress = [this](TObject* sender, TProgressStage stage, std::uint8_t percent, bool redraw,
                                 const TRect& rect, const std::string& message) {
      if (OnProgress) OnProgress(sender, stage, percent, redraw, rect, message);
    };
  }
  // The previous graphic, if any, is destroyed here.
  graphic_ = std::move(graphic);
  Changed(this);
}

// The picture never takes the argument itself; it holds a fresh copy of the same registered class.
// The same pointer returns early, and null clears the picture. Adopt runs last, so if Create or
// Assign throws, the held graphic stays as it was.
void TPicture::SetGraphic(TGraphic* graphic) try {
  if (graphic == graphic_.get() && graphic != nullptr) return;
  if (graphic == nullptr) {
    Adopt(nullptr);
    return;
  }
  TGraphicClass graphicClass = ClassNamed(graphic->ClassName());
  // A class that was never registered cannot be created by name, so assigning a graphic of that
  // class fails.
  if (graphicClass == nullptr) throw EConvertError(Format(SAssignError, {graphic->ClassName(), ClassName()}));
  std::unique_ptr<TGraphic> copy = graphicClass->Create();
  copy->Assign(graphic);
  Adopt(std::move(copy));
} catch (...) {
  RethrowAsClassLibraryError();
}

// Any graphic that is not a TBitmap, or no graphic at all, is replaced by an empty TBitmap and
// OnChange fires. An existing bitmap is returned with no event.
TBitmap* TPicture::Bitmap() try {
  if (dynamic_cast<TBitmap*>(graphic_.get()) == nullptr) Adopt(std::make_unique<TBitmap>());
  return static_cast<TBitmap*>(graphic_.get());
} catch (...) {
  RethrowAsClassLibraryError();
}

// An empty picture measures 0 by 0.
int TPicture::Width() const { return graphic_ ? graphic_->Width() : 0; }
int TPicture::Height() const { return graphic_ ? graphic_->Height() : 0; }

// The class is chosen from the file name's extension; an unknown extension raises EInvalidGraphic
// naming it as written. On any failure the held graphic is kept.
void TPicture::LoadFromFile(const std::string& fileName) try {
  const std::string extension = ExtensionOf(fileName);
  TGraphicClass graphicClass = FindPictureFormat(extension);
  if (graphicClass == nullptr) throw EInvalidGraphic(Format(SUnknownExtension, {extension}));
  // The held picture is replaced only once the new one has loaded.
  std::unique_ptr<TGraphic> graphic = graphicClass->Create();
  // Progress is hooked before loading, because Adopt, which hooks it otherwise, runs only after
  // LoadFromFile has returned.
  graphic->OnProgress = [this](TObject* sender, TProgressStage stage, std::uint8_t percent, bool redraw,
                               const TRect& rect, const std::string& message) {
    if (OnProgress) OnProgress(sender, stage, percent, redraw, rect, message);
  };
  graphic->LoadFromFile(fileName);
  Adopt(std::move(graphic));
} catch (...) {
  RethrowAsClassLibraryError();
}

// With no graphic, nothing is written and no file is created.
void TPicture::SaveToFile(const std::string& fileName) {
  if (graphic_) graphic_->SaveToFile(fileName);
}

void TPicture::Assign(TPersistent* source) {
  if (source == nullptr) {
    SetGraphic(nullptr);
  } else if (auto* picture = dynamic_cast<TPicture*>(source)) {
    // The other picture's graphic may be null, in which case SetGraphic clears this one.
    if (picture != this) SetGraphic(picture->Graphic());
  } else if (auto* graphic = dynamic_cast<TGraphic*>(source)) {
    SetGraphic(graphic);
  } else {
    TPersistent::Assign(source);
  }
}

// The held graphic, possibly null, is handed to the destination graphic's Assign. Other
// destinations fall back to the base class.
void TPicture::AssignTo(TPersistent* dest) {
  if (auto* graphic = dynamic_cast<TGraphic*>(dest)) {
    graphic->Assign(graphic_.get());
    return;
  }
  TPersistent::AssignTo(dest);
}
