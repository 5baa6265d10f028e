/*
 * Implements the sweep's shared helpers and the parameterised test that drives every row. For each
 * row, RunOnce prepares the call unarmed, arms the failing allocator, makes the call, then
 * disarms. It compares blocks, mapped bytes, live device objects and open descriptors, taken
 * before preparation and again after the run's objects are destroyed. The test first runs each row
 * twice with no failure and takes the second run's allocation count. It then reruns the row with
 * each chosen allocation failing. Rows come from the four libraries' tables, gathered when the
 * suite is instantiated.
 */
#include "alloc/sweep.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <typeinfo>

#include "alloc/failing_allocator.h"
#include "classlib/core_test_support.h"
#include "classlib/errors.h"
#include "classlib/gdi_internal.h"
#include "dib/UlmDIB_Graphic.h"
#include "png/ZelPNG.h"
#include "support/case_name.h"

namespace sweep {

// Filled as 24-bit pixels and then converted, so every format starts from the same colours; 40 * x
// and 50 * y wrap in BYTE, e.g. x 7 gives 280, stored as 24.
std::shared_ptr<TBitmap> Picture(TPixelFormat format, int width, int height) {
  auto picture = std::make_shared<TBitmap>();
  picture->SetSize(width, height);
  for (int y = 0; y < height; ++y) {
    auto* row = static_cast<RGBTRIPLE*>(picture->ScanLine(y));
    for (int x = 0; x < width; ++x)
      row[x] = RGBTRIPLE{static_cast<BYTE>(40 * x), static_cast<BYTE>(50 * y), static_cast<BYTE>(x * y * 7)};
  }
  if (format != pf24bit) picture->SetPixelFormat(format);
  return picture;
}

std::string DepthName(TPixelFormat format) {
  // Indexed directly by the format's numeric value.
  static const char* const names[] = {"device", "1", "4", "8", "15", "16", "24", "32", "custom"};
  return std::string(names[format]) + "bit";
}

HPALETTE SixteenColours() {
  LOGPALETTE log{0x300, 16, {}};
  for (int i = 0; i < 16; ++i) log.palPalEntry[i] = PALETTEENTRY{static_cast<BYTE>(16 * i), 0, static_cast<BYTE>(255 - 16 * i), 0};
  return CreatePalette(&log);
}

std::string FileNamed(const std::string& name) {
  // One folder serves the whole process, made on the first call.
  static const core_test::ScratchFolder folder;
  return folder.Path(name);
}

std::string Saved(TGraphic& graphic) {
  TMemoryStream stream;
  graphic.SaveToStream(&stream);
  // The stream's bytes are copied into a string so that two saves compare with ==.
  return std::string(static_cast<const char*>(stream.Memory()), static_cast<std::size_t>(stream.Size()));
}

void ClipboardRoundTrip(TGraphic& from, TGraphic& to) {
  WORD kind = 0;
  HANDLE data = 0;
  HPALETTE palette = 0;
  from.SaveToClipboardFormat(kind, data, palette);
  // The guard frees the clipboard data and palette when the function leaves, including when the
  // load throws.
  const struct Release {
    HANDLE Data;
    HPALETTE Palette;
    ~Release() {
      GlobalFree(Data);
      DeleteObject(Palette);
    }
  } release{data, palette};
  to.LoadFromClipboardFormat(kind, data, palette);
}

std::shared_ptr<TMemoryStream> StreamOf(const std::string& bytes) {
  auto stream = std::make_shared<TMemoryStream>();
  stream->WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  // Rewound so that a load reads from the first byte.
  stream->SetPosition(0);
  return stream;
}

namespace {

int OpenDescriptors() {
  int count = 0;
  // Every entry is counted, including . and .. and the descriptor opendir holds. These are the
  // same on every call, so a difference counts only what a run opened or left open.
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (readdir(dir) != nullptr) ++count;
    closedir(dir);
  }
  return count;
}

// What a run may leave behind.
struct Left {
  failing_allocator::Held Memory;
  std::size_t DeviceObjects = 0;
  int Descriptors = 0;
  // Any difference in any of the four counts makes a run's leftover.
  static Left Now() { return Left{failing_allocator::Now(), gdi_detail::LiveObjectCount(), OpenDescriptors()}; }
  friend bool operator==(const Left&, const Left&) = default;
};

std::string Describe(const Left& before, const Left& after) {
  return "blocks " + std::to_string(after.Memory.Blocks - before.Memory.Blocks) + ", mapped bytes " +
         std::to_string(after.Memory.MappedBytes - before.Memory.MappedBytes) + ", device objects " +
         std::to_string(static_cast<long long>(after.DeviceObjects) - static_cast<long long>(before.DeviceObjects)) +
         ", descriptors " + std::to_string(after.Descriptors - before.Descriptors);
}

struct Outcome {
  std::int64_t Counted = 0;
  std::string Escaped;  // what left the call other than the class library's error
  std::string Leftover;  // what the run left behind
};

// One run of the row with allocation failAt failing (0: none).
Outcome RunOnce(const Row& row, std::int64_t failAt) {
  Outcome outcome;
  // What escaped is written down only once the run's leftovers are measured: the text is
  // memory of the sweep's own.
  char escaped[256] = "";
  const Left before = Left::Now();
  {
    // Prepare runs before Arm, so the row's setup is neither counted nor failed. The Run and
    // everything it captures are destroyed at the closing brace, before the after measurement.
    Run run = row.Prepare();
    bool raised = false;
    failing_allocator::Arm(failAt);
    try {
      run.Call();
    } catch (const Exception&) {
      raised = true;
    } catch (const std::exception& e) {
      std::snprintf(escaped, sizeof escaped, "%s: %s", typeid(e).name(), e.what());
    } catch (...) {
      std::snprintf(escaped, sizeof escaped, "an exception of no known type");
    }
    // Disarmed before Unchanged, so the check's own allocations neither count nor fail.
    outcome.Counted = failing_allocator::Disarm();
    if (raised && run.Unchanged) run.Unchanged();
  }
  const Left after = Left::Now();
  outcome.Escaped = escaped;
  // Describe gives each difference as after minus before; an empty Leftover means the run left
  // nothing.
  if (!(after == before)) outcome.Leftover = Describe(before, after);
  return outcome;
}

// Every point when there are few, else 300 spread evenly from the first to the last.
std::vector<std::int64_t> FailurePoints(std::int64_t count) {
  constexpr std::int64_t kMost = 300;
  std::vector<std::int64_t> points;
  if (count <= kMost) {
    for (std::int64_t k = 1; k <= count; ++k) points.push_back(k);
  } else {
    // Integer division spaces the points so that the first is 1 and the last is count. Example
    // with count 1000: i 0 gives 1, i 1 gives 1 + 999 / 299 = 4, and i 299 gives 1000.
    for (std::int64_t i = 0; i < kMost; ++i) points.push_back(1 + i * (count - 1) / (kMost - 1));
  }
  return points;
}

class AllocationFailure : public testing::TestWithParam<Row> {};

TEST_P(AllocationFailure, EndsInSuccessOrTheLibrarysErrorAndLeavesNothing) {
  const Row& row = GetParam();
  // The first run makes what is made once and kept (stock objects, kept work memory), so
  // that the second counts what every call costs.
  ASSERT_EQ(RunOnce(row, 0).Escaped, "");
  // This run's count sets the failure points, and it must itself leave nothing behind.
  const Outcome clean = RunOnce(row, 0);
  ASSERT_EQ(clean.Escaped, "");
  ASSERT_EQ(clean.Leftover, "") << "a clean run";
  const std::vector<std::int64_t> points = FailurePoints(clean.Counted);
  RecordProperty("allocations", std::to_string(clean.Counted));
  RecordProperty("failure_points", std::to_string(points.size()));
  int faults = 0;
  for (const std::int64_t point : points) {
    const Outcome failed = RunOnce(row, point);
    EXPECT_EQ(failed.Escaped, "") << "allocation " << point << " of " << clean.Counted;
    // What a failure made once may be kept; the same failure again must leave nothing.
    const std::string leftover = failed.Leftover.empty() ? "" : RunOnce(row, point).Leftover;
    EXPECT_EQ(leftover, "") << "allocation " << point << " of " << clean.Counted;
    // Stops after the fifth failing point, which keeps a broken row's report short.
    if ((!failed.Escaped.empty() || !leftover.empty()) && ++faults == 5) break;
  }
}

std::vector<Row> Table() {
  std::vector<Row> rows;
  // Each table is moved, in this order, into the one list that becomes the test's parameters.
  for (auto part : {ClasslibRows, PngRows, DibRows, ColourRows}) {
    std::vector<Row> more = part();
    rows.insert(rows.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
  }
  return rows;
}

INSTANTIATE_TEST_SUITE_P(Libraries, AllocationFailure, testing::ValuesIn(Table()), CaseName{});

}  // namespace
}  // namespace sweep

