// TZelPNG's own contracts: what passes between the graphic and the codec, assignment in
// every direction, what a failed load or save leaves, change notifications, progress
// lending, the external bitmaps, the picture loader's registration.

#include "classlib/clipboard.h"
#include "png/ZelPNG.h"
#include "png/ZelPNGStream_Write.h"
#include "png_support.h"

namespace {

using core_test::ScanBytes;

// The corpus folder is joined to each file name, so it keeps its trailing slash; CORPORA_DIR must
// expand to a string literal for the adjacent-literal concatenation to compile.
const std::string Suite = CORPORA_DIR "/pngsuite/";

// A bitmap whose every byte depends on its position, so that any misplaced row shows.
std::unique_ptr<TBitmap> MakeBitmap(TPixelFormat format, int width, int height, int seed = 0) {
  auto bitmap = std::make_unique<TBitmap>();
  bitmap->SetPixelFormat(format);
  bitmap->SetSize(width, height);
  // Only the bytes a row really uses are filled, so padding stays untouched; a 9-pixel pf24bit row
  // uses (9*24+7)/8 = 27 bytes, and a 2-pixel pf8bit row uses (16+7)/8 = 2.
  const int used = (width * (format == pf8bit ? 8 : 24) + 7) / 8;
  for (int y = 0; y < height; ++y) {
    auto* row = core_test::Row(*bitmap, y);
    // The x*7 + y*13 pattern differs between neighbouring rows, so a row written to the wrong
    // place changes the scanned bytes; seed lets two bitmaps of one size differ.
    for (int x = 0; x < used; ++x) row[x] = static_cast<std::uint8_t>(x * 7 + y * 13 + seed);
  }
  return bitmap;
}

// Copies the whole stream, whatever its position, so offsets into the result count from the first
// byte written.
std::vector<std::uint8_t> Bytes(TMemoryStream& stream) {
  const auto* p = static_cast<const std::uint8_t*>(stream.Memory());
  return std::vector<std::uint8_t>(p, p + stream.Size());
}

void Rewind(TMemoryStream& stream) { stream.SetPosition(0); }

using Stream = std::unique_ptr<TMemoryStream>;

// The bytes in a fresh memory stream, to be read from the start.
Stream StreamOf(const void* data, std::int64_t size) {
  // The position is reset after writing because the loaders read from the current position, which
  // after Write is the end.
  auto stream = std::make_unique<TMemoryStream>();
  stream->Write(data, size);
  Rewind(*stream);
  return stream;
}

// The PNG of a fresh graphic holding bitmap, saved with the given settings.
Stream Encode(TBitmap* bitmap, const std::function<void(TZelPNG&)>& settings = {}) {
  // The bitmap is assigned before settings runs, so the settings override anything the assignment
  // brought; an empty settings function is skipped.
  TZelPNG png;
  png.Assign(bitmap);
  if (settings) settings(png);
  auto stream = std::make_unique<TMemoryStream>();
  png.SaveToStream(stream.get());
  Rewind(*stream);
  return stream;
}

void LoadFile(TMemoryStream& stream, const std::string& name) {
  // LoadFromFile leaves the position at the end of the data, so it is rewound before any load
  // reads it.
  stream.LoadFromFile(Suite + name);
  Rewind(stream);
}

// Loads the suite file into png through a stream of its own.
void LoadSuiteFile(TZelPNG& png, const std::string& name) {
  // The stream is local and ends with the call, so the graphic must not keep reading from it after
  // LoadFromStream returns.
  TMemoryStream file;
  LoadFile(file, name);
  png.LoadFromStream(&file);
}

std::vector<std::uint8_t> ImageBytes(TZelPNG& png) { return ScanBytes(*png.CurrentImage()); }

// IHDR's colour type and interlace bytes of a PNG in memory.
int ColourType(TMemoryStream& stream) { return Bytes(stream).at(25); }
// With the 8-byte signature, the 4-byte length and the 4-byte type, IHDR's data start at offset
// 16; width and height take 8 bytes, then bit depth (24), colour type (25), compression (26),
// filter (27) and interlace (28).
int InterlaceByte(TMemoryStream& stream) { return Bytes(stream).at(28); }

// A PNG that has a header, a comment and an end, but no image data.
Stream FileWithoutImageData() {
  using namespace png_test;
  // Colour type 2 with bit depth 8 is a 4×3 truecolour header, so the load fails only where the
  // image data should be read.
  const std::string file = Signature() + Ihdr(4, 3, 8, 2) + Text("Comment", "from the file") + Iend();
  return StreamOf(file.data(), static_cast<std::int64_t>(file.size()));
}

// Only Exception is caught, so anything else still fails the test; the sentinel text lets tables
// compare "no exception" the same way as a message.
std::string MessageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Exception& e) {
    return e.Message;
  }
  return "(nothing raised)";
}

// ------------------------------------------------------------------------------ settings

TEST(ZelPNGSettings, NewGraphicHasTheDocumentedDefaultsAndTheTimeOfItsCreation) {
  PngTimeRecord now{};
  // The time is taken before the graphic exists; only year and day are compared, so the few
  // instructions between the two readings do not matter.
  CaptureCurrentTime(now);
  TZelPNG png;
  EXPECT_TRUE(png.Empty());
  EXPECT_EQ(png.IdatSize, 32768);
  EXPECT_EQ(png.CompressionLevel, -1);
  EXPECT_EQ(png.FilterMode, 1);
  EXPECT_DOUBLE_EQ(png.Gamma, 0.45455);
  EXPECT_EQ(png.BackgroundColor, -1);
  EXPECT_EQ(png.TransparentColor, -1);
  EXPECT_TRUE(png.SkipMacBinary);
  EXPECT_TRUE(png.UseCurrentTime);
  EXPECT_FALSE(png.HasAlpha());
  EXPECT_EQ(png.ModifiedTime.Year, now.Year);
  EXPECT_EQ(png.ModifiedTime.Day, now.Day);
}

