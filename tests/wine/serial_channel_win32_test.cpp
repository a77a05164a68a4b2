// The Win32 serial channel against a pseudo-terminal whose other end a test peer holds.
//
//   serial_channel_win32_test PORT ABSENT_PORT
//
// The peer answers "HELLO" CR LF with the 5000-byte pattern below (CR, LF, 0 and 255 among them)
// and checks the exact bytes it received. Prints every failed check
// and exits with the number of failures.
#include <windows.h>

#include <cstdio>
#include <string>

#include "serial/serial_channel_win32.h"
#include "tests/wine/win32_check.h"

namespace {


std::string pattern() {
    std::string text;
    for (int i = 0; text.size() < 5000; ++i) {
        text += "line " + std::to_string(i) + "\r\n*";
        text.push_back('\0');
        text.push_back(static_cast<char>(0xFF));
    }
    return text.substr(0, 5000);
}

std::string narrow(const wchar_t* text) {
    std::string out;
    for (; *text; ++text) out.push_back(static_cast<char>(*text));
    return out;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) return 100;
    const std::string port = narrow(argv[1]);
    const std::string absent = narrow(argv[2]);
    const bool onPty = true;  // this test always runs against a pseudo-terminal
    zorvak::Win32SerialChannel serial;

    // A port that does not exist: the error number is set, the channel stays free.
    const std::int32_t first = serial.nextFreeChannel();
    serial.openPort(first, absent);
    CHECK(serial.takeError() != 0);
    CHECK(serial.takeError() == 0);  // taking it resets it

    // Every operation on a number without an open channel fails without harm.
    serial.setLine(first, zorvak::LineSetting::BaudRate, 57600);
    CHECK(serial.takeError() != 0);
    CHECK(serial.bytesWaiting(first) == 0);
    CHECK(serial.takeError() != 0);
    CHECK(serial.readBytes(first, 10).empty());
    CHECK(serial.takeError() != 0);
    serial.writeBytes(first, "Y");
    CHECK(serial.takeError() != 0);
    serial.closePort(first);
    CHECK(serial.takeError() != 0);

    // The real port: opens, takes all nine settings.
    const std::int32_t channel = serial.nextFreeChannel();
    serial.openPort(channel, port);
    CHECK(serial.takeError() == 0);
    // A pty has no modem lines; should Wine refuse the DTR or RTS setting there, only those may fail.
    for (const auto& setting : zorvak::kLineSettings) {
        serial.setLine(channel, setting.setting, setting.value);
        const bool failed = serial.takeError() != 0;
        const bool modemLine =
            setting.setting == zorvak::LineSetting::DtrControl || setting.setting == zorvak::LineSetting::RtsControl;
        if (failed) std::printf("note: setting %d failed on this port\n", static_cast<int>(setting.setting));
        CHECK(!failed || (modemLine && onPty));
    }
    CHECK(serial.nextFreeChannel() != channel);

    // Read back through a second handle (Wine does not enforce the exclusive share mode).
    const std::wstring wide(port.begin(), port.end());
    HANDLE second = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (second != INVALID_HANDLE_VALUE) {
        DCB dcb = {};
        dcb.DCBlength = sizeof dcb;
        CHECK(GetCommState(second, &dcb));
        CHECK(dcb.BaudRate == 57600);
        CHECK(dcb.ByteSize == 8);
        CHECK(dcb.Parity == NOPARITY);
        CHECK(dcb.StopBits == ONESTOPBIT);
        CHECK(!dcb.fOutxCtsFlow);
        CHECK(!dcb.fOutxDsrFlow);
        // Wine reports DTR and RTS control from the line state, which a pty does not have.
        if (!onPty) {
            CHECK(dcb.fDtrControl == DTR_CONTROL_DISABLE);
            CHECK(dcb.fRtsControl == RTS_CONTROL_DISABLE);
        }
        CloseHandle(second);
    } else {
        std::printf("note: no second handle to read the settings back\n");
    }

    // Nothing waiting: a read returns at once with nothing, it does not wait for the device.
    const DWORD before = GetTickCount();
    CHECK(serial.bytesWaiting(channel) == 0);
    CHECK(serial.readBytes(channel, 100).empty());
    CHECK(GetTickCount() - before < 1000);

    // One command byte, then an image line with its CR LF in one write, then the request.
    serial.writeBytes(channel, "Y");
    serial.writeBytes(channel, ":020000040000FA\r\n");
    serial.writeBytes(channel, "HELLO\r\n");
    CHECK(serial.takeError() == 0);

    // The pty holds about 4 KiB; the rest follows as the channel reads.
    const std::string expected = pattern();
    const DWORD deadline = GetTickCount() + 20000;
    while (serial.bytesWaiting(channel) < 100 && GetTickCount() < deadline) Sleep(10);
    Sleep(200);
    const std::int32_t waiting = serial.bytesWaiting(channel);
    CHECK(waiting >= 100);
    // Reads hand out exactly what was asked, in order, keeping the rest for the next call.
    std::string got = serial.readBytes(channel, 7);
    CHECK(got.size() == 7);
    CHECK(serial.bytesWaiting(channel) >= waiting - 7);
    got += serial.readBytes(channel, 1);
    while (got.size() < expected.size() && GetTickCount() < deadline) {
        const std::int32_t now = serial.bytesWaiting(channel);
        if (now == 0) {
            Sleep(5);
            continue;
        }
        const std::string part = serial.readBytes(channel, now < 777 ? now : 777);
        CHECK(!part.empty() && part.size() <= 777);
        got += part;
    }
    CHECK(got == expected);
    CHECK(serial.bytesWaiting(channel) == 0);
    CHECK(serial.readBytes(channel, 5).empty());
    CHECK(serial.takeError() == 0);

    // Closing frees the number; the port opens again under a new channel.
    serial.closePort(channel);
    CHECK(serial.bytesWaiting(channel) == 0 && serial.takeError() != 0);
    const std::int32_t again = serial.nextFreeChannel();
    serial.openPort(again, port);
    CHECK(serial.takeError() == 0);
    serial.writeBytes(again, "BYE\r\n");
    CHECK(serial.takeError() == 0);
    serial.closePort(again);

    std::printf("%d failures\n", checkFailures());
    return checkFailures();
}
