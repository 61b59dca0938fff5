// The standard descriptors at the start of a program.
#include "file_system.h"

void guard_standard_streams()
{
}
