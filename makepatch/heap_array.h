// The growing heap arrays of makepatch (folder entries, planned files) and
// its one message for memory that cannot be had.
#ifndef HEAP_ARRAY_H
#define HEAP_ARRAY_H

#include <stdlib.h>

#include "file_access.h"

// The array of items given room for capacity items; memory that cannot be
// had ends the run with "NAME: Not enough memory".
template <class T> void resize_items(T** items, int capacity, const char* name)
{
    void* resized = realloc(*items, sizeof(T) * static_cast<size_t>(capacity));
    if (resized == nullptr)
        fatal_error(name, not_enough_memory);
    *items = static_cast<T*>(resized);
}

// Makes room for one more item behind the count items of the array, which
// doubles from first items as it grows.
template <class T> void make_room(T** items, int count, int* capacity, int first, const char* name)
{
    if (count < *capacity)
        return;
    int grown = *capacity == 0 ? first : *capacity * 2;
    resize_items(items, grown, name);
    *capacity = grown;
}

// Room for exactly one more item, for an array that grows once or twice in
// a run (a series' marks, a file planned late).
template <class T> void make_room_for_one(T** items, int count, const char* name)
{
    resize_items(items, count + 1, name);
}

#endif
