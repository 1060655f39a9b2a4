// The process as a run needs it: standard streams, memory and a console that may go away.
#pragma once

namespace platform {

// Standard input, output and error that the process was started without are opened on the
// null device (Linux) or set to no handle (Windows), before anything else is opened: no
// file of the run can then take their place and receive the console's lines. False when
// that cannot be done: the run must then touch nothing.
bool KeepStandardStreams();

// Asks the heap to keep the memory that is freed for later allocations rather than give
// it back to the system at once: each save's records are freed just before the next
// save's are made, and fresh pages from the system cost far more than reused ones.
void KeepFreedMemory();
// A console that goes away (standard output closed, the terminal hung up) does not end
// the run: its lines are lost, the work goes on.
void KeepRunningWithoutConsole();

}  // namespace platform
