// Following the window's resolution on the real window system: per-monitor metrics, fonts made
// for the resolution, and the picture scaled smoothly.
#include "ui/window_resolution_win32.h"

#include <cwchar>
#include <string>
#include <vector>

#include "ui/dialog_geometry.h"
#include "ui/handset_art.h"
#include "ui/scheme_colors.h"
#include "ui/user_calls_win32.h"
#include "ui/wide_text_win32.h"

namespace zorvak {
namespace {

constexpr WORD kDibBitsPerPixel = 32;

// A copy of the picture with the art's box in the face colour; null if it could not be made. The
// copy is a bitmap like the screen's, as LoadImageW's and the scaled copies are, so the static
// control draws it as it drew the art.
HBITMAP onFace(HBITMAP picture, Rgb face) {
    BITMAP source = {};
    if (GetObjectW(picture, sizeof(source), &source) == 0 || source.bmWidth <= 0 || source.bmHeight <= 0) {
        return nullptr;
    }
    BITMAPINFO layout = {};
    layout.bmiHeader.biSize = sizeof(layout.bmiHeader);
    layout.bmiHeader.biWidth = source.bmWidth;
    layout.bmiHeader.biHeight = -source.bmHeight;  // top row first
    layout.bmiHeader.biPlanes = 1;
    layout.bmiHeader.biBitCount = kDibBitsPerPixel;
    layout.bmiHeader.biCompression = BI_RGB;
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(source.bmWidth) * source.bmHeight);
    const ScreenDc screen;
    const UINT rows = static_cast<UINT>(source.bmHeight);
    if (GetDIBits(screen.get(), picture, 0, rows, pixels.data(), &layout, DIB_RGB_COLORS) != source.bmHeight) {
        return nullptr;
    }
    swapBoxColor(pixels.data(), pixels.size(), kArtBoxColor, face);
    AutoBitmap copy(CreateCompatibleBitmap(screen.get(), source.bmWidth, source.bmHeight));
    if (!copy.valid() ||
        SetDIBits(screen.get(), copy.get(), 0, rows, pixels.data(), &layout, DIB_RGB_COLORS) != source.bmHeight) {
        return nullptr;
    }
    return copy.detach();
}

// The picture at the resolution, filtered smoothly (HALFTONE averages the source pixels that each
// new pixel covers), so that it is neither blocky nor jagged; null if it could not be made.
HBITMAP smoothlyScaled(HBITMAP picture, std::int32_t dpi) {
    BITMAP source = {};
    if (GetObjectW(picture, sizeof(source), &source) == 0) return nullptr;
    const int width = scaledPixels(source.bmWidth, dpi);
    const int height = scaledPixels(source.bmHeight, dpi);
    if (width <= 0 || height <= 0) return nullptr;
    const ScreenDc screen;
    AutoMemoryDc from(CreateCompatibleDC(screen.get()));
    AutoMemoryDc to(CreateCompatibleDC(screen.get()));
    HBITMAP scaled = CreateCompatibleBitmap(screen.get(), width, height);
    if (!from.valid() || !to.valid() || scaled == nullptr) {
        if (scaled != nullptr) DeleteObject(scaled);
        return nullptr;
    }
    HGDIOBJ fromBefore = SelectObject(from.get(), picture);
    HGDIOBJ toBefore = SelectObject(to.get(), scaled);
    SetStretchBltMode(to.get(), HALFTONE);
    SetBrushOrgEx(to.get(), 0, 0, nullptr);
    StretchBlt(to.get(), 0, 0, width, height, from.get(), 0, 0, source.bmWidth, source.bmHeight, SRCCOPY);
    SelectObject(to.get(), toBefore);
    SelectObject(from.get(), fromBefore);
    return scaled;
}

}  // namespace

// A program aware of the system's resolution only is drawn at the system's, which is what
// Windows before 10 1607 gives every window.
std::int32_t windowDpi(HWND window) {
    if (auto forWindow = ZORVAK_USER_CALL(GetDpiForWindow)) {
        if (const UINT dpi = forWindow(window); dpi != 0) return static_cast<std::int32_t>(dpi);
    }
    return GetDeviceCaps(ScreenDc().get(), LOGPIXELSY);
}

// Windows 10 1607 knows per-monitor awareness v1 only, and runs the program so: there the frame and
// title bar are not scaled with the monitor (that came with v2, Windows 10 1703) but stay at the
// system's resolution, which AdjustWindowRectEx measures, though AdjustWindowRectExForDpi exists.
bool frameAtSystemDpi() {
    const auto threadContext = ZORVAK_USER_CALL(GetThreadDpiAwarenessContext);
    const auto same = ZORVAK_USER_CALL(AreDpiAwarenessContextsEqual);
    if (threadContext == nullptr || same == nullptr) return false;
    return same(threadContext(), DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE) != FALSE;
}

// The frame and title bar of a window aware of each monitor's resolution (v2) are drawn at its
// monitor's resolution.
RECT outerFor(std::int32_t width, std::int32_t height, DWORD style, DWORD extendedStyle, std::int32_t dpi) {
    RECT outer = {0, 0, width, height};
    if (auto forDpi = ZORVAK_USER_CALL(AdjustWindowRectExForDpi); forDpi != nullptr && !frameAtSystemDpi()) {
        if (forDpi(&outer, style, FALSE, extendedStyle, static_cast<UINT>(dpi))) return outer;
        outer = RECT{0, 0, width, height};
    }
    AdjustWindowRectEx(&outer, style, FALSE, extendedStyle);
    return outer;
}

