// Every allocation of the code under test counted, and any one of them made to fail: the
// replaced operator new in every form, and (through the linker's --wrap) the malloc family
// and mmap of the project's own libraries. Single-threaded: the sweep arms it around one
// call at a time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace failing_allocator {

// What is held at a moment: blocks from operator new or the malloc family, and bytes mapped.
struct Held {
  std::int64_t Blocks = 0;
  std::int64_t MappedBytes = 0;
  friend bool operator==(const Held&, const Held&) = default;
};

Held Now();

// From here on, allocations are counted, and the one numbered failAt (from 1) fails; 0
// fails none. Disarm ends both and returns how many were counted.
void Arm(std::int64_t failAt);
std::int64_t Disarm();
// Whether the armed failure has been handed out.
bool Failed();

}  // namespace failing_allocator