TEST(ZelPNGSettings, EverySettingReachesTheFileAndComesBackFromALoad) {
  auto bitmap = MakeBitmap(pf24bit, 9, 5);
  // Every setting is changed from its default, so a value read back equal to the one set shows it
  // passed through the file rather than through a default.
  Stream stream = Encode(bitmap.get(), [](TZelPNG& png) {
    png.Comment = "line one";
    png.BackgroundColor = 0x123456;
    png.TransparentColor = 0x000102;
    png.Gamma = 0.5;
    png.SignificantBits = 0x060708;
    png.PhysUnit = 1;
    png.PhysX = 2835;
    png.PhysY = 1417;
    // UseCurrentTime is turned off first, since otherwise the save would stamp the current time
    // over the ModifiedTime set below.
    png.UseCurrentTime = false;
    png.ModifiedTime = PngTimeRecord{2001, 2, 3, 4, 5, 6};
    png.Chromaticities = {31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000};
    png.GifControl = {1, 0, 0, 10};
  });
  TZelPNG loaded;
  loaded.LoadFromStream(stream.get());
  // The loaded comment comes back with a CR LF appended, so a round trip does not give back the
  // exact string that was set.
  EXPECT_EQ(loaded.Comment, "line one\r\n");
  EXPECT_EQ(loaded.BackgroundColor, 0x123456);
  EXPECT_EQ(loaded.TransparentColor, 0x000102);
  EXPECT_DOUBLE_EQ(loaded.Gamma, 0.5);
  EXPECT_EQ(loaded.SignificantBits, 0x060708u);
  EXPECT_EQ(loaded.PhysUnit, 1);
  EXPECT_EQ(loaded.PhysX, 2835);
  EXPECT_EQ(loaded.PhysY, 1417);
  EXPECT_EQ(loaded.ModifiedTime.Year, 2001);
  EXPECT_EQ(loaded.ModifiedTime.Second, 6);
  EXPECT_EQ(loaded.Chromaticities[7], 6000u);
  EXPECT_EQ(loaded.GifControl[3], 10);
  EXPECT_EQ(loaded.SourceBits(), 24);
  // Pixel bytes must match exactly, which also checks that the writer and reader agree on row
  // order and channel order.
  EXPECT_EQ(ImageBytes(loaded), ScanBytes(*bitmap));
  // The reader makes the image transparent for the tRNS colour; the graphic follows it.
  EXPECT_TRUE(loaded.CurrentImage()->Transparent());
  EXPECT_TRUE(loaded.Transparent());
}

// Only a Comment left as the load gave it goes back as the chunks it came from, also from
// a graphic it was assigned to; one set since is written as set, in one chunk or, empty, in none.
TEST(ZelPNGSettings, ACommentSetAfterALoadIsWrittenAsSet) {
  using namespace png_test;
  // Each row is a loaded list of comment chunks, an optional new value for Comment, the comment
  // chunks expected in the saved file, and whether the save goes through a copy.
  const struct {
    std::vector<std::string> Loaded;
    std::optional<std::string> Set;
    std::vector<std::string> Written;
    bool Assigned = false;  // saved from a graphic the loaded one was assigned to
  } rows[] = {{{"first", "second"}, "other", {"other"}},
              {{"first"}, "", {}},
              {{""}, "", {}},
              {{"first", "second"}, std::nullopt, {"first", "second"}, true}};
  // Row by row: two chunks set to "other" save as one chunk; one chunk set to empty saves none; an
  // empty chunk set to empty saves none; two chunks left alone and copied by Assign save as the
  // same two chunks.
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::PrintToString(row.Loaded) + " set to " + testing::PrintToString(row.Set) +
                 (row.Assigned ? ", assigned" : ""));
    const std::string file = CommentedPng(row.Loaded);
    TZelPNG loaded, assigned;
    loaded.LoadFromStream(StreamOf(file.data(), static_cast<std::int64_t>(file.size())).get());
    // Only a row with a value assigns to Comment; a row left without one must not assign at all,
    // even an equal string, since the test is about leaving the loaded comment untouched.
    if (row.Set) loaded.Comment = *row.Set;
    TZelPNG& png = row.Assigned ? assigned : loaded;
    if (row.Assigned) png.Assign(&loaded);
    TMemoryStream saved;
    png.SaveToStream(&saved);
    EXPECT_EQ(CommentTexts(StreamBytes(saved)), row.Written);
  }
}

TEST(ZelPNGSettings, AbsentTimeChromaticitiesAndGifControlReadAsZeroButTheNextSaveStampsTheTime) {
  TZelPNG png;
  // Non-zero values are set before the load so that zeros afterwards can only come from the load
  // clearing them, not from defaults.
  png.ModifiedTime = PngTimeRecord{1999, 1, 1, 1, 1, 1};
  png.Chromaticities.fill(7);
  png.GifControl.fill(7);
  LoadSuiteFile(png, "basn2c08.png");
  EXPECT_EQ(png.ModifiedTime.Year, 0);
  EXPECT_EQ(png.Chromaticities, (std::array<std::uint32_t, 8>{}));
  EXPECT_EQ(png.GifControl, (std::array<std::uint8_t, 4>{}));

  TMemoryStream saved;
  png.SaveToStream(&saved);
  Rewind(saved);
  TZelPNG again;
  again.LoadFromStream(&saved);
  // The saved copy has a real year, because UseCurrentTime is still on by default and the save
  // stamps the current time over the zero the load left.
  EXPECT_GE(again.ModifiedTime.Year, 2020);
}

