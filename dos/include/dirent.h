/* Directory streams over DOS find-first and find-next. */
#ifndef DOS_DIRENT_H
#define DOS_DIRENT_H

#ifdef __cplusplus
extern "C" {
#endif

/* The name as DOS shows it: 8.3, upper case. */
struct dirent {
    char d_name[13];
};

typedef struct dos_dir DIR;

DIR* opendir(const char* name);
struct dirent* readdir(DIR* dir);
int closedir(DIR* dir);

#ifdef __cplusplus
}
#endif

#endif
