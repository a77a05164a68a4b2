// The UI seam: the dialog operations the program builds its one window from, plus the window timer.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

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
    AdviceLine1 = 116,
    AdviceLine2 = 117,
    SearchLineLabel = 118,
    SameVersionLabel = 119,
    RecordNoticeLabel = 120,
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

// Every call runs on the window's thread and returns at once (showModal excepted). None reports
// a failure: a call on an id the window does not hold, or on a window that could not be made,
// does nothing. Everything the dialog layer hands out (window, fonts, icons, the bitmap) it owns
// and releases itself; the caller never destroys them.
class MainDialog {
public:
    virtual ~MainDialog() = default;

    // The font of the next createDialog and of every control added to it; face cut to 31 bytes.
    virtual void setDefaultFont(const FontSpec& font) = 0;
    // Creates the window, hidden, with a client area of width by height pixels, the style (plus the
    // dialog's own bits, less visible) and the extended style as given; when the style asks to be
    // centred, at the place it takes among the program's open windows (placeOrigin, one title bar
    // per place, place 0 centred in the work area) and holds until it is destroyed, else at x, y.
    // Returns its handle, or nullptr if it could not be made.
    virtual WindowHandle createDialog(const Text& caption, std::int32_t x, std::int32_t y, std::int32_t width,
                                      std::int32_t height, std::uint32_t style, std::uint32_t extendedStyle) = 0;
    // Replaces the window's title (widened with the ANSI code page), which the title bar and the
    // taskbar button show.
    virtual void setCaption(WindowHandle dialog, const Text& caption) = 0;
    // Gives the window the icon group name ("#201" names resource 201) in both sizes.
    virtual void setDialogIcon(WindowHandle dialog, const Text& name) = 0;
    // A font that lives until the dialog layer goes; nullptr if it could not be made.
    virtual FontHandle createFont(const FontSpec& font) = 0;
    // Adds a visible control in the default font; text names the bitmap ("#202") for an Image,
    // which shows at the picture's own size with its box (kArtBoxColor) in the face colour of the
    // scheme at the time, made again when the scheme changes, or the icon of that name where no
    // such bitmap exists, or nothing. A Button becomes the default button, the one Enter presses,
    // and takes the keyboard focus.
    virtual void addControl(WindowHandle dialog, std::int32_t id, ControlKind kind, const Text& text, std::int32_t x,
                            std::int32_t y, std::int32_t width, std::int32_t height, std::uint32_t style,
                            std::uint32_t extendedStyle) = 0;
    // Destroys the control. If it was the default button, the default falls back to
    // kNoDefaultButton, which no control carries, so Enter does nothing until a Button is added.
    virtual void removeControl(WindowHandle dialog, std::int32_t id) = 0;
    // Replaces the control's text (widened with the ANSI code page); the control redraws itself.
    virtual void setControlText(WindowHandle dialog, std::int32_t id, const Text& text) = 0;
    // Gives the control the font and redraws it. The font stays the dialog layer's (createFont);
    // the control only uses it.
    virtual void setControlFont(WindowHandle dialog, std::int32_t id, FontHandle font) = 0;
    // The colours the control is drawn with from now on, each time it is drawn; a control never
    // given colours draws in the platform's own. A text colour of its own is kept only where it
    // reads against the face colour at WCAG 2's 4.5:1 or more and high contrast is off; else the
    // control takes the system's window-text colour, as the other labels do (readableTextColor).
    // This is decided again each time the control is drawn, from the scheme as it is then, so a
    // change of scheme while the program runs shows at once.
    virtual void setControlColors(WindowHandle dialog, std::int32_t id, TextColor text, Background background) = 0;
    // Sets a progress bar's range, low to high inclusive. Callers keep positions within it (the
    // platform's bar would hold one outside at the nearer end).
    virtual void setProgressRange(WindowHandle dialog, std::int32_t id, std::int32_t low, std::int32_t high) = 0;
    // Moves a progress bar to the position; the bar redraws itself.
    virtual void setProgressPosition(WindowHandle dialog, std::int32_t id, std::int32_t position) = 0;
    // Calls the handler with kMessageInitDialog once, before the window becomes visible, then with
    // every message of the window; returns only when the dialog has ended (endDialog). The close
    // box, Alt+F4 and Close on the system menu reach the handler as kMessageClose, as a close
    // asked by another program does; the window stays until the handler ends it. Returns at once,
    // calling nothing, on a nullptr window.
    virtual void showModal(WindowHandle dialog, MessageHandler handler) = 0;
    // Ends the dialog: the handler gets kMessageDestroy, the window's last message (and no
    // kMessageClose), and the window is destroyed with its timer. The result is kept for no one:
    // the program's exit code does not depend on how the dialog ended.
    virtual void endDialog(WindowHandle dialog, std::int32_t result) = 0;
    // Starts (or restarts with the new period) the window's timer, which sends kMessageTimer with
    // timerId as first parameter. Returns timerId, or 0 when it could not be started.
    virtual std::int32_t startTimer(WindowHandle dialog, std::int32_t timerId, std::int32_t periodInMs) = 0;
    // Stops the timer; no kMessageTimer for it follows. An id that is not running does nothing.
    virtual void stopTimer(WindowHandle dialog, std::int32_t timerId) = 0;

