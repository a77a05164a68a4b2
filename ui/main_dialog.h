// The UI seam: the dialog operations the program builds its one window from, plus the window timer.
#pragma once

#include <cstdint>
#include <functional>

#include "core/handles.h"
#include "core/text.h"
#include "ui/window_constants.h"

namespace zorvak {

struct FontSpec {
    static constexpr std::size_t kMaxFaceLength = 31;
    Text face;
    std::int32_t pointSize = 0;
    bool bold = false;
    std::uint8_t charset = 0;
};

enum class ControlKind : std::int32_t { Label, Button, Image, ProgressBar };

enum ControlId : std::int32_t {
    TitleLabel = 101,
    MessageLine1 = 103,
    MessageLine2 = 104,
    SearchingLabel = 105,
    UploadStatusLabel = 106,
    ScanProgressBar = 107,
    UploadProgressBar = 108,
    ExitButton = 110,
    YesButton = 111,
    NoButton = 112,
    OkButton = 113,
    PowerUpLabel = 115,
    LogoImage = 180,
};

struct Rgb {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    bool operator==(const Rgb& other) const { return red == other.red && green == other.green && blue == other.blue; }
};

struct TextColor {
    bool platformDefault = true;
    Rgb rgb;
};

enum class Background : std::int32_t { PlatformDefault, FaceColor };

// What the window's taskbar button shows of a long piece of work: nothing, a bar that moves, or a
// bar held at its value because the work stopped (paused: stopped by the device; error: failed).
enum class TaskbarProgress : std::int32_t { None, Normal, Paused, Error };

// Window, message number, first parameter, second parameter; a non-zero result ends the
// message's processing.
using MessageHandler = std::function<std::intptr_t(WindowHandle, std::uint32_t, std::uintptr_t, std::intptr_t)>;

class MainDialog {
public:
    virtual ~MainDialog() = default;

    virtual void setDefaultFont(const FontSpec& font) = 0;
    virtual WindowHandle createDialog(const Text& caption, std::int32_t x, std::int32_t y, std::int32_t width,
                                      std::int32_t height, std::uint32_t style, std::uint32_t extendedStyle) = 0;
    virtual void setDialogIcon(WindowHandle dialog, const Text& name) = 0;
    virtual FontHandle createFont(const FontSpec& font) = 0;
    virtual void addControl(WindowHandle dialog, std::int32_t id, ControlKind kind, const Text& text, std::int32_t x,
                            std::int32_t y, std::int32_t width, std::int32_t height, std::uint32_t style,
                            std::uint32_t extendedStyle) = 0;
    virtual void removeControl(WindowHandle dialog, std::int32_t id) = 0;
    virtual void setControlText(WindowHandle dialog, std::int32_t id, const Text& text) = 0;
    virtual void setControlFont(WindowHandle dialog, std::int32_t id, FontHandle font) = 0;
    virtual void setControlColors(WindowHandle dialog, std::int32_t id, TextColor text, Background background) = 0;
    virtual void setProgressRange(WindowHandle dialog, std::int32_t id, std::int32_t low, std::int32_t high) = 0;
    virtual void setProgressPosition(WindowHandle dialog, std::int32_t id, std::int32_t position) = 0;
    virtual void showModal(WindowHandle dialog, MessageHandler handler) = 0;
    virtual void endDialog(WindowHandle dialog, std::int32_t result) = 0;
    // Returns the timer's identifier (0 when it could not be started).
    virtual std::int32_t startTimer(WindowHandle dialog, std::int32_t timerId, std::int32_t periodInMs) = 0;
    virtual void stopTimer(WindowHandle dialog, std::int32_t timerId) = 0;

    // While held, Windows keeps the system and the display on for this thread's work; released,
    // the user's power settings apply again. The last call holds; ending the thread releases it.
    virtual void keepAwake(bool held) = 0;
    // What the window's taskbar button shows: the state, and for every state but None, completed
    // of total (total 0 shows no value). The button may not exist yet, or Windows may offer no way
    // to draw on it: then nothing shows, the call is remembered, and the layer shows the last one
    // once it can. Never fails and never waits.
    virtual void setTaskbarProgress(WindowHandle dialog, TaskbarProgress state, std::int32_t completed,
                                    std::int32_t total) = 0;
};

}  // namespace zorvak
