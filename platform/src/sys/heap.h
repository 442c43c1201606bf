// The heap's freed memory handed back to the system, after a task that built and dropped far more
// than the program keeps.
#pragma once

namespace sys {

// Gives the system the pages the allocator keeps free. glibc keeps what is freed below a block
// still in use, and with the thresholds main sets (sys/allocator.h) even what lies free at the
// top; the other allocators the build may choose give such pages back on their own.
void release_free_memory();

}  // namespace sys
