#pragma once

// What the program sets for its whole process, once, first thing in main() and before
// any thread starts. Only the program's entry calls it (and programs that want to run
// like it, such as the benchmarks): a library unit that merely builds a model or a
// window leaves the process of whoever builds it as it was.
//
// - A file-size limit (ulimit -f) is met by a write that fails with "File too large"
//   instead of ending the process by its signal: a save past the limit then fails like
//   any other, and the table stays.
// - The C library's allocator keeps freed memory returnable (FreedMemory.h).
void setUpProcess();
