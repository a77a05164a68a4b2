// Changes the system's colours while other programs run, as the Colors control panel or a
// contrast theme does: SetSysColors, which tells every top-level window with WM_SYSCOLORCHANGE.
//
//   set_sys_colors NAME=R,G,B ...   NAME one of ButtonFace, ButtonText, WindowText
//
// Prints each colour as GetSysColor then reads it. Exit code 0, or 2 on a usage error, 1 if the
// call failed.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

struct Named {
    const wchar_t* name;
    int index;
};
const Named kColours[] = {
    {L"ButtonFace", COLOR_BTNFACE},
    {L"ButtonText", COLOR_BTNTEXT},
    {L"WindowText", COLOR_WINDOWTEXT},
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
    std::vector<INT> indices;
    std::vector<COLORREF> colours;
    for (int i = 1; i < argc; ++i) {
        const std::wstring argument = argv[i];
        const std::size_t equals = argument.find(L'=');
        int red = -1, green = -1, blue = -1;
        if (equals == std::wstring::npos ||
            std::swscanf(argument.c_str() + equals + 1, L"%d,%d,%d", &red, &green, &blue) != 3 || red < 0 ||
            red > 255 || green < 0 || green > 255 || blue < 0 || blue > 255) {
            std::printf("usage: set_sys_colors NAME=R,G,B ... (%ls)\n", argv[i]);
            return 2;
        }
        const std::wstring name = argument.substr(0, equals);
        int index = -1;
        for (const Named& colour : kColours) {
            if (name == colour.name) index = colour.index;
        }
        if (index < 0) {
            std::printf("unknown colour %ls\n", name.c_str());
            return 2;
        }
        indices.push_back(index);
        colours.push_back(RGB(red, green, blue));
    }
    if (indices.empty()) {
        std::printf("usage: set_sys_colors NAME=R,G,B ...\n");
        return 2;
    }
    if (!SetSysColors(static_cast<int>(indices.size()), indices.data(), colours.data())) {
        std::printf("SetSysColors failed: %lu\n", GetLastError());
        return 1;
    }
    for (const Named& colour : kColours) {
        const COLORREF now = GetSysColor(colour.index);
        std::printf("%ls=%d,%d,%d\n", colour.name, GetRValue(now), GetGValue(now), GetBValue(now));
    }
    return 0;
}
