// A MainDialog that keeps its controls in memory, so a test can read what the window shows. It keeps
// to the seam's contract but for one thing: showModal returns once the initialisation message has
// been handled, and the test then plays the message loop with tick(), command() and pressEnter().
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ui/main_dialog.h"

namespace zorvak {

class FakeMainDialog : public MainDialog {
public:
    struct Control {
        std::int32_t id = 0;
        ControlKind kind = ControlKind::Label;
        Text text;
        std::int32_t x = 0, y = 0, width = 0, height = 0;
        std::uint32_t style = 0;
        std::uint32_t extendedStyle = 0;
        std::int32_t rangeLow = 0, rangeHigh = 0, position = 0;
        FontHandle font = nullptr;
        TextColor textColor;
        Background background = Background::PlatformDefault;
    };

    // The window handle the fake gives out.
    static WindowHandle window() { return reinterpret_cast<WindowHandle>(0x1234); }

    // Delivers one timer tick if the timer runs and the dialog has not ended.
    void tick();
    // What Enter or a click delivers: WM_COMMAND with the id in the low word.
    void command(std::uintptr_t firstParameter);
    void pressEnter();
    // The title bar's close: the handler sees the system command, then the close request.
    void closeBox();
    // Any other message to the window, as Windows or a worker would send or post it.
    void deliver(std::uint32_t message, std::uintptr_t first, std::intptr_t second);
    // A close asked by another program: the close request alone.
    void closeRequest();
    // Windows ends the session for real, its second parameter saying how (0, or kEndSession...
    // flags combined).
    void endSession(std::uint32_t how);
    // Windows asks whether the session may end; the answer is the dialog layer's: yes unless a
    // shutdown is asked to wait.
    bool querySessionEnd(std::uint32_t how);
    // Windows, having asked, says the session does not end after all.
    void cancelSessionEnd();
    // How the next questions are answered: after this many ticks (each played by tick, which the
    // test supplies so that the devices and the clock move too) unless taken away first.
    void answerQuestions(bool yes, std::int32_t ticksFirst, std::function<void()> tick);
    // Every question asked so far, as its title, a line feed and its text.
    const std::vector<Text>& questions() const { return questions_; }
    bool shutdownBlocked() const { return shutdownBlocked_; }
    const Text& blockReason() const { return blockReason_; }

    bool has(std::int32_t id) const { return controls_.count(id) != 0; }
    const Control& control(std::int32_t id) const { return controls_.at(id); }
    std::vector<std::int32_t> controlIds() const;
    std::int32_t defaultButton() const { return defaultButton_; }
    bool timerRunning() const { return timerRunning_; }
    bool ended() const { return ended_; }
    const Text& caption() const { return caption_; }
    // Every caption the window had, from createDialog's on, in order.
    const std::vector<Text>& captions() const { return captions_; }
    std::uint32_t style() const { return style_; }
    const Text& icon() const { return icon_; }
    const FontSpec& defaultFont() const { return defaultFont_; }
    const std::vector<FontSpec>& fonts() const { return fonts_; }
    std::int32_t clientWidth() const { return width_; }
    std::int32_t clientHeight() const { return height_; }
    // Every call as "operation id", in order, for checking the order of steps.
    const std::vector<std::string>& calls() const { return calls_; }

    // A choice on the window menu, as the system command it sends.
    void windowMenu(std::uint32_t id);
    struct MenuItem {
        std::uint32_t id = 0;
        Text text;
        bool enabled = true;
    };
    // The items the program added to the window menu, in order.
    const std::vector<MenuItem>& windowMenuItems() const { return menuItems_; }
    // While held, the clipboard cannot be had: copyText beeps instead.
    void holdClipboard(bool held) { clipboardHeld_ = held; }
    // What each copy put on the clipboard, in order; and the beeps of copies that could not.
    const std::vector<Text>& copies() const { return copies_; }
    std::int32_t beeps() const { return beeps_; }
    std::vector<Text> windowTexts(WindowHandle dialog) override;
    void copyText(WindowHandle dialog, const Text& text) override;
    void addWindowMenuItem(WindowHandle dialog, std::uint32_t id, const Text& text) override;
    void enableWindowMenuItem(WindowHandle dialog, std::uint32_t id, bool enabled) override;

