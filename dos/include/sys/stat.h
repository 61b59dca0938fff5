/* File status from the file's directory entry, for the kit's DOS runtime. */
#ifndef DOS_SYS_STAT_H
#define DOS_SYS_STAT_H

#ifdef __cplusplus
extern "C" {
#endif

typedef long off_t;

#define S_IFMT 0xF000
#define S_IFCHR 0x2000
#define S_IFDIR 0x4000
#define S_IFREG 0x8000
#define S_ISDIR(m) (((m) & S_IFMT) == S_IFDIR)
#define S_ISREG(m) (((m) & S_IFMT) == S_IFREG)

struct stat {
    off_t st_size;
    unsigned short st_mode;
};

int stat(const char* path, struct stat* status);

#ifdef __cplusplus
}
#endif

#endif
