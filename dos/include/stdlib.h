/* Memory, exit and number conversion, for the kit's DOS runtime. */
#ifndef DOS_STDLIB_H
#define DOS_STDLIB_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define EXIT_SUCCESS 0
#define EXIT_FAILURE 1

void* malloc(size_t size);
void free(void* p);
__attribute__((noreturn)) void exit(int status);
int atoi(const char* text);

#ifdef __cplusplus
}
#endif

#endif
