// The handset on a pseudo-terminal: the program under Wine opens the pty's slave as a COM port
// and talks to the shared handset model behind it.
//
//   handset_sim [options]       prints the slave's path on the first line of stdout
//
// Options: --behaviour normal|silent|chatter|lowercase|nocr|off (off: nothing until SIGUSR1), --version-line TEXT,
// --announce-ms N, --erase-ms N, --program-ms N (per image line, before its "*"),
// --line-rate BAUD (the program's bytes reach the handset as a serial line at BAUD carries them,
// 10 bits a byte; 0, the default, hands them over as the pty delivers them),
// --done-after-line N, --stop-after-line N,
// --stop-after-command N, --glue-at-line N, --ack-line-end-with-next (each "*" goes out alone and
// its CR LF only with the next reply), --garbage-while-erasing N, --vanish-after-line N,
// --cross-first-yes-ms N (on the first "Y" one more announcement, then the version line N ms
// later), --announce-byte-ms N (announcements one byte at a time, N ms apart),
// --pause-after-line N with --pause-ms M (silent for M ms after line N, then on as before),
// --close-after-ack N (close the pty as soon as the program has read the acknowledgement of line
// N), --xoff-after-announcements N (an XOFF byte, 0x13, after the Nth announcement of each open),
// --quiet-ms N (says nothing for the first N ms, as a handset not yet powered up),
// --transcript FILE (every byte received, raw), --report FILE (JSON summary, rewritten whenever
// the port is opened or closed, and on exit).
// --hold-at-line N, repeatable (the acknowledgement of line N waits for SIGUSR2),
// SIGUSR1 powers the handset up again in its boot mode (HandsetModel::powerUp), SIGUSR2 lets a
// held acknowledgement go (HandsetModel::releaseHold).
// Ends on SIGTERM or SIGINT, or when the last expected line has vanished the device.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "tools/handset_model.h"

