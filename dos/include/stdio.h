/* Streams, formatted output and files, for the kit's DOS runtime. */
#ifndef DOS_STDIO_H
#define DOS_STDIO_H

#include <stdarg.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Declares the streams, formatted output and file calls a program compiles against. FILE is named
   here without its members, so a caller holds only pointers to it, got from fopen or from the
   three standard streams. */
typedef struct dos_stream FILE;

#define EOF (-1)
#define SEEK_SET 0
#define SEEK_CUR 1
#define SEEK_END 2
#define BUFSIZ 512
#define FILENAME_MAX 128

/* These are pointer variables that rt_init sets before it runs the static constructors and main. */
extern FILE* rt_stdin;
extern FILE* rt_stdout;
extern FILE* rt_stderr;
#define stdin rt_stdin
#define stdout rt_stdout
#define stderr rt_stderr

FILE* fopen(const char* path, const char* mode);
FILE* freopen(const char* path, const char* mode, FILE* stream);
int fclose(FILE* stream);
int fflush(FILE* stream);
size_t fread(void* buffer, size_t size, size_t count, FILE* stream);
size_t fwrite(const void* buffer, size_t size, size_t count, FILE* stream);
int fseek(FILE* stream, long offset, int origin);
long ftell(FILE* stream);
void rewind(FILE* stream);
int feof(FILE* stream);
int ferror(FILE* stream);

int fgetc(FILE* stream);
int getchar(void);

/* The attribute has the compiler check the arguments against the format text, counting parameters
   from 1. */
int printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
int vprintf(const char* format, va_list args);
int fprintf(FILE* stream, const char* format, ...) __attribute__((format(printf, 2, 3)));
void perror(const char* prefix);

int rename(const char* from, const char* to);
int remove(const char* path);

#ifdef __cplusplus
}
#endif

#endif