TEST(ZelPNGSettings, IdatSizeIsCheckedOnlyWhenSavingAndOnlyThroughSaveToStream) {
  // The accepted range is 256 to 100000 inclusive; the rows test each bound and one step past it,
  // and -1 as a negative value.
  struct Row { std::int32_t Size; bool Accepted; } rows[] = {
      {255, false}, {256, true}, {100000, true}, {100001, false}, {-1, false}};
  auto bitmap = MakeBitmap(pf24bit, 4, 4);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Size);
    TZelPNG png;
    png.Assign(bitmap.get());
    png.IdatSize = row.Size;
    TMemoryStream stream;
    const std::string message = MessageOf([&] { png.SaveToStream(&stream); });
    if (row.Accepted) {
      EXPECT_EQ(message, "(nothing raised)");
    } else {
      EXPECT_EQ(message, "Write PNG Param: Err IDAT Size(min:256  max:100000)");
      // A refused size raises before any byte is written, so the target stream stays empty.
      EXPECT_EQ(stream.Size(), 0);
    }
    // Stored data use the writer's own defaults, so the size plays no part there.
    TMemoryStream stored;
    // WriteStoredData runs for every row, refused sizes included, and always produces data.
    png.WriteStoredData(&stored);
    EXPECT_GT(stored.Size(), 0);
  }
}

