// The growing heap arrays of makepatch (folder entries, planned files) and
// its one message for memory that cannot be had.
#ifndef HEAP_ARRAY_H
#define HEAP_ARRAY_H

#include <stdlib.h>

#include "file_access.h"


// Makes room for one more item behind the count items of the array, which
// doubles from first items as it grows. Memory that cannot be had ends the
// run with "NAME: Not enough memory".
template <class T> void make_room(T** items, int count, int* capacity, int first, const char* name)
{
    if (count < *capacity)
        return;
    int grown_capacity = *capacity == 0 ? first : *capacity * 2;
    void* grown = realloc(*items, sizeof(T) * static_cast<size_t>(grown_capacity));
    if (grown == nullptr)
        fatal_error(name, not_enough_memory);
    *items = static_cast<T*>(grown);
    *capacity = grown_capacity;
}

#endif
