/* An LD_PRELOAD shim that makes the open of one serial device slow in one process only, as opening
 * a Bluetooth virtual COM port is on Windows.
 *
 * Under Wine the program's own thread stat()s the device path before the wineserver open()s it,
 * and the wineserver serves every Wine process on one thread, so delaying there would freeze them
 * all. This shim delays stat() and open() of the path only in a process whose command line holds
 * a given name, and logs every delay.
 *
 *   ZORVAK_SLOW_PATH     the device path (a link to it, such as dosdevices/com2, counts too)
 *   ZORVAK_SLOW_PROCESS  part of the command line of the process to slow down
 *   ZORVAK_SLOW_MS       the delay of one open, in milliseconds
 *   ZORVAK_SLOW_LOG      file that gets one line per delay
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "preload_shim.h"

/* Calls of one open come in a burst (stat, lstat, open); only the first of a burst waits. */
static const long kBurstMs = 1000;

static int isSlowPath(const char* path) {
    const char* slow = getenv("ZORVAK_SLOW_PATH");
    if (slow == NULL || path == NULL) return 0;
    if (strcmp(path, slow) == 0) return 1;
    char target[PATH_MAX];
    const ssize_t length = readlink(path, target, sizeof target - 1);
    if (length <= 0) return 0;
    target[length] = '\0';
    return strcmp(target, slow) == 0;
}

static void maybeDelay(const char* call, const char* path) {
    static long burstEndsMs = 0;
    if (!isSlowPath(path) || !inChosenProcess("ZORVAK_SLOW_PROCESS")) return;
    const int saved = errno;
    const long started = nowMs();
    if (started >= burstEndsMs) {
        const char* text = getenv("ZORVAK_SLOW_MS");
        const long delay = text != NULL ? atol(text) : 0;
        struct timespec pause = {delay / kMsPerSecond, (delay % kMsPerSecond) * kNsPerMs};
        while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
        }
        burstEndsMs = nowMs() + kBurstMs;
        const char* logPath = getenv("ZORVAK_SLOW_LOG");
        FILE* log = logPath != NULL ? fopen(logPath, "a") : NULL;
        if (log != NULL) {
            fprintf(log, "delayed %s(%s) by %ld ms in pid %d\n", call, path, nowMs() - started, (int)getpid());
            fclose(log);
        }
    }
    errno = saved;
}

#define REAL(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

int stat(const char* path, struct stat* buffer) {
    maybeDelay("stat", path);
    return REAL(stat)(path, buffer);
}

int stat64(const char* path, struct stat64* buffer) {
    maybeDelay("stat64", path);
    return REAL(stat64)(path, buffer);
}

int lstat(const char* path, struct stat* buffer) {
    maybeDelay("lstat", path);
    return REAL(lstat)(path, buffer);
}

int lstat64(const char* path, struct stat64* buffer) {
    maybeDelay("lstat64", path);
    return REAL(lstat64)(path, buffer);
}

int fstatat(int directory, const char* path, struct stat* buffer, int flags) {
    maybeDelay("fstatat", path);
    return REAL(fstatat)(directory, path, buffer, flags);
}

int fstatat64(int directory, const char* path, struct stat64* buffer, int flags) {
    maybeDelay("fstatat64", path);
    return REAL(fstatat64)(directory, path, buffer, flags);
}

static mode_t modeOf(int flags, va_list arguments) {
    return (flags & (O_CREAT | O_TMPFILE)) != 0 ? (mode_t)va_arg(arguments, int) : 0;
}

int open(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    maybeDelay("open", path);
    return REAL(open)(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    maybeDelay("open64", path);
    return REAL(open64)(path, flags, mode);
}

int openat(int directory, const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    maybeDelay("openat", path);
    return REAL(openat)(directory, path, flags, mode);
}

int openat64(int directory, const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    maybeDelay("openat64", path);
    return REAL(openat64)(directory, path, flags, mode);
}

int statx(int directory, const char* path, int flags, unsigned int mask, struct statx* buffer) {
    maybeDelay("statx", path);
    return REAL(statx)(directory, path, flags, mask, buffer);
}