TEST(ZelPNGSettings, RowHooksAndTheKeyRequestReachTheStreams) {
  auto bitmap = MakeBitmap(pf24bit, 6, 5);
  // Each byte is XORed with the key's first byte, so the same hook both scrambles and restores;
  // with 'K' (0x4B) the byte 0x10 is written as 0x5B and read back as 0x10.
  const auto scramble = [](TObject*, std::uint8_t* row, std::int32_t count, std::int32_t, const std::string& key) {
    for (std::int32_t i = 0; i < count; ++i) row[i] ^= static_cast<std::uint8_t>(key.at(0));
  };
  Stream stream = Encode(bitmap.get(), [&](TZelPNG& png) {
    png.RowHookKey = std::string(1, 'K');
    png.OnWriteRow = scramble;
  });

  struct Row { const char* Name; bool AnswerKey, Restored; } rows[] = {{"key given", true, true}, {"no key", false, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    TZelPNG png;
    // The preset key is what OnKeyRequest must receive, which shows the request starts from
    // RowHookKey.
    png.RowHookKey = "preset";
    std::string offered;
    png.OnKeyRequest = [&](TObject*, std::string& key) {
      offered = key;
      // Without an answer the key stays "preset", so rows are XORed with 'p' (0x70) instead of
      // 'K': 0x5B becomes 0x2B, and the image differs from the bitmap.
      if (row.AnswerKey) key = "K";
    };
    png.OnReadRow = scramble;
    // One encoded stream serves both rows, so it is rewound before each load.
    Rewind(*stream);
    png.LoadFromStream(stream.get());
    EXPECT_EQ(offered, "preset");
    EXPECT_EQ(ImageBytes(png) == ScanBytes(*bitmap), row.Restored);
  }
}

// ------------------------------------------------------------------------------ assignment

TEST(ZelPNGAssign, FromAnotherGraphicCopiesImageAlphaAndSettingsButNotTheLoadResults) {
  TZelPNG source;
  LoadSuiteFile(source, "basn6a08.png");
  ASSERT_TRUE(source.HasAlpha());
  // An IdatSize of 5 is out of the save range, yet Assign copies it unchanged; it is reset before
  // saving below.
  source.IdatSize = 5;  // copied without a check
  source.CompressionLevel = 9;
  source.FilterMode = 5;
  source.Interlace = 1;
  source.Comment = "c";
  source.UseCurrentTime = false;
  source.ModifiedTime = PngTimeRecord{2010, 1, 2, 3, 4, 5};
  source.Chromaticities.fill(3);
  source.RowHookKey = "not copied";
  source.GifControl.fill(9);
  source.SkipMacBinary = false;
  source.ReadHighColor = true;

  TZelPNG copy;
  copy.Assign(&source);
  EXPECT_EQ(ImageBytes(copy), ImageBytes(source));
  EXPECT_EQ(ScanBytes(*copy.CurrentAlpha()), ScanBytes(*source.CurrentAlpha()));
  EXPECT_EQ(copy.IdatSize, 5);
  EXPECT_EQ(copy.CompressionLevel, 9);
  EXPECT_EQ(copy.FilterMode, 5);
  EXPECT_EQ(copy.Interlace, 1);
  EXPECT_EQ(copy.Comment, "c");
  EXPECT_FALSE(copy.UseCurrentTime);
  EXPECT_EQ(copy.ModifiedTime.Year, 2010);
  EXPECT_EQ(copy.Chromaticities, source.Chromaticities);
  // RowHookKey, GifControl, SkipMacBinary and ReadHighColor are not copied: the copy keeps its own
  // defaults, while the other settings are taken from the source.
  EXPECT_EQ(copy.RowHookKey, "");
  EXPECT_EQ(copy.GifControl, (std::array<std::uint8_t, 4>{}));
  EXPECT_TRUE(copy.SkipMacBinary);
  EXPECT_FALSE(copy.ReadHighColor);
  EXPECT_FALSE(copy.HasAlpha());
  // Load results are not copied either: HasAlpha is false, and SourceBits is 0 as in a graphic
  // that has loaded nothing.
  EXPECT_EQ(copy.SourceBits(), 0);

  // Without HasAlpha the copy offers no alpha bitmap, so its file has no alpha channel.
  copy.IdatSize = 32768;
  TMemoryStream fromCopy, fromSource;
  copy.SaveToStream(&fromCopy);
  source.IdatSize = 32768;
  source.SaveToStream(&fromSource);
  // Colour type 2 is truecolour without alpha and 6 is truecolour with alpha, so the copy's file
  // drops the alpha channel that the source still writes.
  EXPECT_EQ(ColourType(fromCopy), 2);
  EXPECT_EQ(ColourType(fromSource), 6);
}

TEST(ZelPNGAssign, BetweenGraphicBitmapAndPictureInEveryDirection) {
  // Initialization registers the graphic with TPicture, which picture.Assign below needs in order
  // to hold a TZelPNG.
  ZelPNG_Initialize();
  auto bitmap = MakeBitmap(pf24bit, 7, 3, 1);
  auto other = MakeBitmap(pf8bit, 2, 2, 5);

  // Bitmap into graphic: the picture arrives, every PNG setting of the target stays.
  TZelPNG png;
  // The load comes first, so the later bitmap assignment can be shown to leave the loaded alpha
  // and HasAlpha in place.
  LoadSuiteFile(png, "basn6a08.png");
  png.Comment = "kept";
  png.Assign(bitmap.get());
  EXPECT_EQ(ImageBytes(png), ScanBytes(*bitmap));
  EXPECT_EQ(png.Comment, "kept");
  // Assigning a bitmap replaces only the image: the alpha bitmap from the earlier load is still
  // there and HasAlpha stays true.
  EXPECT_TRUE(png.HasAlpha());
  EXPECT_FALSE(png.CurrentAlpha()->Empty());

  // Graphic into bitmap: the image only.
  TBitmap target;
  target.Assign(&png);
  EXPECT_EQ(ScanBytes(target), ScanBytes(*bitmap));

  // Graphic into picture: the picture holds a graphic of the same class and settings.
  TPicture picture;
  picture.Assign(&png);
  // The cast fails unless the picture made an object of the graphic's own class, not a plain
  // bitmap.
  auto* held = dynamic_cast<TZelPNG*>(picture.Graphic());
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(held->Comment, "kept");
  EXPECT_EQ(ImageBytes(*held), ScanBytes(*bitmap));

  // Picture into graphic and into bitmap.
  TZelPNG fromPicture;
  fromPicture.Assign(&picture);
  EXPECT_EQ(fromPicture.Comment, "kept");
  EXPECT_EQ(ImageBytes(fromPicture), ScanBytes(*bitmap));
  TBitmap bitmapFromPicture;
  bitmapFromPicture.Assign(&picture);
  EXPECT_EQ(ScanBytes(bitmapFromPicture), ScanBytes(*bitmap));

  // A picture holding a bitmap gives the graphic that bitmap.
  TPicture bitmapPicture;
  bitmapPicture.Assign(other.get());
  fromPicture.Assign(&bitmapPicture);
  EXPECT_EQ(ImageBytes(fromPicture), ScanBytes(*other));
  // The pixel format of the bitmap held by the picture survives, here pf8bit rather than the
  // pf24bit used elsewhere.
  EXPECT_EQ(fromPicture.CurrentImage()->PixelFormat(), pf8bit);
}

TEST(ZelPNGAssign, ExternalImageIsWhatLeavesAndIsLetGoByAnAssignment) {
  auto external = MakeBitmap(pf24bit, 5, 5, 9);
  auto bitmap = MakeBitmap(pf24bit, 3, 3);
  TZelPNG png;
  // The external bitmap is borrowed; the graphic is expected to read from it and never to free it.
  png.ExternalImage = external.get();
  TBitmap target;
  target.Assign(&png);
  EXPECT_EQ(ScanBytes(target), ScanBytes(*external));

  // A graphic copy takes the reference; an assignment from a bitmap lets it go.
  TZelPNG copy;
  copy.Assign(&png);
  EXPECT_EQ(copy.ExternalImage, external.get());
  // Assigning the graphic to itself leaves the external reference in place.
  png.Assign(&png);
  EXPECT_EQ(png.ExternalImage, external.get());
  png.Assign(bitmap.get());
  EXPECT_EQ(png.ExternalImage, nullptr);
  EXPECT_EQ(ImageBytes(png), ScanBytes(*bitmap));
  // Dropping the reference does not change the external bitmap: it keeps its 5×5 size.
  EXPECT_EQ(external->Width(), 5);
}

TEST(ZelPNGAssign, UnsupportedSourcesAndDestinationsRaiseAndChangeNothing) {
  auto external = MakeBitmap(pf24bit, 2, 2);
  TZelPNG png;
  png.ExternalImage = external.get();
  // The change counter and the external image are checked after every row, so a failing assignment
  // must raise before touching either.
  int changes = 0;
  png.OnChange = [&](TObject*) { ++changes; };
  TCanvas canvas;
  TPicture empty;
  struct Row {
    const char* Name;
    std::function<void()> Action;
    std::string Message;
  };
  const Row rows[] = {
      {"none", [&] { png.Assign(nullptr); }, "nil を TZelPNG に代入することはできません"},
      {"canvas", [&] { png.Assign(&canvas); }, "TCanvas を TZelPNG に代入することはできません"},
      {"empty picture", [&] { png.Assign(&empty); }, "nil を TZelPNG に代入することはできません"},
      {"to a canvas", [&] { png.AssignTo(&canvas); }, "TZelPNG を TCanvas に代入することはできません"},
      {"a save that runs out of memory", [&] { core_test::TAllocationFailingStream s; png.SaveToStream(&s); }, SOutOfMemory},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    EXPECT_EQ(MessageOf(row.Action), row.Message);
  }
  EXPECT_EQ(png.ExternalImage, external.get());
  EXPECT_EQ(changes, 0);
}

// ------------------------------------------------------------------------------ loads

TEST(ZelPNGLoad, AFailedLoadKeepsThePictureAndTheSettingsAndRaisesNoChange) {
  // Each row gives a factory for the data, the message the load must raise, and whether the
  // previous image must survive.
  struct Row {
    const char* Name;
    std::function<std::unique_ptr<TStream>()> Data;
    std::string Message;
    // Failures before the image data leave the previous picture in place.
    bool KeepsPicture;
  };
  const Row rows[] = {
      {"not a PNG", [] { return StreamOf("GIF89a and more bytes", 21); }, "PNG LoadStream: Not PNG Format", true},
      {"no image data", FileWithoutImageData, "Read Image (PNG): Read Error", true},
      {"cut inside the image data",
       [] {
         auto big = MakeBitmap(pf24bit, 64, 64);
         Stream whole = Encode(big.get());
         // Half of the encoded 64×64 file is kept, so the header is whole and the cut falls inside
         // the image data; the picture has already been replaced when the read fails.
         return StreamOf(whole->Memory(), whole->Size() / 2);
       },
       "Read Image (PNG): Read Error", false},
      {"an allocation fails", [] { return std::make_unique<core_test::TAllocationFailingStream>(); }, SOutOfMemory, true},
  };
  auto previous = MakeBitmap(pf24bit, 3, 2, 4);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    TZelPNG png;
    // The load comes before the bitmap assignment so that HasAlpha is true beforehand and can be
    // checked to stay true after the failure.
    LoadSuiteFile(png, "basn6a08.png");
    png.Assign(previous.get());
    png.Comment = "before";
    png.Gamma = 2.0;
    int changes = 0;
    png.OnChange = [&](TObject*) { ++changes; };
    const std::unique_ptr<TStream> data = row.Data();
    // Rewinding here covers every factory, including the one that hands back an allocation-failing
    // stream.
    data->SetPosition(0);
    EXPECT_EQ(MessageOf([&] { png.LoadFromStream(data.get()); }), row.Message);
    EXPECT_EQ(png.Comment, "before");
    EXPECT_DOUBLE_EQ(png.Gamma, 2.0);
    EXPECT_TRUE(png.HasAlpha());
    // A load that fails raises no OnChange, even when it has already replaced part of the picture.
    EXPECT_EQ(changes, 0);
    if (row.KeepsPicture) {
      EXPECT_EQ(ImageBytes(png), ScanBytes(*previous));
      EXPECT_TRUE(png.CurrentAlpha()->Empty());
    }
  }
}

