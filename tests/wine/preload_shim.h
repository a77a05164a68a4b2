/* What the preload shims share: a millisecond clock, lists of paths, and picking the one process
 * they act in out of all the Wine processes that load them. */
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

static const long kNsPerMs = 1000000;
static const long kMsPerSecond = 1000;

static inline long nowMs(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * kMsPerSecond + t.tv_nsec / kNsPerMs;
}

/* 1 when this process's command line holds the text of the environment variable named. Wine
 * rewrites the command line once the program starts, so it is read every time; through the raw
 * system call, since open() itself may be the call a shim replaces. */
static inline int inChosenProcess(const char* variable) {
    const char* name = getenv(variable);
    if (name == NULL || *name == '\0') return 0;
    char line[4096];
    const int fd = (int)syscall(SYS_openat, AT_FDCWD, "/proc/self/cmdline", O_RDONLY);
    if (fd < 0) return 0;
    const ssize_t length = read(fd, line, sizeof line);
    close(fd);
    return length > 0 && memmem(line, (size_t)length, name, strlen(name)) != NULL;
}

/* 1 when path is one of the entries of a list separated by ','. */
static inline int pathInList(const char* path, const char* list) {
    const size_t want = strlen(path);
    for (const char* at = list; *at != '\0';) {
        const char* end = strchr(at, ',');
        const size_t span = end != NULL ? (size_t)(end - at) : strlen(at);
        if (span == want && strncmp(at, path, span) == 0) return 1;
        if (end == NULL) break;
        at = end + 1;
    }
    return 0;
}
