// Makes one change of every kind that the power log of the fault hooks
// records, in the current folder, so that a test can hold the log against
// what was done: power_cut_test.py --self-check knows this list.
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

int main()
{
    FILE* file = fopen("A.DAT", "w+b");
    if (file == nullptr)
        return 1;
    fwrite("hello world", 1, 11, file);
    fseek(file, 6, SEEK_SET);
    fwrite("WORLD", 1, 5, file);
    fflush(file);
    fsync(fileno(file));
    ftruncate(fileno(file), 5);
    fclose(file);
    rename("A.DAT", "B.DAT");
    file = fopen("B.DAT", "ab");
    fwrite("!!", 1, 2, file);
    fputc('?', file);
    putc('x', file);
    fputs("<>", file);
    fprintf(file, "%d", 42);
    fdatasync(fileno(file));
    fclose(file);
    file = fopen("B.DAT", "wb");
    fclose(file);
    remove("B.DAT");
    int folder = open(".", O_RDONLY | O_DIRECTORY);
    fsync(folder);
    close(folder);
    return 0;
}
