#include "file_access.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "target_limits.h"

static const char no_memory[] = "Not enough memory";
static const char too_large[] = "File too large for this system";

file_info* stat_file(const char* path)
{
    file_info* file = static_cast<file_info*>(malloc(sizeof(file_info)));
    size_t length = strlen(path);
    char* name = static_cast<char*>(malloc(length + 1));
    if (file == nullptr || name == nullptr)
        fatal_error(path, no_memory);
    memcpy(name, path, length + 1);
    file->name = name;
    file->stream = nullptr;
    if (stat(name, &file->status) != 0)
        memset(&file->status, 0, sizeof file->status);
    file->missing = recorded_size(file) == 0 ? 1 : 0;
    return file;
}

void open_file(file_info* file, const char* mode)
{
    file->stream = fopen(file->name, mode);
    if (file->stream == nullptr)
        file_error(file, "Could not open file");
    if (stat(file->name, &file->status) != 0)
        memset(&file->status, 0, sizeof file->status);
}

void reopen_file(file_info* file, const char* mode)
{
    file->stream = freopen(file->name, mode, file->stream);
    if (file->stream == nullptr)
        file_error(file, "Could not reopen file");
}

void close_file(file_info* file)
{
    if (file->stream != nullptr && fclose(file->stream) != 0) {
        file->stream = nullptr;
        file_error(file, "Cannot close file");
    }
    free(file->name);
    free(file);
}

bool read_from_file(file_info* file, void* buffer, int32_t count)
{
    if (count > 0 && fread(buffer, static_cast<size_t>(count), 1, file->stream) == 1)
        return true;
    if (end_of_file(file))
        return false;
    file_error(file, "Could not read from file");
}

void write_to_file(file_info* file, const void* buffer, int32_t count)
{
    if (count <= 0 || fwrite(buffer, static_cast<size_t>(count), 1, file->stream) != 1)
        file_error(file, "Could not write to file");
}

bool read_block_from_file(file_info* file, data_block* block, int32_t count)
{
    if (count > max_transfer)
        fatal_error(file->name, too_large);
    if (count > 0 && read_block(file->stream, block, count))
        return true;
    if (end_of_file(file))
        return false;
    file_error(file, "Could not read from file");
}

void write_block_to_file(file_info* file, const data_block* block, int32_t count)
{
    if (count > max_transfer)
        fatal_error(file->name, too_large);
    if (count <= 0 || !write_block(file->stream, block, count))
        file_error(file, "Could not write to file");
}

data_block* get_block(const char* name, int32_t size)
{
    if (size > max_transfer)
        fatal_error(name, too_large);
    data_block* block = alloc_block(size);
    if (block == nullptr)
        fatal_error(name, no_memory);
    return block;
}

void seek_through_file(file_info* file, int32_t offset, int origin)
{
    if (fseek(file->stream, static_cast<long>(offset), origin) != 0)
        file_error(file, "Could not seek through file");
}

bool end_of_file(const file_info* file)
{
    return feof(file->stream) != 0;
}

void copy_file(file_info* source, file_info* destination)
{
    copy_file_n(source, destination, 0, file_size(source));
}

void copy_file_n(file_info* source, file_info* destination, int32_t offset, int32_t count)
{
    // A block of 0 bytes cannot be had; the read below reports such a copy.
    data_block* block = get_block(source->name, count > 0 ? count : 1);
    seek_through_file(source, offset, SEEK_SET);
    rewind(destination->stream);
    // Fewer bytes than asked for would leave the block's tail undefined:
    // report that as a failed read instead of writing it.
    if (!read_block_from_file(source, block, count))
        file_error(source, "Could not read from file");
    write_block_to_file(destination, block, count);
    free_block(block);
}

void rename_file(const file_info* from, const file_info* to)
{
    if (rename(from->name, to->name) != 0)
        file_error(from, "Could not rename file");
}

void delete_file(const file_info* file)
{
    if (remove(file->name) != 0)
        file_error(file, "Could not delete file");
}

int32_t file_size(file_info* file)
{
    long position = ftell(file->stream);
    seek_through_file(file, 0, SEEK_END);
    long size = ftell(file->stream);
    seek_through_file(file, static_cast<int32_t>(position), SEEK_SET);
    return static_cast<int32_t>(size);
}

void truncate_file(file_info* file, int32_t length)
{
    int32_t position = static_cast<int32_t>(ftell(file->stream));
    data_block* block = get_block(file->name, length > 0 ? length : 1);
    rewind(file->stream);
    // A length beyond the end of the file would write bytes never read; the
    // file is left as it is and the read is reported.
    if (!read_block_from_file(file, block, length))
        file_error(file, "Could not read from file");
    reopen_file(file, "w+b");
    write_block_to_file(file, block, length);
    free_block(block);
    seek_through_file(file, position < length ? position : length, SEEK_SET);
}

int32_t recorded_size(const file_info* file)
{
    return static_cast<int32_t>(file->status.st_size);
}

void file_error(const file_info* file, const char* message)
{
    // What was printed before the failure comes before its report on a
    // console; the flush must not change the error that perror describes.
    int error = errno;
    fflush(stdout);
    fprintf(stderr, "%s: %s\n", file->name, message);
    errno = error;
    perror(file->name);
    exit(-1);
}

void fatal_error(const char* name, const char* message)
{
    fflush(stdout);
    fprintf(stderr, "%s: %s\n", name, message);
    exit(-1);
}

void concat_path(char* destination, const char* first, const char* second)
{
    bool has_first = first != nullptr && first[0] != '\0';
    bool has_second = second != nullptr && second[0] != '\0';
    size_t at = 0;
    if (has_first) {
        at = strlen(first);
        memcpy(destination, first, at + 1);
        char last = first[at - 1];
        if (has_second && last != '/' && last != '\\')
            destination[at++] = '/';
    }
    if (has_second)
        memcpy(destination + at, second, strlen(second) + 1);
}