namespace {

volatile sig_atomic_t stopRequested = 0;

void onSignal(int) { stopRequested = 1; }

volatile sig_atomic_t powerUpRequested = 0;

void onPowerUp(int) { powerUpRequested = 1; }
volatile sig_atomic_t releaseRequested = 0;
void onRelease(int) { releaseRequested = 1; }

// The longest the loop sleeps without looking at the port and the clock.
constexpr std::int64_t kMaxWaitUs = 5000;
constexpr useconds_t kIdleSleepUs = 5000;

// How often the program opened and closed the port, as the hang-ups of the master show it.
struct Counts {
    long long opens = 0;
    long long closes = 0;
    bool connectedAtEnd = false;
};
constexpr std::size_t kReadChunk = 4096;

struct Settings {
    zorvak::HandsetOptions handset;
    long long vanishAfterLine = -1;
    long long closeAfterAck = -1;
    long long xoffAfterAnnouncements = -1;
    long long quietMs = 0;
    std::string transcriptPath;
    std::string reportPath;
};

[[noreturn]] void usage(const char* message) {
    std::fprintf(stderr, "handset_sim: %s\n", message);
    std::exit(2);
}

long long number(const char* text) {
    char* end = nullptr;
    const long long value = std::strtoll(text, &end, 10);
    if (end == text || *end != '\0') usage("expected a number");
    return value;
}

Settings parse(int argc, char** argv) {
    Settings s;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--ack-line-end-with-next") {
            s.handset.ackLineEndWithNext = true;
            continue;
        }
        if (i + 1 >= argc) usage(("missing value for " + option).c_str());
        const char* value = argv[++i];
        if (option == "--behaviour") {
            const std::string b = value;
            if (b == "normal")
                s.handset.behaviour = zorvak::HandsetBehaviour::Normal;
            else if (b == "silent")
                s.handset.behaviour = zorvak::HandsetBehaviour::Silent;
            else if (b == "chatter")
                s.handset.behaviour = zorvak::HandsetBehaviour::Chatter;
            else if (b == "lowercase")
                s.handset.behaviour = zorvak::HandsetBehaviour::LowerCase;
            else if (b == "nocr")
                s.handset.behaviour = zorvak::HandsetBehaviour::NoCarriageReturn;
            else if (b == "off")
                s.handset.behaviour = zorvak::HandsetBehaviour::Off;
            else
                usage("unknown behaviour");
        } else if (option == "--version-line") {
            s.handset.versionLine = value;
        } else if (option == "--announce-ms") {
            s.handset.announceIntervalMs = number(value);
        } else if (option == "--erase-ms") {
            s.handset.eraseDelayMs = number(value);
        } else if (option == "--program-ms") {
            s.handset.programDelayMs = number(value);
        } else if (option == "--line-rate") {
            s.handset.lineRateBaud = number(value);
        } else if (option == "--done-after-line") {
            s.handset.doneAfterLine = number(value);
        } else if (option == "--stop-after-line") {
            s.handset.stopAfterLine = number(value);
        } else if (option == "--stop-after-command") {
            s.handset.stopAfterCommand = number(value);
        } else if (option == "--glue-at-line") {
            s.handset.glueAtLine = number(value);
        } else if (option == "--garbage-while-erasing") {
            s.handset.garbageWhileErasing = number(value);
        } else if (option == "--cross-first-yes-ms") {
            s.handset.crossingAnnouncementMs = number(value);
        } else if (option == "--announce-byte-ms") {
            s.handset.announceByteGapMs = number(value);
        } else if (option == "--pause-after-line") {
            s.handset.pauseAfterLine = number(value);
        } else if (option == "--hold-at-line") {
            s.handset.holdAtLines.push_back(number(value));
        } else if (option == "--pause-ms") {
            s.handset.pauseMs = number(value);
        } else if (option == "--vanish-after-line") {
            s.vanishAfterLine = number(value);
        } else if (option == "--close-after-ack") {
            s.closeAfterAck = number(value);
        } else if (option == "--quiet-ms") {
            s.quietMs = number(value);
        } else if (option == "--xoff-after-announcements") {
            s.xoffAfterAnnouncements = number(value);
        } else if (option == "--transcript") {
            s.transcriptPath = value;
        } else if (option == "--report") {
            s.reportPath = value;
        } else {
            usage(("unknown option " + option).c_str());
        }
    }
    return s;
}

void makeRaw(int fd) {
    termios t{};
    if (tcgetattr(fd, &t) == 0) {
        cfmakeraw(&t);
        tcsetattr(fd, TCSANOW, &t);
    }
}

constexpr int kAckReadLimitMs = 2000;
constexpr useconds_t kAckPollUs = 200;
const std::string kAnnouncement = "ZQ-8\r\n";
const char kXoff = 0x13;

