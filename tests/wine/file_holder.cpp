// Holds a file as a spreadsheet does, for the record's runs under Wine: "hold PATH" opens it for
// reading with read sharing only (no other program may write), says "held", and lets go once a line
// comes on its input; "try PATH" opens it as the record's writer does and prints the error (0: opened).
#include <windows.h>

#include <cstdio>
#include <string>

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: file_holder hold|try PATH\n");
        return 2;
    }
    const std::wstring how = argv[1];
    if (how == L"try") {
        HANDLE file = CreateFileW(argv[2], FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        const DWORD error = file == INVALID_HANDLE_VALUE ? GetLastError() : 0;
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
        std::printf("%lu\n", static_cast<unsigned long>(error));
        return 0;
    }
    if (how != L"hold") return 2;
    HANDLE file =
        CreateFileW(argv[2], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        std::printf("error %lu\n", static_cast<unsigned long>(GetLastError()));
        return 1;
    }
    std::printf("held\n");
    std::fflush(stdout);
    char line[16];
    DWORD read = 0;
    ReadFile(GetStdHandle(STD_INPUT_HANDLE), line, sizeof line, &read, nullptr);
    CloseHandle(file);
    std::printf("let go\n");
    std::fflush(stdout);
    return 0;
}