SIZE outerSizeAt(std::int32_t layoutWidth, std::int32_t layoutHeight, DWORD style, DWORD extendedStyle,
                 std::int32_t dpi) {
    const ScreenRect client = scaledBox(0, 0, layoutWidth, layoutHeight, dpi);
    const RECT outer = outerFor(client.right - client.left, client.bottom - client.top, style, extendedStyle, dpi);
    return SIZE{outer.right - outer.left, outer.bottom - outer.top};
}

int iconPixels(int metric, int layoutPixels, std::int32_t dpi) {
    if (auto forDpi = ZORVAK_USER_CALL(GetSystemMetricsForDpi)) {
        if (const int pixels = forDpi(metric, static_cast<UINT>(dpi)); pixels > 0) return pixels;
    }
    return scaledPixels(layoutPixels, dpi);
}

// Under per-monitor awareness v2 the dialog manager would scale the window and its controls by
// itself on a change of resolution and give every control the dialog's font, on top of this layer
// doing so (Windows 10 1703 on).
void keepDialogManagerOut(HWND window) {
    if (auto dialogBehavior = ZORVAK_USER_CALL(SetDialogDpiChangeBehavior)) {
        dialogBehavior(window, DDC_DISABLE_ALL, DDC_DISABLE_ALL);
    }
}

void keepDialogManagerOutOfControl(HWND control) {
    if (auto controlBehavior = ZORVAK_USER_CALL(SetDialogControlDpiChangeBehavior)) {
        const auto off =
            static_cast<DIALOG_CONTROL_DPI_CHANGE_BEHAVIORS>(DCDC_DISABLE_FONT_UPDATE | DCDC_DISABLE_RELAYOUT);
        controlBehavior(control, off, off);
    }
}

Text clippedFace(const Text& face) { return face.substr(0, FontSpec::kMaxFaceLength); }

Rgb systemColor(int index) {
    const COLORREF colour = GetSysColor(index);
    return Rgb{GetRValue(colour), GetGValue(colour), GetBValue(colour)};
}

HFONT ResolutionAssets::makeFont(const FontSpec& font, std::int32_t dotsPerInch) {
    LOGFONTW description = {};
    description.lfHeight = -fontPixelHeight(font.pointSize, dotsPerInch);
    description.lfWeight = font.bold ? FW_BOLD : FW_NORMAL;
    description.lfCharSet = font.charset;
    const std::wstring face = widenAnsi(clippedFace(font.face));
    wcsncpy(description.lfFaceName, face.c_str(), LF_FACESIZE - 1);
    return CreateFontIndirectW(&description);
}

HFONT ResolutionAssets::createFont(const FontSpec& font) {
    AutoFont created(makeFont(font, dotsPerInch_));
    HFONT handle = created.get();
    if (!created.valid()) return nullptr;
    scaledFonts_[handle] = ScaledFont{font, dotsPerInch_, AutoFont()};
    fonts_.push_back(std::move(created));
    return handle;
}

HFONT ResolutionAssets::fontAtDpi(HFONT given) const {
    const auto found = scaledFonts_.find(given);
    if (found == scaledFonts_.end() || !found->second.rescaled.valid()) return given;
    return found->second.rescaled.get();
}

// The box is swapped before the picture is scaled, so that the smoothing blends the handset's
// edges into the face colour, not into the art's light grey.
HBITMAP ResolutionAssets::pictureShown(HBITMAP picture) {
    if (picture == nullptr) return picture;
    const Rgb face = systemColor(COLOR_BTNFACE);
    const bool sameBox = face == kArtBoxColor;
    if (sameBox && dotsPerInch_ == kLayoutDotsPerInch) return picture;
    AutoBitmap recoloured(sameBox ? nullptr : onFace(picture, face));
    HBITMAP from = recoloured.valid() ? recoloured.get() : picture;
    AutoBitmap shown(dotsPerInch_ == kLayoutDotsPerInch ? recoloured.detach() : smoothlyScaled(from, dotsPerInch_));
    if (!shown.valid()) return picture;
    HBITMAP handle = shown.get();
    scaledPictures_[picture] = std::move(shown);
    return handle;
}

ResolutionAssets::Retired ResolutionAssets::changeTo(std::int32_t dotsPerInch) {
    Retired retired;
    dotsPerInch_ = dotsPerInch;
    for (auto& [given, scaled] : scaledFonts_) {
        retired.fonts.push_back(std::move(scaled.rescaled));
        scaled.rescaled = AutoFont(scaled.dotsPerInch == dotsPerInch_ ? nullptr : makeFont(scaled.font, dotsPerInch_));
    }
    retired.pictures.swap(scaledPictures_);
    return retired;
}

ResolutionAssets::Retired ResolutionAssets::changeScheme() {
    Retired retired;
    retired.pictures.swap(scaledPictures_);
    return retired;
}

}  // namespace zorvak
