// A MainDialog that keeps its controls in memory, so a test can read what the window shows.
#include "tests/fakes/fake_main_dialog.h"

#include <algorithm>
#include <string>

namespace zorvak {

// The first parameter is the id that startTimer stored, so the handler can tell this timer from
// others. Nothing is delivered before showModal installs a handler, after stopTimer, or once
// endDialog has run.
void FakeMainDialog::tick() {
    if (handler_ && timerRunning_ && !ended_)
        handler_(window(), kMessageTimer, static_cast<std::uintptr_t>(timerId_), 0);
}

void FakeMainDialog::command(std::uintptr_t firstParameter) {
    if (handler_ && !ended_) handler_(window(), kMessageCommand, firstParameter, 0);
}

// If the default button was removed, kNoDefaultButton goes out as the command id.
void FakeMainDialog::pressEnter() { command(static_cast<std::uintptr_t>(defaultButton_)); }

// Both messages go out in turn, and closeRequest checks ended_ again. If the handler ends the
// dialog while handling the system command, the close request is dropped.
void FakeMainDialog::closeBox() {
    if (!handler_ || ended_) return;
    handler_(window(), kMessageSystemCommand, kSystemCommandClose, 0);
    closeRequest();
}

void FakeMainDialog::deliver(std::uint32_t message, std::uintptr_t first, std::intptr_t second) {
    if (handler_ && !ended_) handler_(window(), message, first, second);
}

void FakeMainDialog::closeRequest() {
    if (handler_ && !ended_) handler_(window(), kMessageClose, 0, 0);
}

// A first parameter of 1 says the session really ends; cancelSessionEnd sends the same message
// with 0.
void FakeMainDialog::endSession(std::uint32_t how) {
    if (handler_ && !ended_) handler_(window(), kMessageEndSession, 1, static_cast<std::intptr_t>(how));
}

// The handler may call blockShutdown while it handles the query, so the flag is read afterwards.
// With no handler, or once ended, the earlier block state alone decides the answer.
bool FakeMainDialog::querySessionEnd(std::uint32_t how) {
    if (handler_ && !ended_) handler_(window(), kMessageQueryEndSession, 0, static_cast<std::intptr_t>(how));
    return !shutdownBlocked_;
}

void FakeMainDialog::cancelSessionEnd() {
    if (handler_ && !ended_) handler_(window(), kMessageEndSession, 0, 0);
}

void FakeMainDialog::windowMenu(std::uint32_t id) {
    if (handler_ && !ended_) handler_(window(), kMessageSystemCommand, id, 0);
}

// Labels with empty text are left out, and the others are ordered top to bottom, then left to
// right. For example, labels at (10,20), (5,20) and (0,10) come out as (0,10), (5,20), (10,20).
// The stable sort keeps ascending id order for labels at the same spot, and the caption comes
// first.
std::vector<Text> FakeMainDialog::windowTexts(WindowHandle) {
    std::vector<const Control*> labels;
    for (const auto& entry : controls_) {
        if (entry.second.kind == ControlKind::Label && !entry.second.text.empty()) labels.push_back(&entry.second);
    }
    std::stable_sort(labels.begin(), labels.end(),
                     [](const Control* a, const Control* b) { return a->y != b->y ? a->y < b->y : a->x < b->x; });
    std::vector<Text> texts{caption_};
    for (const Control* label : labels) texts.push_back(label->text);
    return texts;
}

// While the clipboard is held, nothing is recorded as a copy; the attempt only counts a beep.
void FakeMainDialog::copyText(WindowHandle, const Text& text) {
    if (clipboardHeld_) {
        ++beeps_;
    } else {
        copies_.push_back(text);
    }
}

// New items start enabled. enableWindowMenuItem changes every item that shares the id, not just
// the first.
void FakeMainDialog::addWindowMenuItem(WindowHandle, std::uint32_t id, const Text& text) {
    menuItems_.push_back({id, text, true});
}

void FakeMainDialog::enableWindowMenuItem(WindowHandle, std::uint32_t id, bool enabled) {
    for (MenuItem& item : menuItems_) {
        if (item.id == id) item.enabled = enabled;
    }
}

// With ticksFirst 0 the answer is given at once and the tick is never called.
void FakeMainDialog::answerQuestions(bool yes, std::int32_t ticksFirst, std::function<void()> tick) {
    answer_ = yes;
    ticksWhileAsking_ = ticksFirst;
    tickWhileAsking_ = std::move(tick);
}

// The supplied tick runs up to ticksWhileAsking_ times. It stops early if the program, driven by
// that tick, calls dismissQuestion or endDialog. A dismissed question answers no whatever answer_
// says. For example, with ticksFirst 3 and a dismissal during the second tick, two ticks run and
// the result is false.
bool FakeMainDialog::askYesNo(WindowHandle, const Text& title, const Text& question) {
    calls_.push_back("askYesNo");
    questions_.push_back(title + "\n" + question);
    asking_ = true;
    dismissed_ = false;
    for (std::int32_t i = 0; i < ticksWhileAsking_ && !dismissed_ && !ended_; ++i) {
        if (tickWhileAsking_) tickWhileAsking_();
    }
    asking_ = false;
    return !dismissed_ && answer_;
}

// Outside a question the call is only logged, so a later question does not start out dismissed.
void FakeMainDialog::dismissQuestion() {
    calls_.push_back("dismissQuestion");
    if (asking_) dismissed_ = true;
}

// Unblocking leaves blockReason_ as the last reason given.
void FakeMainDialog::blockShutdown(WindowHandle, bool blocked, const Text& reason) {
    calls_.push_back(blocked ? "blockShutdown" : "unblockShutdown");
    shutdownBlocked_ = blocked;
    if (blocked) blockReason_ = reason;
}

std::vector<std::int32_t> FakeMainDialog::controlIds() const {
    std::vector<std::int32_t> ids;
    for (const auto& entry : controls_) ids.push_back(entry.first);
    return ids;
}

// Returns nullptr for an unknown id, so each setter below silently skips controls that were never
// added or were removed.
FakeMainDialog::Control* FakeMainDialog::find(std::int32_t id) {
    const auto found = controls_.find(id);
    return found == controls_.end() ? nullptr : &found->second;
}

void FakeMainDialog::setDefaultFont(const FontSpec& font) {
    calls_.push_back("setDefaultFont");
    defaultFont_ = font;
}

// The position and extended style are dropped; the same fixed handle comes back on every call.
WindowHandle FakeMainDialog::createDialog(const Text& caption, std::int32_t, std::int32_t, std::int32_t width,
                                          std::int32_t height, std::uint32_t style, std::uint32_t) {
    calls_.push_back("createDialog");
    caption_ = caption;
    captions_.push_back(caption);
    width_ = width;
    height_ = height;
    style_ = style;
    return window();
}

void FakeMainDialog::setCaption(WindowHandle, const Text& caption) {
    calls_.push_back("setCaption");
    // A destroyed window has no title to change.
    if (ended_) return;
    caption_ = caption;
    captions_.push_back(caption);
}

void FakeMainDialog::setDialogIcon(WindowHandle, const Text& name) {
    calls_.push_back("setDialogIcon");
    icon_ = name;
}

// The handle is the 1-based count of fonts made so far, so each font gets a distinct, non-null
// handle whose position in fonts() is the handle minus one.
FontHandle FakeMainDialog::createFont(const FontSpec& font) {
    calls_.push_back("createFont");
    fonts_.push_back(font);
    return reinterpret_cast<FontHandle>(static_cast<std::uintptr_t>(fonts_.size()));
}

// Adding an id again replaces the earlier control. The button added last becomes the one
// pressEnter clicks.
void FakeMainDialog::addControl(WindowHandle, std::int32_t id, ControlKind kind, const Text& text, std::int32_t x,
                                std::int32_t y, std::int32_t width, std::int32_t height, std::uint32_t style,
                                std::uint32_t extendedStyle) {
    calls_.push_back("addControl " + std::to_string(id));
    Control control;
    control.id = id;
    control.kind = kind;
    control.text = text;
    control.x = x;
    control.y = y;
    control.width = width;
    control.height = height;
    control.style = style;
    control.extendedStyle = extendedStyle;
    controls_[id] = control;
    if (kind == ControlKind::Button) defaultButton_ = id;
}

// Only erasing the current default button clears the default; removing any other control leaves it
// as it was.
void FakeMainDialog::removeControl(WindowHandle, std::int32_t id) {
    calls_.push_back("removeControl " + std::to_string(id));
    if (controls_.erase(id) != 0 && defaultButton_ == id) defaultButton_ = kNoDefaultButton;
}

void FakeMainDialog::setControlText(WindowHandle, std::int32_t id, const Text& text) {
    calls_.push_back("setControlText " + std::to_string(id));
    if (Control* control = find(id)) control->text = text;
}

void FakeMainDialog::setControlFont(WindowHandle, std::int32_t id, FontHandle font) {
    calls_.push_back("setControlFont " + std::to_string(id));
    if (Control* control = find(id)) control->font = font;
}

void FakeMainDialog::setControlColors(WindowHandle, std::int32_t id, TextColor text, Background background) {
    calls_.push_back("setControlColors " + std::to_string(id));
    if (Control* control = find(id)) {
        control->textColor = text;
        control->background = background;
    }
}

// Unlike the other setters, the two progress calls are not logged in calls().
void FakeMainDialog::setProgressRange(WindowHandle, std::int32_t id, std::int32_t low, std::int32_t high) {
    if (Control* control = find(id)) {
        control->rangeLow = low;
        control->rangeHigh = high;
    }
}

void FakeMainDialog::setProgressPosition(WindowHandle, std::int32_t id, std::int32_t position) {
    if (Control* control = find(id)) control->position = position;
}

// With a null dialog no handler is installed, so every later delivery does nothing. Otherwise the
// init message carries the dialog handle as its first parameter.
void FakeMainDialog::showModal(WindowHandle dialog, MessageHandler handler) {
    calls_.push_back("showModal");
    if (dialog == nullptr) return;
    handler_ = std::move(handler);
    if (handler_) handler_(dialog, kMessageInitDialog, reinterpret_cast<std::uintptr_t>(dialog), 0);
}

void FakeMainDialog::endDialog(WindowHandle, std::int32_t) {
    calls_.push_back("endDialog");
    // The window's last message, as DestroyWindow sends it.
    if (handler_ && !ended_) handler_(window(), kMessageDestroy, 0, 0);
    // The window goes, and its timer with it; whether the program stopped the timer first is in
    // calls().
    ended_ = true;
    timerRunning_ = false;
}

// Only one timer is tracked: a second start replaces the id and period. Once the dialog has ended
// it returns 0 and leaves the timer stopped.
std::int32_t FakeMainDialog::startTimer(WindowHandle, std::int32_t timerId, std::int32_t periodInMs) {
    calls_.push_back("startTimer");
    // A destroyed window takes no timer.
    if (ended_) return 0;
    timerRunning_ = true;
    timerId_ = timerId;
    timerPeriod_ = periodInMs;
    return timerId;
}

// A stop for any other id leaves the running timer alone.
void FakeMainDialog::stopTimer(WindowHandle, std::int32_t timerId) {
    calls_.push_back("stopTimer");
    if (timerId == timerId_) timerRunning_ = false;
}

void FakeMainDialog::keepAwake(bool held) {
    calls_.push_back(held ? "keepAwake held" : "keepAwake released");
    // Every call counts, even one that repeats the current state.
    ++awakeCalls_;
    awake_ = held;
}

// Not logged in calls(); only the latest state survives, for comparison through Taskbar's
// equality.
void FakeMainDialog::setTaskbarProgress(WindowHandle, TaskbarProgress state, std::int32_t completed,
                                        std::int32_t total) {
    ++taskbarCalls_;
    taskbar_ = Taskbar{state, completed, total};
}

void FakeMainDialog::flashUntilInFront(WindowHandle) {
    calls_.push_back("flashUntilInFront");
    ++flashes_;
}

}  // namespace zorvak
