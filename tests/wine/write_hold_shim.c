/* An LD_PRELOAD shim that makes a serial link hold chosen writes back, in one process only, as a
 * Bluetooth serial link or a port redirected over a network does now and then.
 *
 * A held write's write() calls fail with EAGAIN ("would block") until the hold is over. Wine then
 * waits for the device as it would for a real port whose transmit queue is full, and gives up when
 * the port's write time-out has passed; if the hold ends first, the bytes go out and the write
 * succeeds. Writes are counted per WriteFile, not per retry.
 *
 *   ZORVAK_HOLD_PATH     the device path
 *   ZORVAK_HOLD_PROCESS  part of the command line of the process whose writes are held
 *   ZORVAK_HOLD_WRITES   numbers of the writes to hold, counted from 1, separated by commas
 *   ZORVAK_HOLD_MS       how long each of them is held, in milliseconds
 *   ZORVAK_HOLD_LOG      file that gets a line when a hold starts, each time the write is retried
 *                        during it, and when it ends
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "preload_shim.h"

/* Wine retries at once when the device looks writable; a short pause keeps that loop cheap. */
static const long kRetryPauseMs = 2;

static int isHeldDevice(int fd) {
    const char* path = getenv("ZORVAK_HOLD_PATH");
    if (path == NULL) return 0;
    char link[64];
    char target[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = readlink(link, target, sizeof target - 1);
    if (length <= 0) return 0;
    target[length] = '\0';
    return strcmp(target, path) == 0;
}

static int isChosenWrite(long number) {
    const char* list = getenv("ZORVAK_HOLD_WRITES");
    while (list != NULL && *list != '\0') {
        char* end = NULL;
        const long chosen = strtol(list, &end, 10);
        if (end == list) return 0;
        if (chosen == number) return 1;
        list = *end == ',' ? end + 1 : end;
    }
    return 0;
}

static void logLine(const char* what, long number, long elapsedMs, size_t bytes) {
    const char* path = getenv("ZORVAK_HOLD_LOG");
    FILE* log = path != NULL ? fopen(path, "a") : NULL;
    if (log == NULL) return;
    fprintf(log, "%s write %ld of %zu bytes after %ld ms in pid %d\n", what, number, bytes, elapsedMs, (int)getpid());
    fclose(log);
}

static long writes = 0;
static long holdNumber = 0;
static long holdStartedMs = 0;
static long holdEndsMs = 0;

/* 1 when this write() call is to be refused with EAGAIN. */
static int refuse(int fd, size_t bytes) {
    if (!isHeldDevice(fd) || !inChosenProcess("ZORVAK_HOLD_PROCESS")) return 0;
    const long now = nowMs();
    if (holdNumber != 0) {
        if (now < holdEndsMs) {
            logLine("retried", holdNumber, now - holdStartedMs, bytes);
            struct timespec pause = {0, kRetryPauseMs * kNsPerMs};
            nanosleep(&pause, NULL);
            return 1;
        }
        logLine("released", holdNumber, now - holdStartedMs, bytes);
        holdNumber = 0;
        return 0;
    }
    writes += 1;
    if (!isChosenWrite(writes)) return 0;
    const char* text = getenv("ZORVAK_HOLD_MS");
    holdNumber = writes;
    holdStartedMs = now;
    holdEndsMs = now + (text != NULL ? atol(text) : 0);
    logLine("holding", holdNumber, 0, bytes);
    return 1;
}

ssize_t write(int fd, const void* buffer, size_t bytes) {
    const int saved = errno;
    if (refuse(fd, bytes)) {
        errno = EAGAIN;
        return -1;
    }
    errno = saved;
    return ((ssize_t(*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write"))(fd, buffer, bytes);
}
