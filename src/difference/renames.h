// A changed original file goes to the difference tool under its versioned name. In an
// archive's temporary work directory the file is renamed there and back; a directory release
// is never written: the versioned name is made as a link in a temporary directory of the run
// instead, so no content is copied and an interruption cannot leave the release changed.
#pragma once

// Gives the file `old_path` its versioned name `versioned` for the call; `call_path` (PATH_CAP
// bytes) receives the path to hand to VDP.exe. Prints the message of a failure, also of a
// versioned name that another file already has.
int give_versioned_name(const char *old_path, const char *versioned, char *call_path);

// Takes the versioned name away again; prints the message of a failed rename back.
int take_versioned_name_back(const char *old_path, const char *call_path);

// Lets go of what give_versioned_name keeps of a release directory for the run.
void forget_release_entries();
