// The heap a piece of work takes at its peak, counted over every malloc, calloc, realloc and
// aligned allocation of the process (operator new and the C libraries' allocations go through
// them), for checks that a read and a save stay within a budget of the picture's size.
// Counted only where the C library lets a program replace its allocator (glibc) and no
// sanitizer has replaced it already; elsewhere counting() is false and the figures are 0.
// Any thread may allocate while counting; one thread at a time may start and read a count.
#pragma once

#include <cstdint>

namespace peak_heap {

bool counting();
// From now on peak() is the most bytes allocated at once beyond what is allocated now.
void restart();
uint64_t peak();

}  // namespace peak_heap