// Rows are inflated in blocks ahead of their use; a fault far into the data must still
// leave every row before it decoded, as reading row by row would.
TEST(ZelPNGLoad, AFaultInsideTheImageDataKeepsEveryRowBeforeIt) {
  // The fault sits three quarters of the way in, well past the first block of rows inflated ahead,
  // so keeping rows before it needs the decoder to stop exactly at the fault.
  constexpr int width = 200, height = 400, faultRow = 300;
  // A PNG row of 200 truecolour pixels is 1 filter byte plus 600 data bytes, 601 in all.
  constexpr std::size_t rowLength = 1 + width * 3;
  auto bitmap = MakeBitmap(pf24bit, width, height);
  // The row number copied into the first 4 bytes makes each row's start unique, so the search
  // below finds only one match.
  for (int y = 0; y < height; ++y) std::memcpy(bitmap->ScanLine(y), &y, sizeof y);  // every row unique
  // Stored (level 0) data hold each row verbatim: its filter byte, then its bytes.
  Stream file = Encode(bitmap.get(), [](TZelPNG& png) { png.CompressionLevel = 0; });
  const std::vector<std::uint8_t> bytes = Bytes(*file);
  auto* row = core_test::Row(*bitmap, faultRow);
  // The bitmap keeps each pixel's bytes in the opposite order to the file, so the first two pixels
  // of the fault row are reversed pixel by pixel before the search.
  const std::uint8_t rgb[6] = {row[2], row[1], row[0], row[5], row[4], row[3]};
  const auto at = std::search(bytes.begin(), bytes.end(), rgb, rgb + 6);
  ASSERT_NE(at, bytes.end());
  // The byte just before the row data is its filter byte; the assertion checks that the writer
  // used filter 0 there.
  const auto filterByte = static_cast<std::size_t>(at - bytes.begin()) - 1;
  ASSERT_EQ(bytes[filterByte], 0);

  // The file cut after the image-data chunk holding that filter byte, and the rows that
  // zlib alone gets whole out of what is left.
  std::size_t cut = 8;
  std::vector<std::uint8_t> idat;
  // The loop stops at the first chunk end at or past the filter byte, so cut is the end of the
  // chunk holding it, and idat holds every IDAT payload up to there.
  while (cut < filterByte) {
    const std::uint32_t length = (std::uint32_t{bytes[cut]} << 24) | (std::uint32_t{bytes[cut + 1]} << 16) |
                                 (std::uint32_t{bytes[cut + 2]} << 8) | bytes[cut + 3];
    if (std::memcmp(&bytes[cut + 4], "IDAT", 4) == 0) idat.insert(idat.end(), &bytes[cut + 8], &bytes[cut + 8] + length);
    cut += 12 + length;
  }
  std::vector<std::uint8_t> raw(rowLength * height);
  z_stream z{};
  ASSERT_EQ(inflateInit(&z), Z_OK);
  z.next_in = idat.data();
  z.avail_in = static_cast<uInt>(idat.size());
  z.next_out = raw.data();
  z.avail_out = static_cast<uInt>(raw.size());
  // One inflate over the truncated payload yields as much as zlib can produce from it; whole rows
  // are total_out divided by 601.
  inflate(&z, Z_NO_FLUSH);
  const int wholeRows = static_cast<int>(z.total_out / rowLength);
  inflateEnd(&z);
  // These checks make sure the truncation row is both past the fault row and short of the last
  // row, so each damage case tests what it names.
  ASSERT_GE(wholeRows, faultRow);
  ASSERT_LT(wholeRows, height);

  struct Row {
    const char* Name;
    std::function<void(std::vector<std::uint8_t>&)> Damage;
    int Intact;
  };
  const Row rows[] = {
      {"unknown filter type", [&](std::vector<std::uint8_t>& b) { b[filterByte] = 9; }, faultRow},
      {"data ending after a chunk", [&](std::vector<std::uint8_t>& b) { b.resize(cut); }, wholeRows},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Name);
    std::vector<std::uint8_t> damaged = bytes;
    r.Damage(damaged);
    Stream stream = StreamOf(damaged.data(), static_cast<std::int64_t>(damaged.size()));
    TZelPNG png;
    EXPECT_EQ(MessageOf([&] { png.LoadFromStream(stream.get()); }), "Read Image (PNG): Read Error");
    TBitmap* image = png.CurrentImage();
    // The image keeps its full height after the failure, so rows past the fault can be compared as
    // well.
    ASSERT_EQ(image->Height(), height);
    int intact = 0;
    while (intact < height && std::memcmp(image->ScanLine(intact), bitmap->ScanLine(intact), width * 3) == 0) ++intact;
    EXPECT_EQ(intact, r.Intact);
  }
}

