// Pictures of their own on separate threads: every path a separate picture takes through
// the libraries runs on four threads at once and makes what it makes on one. Under
// ThreadSanitizer (scripts/test) the same run shows any race on what the pictures share:
// the device's handle tables, the palettes' owners, the halftone palettes, and the data
// that copies of one TUlmDIB hold together.

#include <barrier>
#include <filesystem>
#include <thread>

#include "classlib/gdi_internal.h"
#include "colour/MedianCut.h"
#include "composer/Chips.h"
#include "dib/UlmDIB.h"
#include "pandrel/Convert.h"
#include "png/ZelPNG.h"
#include "png/png_support.h"

namespace {

using namespace png_test;

std::string Saved(TGraphic& graphic) {
  TMemoryStream stream;
  graphic.SaveToStream(&stream);
  return StreamBytes(stream);
}

template <class Graphic>
std::unique_ptr<Graphic> Loaded(const std::string& bytes) {
  TMemoryStream stream;
  stream.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  stream.SetPosition(0);
  auto graphic = std::make_unique<Graphic>();
  graphic->LoadFromStream(&stream);
  return graphic;
}

// The picture every thread's copy shares: 8-bit, so that its data have a palette made on
// first use.
std::unique_ptr<TUlmDIB> Common() { return Loaded<TUlmDIB>(Saved(*MakeBitmap(pf8bit, 45, 39, 99))); }

// A PNG without its tIME chunk, which holds the time of the save.
std::string Timeless(const std::string& png) {
  std::string kept;
  for (const ParsedChunk& chunk : SplitChunks(png))
    if (chunk.Type != "tIME") kept += chunk.Type + chunk.Data;
  return kept;
}

// What one thread works on: files and a folder of its own, and a copy of the one TUlmDIB
// whose data every thread's copy shares.
struct Own {
  std::string png8, png24, bmp8, bmp24;
  std::string folder;
  TColor picked;  // an entry of the 8-bit picture's palette past the first
  std::unique_ptr<TUlmDIB> copy = std::make_unique<TUlmDIB>();

