// The colour a dialog gives one of its labels' text: what its WM_CTLCOLORSTATIC answer sets in a
// device context that starts with a colour no scheme uses.
#pragma once

#include <windows.h>

inline COLORREF textColourOf(HWND dialog, int id) {
    HDC context = CreateCompatibleDC(nullptr);
    SetTextColor(context, RGB(1, 2, 3));
    SendMessageW(dialog, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(context),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
    const COLORREF colour = GetTextColor(context);
    DeleteDC(context);
    return colour;
}
