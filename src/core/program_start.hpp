#pragma once
// What a program's entry point sets for the whole process before it does anything else. The
// libraries never change process-wide settings themselves.

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace zorvik {

// An import frees its large buffers on other threads than the ones that made them. With glibc's
// moving mmap threshold those buffers land in per-thread heaps that keep their pages after the
// import: loading a 286 MB EdgeTX log (1,000,000 rows x 58 columns) peaks at 765 MB (2.7 x the
// file) against 638 MB (2.2 x) with a fixed threshold, and a file of short text cells at 295 MB
// against 200 MB. A fixed threshold of 256 KiB hands such buffers back to the system at once.
inline void set_allocator_for_large_imports() {
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
#endif
}

}  // namespace zorvik
