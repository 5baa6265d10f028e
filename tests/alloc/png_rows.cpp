// The PNG codec through its graphic: loads of every kind of file, saves from every depth
// and form, assignments, the clipboard form, drawing and the stored form.
#include <gtest/gtest.h>

#include <thread>

#include "alloc/sweep.h"
#include "classlib/core_test_support.h"
#include "png/ZelPNG.h"
#include "png/ZelPNG_ByExtension.h"
#include "png/ZelWorkMemory.h"

namespace sweep {

namespace {

using Settings = std::function<void(TZelPNG&)>;

// The codec keeps its working memory for the thread's next picture, so that a call after
// the first would take none of it fresh and zlib's and the codec's own failures would go
// unswept. The blocks are taken out and given back on another thread, which hands each to
// the heap, so that every run starts from none.
void DropKeptWorkMemory() {
  std::vector<void*> blocks;
  while (KeptWorkMemory().Blocks > 0) blocks.push_back(TakeWorkMemory(1));
  std::thread([&blocks] {
    for (void* block : blocks) GiveWorkMemory(block);
  }).join();
}

std::string SuiteFile(const std::string& name) {
  std::string bytes = core_test::ReadAll(std::string(CORPORA_DIR) + "/pngsuite/" + name);
  EXPECT_FALSE(bytes.empty()) << name;
  return bytes;
}

// What the graphic saves is compared before and after a failure, so it carries no clock.
std::shared_ptr<TZelPNG> Graphic(const Settings& settings = nullptr) {
  auto png = std::make_shared<TZelPNG>();
  png->UseCurrentTime = false;
  if (settings) settings(*png);
  return png;
}

std::shared_ptr<TZelPNG> Holding(TPixelFormat format, const Settings& settings = nullptr) {
  auto png = Graphic(settings);
  png->Assign(Picture(format).get());
  return png;
}

std::shared_ptr<TZelPNG> Loaded(const std::string& file) {
  auto png = Graphic();
  png->LoadFromStream(StreamOf(SuiteFile(file)).get());
  return png;
}

struct Form {
  const char* Name;
  Settings Set;
};

// The forms a save can take beyond the plain one; a load of each meets its chunks.
const Form kForms[] = {
    {"Plain", nullptr},
    {"Interlaced", [](TZelPNG& p) { p.Interlace = 1; }},
    {"Grey", [](TZelPNG& p) { p.Grayscale = true; }},
    {"Chunks",
     [](TZelPNG& p) {
       p.Comment = "sheet of sixteen tiles";
       p.TransparentColor = static_cast<TColor>(0x3228);
       p.BackgroundColor = static_cast<TColor>(0x102030);
       p.Gamma = 0.5;
       p.PhysUnit = 1;
       p.PhysX = p.PhysY = 2835;
       p.SignificantBits = 0x050605;
       p.Chromaticities = {31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000};
       p.GifControl = {1, 0, 10, 0};
     }},
};

constexpr TPixelFormat kDepths[] = {pf1bit, pf4bit, pf8bit, pf24bit, pf32bit};

// Files of every colour type, depth and chunk the reader handles, as the suite holds them.
const char* const kSuite[] = {
    "basn0g01.png", "basn0g02.png", "basn0g04.png", "basn0g08.png", "basn0g16.png", "basn2c08.png",
    "basn2c16.png", "basn3p01.png", "basn3p02.png", "basn3p04.png", "basn3p08.png", "basn4a08.png",
    "basn4a16.png", "basn6a08.png", "basn6a16.png", "basi0g02.png", "basi3p04.png", "basi4a16.png",
    "basi6a08.png", "basi2c16.png", "tbbn0g04.png", "tbrn2c08.png", "tbbn3p08.png", "tp1n3p08.png",
    "tm3n3p02.png", "ct1n0g04.png", "g03n2c08.png", "bgai4a08.png", "ccwn2c08.png", "cs5n2c08.png",
    "cdfn2c08.png", "cm0n0g04.png",
};

std::string Stem(const char* file) { return std::string(file, std::string_view(file).find('.')); }

// A load into a graphic that holds a picture: a failure keeps the settings and raises no
// change, and one before the bitmap is replaced keeps the picture and leaves no alpha.
Row LoadRow(const std::string& name, std::function<std::string()> bytes, const Settings& settings = nullptr) {
  return Row{"PNG_Load_" + name, [=] {
               auto stream = StreamOf(bytes());
               auto png = Graphic(settings);
               png->Assign(Picture(pf24bit, 3, 2).get());
               png->Comment = "before";
               png->Gamma = 2.0;
               auto changes = std::make_shared<int>(0);
               png->OnChange = [changes](TObject*) { ++*changes; };
               DropKeptWorkMemory();
               return Run{[=] { png->LoadFromStream(stream.get()); },
                          [=, before = Saved(*png->CurrentImage())] {
                            EXPECT_EQ(png->Comment, "before");
                            EXPECT_DOUBLE_EQ(png->Gamma, 2.0);
                            EXPECT_EQ(*changes, 0);
                            TBitmap* image = png->CurrentImage();
                            if (image->Width() == 3 && image->Height() == 2) {
                              EXPECT_EQ(Saved(*image), before);
                              EXPECT_TRUE(png->CurrentAlpha()->Empty());
                            }
                          }};
             }};
}

// A call on a graphic, given a fresh stream, that promises to leave the graphic saving as
// before when it fails.
Row OnGraphic(const std::string& name, std::function<std::shared_ptr<TZelPNG>()> make,
              std::function<void(TZelPNG&, TMemoryStream&)> act) {
  return Row{"PNG_" + name, [=] {
               std::shared_ptr<TZelPNG> png = make();
               auto out = std::make_shared<TMemoryStream>();
               Run run{[=] { act(*png, *out); }, [png, before = Saved(*png)] { EXPECT_EQ(Saved(*png), before); }};
               DropKeptWorkMemory();
               return run;
             }};
}

void SaveTo(TZelPNG& png, TMemoryStream& out) { png.SaveToStream(&out); }

}  // namespace

std::vector<Row> PngRows() {
  std::vector<Row> rows;
  rows.push_back(Row{"PNG_Construct", [] { return Run{[] { TZelPNG png; }, nullptr}; }});
  for (const char* file : kSuite) rows.push_back(LoadRow(Stem(file), [file] { return SuiteFile(file); }));
  rows.push_back(LoadRow("cs5n2c08_HighColor", [] { return SuiteFile("cs5n2c08.png"); },
                         [](TZelPNG& p) { p.ReadHighColor = true; }));
  for (const Form& form : kForms) {
    for (TPixelFormat depth : kDepths) {
      const std::string name = std::string(form.Name) + "_" + DepthName(depth);
      rows.push_back(LoadRow(name, [=] { return Saved(*Holding(depth, form.Set)); }));
      rows.push_back(OnGraphic("Save_" + name, [=] { return Holding(depth, form.Set); },
                               SaveTo));
    }
  }
  // Saves of what a load kept: alpha of its own, from grey, and from a palette's table.
  for (const char* file : {"basn6a08.png", "basn4a08.png", "tbbn3p08.png", "tp1n3p08.png", "ct1n0g04.png"}) {
    rows.push_back(OnGraphic("Save_Loaded_" + Stem(file), [=] { return Loaded(file); },
                             SaveTo));
  }
  for (TPixelFormat depth : {pf1bit, pf8bit, pf24bit}) {
    const std::string bits = DepthName(depth);
    rows.push_back(Row{"PNG_Assign_FromBitmap_" + bits, [=] {
                         auto source = Picture(depth);
                         auto png = Loaded("basn6a08.png");
                         DropKeptWorkMemory();
                         return Run{[=] { png->Assign(source.get()); },
                                    [source, before = Saved(*source)] { EXPECT_EQ(Saved(*source), before); }};
                       }});
    rows.push_back(OnGraphic("AssignTo_Bitmap_" + bits, [=] { return Holding(depth); },
                             [target = std::make_shared<TBitmap>()](TZelPNG& p, TMemoryStream&) { p.AssignTo(target.get()); }));
    rows.push_back(OnGraphic("ClipboardRoundTrip_" + bits, [=] { return Holding(depth); },
                             [copy = Graphic()](TZelPNG& p, TMemoryStream&) { ClipboardRoundTrip(p, *copy); }));
    rows.push_back(OnGraphic("Draw_" + bits, [=] { return Holding(depth); },
                             [target = Picture(pf24bit, 20, 16)](TZelPNG& p, TMemoryStream&) { target->Canvas()->Draw(3, 2, &p); }));
    rows.push_back(OnGraphic("StretchDraw_" + bits, [=] { return Holding(depth); },
                             [target = Picture(pf8bit, 20, 16)](TZelPNG& p, TMemoryStream&) {
                               target->Canvas()->StretchDraw(Rect(1, 1, 19, 13), &p);
                             }));
  }
  for (const char* file : {"basn6a08.png", "tbbn3p08.png"}) {
    rows.push_back(OnGraphic("Assign_FromPNG_" + Stem(file), [=] { return Loaded(file); },
                             [copy = Graphic()](TZelPNG& p, TMemoryStream&) { copy->Assign(&p); }));
    rows.push_back(OnGraphic("WriteStoredData_" + Stem(file), [=] { return Loaded(file); },
                             [](TZelPNG& p, TMemoryStream& out) { p.WriteStoredData(&out); }));
    rows.push_back(Row{"PNG_ReadStoredData_" + Stem(file), [=] {
                         TMemoryStream stored;
                         Loaded(file)->WriteStoredData(&stored);
                         auto stream = StreamOf(std::string(static_cast<const char*>(stored.Memory()),
                                                            static_cast<std::size_t>(stored.Size())));
                         auto png = Holding(pf8bit);
                         DropKeptWorkMemory();
                         return Run{[=] { png->ReadStoredData(stream.get()); }, nullptr};
                       }});
  }
  // Loads by a file's name, each into its own kind of destination.
  using ByName = void (*)(TPicture*, const std::string&);
  const std::pair<const char*, ByName> byName[] = {
      {"Bitmap", [](TPicture* p, const std::string& f) { LoadByExtension(p->Bitmap(), f, HasPngExtensionAnyCase); }},
      {"Picture", [](TPicture* p, const std::string& f) { LoadByExtension(p, f, HasPngExtensionLowerOrUpper); }},
      {"AsBitmap", [](TPicture* p, const std::string& f) { LoadAsBitmapByExtension(p, f, HasPngExtensionAnyCase); }},
  };
  for (const auto& [name, load] : byName) {
    rows.push_back(Row{std::string("PNG_LoadByExtension_") + name, [load = load] {
                         const std::string file = FileNamed("by-extension.png");
                         TMemoryStream bytes;
                         Holding(pf8bit)->SaveToStream(&bytes);
                         bytes.SaveToFile(file);
                         auto picture = std::make_shared<TPicture>();
                         DropKeptWorkMemory();
                         return Run{[=] { load(picture.get(), file); }, nullptr};
                       }});
  }
  rows.push_back(OnGraphic("SetPalette_8bit", [] { return Holding(pf8bit); },
                           [](TZelPNG& p, TMemoryStream&) { p.SetPalette(SixteenColours()); }));
  return rows;
}

}  // namespace sweep
