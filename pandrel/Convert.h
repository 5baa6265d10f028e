// Pandrel's conversion of one file, free of the window system, so that it builds and is
// tested without it.
#pragma once

#include <string>

#include "dib/UlmDIB.h"

// Loads the file, moves the picked colour to entry 0 and writes it under its own name into
// the folder (a path ending in its delimiter). dib is the batch's one bitmap, reused from
// file to file.
void ConvertFile(TUlmDIB* dib, const std::string& source, const std::string& folder, TColor picked);
