#pragma once

#include <QtGlobal>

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
// of big operations (a sort of many rows, Clear Table, a removal of many rows).
void returnFreedMemory();

// After rows were taken out of the table: hands the memory they held back to the system
// when they were many, as returnFreedMemory does. Rows are small blocks strewn over the
// pool, so the room of removed rows stays with the process until a trim; a few rows are
// not worth its time. An operation that removes rows in several steps calls this once,
// with all of them, at its end.
void returnMemoryOfRemovedRows(qint64 rows);
