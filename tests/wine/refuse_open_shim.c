/* An LD_PRELOAD shim that refuses every open of one serial device in one process, as Windows
 * refuses the open of a COM port that another program holds.
 *
 * Wine 8 lets a second program open a port another one holds, so a held port has to be made. The
 * open() of a device is done by the wineserver, which turns its errno into the status the program
 * gets; the program's own process only stat()s the path first. The shim therefore fails open() of
 * the path, and of links to it, with a given errno in a process whose command line holds a given
 * name (the wineserver's), and logs every refusal.
 *
 *   ZORVAK_REFUSE_PATH     the device paths, separated by ',' (a link to one, such as
 *                          dosdevices/com2, counts too)
 *   ZORVAK_REFUSE_PROCESS  part of the command line of the process that refuses
 *   ZORVAK_REFUSE_ERRNO    the errno of a refusal (EACCES when not given)
 *   ZORVAK_REFUSE_LOG      file that gets one line per refusal
 *   ZORVAK_REFUSE_WHILE    refuse only while this file exists (not given: always), so that a test
 *                          can let the other program go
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
#include <unistd.h>

#include "preload_shim.h"

static int isRefusedPath(const char* path) {
    const char* refused = getenv("ZORVAK_REFUSE_PATH");
    if (refused == NULL || path == NULL) return 0;
    if (pathInList(path, refused)) return 1;
    char target[PATH_MAX];
    const ssize_t length = readlink(path, target, sizeof target - 1);
    if (length <= 0) return 0;
    target[length] = '\0';
    return pathInList(target, refused);
}

/* The errno to fail the call with, or 0 to let it through. */
static int refusal(const char* call, const char* path) {
    const int saved = errno;
    const char* whilePath = getenv("ZORVAK_REFUSE_WHILE");
    if (!isRefusedPath(path) || !inChosenProcess("ZORVAK_REFUSE_PROCESS") ||
        (whilePath != NULL && *whilePath != '\0' && access(whilePath, F_OK) != 0)) {
        errno = saved;
        return 0;
    }
    const char* text = getenv("ZORVAK_REFUSE_ERRNO");
    const int error = text != NULL && *text != '\0' ? atoi(text) : EACCES;
    const char* logPath = getenv("ZORVAK_REFUSE_LOG");
    FILE* log = logPath != NULL ? fopen(logPath, "a") : NULL;
    if (log != NULL) {
        fprintf(log, "refused %s(%s) with errno %d in pid %d at %ld ms\n", call, path, error, (int)getpid(), nowMs());
        fclose(log);
    }
    return error;
}

static mode_t modeOf(int flags, va_list arguments) {
    return (flags & (O_CREAT | O_TMPFILE)) != 0 ? (mode_t)va_arg(arguments, int) : 0;
}

#define REAL(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

#define REFUSE_OR_CALL(call, path, ...)         \
    do {                                        \
        const int error = refusal(#call, path); \
        if (error != 0) {                       \
            errno = error;                      \
            return -1;                          \
        }                                       \
        return REAL(call)(__VA_ARGS__);         \
    } while (0)

int open(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    REFUSE_OR_CALL(open, path, path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    REFUSE_OR_CALL(open64, path, path, flags, mode);
}

int openat(int directory, const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    REFUSE_OR_CALL(openat, path, directory, path, flags, mode);
}

int openat64(int directory, const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    REFUSE_OR_CALL(openat64, path, directory, path, flags, mode);
}