    // While held, Windows keeps the system and the display on for this thread's work; released,
    // the user's power settings apply again. The last call holds; ending the thread releases it.
    virtual void keepAwake(bool held) = 0;
    // What the taskbar button shows: the state and, but for None, completed of total (total 0: no
    // value). Never fails or waits; while there is no button to draw on, the last call is kept and
    // shown once there is.
    virtual void setTaskbarProgress(WindowHandle dialog, TaskbarProgress state, std::int32_t completed,
                                    std::int32_t total) = 0;
    // Asks a yes-or-no question in a box over the window and returns true for Yes. No is the
    // default answer (Enter). The box has no Cancel: Esc and its close button do nothing, so it
    // ends only by Yes, No or dismissQuestion. The window's messages, its timer's included, go on
    // reaching the handler meanwhile, so the handler may be called again from inside this call.
    // Returns false at once without a window.
    virtual bool askYesNo(WindowHandle dialog, const Text& title, const Text& question) = 0;
    // Takes away a box that askYesNo shows, as its No button would, and askYesNo then returns
    // false; the window is usable again, as after any answer. Nothing without a box.
    virtual void dismissQuestion() = 0;
    // While blocked, a shutdown or sign-out is asked to wait, with the reason given; Windows shows
    // it and the user decides. Unblocked, the session may end at any time, as before.
    virtual void blockShutdown(WindowHandle dialog, bool blocked, const Text& reason) = 0;
    // Flashes the window's taskbar button until the window is brought to the front; does nothing
    // when it is in front already.
    virtual void flashUntilInFront(WindowHandle dialog) = 0;

    // What the window says: its caption, then the texts of its visible labels from top to bottom
    // (left to right on one line), empty ones left out; each as the window shows it, narrowed
    // with the ANSI code page.
    virtual std::vector<Text> windowTexts(WindowHandle dialog) = 0;
    // Puts the text on the clipboard as Unicode text (widened with the ANSI code page), in place of
    // what it held. When the clipboard cannot be had (another program holds it open), nothing is
    // copied and the window beeps.
    virtual void copyText(WindowHandle dialog, const Text& text) = 0;
    // Adds an item to the window menu (Alt+Space, a right click on the title bar), the first one
    // below a separator; choosing it reaches the handler as kMessageSystemCommand with the id,
    // which is below 0xF000 with its low four bits zero.
    virtual void addWindowMenuItem(WindowHandle dialog, std::uint32_t id, const Text& text) = 0;
    // Greys the item, or makes it usable again.
    virtual void enableWindowMenuItem(WindowHandle dialog, std::uint32_t id, bool enabled) = 0;
};

}  // namespace zorvak
