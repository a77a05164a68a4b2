// The window at its monitor's resolution: the resolution itself, the outer size for a client
// area, icon sizes, and the fonts and picture made again for each resolution (the picture also
// for each colour scheme).
#pragma once

#include <windows.h>

#include <map>
#include <vector>

#include "core/handles_win32.h"
#include "ui/main_dialog.h"

namespace zorvak {

// The window's icons at 96 DPI; at another resolution, the sizes Windows uses there.
constexpr int kBigIconInPixels = 32;
constexpr int kSmallIconInPixels = 16;

// The window's own resolution (Windows 10 1607 on); before it, the system's.
std::int32_t windowDpi(HWND window);
// Whether this thread runs aware of each monitor in the first way only (Windows 10 1607), where the
// frame stays at the system's resolution.
bool frameAtSystemDpi();
// The outer size for a client area at the resolution, as the frame and title bar are drawn there.
RECT outerFor(std::int32_t width, std::int32_t height, DWORD style, DWORD extendedStyle, std::int32_t dpi);
// The outer size of a window whose client area is the layout's width x height scaled to the
// resolution, with the frame and title bar as drawn there.
SIZE outerSizeAt(std::int32_t layoutWidth, std::int32_t layoutHeight, DWORD style, DWORD extendedStyle,
                 std::int32_t dpi);
// An icon's size in the title bar (SM_CXSMICON) or for Alt+Tab (SM_CXICON) at the resolution.
int iconPixels(int metric, int layoutPixels, std::int32_t dpi);
// Keeps the dialog manager from scaling the window, or a control, on its own.
void keepDialogManagerOut(HWND window);
void keepDialogManagerOutOfControl(HWND control);

// The face as a font takes it: at most FontSpec::kMaxFaceLength bytes.
Text clippedFace(const Text& face);

// A system colour (GetSysColor's index) as the portable code takes colours.
Rgb systemColor(int index);

// The fonts given out and the pictures shown, each at the window's resolution; the pictures with
// their box in the face colour.
class ResolutionAssets {
public:
    // What the controls showed before a change of resolution, to go once they show the new.
    struct Retired {
        std::vector<AutoFont> fonts;
        std::map<HBITMAP, AutoBitmap> pictures;
    };

    std::int32_t dpi() const { return dotsPerInch_; }
    // The resolution before any font is given out (the window's, once it exists).
    void startAt(std::int32_t dotsPerInch) { dotsPerInch_ = dotsPerInch; }

    // A font made at the current resolution that lives as long as this; nullptr if it could not
    // be made.
    HFONT createFont(const FontSpec& font);
    // The given-out font as the window shows it at its resolution.
    HFONT fontAtDpi(HFONT given) const;
    // The picture as the window shows it: the art's box (kArtBoxColor) in the face colour of the
    // scheme now, then scaled smoothly to the window's resolution. Itself where it would be the
    // same (96 DPI, and the face is the box colour); itself too if a copy could not be made.
    HBITMAP pictureShown(HBITMAP picture);
    // Moves to the resolution: every given-out font is made again for it, and pictures are scaled
    // anew when next asked for. What was shown before is handed back, to be let go by the caller.
    Retired changeTo(std::int32_t dotsPerInch);
    // The colour scheme has changed: pictures are made anew, in the new face colour, when next
    // asked for. What was shown before is handed back, to be let go by the caller.
    Retired changeScheme();

private:
    // A font given out, and the same font made at the window's resolution when that is not the one
    // it was made at (null then: the one given out is the right size).
    struct ScaledFont {
        FontSpec font;
        std::int32_t dotsPerInch = 0;
        AutoFont rescaled;
    };
    static HFONT makeFont(const FontSpec& font, std::int32_t dotsPerInch);

    std::int32_t dotsPerInch_ = 96;
    std::vector<AutoFont> fonts_;
    std::map<HFONT, ScaledFont> scaledFonts_;
    // The picture as shown, where that is not the picture itself.
    std::map<HBITMAP, AutoBitmap> scaledPictures_;
};

}  // namespace zorvak