TEST(ZelPNGLoad, InterlaceComesBackFromAPlainLoadButNotFromStoredData) {
  // Interlace starts opposite to each file's own flag, so a load that takes the flag from the file
  // flips it, and stored data, which must not change it, keep it.
  struct Row { const char* File; std::uint8_t Before, AfterLoad; } rows[] = {{"basi0g08.png", 0, 1}, {"basn0g08.png", 1, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.File);
    TMemoryStream file;
    LoadFile(file, row.File);
    TZelPNG loaded, stored;
    loaded.Interlace = stored.Interlace = row.Before;
    loaded.LoadFromStream(&file);
    Rewind(file);
    stored.ReadStoredData(&file);
    EXPECT_EQ(loaded.Interlace, row.AfterLoad);
    EXPECT_EQ(stored.Interlace, row.Before);
    // Both paths decode the same pixels; only the Interlace setting differs.
    EXPECT_EQ(ImageBytes(stored), ImageBytes(loaded));
  }
}

TEST(ZelPNGLoad, LoadsGoToTheExternalBitmapsAndStoredDataLetThemGo) {
  auto externalImage = std::make_unique<TBitmap>();
  auto externalAlpha = std::make_unique<TBitmap>();
  {
    TZelPNG png;
    TMemoryStream file;
    LoadFile(file, "basn6a08.png");
    // The first load fills the graphic's own alpha bitmap, so the second can show that it is
    // emptied while the alpha goes to the external bitmap.
    png.LoadFromStream(&file);  // fills the own alpha bitmap
    png.ExternalImage = externalImage.get();
    png.ExternalAlpha = externalAlpha.get();
    Rewind(file);
    png.LoadFromStream(&file);
    EXPECT_EQ(externalImage->Width(), 32);
    // The alpha arrives as an 8-bit bitmap of the image's width, 32 for this file.
    EXPECT_EQ(externalAlpha->PixelFormat(), pf8bit);
    EXPECT_EQ(externalAlpha->Width(), 32);

    // The own alpha bitmap was emptied even though the external one took the alpha.
    png.ExternalAlpha = nullptr;
    EXPECT_TRUE(png.CurrentAlpha()->Empty());

    // Stored data always load into the own bitmaps; the external ones are dropped.
    auto before = ScanBytes(*externalImage);
    png.ExternalAlpha = externalAlpha.get();
    TMemoryStream other;
    LoadFile(other, "basn0g08.png");
    // ReadStoredData clears both external references and loads into the graphic's own bitmaps; the
    // external image keeps the bytes it had.
    png.ReadStoredData(&other);
    EXPECT_EQ(png.ExternalImage, nullptr);
    EXPECT_EQ(png.ExternalAlpha, nullptr);
    EXPECT_EQ(png.CurrentImage()->PixelFormat(), pf8bit);
    EXPECT_EQ(ScanBytes(*externalImage), before);

    // Stored data written from an empty own image are nothing, whatever is external.
    TZelPNG fresh;
    fresh.ExternalImage = externalImage.get();
    TMemoryStream stored;
    // Only the own image counts when writing stored data; with it empty nothing is written, even
    // though an external image is set.
    fresh.WriteStoredData(&stored);
    EXPECT_EQ(stored.Size(), 0);
  }
  // The graphic never frees what it does not own.
  EXPECT_EQ(externalImage->Height(), 32);
  EXPECT_FALSE(externalAlpha->Empty());
}