// Waits until the program has taken the acknowledgement out of the slave's input queue, so that
// closing the pty now fails the program's next write instead of swallowing the acknowledgement.
void waitUntilAckIsRead(const char* slaveName) {
    const int slave = open(slaveName, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (slave < 0) return;
    bool queued = false;
    for (int waited = 0; waited < kAckReadLimitMs * 1000; waited += static_cast<int>(kAckPollUs)) {
        int waiting = 0;
        if (ioctl(slave, FIONREAD, &waiting) != 0) break;
        if (waiting > 0) queued = true;
        if (queued && waiting == 0) break;
        usleep(kAckPollUs);
    }
    close(slave);
}

std::string escaped(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7F) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
            out += buffer;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Moments in milliseconds with microseconds kept, as JSON numbers.
void writeTimes(std::ofstream& out, const char* name, const std::vector<std::int64_t>& timesUs) {
    out << ", \"" << name << "\": [";
    char buffer[32];
    for (std::size_t i = 0; i < timesUs.size(); ++i) {
        std::snprintf(buffer, sizeof buffer, "%s%.3f", i ? ", " : "",
                      static_cast<double>(timesUs[i]) / zorvak::kMicrosecondsPerMillisecond);
        out << buffer;
    }
    out << "]";
}

void writeReport(const Settings& s, const zorvak::HandsetModel& model, const std::vector<std::int64_t>& repliesUs,
                 long long firstByteMs, bool vanished, const Counts& counts) {
    if (s.reportPath.empty()) return;
    std::ofstream out(s.reportPath + ".tmp", std::ios::binary);
    out << "{\"received_bytes\": " << model.received().size() << ", \"image_lines\": " << model.imageLines()
        << ", \"bad_lines\": " << model.badLines() << ", \"commands\": \"" << escaped(model.commands())
        << "\", \"first_byte_ms\": " << firstByteMs << ", \"vanished\": " << (vanished ? "true" : "false")
        << ", \"opens\": " << counts.opens << ", \"closes\": " << counts.closes
        << ", \"open_at_end\": " << (counts.connectedAtEnd ? "true" : "false")
        << ", \"line_rate_baud\": " << s.handset.lineRateBaud << ", \"program_ms\": " << s.handset.programDelayMs
        << ", \"erase_ms\": " << s.handset.eraseDelayMs;
    // When each command reached the handset, when the program wrote each line and when the
    // handset had all of it.
    writeTimes(out, "command_times_ms", model.commandTimesUs());
    writeTimes(out, "line_written_ms", model.lineWrittenTimesUs());
    writeTimes(out, "line_times_ms", model.lineTimesUs());
    // When the handset wrote each reply to the pty during the upload, late or not.
    writeTimes(out, "reply_written_ms", repliesUs);
    out << "}\n";
    out.close();
    std::rename((s.reportPath + ".tmp").c_str(), s.reportPath.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    const Settings settings = parse(argc, argv);
    if (settings.closeAfterAck >= 0) {
        // The close must fall between the program's read of the acknowledgement and its write of the
        // next line, a 15 ms tick or more apart. On a loaded machine an ordinary process can wait
        // longer than that for the processor, so this one takes it first (as root; without the right
        // it runs as before).
        sched_param realtime{};
        realtime.sched_priority = 1;
        sched_setscheduler(0, SCHED_FIFO, &realtime);
    }

    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        std::perror("handset_sim: pty");
        return 1;
    }
    const char* slaveName = ptsname(master);
    // Set the line raw once, then let go of the slave: the master then reports a hang-up whenever
    // no one has the port open, which is how the simulator sees the program open and close it.
    const int slave = open(slaveName, O_RDWR | O_NOCTTY);
    if (slave < 0) {
        std::perror("handset_sim: slave");
        return 1;
    }
    makeRaw(slave);
    close(slave);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);

    struct sigaction action {};
    action.sa_handler = onSignal;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    struct sigaction powerUp {};
    powerUp.sa_handler = onPowerUp;
    sigaction(SIGUSR1, &powerUp, nullptr);
    struct sigaction release {};
    release.sa_handler = onRelease;
    sigaction(SIGUSR2, &release, nullptr);
    signal(SIGPIPE, SIG_IGN);

    std::printf("%s\n", slaveName);
    std::fflush(stdout);

    std::ofstream transcript;
    if (!settings.transcriptPath.empty()) transcript.open(settings.transcriptPath, std::ios::binary);

    zorvak::HandsetModel model(settings.handset);
    const auto start = std::chrono::steady_clock::now();
    auto nowUs = [&]() -> std::int64_t {
        return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
    };
    long long firstByteMs = -1;
    std::vector<std::int64_t> repliesUs;
    std::string unsent;
    bool vanished = false;
    bool connected = false;
    long long announcementsThisOpen = 0;
    Counts counts;

    while (!stopRequested && !vanished) {
        if (powerUpRequested != 0) {
            powerUpRequested = 0;
            model.powerUp(nowUs());
            unsent.clear();
        }
        if (releaseRequested != 0) {
            releaseRequested = 0;
            model.releaseHold(nowUs());
        }
        const std::int64_t due = model.nextDueUs();
        std::int64_t waitUs = kMaxWaitUs;
        if (due >= 0) waitUs = std::max<std::int64_t>(0, std::min(kMaxWaitUs, due - nowUs()));
        // While the program has not taken what the handset already sent, nothing new is handed out
        // (the model holds it), so wait for room on the line instead of for the next reply.
        if (!unsent.empty()) waitUs = kMaxWaitUs;
        // ppoll, not poll: the moment a reply or a byte on the line falls due is kept to the
        // microsecond, where poll's whole milliseconds would make every reply up to 1 ms late.
        const timespec wait{0, static_cast<long>(waitUs * 1000)};
        pollfd p{master, static_cast<short>(unsent.empty() ? POLLIN : POLLIN | POLLOUT), 0};
        const int ready = ppoll(&p, 1, &wait, nullptr);
        if (ready < 0) {
            // A signal (the stop request, usually) says nothing about the port: look again.
            if (errno == EINTR) continue;
            std::perror("handset_sim: poll");
            break;
        }
        if ((p.revents & POLLHUP) != 0) {
            // Nobody has the port open: what the handset says now goes nowhere.
            if (connected) {
                ++counts.closes;
                connected = false;
                // Tests wait on the report to know the program has let go of the port.
                counts.connectedAtEnd = false;
                writeReport(settings, model, repliesUs, firstByteMs, vanished, counts);
            }
            model.poll(nowUs());
            unsent.clear();
            usleep(kIdleSleepUs);
            continue;
        }
        if (!connected) {
            ++counts.opens;
            announcementsThisOpen = 0;
            connected = true;
            counts.connectedAtEnd = true;
            writeReport(settings, model, repliesUs, firstByteMs, vanished, counts);
        }

        char buffer[kReadChunk];
        for (;;) {
            const ssize_t got = read(master, buffer, sizeof buffer);
            if (got <= 0) break;
            const std::string bytes(buffer, static_cast<std::size_t>(got));
            const std::int64_t at = nowUs();
            if (firstByteMs < 0) firstByteMs = at / zorvak::kMicrosecondsPerMillisecond;
            if (transcript.is_open()) {
                // Flushed as it comes, so that a test can watch what has reached the handset so far.
                transcript.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
                transcript.flush();
            }
            model.receive(bytes, at);
        }
        std::string fresh = model.poll(nowUs(), unsent.empty());
        if (nowUs() < settings.quietMs * zorvak::kMicrosecondsPerMillisecond) fresh.clear();
        if (!fresh.empty() && model.programming()) repliesUs.push_back(nowUs());
        if (settings.vanishAfterLine >= 0 && model.imageLines() >= settings.vanishAfterLine) {
            vanished = true;
            break;
        }
        if (settings.xoffAfterAnnouncements >= 0) {
            // Flow control inherited by the port would take this byte as "stop sending".
            for (std::size_t at = fresh.find(kAnnouncement); at != std::string::npos;
                 at = fresh.find(kAnnouncement, at)) {
                at += kAnnouncement.size();
                if (++announcementsThisOpen == settings.xoffAfterAnnouncements) fresh.insert(at, 1, kXoff);
            }
        }
        unsent += fresh;
        while (!unsent.empty()) {
            const ssize_t put = write(master, unsent.data(), unsent.size());
            if (put <= 0) break;  // the line is full: keep the rest for the next round
            unsent.erase(0, static_cast<std::size_t>(put));
        }
        // The line's "*" follows its programming delay: wait until the model has nothing more due.
        if (settings.closeAfterAck >= 0 && model.imageLines() >= settings.closeAfterAck && unsent.empty() &&
            model.nextDueUs() < 0) {
            waitUntilAckIsRead(slaveName);
            vanished = true;
        }
    }
    if (transcript.is_open()) transcript.flush();
    counts.connectedAtEnd = connected;
    writeReport(settings, model, repliesUs, firstByteMs, vanished, counts);
    close(master);
    return 0;
}
