// The class library's calls: bitmaps, canvases, pictures, the clipboard form, ini files,
// streams and string lists.
#include <gtest/gtest.h>

#include "alloc/sweep.h"
#include "classlib/inifile.h"
#include "classlib/strings.h"

namespace sweep {

namespace {

// Each bitmap row is built once for each of these four depths. The pixel-format rows take every
// entry of kFormats except the bitmap's own depth, because all four depths also appear in
// kFormats; that gives six SetPixelFormat rows per depth.
constexpr TPixelFormat kDepths[] = {pf1bit, pf4bit, pf8bit, pf24bit};
constexpr TPixelFormat kFormats[] = {pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit};

// What a bitmap call promises when it fails: the picture as it was, or (a drawing) that
// drawing again comes out as it does on a bitmap where nothing ever failed.
enum class AfterFailure { Kept, Redrawn };

// A bitmap of one format, drawn on already and, when indexed, with a palette of its own.
std::shared_ptr<TBitmap> Drawable(TPixelFormat format) {
  std::shared_ptr<TBitmap> bitmap = Picture(format);
  // Asking for the canvas handle makes the bitmap's canvas exist before the call under test, so
  // the row starts from a bitmap that has already been drawn on.
  bitmap->Canvas()->Handle();
  // Only pf24bit is left without a palette; every other format, including pf1bit, gets
  // SixteenColours.
  if (format != pf24bit) bitmap->SetPalette(SixteenColours());
  return bitmap;
}

// A row over such a bitmap and an empty one drawn on too (for the calls between two).
Row OnBitmap(const std::string& name, TPixelFormat format, std::function<void(TBitmap&, TBitmap&)> act,
             AfterFailure after = AfterFailure::Kept) {
  // The row name is the call's name, an underscore, then the depth's name. Everything below runs
  // when the row is prepared, not when this function is called.
  return Row{name + "_" + DepthName(format), [=] {
               // Both bitmaps are built fresh for each preparation and held by shared_ptr, so they
               // live as long as the Run's callables that capture them.
               std::shared_ptr<TBitmap> bitmap = Drawable(format), other = std::make_shared<TBitmap>();
               other->Canvas()->Handle();
               // The check starts empty and one of the two branches below fills it.
               Run run{[=] { act(*bitmap, *other); }, nullptr};
               if (after == AfterFailure::Kept) {
                 // For Kept, the snapshot is taken now, before the call runs. The check then
                 // compares the bitmap's saved form with that snapshot.
                 run.Unchanged = [bitmap, before = Saved(*bitmap)] { EXPECT_EQ(Saved(*bitmap), before); };
               } else {
                 // For Redrawn, a second bitmap of the same format gets the same act with nothing
                 // failing, and its saved form becomes the expected result.
                 std::shared_ptr<TBitmap> clean = Drawable(format);
                 act(*clean, *other);
                 run.Unchanged = [=, expected = Saved(*clean)] {
                   // The check draws once more on the bitmap that went through the call, so the
                   // row passes if the second drawing restores what a clean bitmap shows.
                   act(*bitmap, *other);
                   EXPECT_EQ(Saved(*bitmap), expected);
                 };
               }
               return run;
             }};
}

// A row over a canvas: the bitmap's own, drawn on.
Row OnCanvas(const std::string& name, TPixelFormat format, std::function<void(TCanvas&)> act) {
  // Canvas acts ignore the second bitmap. They use Redrawn because a drawing makes no promise to
  // keep the picture as it was.
  return OnBitmap("Canvas_" + name, format, [act](TBitmap& bitmap, TBitmap&) { act(*bitmap.Canvas()); },
                  AfterFailure::Redrawn);
}

Row IniRow(const std::string& name, std::function<void(TIniFile&)> act) {
  return Row{"IniFile_" + name, [=] {
               // The file holds a comment line, a Colours section that appears twice, and an Empty
               // section with no keys. Its values are written in three number notations.
               const std::string file = FileNamed("setting.ini");
               {
                 // The inner block ends the file stream before TIniFile opens the same file.
                 TFileStream out(file, fmCreate);
                 const std::string text = "; kept\n[Colours]\nSky=255\nSea=$FF00\n[Empty]\n[Colours]\nSand=0x00C0FF\n";
                 out.WriteBuffer(text.data(), static_cast<std::int64_t>(text.size()));
               }
               // The ini object is built while the row is prepared, so only act runs inside the
               // Run's call. There is no after-failure check.
               auto ini = std::make_shared<TIniFile>(file);
               return Run{[=] { act(*ini); }, nullptr};
             }};
}

}  // namespace

std::vector<Row> ClasslibRows() {
  std::vector<Row> rows;
  for (TPixelFormat format : kDepths) {
    rows.push_back(OnBitmap("Bitmap_SaveToStream", format, [](TBitmap& b, TBitmap&) { TMemoryStream s; b.SaveToStream(&s); }));
    rows.push_back(Row{"Bitmap_LoadFromStream_" + DepthName(format), [=] {
                         // The stream holds the saved form of a fresh picture of this depth, and
                         // each preparation loads it into a new, empty bitmap.
                         auto stream = StreamOf(Saved(*Picture(format)));
                         auto bitmap = std::make_shared<TBitmap>();
                         return Run{[=] { bitmap->LoadFromStream(stream.get()); }, nullptr};
                       }});
    for (TPixelFormat target : kFormats)
      if (target != format)
        rows.push_back(OnBitmap("Bitmap_SetPixelFormat_" + DepthName(target), format,
                                [=](TBitmap& b, TBitmap&) { b.SetPixelFormat(target); }));
    rows.push_back(OnBitmap("Bitmap_SetSize", format, [](TBitmap& b, TBitmap&) { b.SetSize(20, 7); }));
    // Assign and AssignTo both copy b into the other bitmap, from opposite sides, so the Kept
    // check on b covers both directions.
    rows.push_back(OnBitmap("Bitmap_Assign", format, [](TBitmap& b, TBitmap& copy) { copy.Assign(&b); }));
    rows.push_back(OnBitmap("Bitmap_AssignTo", format, [](TBitmap& b, TBitmap& copy) { b.AssignTo(&copy); }));
    rows.push_back(OnBitmap("Bitmap_SetPalette", format, [](TBitmap& b, TBitmap&) { b.SetPalette(SixteenColours()); }));
    rows.push_back(OnBitmap("Bitmap_ClipboardRoundTrip", format,
                            [](TBitmap& b, TBitmap& copy) { ClipboardRoundTrip(b, copy); }));
    rows.push_back(OnCanvas("FillRect", format, [](TCanvas& c) {
      c.Brush()->Color = static_cast<TColor>(0x3366CC);
      c.FillRect(Rect(1, 1, 9, 8));
    }));
    rows.push_back(OnCanvas("Rectangle", format, [](TCanvas& c) {
      c.Pen()->Color = static_cast<TColor>(0x00CC66);
      c.Rectangle(2, 2, 10, 9);
    }));
    rows.push_back(OnCanvas("SetPixels", format, [](TCanvas& c) { c.SetPixels(3, 4, static_cast<TColor>(0x123456)); }));
    // This copies within the same canvas: the 6×5 area at (6,5) is copied to the 6×5 area at
    // (0,0).
    rows.push_back(OnCanvas("CopyRect", format, [](TCanvas& c) { c.CopyRect(Rect(0, 0, 6, 5), &c, Rect(6, 5, 12, 10)); }));
    // The small 5×4 picture is made once, when the rows are listed, and every run of this row
    // draws that same picture.
    rows.push_back(OnCanvas("Draw", format, [small = Picture(pf24bit, 5, 4)](TCanvas& c) { c.Draw(2, 1, small.get()); }));
    // A 5×4 8-bit picture is stretched onto 12×10 pixels, so the canvas gets scaled, indexed
    // source data.
    rows.push_back(OnCanvas("StretchDraw", format,
                            [small = Picture(pf8bit, 5, 4)](TCanvas& c) { c.StretchDraw(Rect(0, 0, 12, 10), small.get()); }));
  }
  for (const char* extension : {"bmp", "png", "dib"}) {
    rows.push_back(Row{std::string("Picture_SaveAndLoadFile_") + extension, [=] {
                         auto picture = std::make_shared<TPicture>(), loaded = std::make_shared<TPicture>();
                         // An 8-bit picture goes into each file, whatever the extension.
                         picture->Bitmap()->Assign(Picture(pf8bit).get());
                         const std::string file = FileNamed(std::string("picture.") + extension);
                         return Run{[=] {
                                      // Saving and loading happen in one call, and the row has no
                                      // after-failure check.
                                      picture->SaveToFile(file);
                                      loaded->LoadFromFile(file);
                                    },
                                    nullptr};
                       }});
  }
  rows.push_back(IniRow("WriteString", [](TIniFile& ini) { ini.WriteString("Colours", "Leaf", "32768"); }));
  rows.push_back(IniRow("WriteThenRead", [](TIniFile& ini) {
    ini.WriteString("New", "Key", "value");
    ini.ReadString("New", "Key", "");
    // The key written just before is read back, and the hex-notation key Sea is read as an
    // integer.
    ini.ReadInteger("Colours", "Sea", 0);
  }));
  rows.push_back(IniRow("ReadSections", [](TIniFile& ini) {
    TStringList names;
    ini.ReadSections(&names);
    // The same list receives both the section names and then the keys of Colours.
    ini.ReadSection("Colours", &names);
    ini.SectionExists("Empty");
    ini.ValueExists("Colours", "Sand");
  }));
  rows.push_back(IniRow("EraseSection", [](TIniFile& ini) { ini.EraseSection("Colours"); }));
  rows.push_back(IniRow("DeleteKey", [](TIniFile& ini) { ini.DeleteKey("Colours", "Sea"); }));
  rows.push_back(Row{"MemoryStream_WriteAndCopy", [] {
                       auto a = std::make_shared<TMemoryStream>(), b = std::make_shared<TMemoryStream>();
                       // The 5000-byte text is built with the lambda, so each call writes the same
                       // data. The stream is then grown to 70000 bytes, past what was written.
                       return Run{[=, text = std::string(5000, 'x')] {
                                    a->WriteBuffer(text.data(), static_cast<std::int64_t>(text.size()));
                                    b->CopyFrom(a.get(), 0);
                                    b->SetSize(70000);
                                  },
                                  nullptr};
                     }});
  rows.push_back(Row{"FileStream_SaveAndLoad", [] {
                       auto a = std::make_shared<TMemoryStream>(), b = std::make_shared<TMemoryStream>();
                       return Run{[=, file = FileNamed("stream.bin")] {
                                    a->WriteBuffer("sheet", 5);
                                    a->SaveToFile(file);
                                    b->LoadFromFile(file);
                                  },
                                  nullptr};
                     }});
  rows.push_back(Row{"StringList_Edits", [] {
                       auto list = std::make_shared<TStringList>(), sorted = std::make_shared<TStringList>();
                       return Run{[=] {
                                    // After these steps the list holds pear, Apple, kiwi, apple
                                    // and fig. The sorted copy then looks up a name in a case none
                                    // of the entries uses.
                                    for (const char* s : {"melon", "Apple", "kiwi", "apple", "fig"}) list->Add(s);
                                    list->Insert(1, "pear");
                                    list->Delete(0);
                                    sorted->SetSorted(true);
                                    sorted->AddStrings(list.get());
                                    list->Assign(sorted.get());
                                    list->IndexOf("KIWI");
                                  },
                                  nullptr};
                     }});
  return rows;
}

}  // namespace sweep
