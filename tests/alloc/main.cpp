// The picture formats registered as the programs register them, for the rows that load by
// extension or through the clipboard.
#include <gtest/gtest.h>

#include "dib/UlmDIB_Graphic.h"
#include "png/ZelPNG.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  ZelPNG_Initialize();
  UlmDIB_Initialize();
  const int result = RUN_ALL_TESTS();
  UlmDIB_Finalize();
  ZelPNG_Finalize();
  return result;
}
