// The colour reduction: the whole of it at a few depths, and the quantiser's own steps.
#include <gtest/gtest.h>

#include "alloc/sweep.h"
#include "colour/MedianCut.h"

namespace sweep {

// Each of the depths 1, 4 and 8 gives two rows: the whole reduction, and the median cut driven
// step by step.
std::vector<Row> ColourRows() {
  std::vector<Row> rows;
  for (int depth : {1, 4, 8}) {
    const std::string bits = std::to_string(depth) + "bit";
    rows.push_back(Row{"ReduceColors_" + bits, [=] {
                         auto source = Picture(pf24bit);
                         return Run{[=] { ReduceColors(source.get(), depth); },
                                    [source, before = Saved(*source)] { EXPECT_EQ(Saved(*source), before); }};
                       }});
    rows.push_back(Row{"MedianCut_AddBuildMake_" + bits, [=] {
                         auto source = Picture(pf24bit);
                         return Run{[=] {
                                      TMedianCut cut;
                                      for (int y = 0; y < source->Height(); ++y) {
                                        // The cast to RGBTRIPLE holds because the source is
                                        // pf24bit, which uses three bytes per pixel.
                                        const auto* row = static_cast<const RGBTRIPLE*>(source->ScanLine(y));
                                        for (int x = 0; x < source->Width(); ++x) cut.AddColor(row[x]);
                                      }
                                      // The second argument is true for depths 1 and 8 and false
                                      // for 4.
                                      cut.BuildPalette(depth, depth != 4);
                                      // The palette is made and deleted in the same call, so no
                                      // palette handle outlives the call.
                                      DeleteObject(cut.MakePalette());
                                    },
                                    nullptr};
                       }});
  }
  return rows;
}

}  // namespace sweep
