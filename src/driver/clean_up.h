// The start and the end of each run: the reset that prepares the run state, and the clean-up
// that releases what the run left by its run flags.
#pragma once

#include "run/run_state.h"

// Prepares the state for a run: table flags and run flags cleared, work directories, versions
// and the temporary control file's path emptied.
void reset_run_state();

// Closes, removes and deletes what the run left, by the run flags; prints nothing.
void clean_up();

// Closes a stream that is still open and forgets it.
void close_stream(text_file **stream);
