// Contents mapped from their files take no memory of their own, but each page a walk through
// them touches counts in the process's memory until it is given back. Where a walk has moved
// on, the engine says so here, and whoever mapped the contents gives their pages back; a page
// touched again is read in again from the file system's cache. Nothing happens while no one
// listens.
#pragma once

#include <cstddef>

// A walk through a content lets go of its pages after each stretch of this size.
constexpr size_t WALK_STEP = static_cast<size_t>(1) << 20;

struct page_keeper {
    void *self;
    void (*let_go)(void *self);
};

// The keeper the engine tells from now on; nullptr for none. Set while no encoding runs.
void set_page_keeper(const page_keeper *keeper);

// The walk in progress has moved on: every page may go, whatever thread calls.
void let_go_of_walked_pages();
