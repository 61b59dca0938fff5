/* Case in the C locale, for the kit's DOS runtime. */
#ifndef DOS_CTYPE_H
#define DOS_CTYPE_H

#ifdef __cplusplus
extern "C" {
#endif

int toupper(int c);

#ifdef __cplusplus
}
#endif

#endif
