// Loaded by the benches' --no-sync runs (LD_PRELOAD) into every tool alike: a sync, or a start
// of write-out made for a later sync, returns at once, so the run shows how much of a tool's
// time its syncs take. Nothing written is durable then.
// No libc header here: its declarations carry exception specifiers these would contradict.

extern "C" {
int fsync(int) {
    return 0;
}

int fdatasync(int) {
    return 0;
}

int sync_file_range(int, long long, long long, unsigned int) {
    return 0;
}
}
