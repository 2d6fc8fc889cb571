#pragma once

// The C library keeps memory that the program frees for later use, and by default it
// learns from big blocks freed to keep more of it. Small blocks freed by a thread other
// than the main one are moreover kept unmerged in its memory pool, out of reach of any
// trim: after a big table was sorted on several threads, each would keep tens of
// megabytes, and the program's resident size would stay at its peak.

// Fixes the limits from which big blocks are mapped apart and a pool's free end goes
// back to the system, and has small freed blocks merged at once. A setting of the whole
// process: the program's entry makes it (ProcessSetup.h), before the table fills; once is
// enough, more often does no harm.
void keepFreedMemoryReturnable();

// Hands the memory freed so far back to the system. Costs some milliseconds: for the end
// of big operations (a sort of many rows, Clear Table).
void returnFreedMemory();