  // Thread t's pictures, with Pandrel's files beside place (a new folder) and its output in it.
  Own(int t, const std::string& place, TUlmDIB& common) : folder(place + "/") {
    const std::unique_ptr<TBitmap> indexed = MakeBitmap(pf8bit, 61 + t, 47, t);
    const std::unique_ptr<TBitmap> colours = MakeBitmap(pf24bit, 53 + t, 41, 20 + t);
    png8 = Save(indexed.get());
    png24 = Save(colours.get());
    bmp8 = Saved(*indexed);
    bmp24 = Saved(*colours);
    const RGBQUAD entry = indexed->ColorTable()[5];
    picked = static_cast<TColor>(RGB(entry.rgbRed, entry.rgbGreen, entry.rgbBlue));
    std::filesystem::create_directory(place);
    core_test::WriteAll(In(".png"), png8);
    core_test::WriteAll(In(".bmp"), bmp8);
    copy->Assign(&common);
  }
  // The source files of Pandrel's chains, beside the folder it writes into.
  std::string In(const std::string& extension) const { return folder.substr(0, folder.size() - 1) + extension; }
};

// Pandrel's batch on one of the thread's files; the file it wrote.
std::string Converted(Own& own, const std::string& extension) {
  TUlmDIB dib;
  const std::string source = own.In(extension);
  ConvertFile(&dib, source, own.folder, own.picked);
  return core_test::ReadAll(own.folder + std::filesystem::path(source).filename().string());
}

// A composer's transfer of a chip of the 24-bit picture onto the 8-bit sheet.
std::string Transferred(Own& own, bool replace) {
  const auto chip = Loaded<TBitmap>(own.bmp24);
  const auto sheet = Loaded<TBitmap>(own.bmp8);
  const TColor from = chip->Canvas()->Pixels(3, 2);
  TransferChip(chip.get(), Rect(0, 0, 16, 16), sheet.get(), Point(8, 8), replace, from, clRed);
  return Saved(*sheet);
}

// The 24-bit picture drawn as a TUlmDIB in the halftone mode, enlarged, onto a fresh
// bitmap of the format.
std::string DrawnOn(Own& own, TPixelFormat format, std::uint8_t halftoneMode) {
  const auto dib = Loaded<TUlmDIB>(own.bmp24);
  dib->HalftoneMode = halftoneMode;
  TBitmap target;
  target.SetPixelFormat(format);
  target.SetSize(dib->Width() + 9, dib->Height() + 5);
  target.Canvas()->StretchDraw(Rect(0, 0, target.Width(), target.Height()), dib.get());
  return Saved(target);
}

std::string ThroughFormats(TUlmDIB& dib, std::initializer_list<TUlmPixelFormat> formats) {
  std::string made;
  for (const TUlmPixelFormat format : formats) {
    dib.ChangePixelFormat(format);
    made += Saved(dib);
  }
  return made;
}

// A path: its name, and one round of it on a thread's own pictures giving what it made.
struct Path {
  const char* Name;
  std::string (*Round)(Own& own);
};

const Path Paths[] = {
    // First, so that the threads, started at once, ask at once for what is made on first
    // use: the shared halftone palettes, and the palette of the data their copies share.
    {"palettes made on first use",
     [](Own& own) {
       std::string made;
       for (const std::uint8_t mode : {1, 2, 0}) {
         own.copy->HalftoneMode = mode;
         const std::vector<COLORREF> entries = core_test::Entries(own.copy->Palette());
         made.append(reinterpret_cast<const char*>(entries.data()), entries.size() * sizeof(COLORREF));
       }
       return made;
     }},
    {"PNG load and save",
     [](Own& own) {
       std::string made;
       for (const std::string* file : {&own.png8, &own.png24}) {
         const auto picture = Loaded<TZelPNG>(*file);
         picture->UseCurrentTime = false;
         made += Saved(*picture);
       }
       return made;
     }},
    {"BMP load and save", [](Own& own) { return Saved(*Loaded<TBitmap>(own.bmp8)); }},
    {"through the clipboard's global memory",
     [](Own& own) {
       WORD format = 0;
       HANDLE data = 0;
       HPALETTE palette = 0;
       Loaded<TBitmap>(own.bmp8)->SaveToClipboardFormat(format, data, palette);
       TBitmap back;
       back.LoadFromClipboardFormat(format, data, palette);
       GlobalFree(data);
       DeleteObject(palette);
       return Saved(back);
     }},
    {"transfer", [](Own& own) { return Transferred(own, false); }},
    {"transfer with replacement", [](Own& own) { return Transferred(own, true); }},
    {"fill",
     [](Own& own) {
       const auto sheet = Loaded<TBitmap>(own.bmp8);
       FillCell(sheet.get(), Rect(4, 4, 20, 36), static_cast<TColor>(RGB(40, 200, 90)));
       return Saved(*sheet);
     }},
    {"TBitmap pixel formats",
     [](Own& own) {
       const auto bitmap = Loaded<TBitmap>(own.bmp24);
       std::string made;
       for (const TPixelFormat format : {pf8bit, pf4bit, pf24bit}) {
         bitmap->SetPixelFormat(format);
         made += Saved(*bitmap);
       }
       return made;
     }},
    {"TUlmDIB pixel formats",
     [](Own& own) {
       return ThroughFormats(*Loaded<TUlmDIB>(own.bmp24),
                             {TUlmPixelFormat::Bit8, TUlmPixelFormat::Bit4, TUlmPixelFormat::Bit24});
     }},
    {"median cut", [](Own& own) { return Saved(*ReduceColors(Loaded<TBitmap>(own.bmp24).get(), 8)); }},
    {"Pandrel's PNG chain", [](Own& own) { return Timeless(Converted(own, ".png")); }},
    {"Pandrel's BMP chain", [](Own& own) { return Converted(own, ".bmp"); }},
    {"drawing in colours", [](Own& own) { return DrawnOn(own, pf8bit, 0); }},
    {"drawing in halftone", [](Own& own) { return DrawnOn(own, pf8bit, 1); }},
    {"drawing in black and white", [](Own& own) { return DrawnOn(own, pf24bit, 2); }},
    {"TUlmDIB to and from TBitmap",
     [](Own& own) {
       TUlmDIB dib;
       dib.Assign(Loaded<TBitmap>(own.bmp8).get());
       TBitmap back;
       back.Assign(&dib);
       return Saved(dib) + Saved(back);
     }},
    {"copies of one TUlmDIB",
     [](Own& own) {
       // Both copies share the data with every thread's: one is read and drawn as it is
       // shared, the other changed; both let go of it at the end of the round.
       TUlmDIB read, changed;
       read.Assign(own.copy.get());
       changed.Assign(own.copy.get());
       TBitmap target;
       target.SetPixelFormat(pf24bit);
       target.SetSize(read.Width(), read.Height());
       target.Canvas()->Draw(0, 0, &read);
       std::string made = Saved(read) + Saved(target);
       changed.SetColors(1, clRed);
       return made + ThroughFormats(changed, {TUlmPixelFormat::Bit24});
     }},
};

// Each thread holds pictures of its own; the devices' handle tables, the palettes' owners,
// the halftone palettes and the shared data of TUlmDIB copies are all they share, and each
// thread's pictures come out as they do on one thread.
TEST(SeparatePictures, OnSeparateThreadsComeOutAsOnOne) {
  constexpr int Threads = 4, Rounds = 40;
  core_test::ScratchFolder scratch;
  ASSERT_TRUE(scratch.Valid());
  struct Work {
    std::unique_ptr<Own> own;
    std::vector<std::string> first;  // what each path made in the thread's first round
    std::vector<int> differing = std::vector<int>(std::size(Paths));  // later rounds that made other
    std::string failure;
  };
  std::vector<Work> work(Threads);
  {
    const std::unique_ptr<TUlmDIB> common = Common();
    for (int t = 0; t < Threads; ++t)
      work[t].own = std::make_unique<Own>(t, scratch.Path("thread" + std::to_string(t)), *common);
  }
  // The threads start every round at once, with what is made on first use unmade again: the
  // shared halftone palettes let go, and the copies sharing fresh data with no palette yet.
  // So every round all ask for them at once, and the device objects alive between rounds stay
  // as many as before the first: a thread that lost the race left nothing behind.
  std::vector<std::size_t> live;
  std::barrier rounds(Threads, [&]() noexcept {
    for (std::atomic<HPALETTE>* slot : {&HalftonePalette, &BlackWhitePalette})
      if (const HPALETTE palette = slot->exchange(0); palette != 0) DeleteObject(palette);
    const std::unique_ptr<TUlmDIB> common = Common();
    for (Work& w : work) w.own->copy->Assign(common.get());
    live.push_back(gdi_detail::LiveObjectCount());
  });
  // Woken from the barrier one after another, the threads wait until all run, so that they
  // ask within the time one palette takes to make.
  std::atomic<int> started{0};
  std::vector<std::thread> threads;
  for (Work& w : work) {
    threads.emplace_back([&w, &rounds, &started] {
      for (int round = 0; round <= Rounds; ++round) {
        rounds.arrive_and_wait();
        if (round == Rounds) break;
        started.fetch_add(1);
        while (started.load() < Threads * (round + 1)) {
        }
        if (!w.failure.empty()) continue;
        const char* running = "";
        try {
          for (std::size_t i = 0; i < std::size(Paths); ++i) {
            running = Paths[i].Name;
            std::string made = Paths[i].Round(*w.own);
            if (round == 0) {
              w.first.push_back(std::move(made));
            } else {
              w.differing[i] += made != w.first[i];
            }
          }
        } catch (const std::exception& e) {
          w.failure = std::string(running) + ": " + e.what();
        }
      }
      // The threads' copies alone hold the common data; the last to let go frees it.
      w.own->copy.reset();
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(live, std::vector<std::size_t>(Rounds + 1, live.front())) << "device objects alive between rounds";
  const std::unique_ptr<TUlmDIB> common = Common();
  for (int t = 0; t < Threads; ++t) {
    EXPECT_EQ(work[t].failure, "") << "thread " << t;
    Own alone(t, scratch.Path("alone" + std::to_string(t)), *common);
    for (std::size_t i = 0; i < std::size(Paths); ++i) {
      EXPECT_EQ(work[t].differing[i], 0) << "thread " << t << ", " << Paths[i].Name;
      EXPECT_TRUE(i < work[t].first.size() && work[t].first[i] == Paths[i].Round(alone))
          << "thread " << t << ", " << Paths[i].Name;
    }
  }
}

}  // namespace
