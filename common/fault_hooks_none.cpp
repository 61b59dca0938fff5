// The delivered programs: no fault is ever made up.
#include "fault_hooks.h"

bool open_refused_for_test(const char*, const char*)
{
    return false;
}