    void setDefaultFont(const FontSpec& font) override;
    WindowHandle createDialog(const Text& caption, std::int32_t x, std::int32_t y, std::int32_t width,
                              std::int32_t height, std::uint32_t style, std::uint32_t extendedStyle) override;
    void setCaption(WindowHandle dialog, const Text& caption) override;
    void setDialogIcon(WindowHandle dialog, const Text& name) override;
    FontHandle createFont(const FontSpec& font) override;
    void addControl(WindowHandle dialog, std::int32_t id, ControlKind kind, const Text& text, std::int32_t x,
                    std::int32_t y, std::int32_t width, std::int32_t height, std::uint32_t style,
                    std::uint32_t extendedStyle) override;
    void removeControl(WindowHandle dialog, std::int32_t id) override;
    void setControlText(WindowHandle dialog, std::int32_t id, const Text& text) override;
    void setControlFont(WindowHandle dialog, std::int32_t id, FontHandle font) override;
    void setControlColors(WindowHandle dialog, std::int32_t id, TextColor text, Background background) override;
    void setProgressRange(WindowHandle dialog, std::int32_t id, std::int32_t low, std::int32_t high) override;
    void setProgressPosition(WindowHandle dialog, std::int32_t id, std::int32_t position) override;
    void showModal(WindowHandle dialog, MessageHandler handler) override;
    void endDialog(WindowHandle dialog, std::int32_t result) override;
    std::int32_t startTimer(WindowHandle dialog, std::int32_t timerId, std::int32_t periodInMs) override;
    void stopTimer(WindowHandle dialog, std::int32_t timerId) override;

    std::int32_t timerPeriodInMs() const { return timerPeriod_; }

    struct Taskbar {
        TaskbarProgress state = TaskbarProgress::None;
        std::int32_t completed = 0, total = 0;
        bool operator==(const Taskbar& other) const {
            return state == other.state && completed == other.completed && total == other.total;
        }
    };
    bool awake() const { return awake_; }
    // What the taskbar button shows after the last call.
    const Taskbar& taskbar() const { return taskbar_; }
    // keepAwake calls so far, and setTaskbarProgress calls so far.
    std::int32_t awakeCalls() const { return awakeCalls_; }
    std::int32_t taskbarCalls() const { return taskbarCalls_; }
    void keepAwake(bool held) override;
    void setTaskbarProgress(WindowHandle dialog, TaskbarProgress state, std::int32_t completed,
                            std::int32_t total) override;
    // flashUntilInFront calls so far.
    std::int32_t flashes() const { return flashes_; }
    void flashUntilInFront(WindowHandle dialog) override;
    bool askYesNo(WindowHandle dialog, const Text& title, const Text& question) override;
    void dismissQuestion() override;
    void blockShutdown(WindowHandle dialog, bool blocked, const Text& reason) override;

private:
    Control* find(std::int32_t id);

    std::map<std::int32_t, Control> controls_;
    std::vector<MenuItem> menuItems_;
    bool clipboardHeld_ = false;
    std::vector<Text> copies_;
    std::int32_t beeps_ = 0;
    std::int32_t defaultButton_ = 0;
    bool timerRunning_ = false;
    std::int32_t timerId_ = 0;
    std::int32_t timerPeriod_ = 0;
    bool ended_ = false;
    Text caption_;
    std::vector<Text> captions_;
    std::uint32_t style_ = 0;
    std::int32_t width_ = 0, height_ = 0;
    Text icon_;
    FontSpec defaultFont_;
    std::vector<FontSpec> fonts_;
    MessageHandler handler_;
    std::vector<std::string> calls_;
    bool awake_ = false;
    Taskbar taskbar_;
    std::int32_t awakeCalls_ = 0;
    std::int32_t taskbarCalls_ = 0;
    std::int32_t flashes_ = 0;
    std::vector<Text> questions_;
    bool answer_ = false;
    std::int32_t ticksWhileAsking_ = 0;
    std::function<void()> tickWhileAsking_;
    bool asking_ = false;
    bool dismissed_ = false;
    bool shutdownBlocked_ = false;
    Text blockReason_;
};

}  // namespace zorvak
