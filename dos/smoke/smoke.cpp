// SMOKE.COM: drives the runtime through the standard names in DOSBox and
// prints what it sees, one line per check, so that a scenario
// (tests/scenarios/dos_limits.py) can compare every line. It works on the
// files of the current directory.
#include <ctype.h>
#include <dirent.h>
#include <dos_disk.h>
#include <dosmem.h>
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "interrupt.h"

namespace {

// What the small memory model promises: code and data in segments of their
// own, constants and calls through pointers working across them, the heap's
// room, and Ctrl-C noted through the program's handler.
int twice(int n)
{
    return 2 * n;
}
int (*volatile call_through)(int) = twice;

void show_layout()
{
    uint16_t cs, ds, ss;
    asm volatile("movw %%cs, %0\n\tmovw %%ds, %1\n\tmovw %%ss, %2" : "=r"(cs), "=r"(ds), "=r"(ss));
    static const char constant[] = "constant";
    printf("cs %s ds, ss %s ds, [%s], call %d\n", cs != ds ? "differs from" : "equals",
           ss == ds ? "equals" : "differs from", constant, call_through(21));
    void* room = malloc(32768);
    void* buffers[2] = {malloc(8192), malloc(8192)};
    printf("heap: 32 KiB %s, then two of 8 KiB %s\n", room ? "ok" : "none",
           buffers[0] && buffers[1] ? "ok" : "none");
    free(buffers[1]);
    free(buffers[0]);
    free(room);
    hold_interrupts();
    int before = interrupt_requested();
    asm volatile("int $0x23" : : : "memory");
    printf("break flag %d then %d\n", before, interrupt_requested());
}

void show_arguments(int argc, char** argv)
{
    printf("argc %d argv[0] [%s]\n", argc, argv[0]);
    for (int i = 1; i < argc; ++i)
        printf("arg %d [%s]\n", i, argv[i]);
}

void show_formats()
{
    printf("[%5d] [%-5d] [%05d] [%x] [%04x] [%02X] [%c] [%s] [%u] [%ld] %%\n", 42, -42, -42,
           255u, 0xBEEFu, 10u, 'z', "text", 4000000000u, -70000L);
}

// The file layer's end-of-file rule, a seek inside the buffer, a switch
// from reading to writing on one stream, and the commits to the disk.
void show_streams()
{
    FILE* f = fopen("NEW.DAT", "w+b");
    fwrite("0123456789", 1, 10, f);
    rewind(f);
    char item[16];
    memset(item, '.', sizeof item);
    size_t whole = fread(item, 12, 1, f);
    printf("read 12 of 10: items %u eof %d bytes [%.12s]\n", static_cast<unsigned>(whole),
           feof(f), item);
    fseek(f, 3, SEEK_SET);
    int eof = feof(f);
    int c = fgetc(f);
    printf("after seek: eof %d char %c tell %ld\n", eof, c, ftell(f));
    fwrite("AB", 1, 2, f);
    fseek(f, 0, SEEK_END);
    printf("size %ld\n", ftell(f));
    int committed = dos_commit_stream(f);
    dos_commit_disk();
    printf("commit %d, then a disk reset\n", committed);
    f = freopen("NEW.DAT", "rb", f);
    memset(item, 0, sizeof item);
    fread(item, 1, 15, f);
    printf("content [%s]\n", item);
    printf("write to rb: %u\n", static_cast<unsigned>(fwrite("x", 1, 1, f)));
    fclose(f);
}

void show_files()
{
    struct stat status;
    int found = stat("NEW.DAT", &status);
    printf("stat NEW.DAT: %d size %ld\n", found, status.st_size);
    printf("rename: %d\n", rename("NEW.DAT", "./RENAMED.DAT"));
    int missing = stat("NEW.DAT", &status);
    printf("stat NEW.DAT: %d errno %d %s\n", missing, errno, strerror(errno));
    FILE* none = fopen("NONE.DAT", "rb");
    printf("fopen missing: %s errno %d\n", none ? "opened" : "null", errno);

    DIR* dir = opendir(".");
    int count = 0;
    while (struct dirent* entry = readdir(dir))
        printf("entry %d %s\n", ++count, entry->d_name);
    closedir(dir);
    int first = remove("RENAMED.DAT");
    printf("remove: %d then %d\n", first, remove("RENAMED.DAT"));
}

// More files open at once than the 20 handles a DOS process has unless it
// asks for more, as this program does.
void show_open_files()
{
    if (dos_set_handle_count(50) != 0)
        printf("handle count: errno %d\n", errno);
    FILE* files[40];
    int opened = 0;
    while (opened < 40 && (files[opened] = fopen("GAME.EXE", "rb")) != nullptr)
        ++opened;
    printf("open at once: %d\n", opened);
    while (opened > 0)
        fclose(files[--opened]);
}

// Two segments of 64 KiB at once outside the program's own, filled, compared
// and moved to and from a file; a megabyte is more than DOS has.
void show_segments()
{
    far_segment a = far_alloc(4096);
    far_segment b = far_alloc(4096);
    far_segment too_large = far_alloc(0xFFFF);
    printf("segments: %s %s, 1 MiB: %s errno %d\n", a ? "ok" : "none", b ? "ok" : "none",
           too_large ? "ok" : "none", errno);
    far_fill(a, 0, 65535);
    far_fill(b, 0, 65535);
    printf("zeroed equal: %d\n", far_equal(a, b, 65535));
    FILE* f = fopen("BLOCK.DAT", "w+b");
    fwrite("x", 1, 1, f);
    printf("write block: %d\n", far_write(f, a, 65535) == 65535);
    rewind(f);
    printf("first byte %c\n", fgetc(f));
    bool whole = far_read(f, b, 65535) == 65535;
    printf("read block: %d eof %d\n", whole, feof(f));
    fseek(f, 0, SEEK_SET);
    whole = far_read(f, b, 65535) == 65535;
    printf("read shifted: %d equal %d\n", whole, far_equal(a, b, 65535));
    fclose(f);
    remove("BLOCK.DAT");
    far_store(a, "far", 4);
    char back[4] = "";
    far_load(back, a, 4);
    printf("store and load: %s\n", back);
    far_free(a);
    far_free(b);
}

}

int main(int argc, char** argv)
{
    show_layout();
    show_arguments(argc, argv);
    show_formats();
    show_streams();
    show_files();
    show_open_files();
    show_segments();
    int c;
    int lines = 0;
    while ((c = getchar()) != EOF)
        if (c == '\n')
            ++lines;
    printf("stdin lines %d, toupper %c, atoi %d\n", lines, toupper('q'), atoi(" -12x"));
    return argc > 1 ? atoi(argv[1]) : 0;
}
