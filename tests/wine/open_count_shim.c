/* An LD_PRELOAD shim that logs every open and close of chosen devices, so that a test can count
 * how many times, and by how many holders at once, a serial port was opened.
 *
 * Under Wine the open() of a port is done by the wineserver, on behalf of whichever program asked,
 * and a handset simulator on a pty cannot tell one holder from two. Loaded into every Wine process
 * (the wineserver included, which must then be started with it), the shim sees each open whoever
 * asked for it. An open is recognised by what the new descriptor refers to, so a link to the device
 * (dosdevices/com4) counts as the device.
 *
 *   ZORVAK_COUNT_PATHS  the device paths, separated by commas
 *   ZORVAK_COUNT_LOG    file that gets one line per open or close of one of them:
 *                       "<ms> open|close <path> fd <n> pid <pid>", ms on CLOCK_MONOTONIC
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
#include <unistd.h>

#include "preload_shim.h"

/* Descriptors above this are not followed to their close; a Wine process keeps far fewer. */
enum { kTrackedDescriptors = 4096 };
static char tracked[kTrackedDescriptors];

/* 1 when the descriptor refers to one of the chosen devices; its path goes to target. */
static int isCounted(int fd, char* target, size_t size) {
    const char* list = getenv("ZORVAK_COUNT_PATHS");
    if (list == NULL || fd < 0) return 0;
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = readlink(link, target, size - 1);
    if (length <= 0) return 0;
    target[length] = '\0';
    return pathInList(target, list);
}

static void logEvent(const char* what, const char* path, int fd) {
    const char* logPath = getenv("ZORVAK_COUNT_LOG");
    if (logPath == NULL) return;
    /* O_APPEND keeps the lines of several processes whole; the raw call keeps the shim out of its
     * own way. */
    const int log = (int)syscall(SYS_openat, AT_FDCWD, logPath, O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (log < 0) return;
    char line[PATH_MAX + 96];
    const int length = snprintf(line, sizeof line, "%ld %s %s fd %d pid %d\n", nowMs(), what, path, fd, (int)getpid());
    if (length > 0) (void)syscall(SYS_write, log, line, (size_t)length);
    (void)syscall(SYS_close, log);
}

static int opened(int fd) {
    const int saved = errno;
    char target[PATH_MAX];
    if (isCounted(fd, target, sizeof target)) {
        if (fd < kTrackedDescriptors) tracked[fd] = 1;
        logEvent("open", target, fd);
    }
    errno = saved;
    return fd;
}

static mode_t modeOf(int flags, va_list arguments) {
    return (flags & (O_CREAT | O_TMPFILE)) != 0 ? (mode_t)va_arg(arguments, int) : 0;
}

#define REAL(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

int open(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    return opened(REAL(open)(path, flags, mode));
}

int open64(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    return opened(REAL(open64)(path, flags, mode));
}

int openat(int directory, const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    return opened(REAL(openat)(directory, path, flags, mode));
}

int openat64(int directory, const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    return opened(REAL(openat64)(directory, path, flags, mode));
}

int close(int fd) {
    if (fd >= 0 && fd < kTrackedDescriptors && tracked[fd]) {
        tracked[fd] = 0;
        char target[PATH_MAX];
        const int saved = errno;
        if (isCounted(fd, target, sizeof target)) logEvent("close", target, fd);
        errno = saved;
    }
    return REAL(close)(fd);
}
