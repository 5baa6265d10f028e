// The allocation-failure sweep: each row is one public call of the libraries. The sweep
// counts the call's allocations in a clean run, then fails each in turn (or 300 of them
// spread evenly, the first and the last among them) and asks three things of every run:
// it ends in success or in the class library's error, never a std:: exception; what it
// acted on can still be destroyed; and, the same failure repeated, it leaves nothing
// behind (blocks, mapped bytes, live device objects, open descriptors).
#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "classlib/graphics.h"

namespace sweep {

// One call, made ready without failures: Call runs under them. Unchanged, when given, runs
// after a call that raised and checks what the call promises to leave as it was.
struct Run {
  std::function<void()> Call;
  std::function<void()> Unchanged;
};

struct Row {
  std::string Name;
  std::function<Run()> Prepare;
  friend std::ostream& operator<<(std::ostream& out, const Row& row) { return out << row.Name; }
};

// The rows of each library, gathered into the one table.
std::vector<Row> ClasslibRows();
std::vector<Row> PngRows();
std::vector<Row> DibRows();
std::vector<Row> ColourRows();

// A small picture of the given format with a few dozen colours in it (indexed formats take
// the default table), its pixels varied so that every path has something to map.
std::shared_ptr<TBitmap> Picture(TPixelFormat format, int width = 12, int height = 10);
// "1bit", "24bit" and so on, for the rows' names.
std::string DepthName(TPixelFormat format);
// A palette of sixteen colours, for the calls that take one over.
HPALETTE SixteenColours();
// A file in a folder of this process's own, removed at exit, for the rows that read and
// write files.
std::string FileNamed(const std::string& name);
// What a graphic saves to a stream: for a check that a failed call left the picture alone.
std::string Saved(TGraphic& graphic);
// The clipboard form of one graphic saved and loaded into another; what the save handed
// out is released whatever the load does.
void ClipboardRoundTrip(TGraphic& from, TGraphic& to);
// A stream holding the bytes given.
std::shared_ptr<TMemoryStream> StreamOf(const std::string& bytes);

}  // namespace sweep
