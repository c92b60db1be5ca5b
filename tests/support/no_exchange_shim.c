/* Loaded with LD_PRELOAD into a program under test: renameat2 with
 * RENAME_EXCHANGE fails with EINVAL, as on a file system without it (FUSE's
 * ntfs-3g), and after a rename that moves a folder to a name ending in
 * "/old" (the updater moving the program's folder aside) it writes the file
 * that TARNWICK_SHIM_PAUSED names and sleeps TARNWICK_SHIM_PAUSE_MS
 * milliseconds: the window between the two renames of the fallback swap,
 * widened so that a test can kill the program inside it. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

typedef int (*rename_fn)(const char*, const char*);
static rename_fn real_rename;

/* Resolved at load: the updater's forked watcher may call rename, and a
 * child of a threaded process must not run the dynamic linker's look-up. */
__attribute__((constructor)) static void resolve(void) { real_rename = (rename_fn)dlsym(RTLD_NEXT, "rename"); }

int renameat2(int olddirfd, const char* oldpath, int newdirfd, const char* newpath, unsigned int flags) {
    (void)olddirfd, (void)oldpath, (void)newdirfd, (void)newpath;
    if (flags & RENAME_EXCHANGE) {
        errno = EINVAL;
        return -1;
    }
    errno = ENOSYS;
    return -1;
}

int rename(const char* oldpath, const char* newpath) {
    const int result = real_rename(oldpath, newpath);
    const size_t length = strlen(newpath);
    if (result == 0 && length >= 4 && strcmp(newpath + length - 4, "/old") == 0) {
        const char* paused = getenv("TARNWICK_SHIM_PAUSED");
        const char* pause_ms = getenv("TARNWICK_SHIM_PAUSE_MS");
        if (paused) {
            const int fd = open(paused, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (fd >= 0) close(fd);
        }
        const long ms = pause_ms ? strtol(pause_ms, NULL, 10) : 0;
        struct timespec pause = {ms / 1000, (ms % 1000) * 1000000L};
        while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
        }
    }
    return result;
}