TEST(ZelPNGLoad, StoredDataRoundTripWithTheWritersDefaults) {
  auto bitmap = MakeBitmap(pf24bit, 11, 7);
  TZelPNG png;
  png.Assign(bitmap.get());
  png.Interlace = 1;
  png.Comment = "stored";
  TMemoryStream stored;
  png.WriteStoredData(&stored);
  // Stored data are written with the writer's defaults, so the header says non-interlaced although
  // Interlace is 1.
  EXPECT_EQ(InterlaceByte(stored), 0);
  Rewind(stored);
  TZelPNG back;
  back.ReadStoredData(&stored);
  EXPECT_EQ(ImageBytes(back), ScanBytes(*bitmap));
  // The comment comes back with CR LF appended, as after a plain load.
  EXPECT_EQ(back.Comment, "stored\r\n");
}

TEST(ZelPNGLoad, NewGraphicSavesNothingAndTheWriterRefusesItsEmptyImage) {
  TZelPNG png;
  TMemoryStream stream;
  // An empty image is refused with EZelPNG before anything reaches the stream.
  EXPECT_THROW(png.SaveToStream(&stream), EZelPNG);
  EXPECT_EQ(stream.Size(), 0);
  png.WriteStoredData(&stream);
  EXPECT_EQ(stream.Size(), 0);
}

// ------------------------------------------------------------------------------ notifications

TEST(ZelPNGNotify, EveryLoadOrAssignmentRaisesOneChangeAndTakesTheImagesTransparency) {
  auto plain = MakeBitmap(pf24bit, 4, 4);
  auto transparent = MakeBitmap(pf24bit, 4, 4);
  transparent->SetTransparent(true);
  TMemoryStream transparentFile;
  LoadFile(transparentFile, "tbrn2c08.png");
  TMemoryStream plainFile;
  LoadFile(plainFile, "basn2c08.png");

  struct Row {
    const char* Name;
    std::function<void(TZelPNG&)> Action;
    int Changes;
    bool Transparent;
  };
  // Each row is an action on a fresh graphic, the number of OnChange calls it must raise, and
  // whether the graphic and its image must end transparent.
  const Row rows[] = {
      {"load", [&](TZelPNG& p) { Rewind(plainFile); p.LoadFromStream(&plainFile); }, 1, false},
      {"load with tRNS", [&](TZelPNG& p) { Rewind(transparentFile); p.LoadFromStream(&transparentFile); }, 1, true},
      {"stored data (one more at the end)", [&](TZelPNG& p) { Rewind(plainFile); p.ReadStoredData(&plainFile); }, 2,
       false},
      {"bitmap", [&](TZelPNG& p) { p.Assign(plain.get()); }, 1, false},
      {"transparent bitmap", [&](TZelPNG& p) { p.Assign(transparent.get()); }, 1, true},
      {"graphic",
       [&](TZelPNG& p) {
         TZelPNG other;
         other.Assign(transparent.get());
         p.Assign(&other);
       },
       1, true},
      {"clipboard",
       [&](TZelPNG& p) {
         // The bitmap's clipboard format, handle and palette are fed straight to the graphic; the
         // global handle is freed afterwards because nothing else frees it.
         WORD format = 0;
         HANDLE data = 0;
         HPALETTE palette = 0;
         plain->SaveToClipboardFormat(format, data, palette);
         p.LoadFromClipboardFormat(format, data, palette);
         GlobalFree(data);
       },
       1, false},
      {"width of an empty image", [&](TZelPNG& p) { p.SetWidth(20); }, 1, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    TZelPNG png;
    int changes = 0;
    png.OnChange = [&](TObject*) { ++changes; };
    row.Action(png);
    EXPECT_EQ(changes, row.Changes);
    EXPECT_EQ(png.Transparent(), row.Transparent);
    EXPECT_EQ(png.CurrentImage()->Transparent(), row.Transparent);
  }
}

TEST(ZelPNGNotify, SizeChangesResizeOnlyBitmapsThatHoldAPicture) {
  TZelPNG png;
  // Neither call has any effect on an empty graphic; both dimensions stay 0.
  png.SetWidth(10);
  png.SetHeight(10);
  EXPECT_EQ(png.Width(), 0);
  EXPECT_EQ(png.Height(), 0);

  auto bitmap = MakeBitmap(pf24bit, 4, 4);
  png.Assign(bitmap.get());
  png.SetWidth(6);
  png.SetHeight(3);
  EXPECT_EQ(png.Width(), 6);
  EXPECT_EQ(png.Height(), 3);
  // After a bitmap assignment only the image is resized; the alpha bitmap stays empty rather than
  // taking the new size.
  EXPECT_TRUE(png.CurrentAlpha()->Empty());

  LoadSuiteFile(png, "basn6a08.png");
  png.SetWidth(8);
  // After a load with alpha, SetWidth resizes the alpha bitmap together with the image.
  EXPECT_EQ(png.CurrentAlpha()->Width(), 8);
  EXPECT_EQ(png.CurrentImage()->Width(), 8);
}

// ------------------------------------------------------------------------------ progress

TEST(ZelPNGProgress, IsLentToTheImageAndAlwaysGivenBack) {
  auto bitmap = MakeBitmap(pf24bit, 40, 40);
  Stream file = Encode(bitmap.get());

  // Loads and saves each run once normally and once with the handler raising partway, to show the
  // image's own handler is put back either way.
  struct Row { const char* Name; bool Save, Raise; } rows[] = {
      {"load", false, false}, {"load that raises", false, true}, {"save", true, false}, {"save that raises", true, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    TZelPNG png;
    png.Assign(bitmap.get());
    TBitmap* image = png.CurrentImage();
    int own = 0;
    // The image's own handler counts calls; it must not be called during the lending and must be
    // in place again afterwards.
    image->OnProgress = [&](TObject*, TProgressStage, std::uint8_t, bool, const TRect&, const std::string&) { ++own; };
    std::vector<int> seen;
    png.OnProgress = [&](TObject* sender, TProgressStage, std::uint8_t percent, bool, const TRect&,
                         const std::string&) {
      // The graphic's handler is called with the image as sender, which shows it was installed on
      // the image.
      EXPECT_EQ(sender, image);
      seen.push_back(percent);
      // EAbort is raised from inside the callback once past 50 percent, so the lending must be
      // undone while the exception unwinds.
      if (row.Raise && percent > 50) throw EAbort("stop");
    };
    TMemoryStream out;
    Rewind(*file);
    const std::string message = MessageOf([&] { row.Save ? png.SaveToStream(&out) : png.LoadFromStream(file.get()); });
    EXPECT_EQ(message, row.Raise ? "stop" : "(nothing raised)");
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), 0);
    if (!row.Raise) {
      EXPECT_EQ(seen.back(), 100);
    }
    EXPECT_EQ(own, 0);
    ASSERT_TRUE(image->OnProgress);
    // The handler is called by hand so its identity is checked by behaviour: only the original
    // handler increments own.
    image->OnProgress(image, psEnding, 100, false, TRect{}, "");
    EXPECT_EQ(own, 1);
  }
}

