// The two ways of walking the files and calling the difference tool: in the order of the
// files section (the default), and by position in the two directory listings (-o).
#pragma once

int build_listing_order();
int build_directory_order();

// A run that records no entry still leaves the difference file it reports made: VDP.exe
// makes one without entries when no call made the file.
int make_empty_difference_file();

// The whole difference file, and its name in the current directory, put on the disk, so
// that what the run changes after it (the control file) never reaches the disk first. 1 when
// both are synced; 0 after the message that names the file.
int sync_difference_file();
