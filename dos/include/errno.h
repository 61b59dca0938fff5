/* errno holds the DOS error code of the last failed call. */
#ifndef DOS_ERRNO_H
#define DOS_ERRNO_H

#ifdef __cplusplus
extern "C" {
#endif

extern int rt_errno;
#define errno rt_errno

#define ENOENT 2
#define EMFILE 4
#define EACCES 5
#define EBADF 6
#define ENOMEM 8
#define EEXIST 80
#define EINVAL 87
#define EDOM 200
#define ERANGE 201
#define EOVERFLOW 202
#define EMLINK 203 /* never set: DOS has one name for each file */

#ifdef __cplusplus
}
#endif

#endif
