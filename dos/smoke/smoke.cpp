// SMOKE.COM: drives the runtime through the standard names in DOSBox, and
// prints what it sees, so that a scenario can compare every line.
#include <ctype.h>
#include <dirent.h>
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "data_block.h"

int main(int argc, char** argv)
{
    printf("argc %d\n", argc);
    for (int i = 1; i < argc; ++i)
        printf("arg %d [%s]\n", i, argv[i]);
    printf("[%5d] [%-5d] [%05d] [%x] [%04x] [%02X] [%c] [%s] [%u] %%\n", 42, -42, -42, 255,
           0xBEEF, 10, 'z', "text", 4000000000u);
    return 0;
}
