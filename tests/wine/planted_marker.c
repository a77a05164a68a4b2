/* A harmless stand-in for a DLL that a web page drops into a Downloads folder: when any process
 * loads it, it appends its own file name and the process's to the file named by ZORVAK_PLANTED_LOG,
 * and it exports a function that says what it is. Copied beside a program under the names of
 * Windows' own DLLs. */
#include <windows.h>

#define PLANTED_MARKER 0x5A8

__declspec(dllexport) int zorvakPlantedMarker(void) { return PLANTED_MARKER; }

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID reserved) {
    (void)reserved;
    if (reason != DLL_PROCESS_ATTACH) return TRUE;
    wchar_t logPath[MAX_PATH];
    wchar_t module[MAX_PATH];
    wchar_t process[MAX_PATH];
    if (!GetEnvironmentVariableW(L"ZORVAK_PLANTED_LOG", logPath, MAX_PATH)) return TRUE;
    GetModuleFileNameW(self, module, MAX_PATH);
    GetModuleFileNameW(NULL, process, MAX_PATH);
    HANDLE log = CreateFileW(logPath, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, NULL);
    if (log == INVALID_HANDLE_VALUE) return TRUE;
    char line[2 * MAX_PATH * 3 + 16];
    int length = WideCharToMultiByte(CP_UTF8, 0, module, -1, line, MAX_PATH * 3, NULL, NULL);
    if (length > 0) {
        line[length - 1] = ' ';
        const int more = WideCharToMultiByte(CP_UTF8, 0, process, -1, line + length, MAX_PATH * 3, NULL, NULL);
        if (more > 0) {
            length += more - 1;
            line[length++] = '\n';
            DWORD written = 0;
            WriteFile(log, line, (DWORD)length, &written, NULL);
        }
    }
    CloseHandle(log);
    return TRUE;
}