// ------------------------------------------------------------------------------ files and the loader

class ZelPNGFiles : public core_test::ScratchTest {
protected:
  std::string Path(const std::string& name) const { return folder.Path(name); }
  std::size_t Entries() const { return folder.Names().size(); }
};

TEST_F(ZelPNGFiles, ARefusedSaveLeavesNoFileAndNoOldFileDamaged) {
  auto bitmap = MakeBitmap(pf24bit, 5, 5);
  TZelPNG png;
  png.Assign(bitmap.get());
  // An IdatSize of 10 is below 256, so both file saves are refused.
  png.IdatSize = 10;
  EXPECT_THROW(png.SaveToFileName(Path("new.png")), EZelPNG);
  // A refused save into a new name leaves no entry behind.
  EXPECT_EQ(Entries(), 0u);

  core_test::WriteAll(Path("old.png"), "old contents");
  EXPECT_THROW(png.SaveToFile(Path("old.png")), EZelPNG);
  // A refused save over an existing file keeps its old contents and adds no other entry.
  EXPECT_EQ(core_test::ReadAll(Path("old.png")), "old contents");
  EXPECT_EQ(Entries(), 1u);

  // 256 is the smallest size allowed, so this save succeeds and overwrites the old file.
  png.IdatSize = 256;
  png.SaveToFile(Path("old.png"));
  TZelPNG back;
  back.LoadFromFile(Path("old.png"));
  EXPECT_EQ(ImageBytes(back), ScanBytes(*bitmap));
}

// A file is read through a buffer that is refilled as it goes; image data chunks of every
// size straddle its refills and must come out whole.
TEST_F(ZelPNGFiles, LargeFilesReadBackWholeWhateverTheChunkSize) {
  auto bitmap = MakeBitmap(pf24bit, 300, 300);
  // The row number copied into the first bytes of each row makes every row distinct, so a chunk
  // read into the wrong place changes the scanned bytes.
  for (int y = 0; y < 300; ++y) std::memcpy(bitmap->ScanLine(y), &y, sizeof y);
  for (const std::int32_t idatSize : {256, 1000, 32768, 100000}) {
    SCOPED_TRACE(idatSize);
    TZelPNG png;
    png.Assign(bitmap.get());
    png.CompressionLevel = 0;  // stored data: far more than one buffer of file
    png.IdatSize = idatSize;
    png.SaveToFile(Path("large.png"));
    // With stored data a 300×300 truecolour image takes about 270000 bytes, so the size check
    // confirms that no compression happened.
    ASSERT_GT(std::filesystem::file_size(Path("large.png")), 200000u);
    TZelPNG back;
    back.LoadFromFile(Path("large.png"));
    EXPECT_EQ(ImageBytes(back), ScanBytes(*bitmap));
  }
}

TEST_F(ZelPNGFiles, ThePictureLoaderReadsAnyCaseOfTheExtensionThroughTheGraphic) {
  // A second initialization must be harmless: registration stays valid and the picture still loads
  // through the graphic.
  ZelPNG_Initialize();
  ZelPNG_Initialize();
  auto bitmap = MakeBitmap(pf24bit, 13, 2);
  TZelPNG png;
  png.Assign(bitmap.get());
  // The mixed-case extension checks that the loader matches the extension regardless of case.
  png.SaveToFile(Path("x.Png"));
  TPicture picture;
  picture.LoadFromFile(Path("x.Png"));
  auto* loaded = dynamic_cast<TZelPNG*>(picture.Graphic());
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(ImageBytes(*loaded), ScanBytes(*bitmap));
}

TEST(ZelPNGRegistration, EachHappensOncePerProcess) {
  ZelPNG_Initialize();
  // The extension is registered for TZelPNG itself, so a picture load creates that class.
  EXPECT_EQ(FindPictureFormat("png"), ClassOf<TZelPNG>());
  // Finalisation is tried in a child process so that the other tests keep the format.
  EXPECT_EXIT(
      {
        ZelPNG_Finalize();
        const bool gone = FindPictureFormat("PNG") == nullptr;
        ZelPNG_Initialize();
        ZelPNG_Finalize();
        std::exit(gone && FindPictureFormat("png") == nullptr ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
