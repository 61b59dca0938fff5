#include "run_end.h"

#include <stdarg.h>
#include <stdlib.h>

#include "output_line.h"
#include "progress_line.h"

void refuse_run(const char* format, ...)
{
    erase_progress_line();
    if (format != nullptr) {
        va_list values;
        va_start(values, format);
        vprint_output(format, values);
        va_end(values);
    }
    exit(1);
}

void end_interrupted_run()
{
    print_output("The upgrade was interrupted. Run patcher again to finish it.\n");
    exit(interrupted_status);
}
