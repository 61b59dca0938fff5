/* Memory and string functions, for the kit's DOS runtime. */
#ifndef DOS_STRING_H
#define DOS_STRING_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Declares the byte and string operations with C linkage, so that C and C++ callers link to the
   same functions. */
void* memcpy(void* to, const void* from, size_t count);
/* Unlike memcpy, this one allows the two ranges to overlap. */
void* memmove(void* to, const void* from, size_t count);
void* memset(void* to, int value, size_t count);
int memcmp(const void* a, const void* b, size_t count);
size_t strlen(const char* s);
char* strncpy(char* to, const char* from, size_t count);
int strcmp(const char* a, const char* b);
char* strchr(const char* s, int c);
size_t strcspn(const char* s, const char* reject);
char* strerror(int code);

#ifdef __cplusplus
}
#endif

#endif
