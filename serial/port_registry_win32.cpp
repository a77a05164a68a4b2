// Reading the system's list of serial ports from the registry.
#include <string>

#include "serial/serial_channel_win32.h"

namespace zorvak {
namespace {

// Every serial driver (the built-in UART's, USB adapters', Bluetooth's, virtual-port drivers')
// writes one value here for each port it serves while the port is there, named after its device
// and holding the port's name. QueryDosDeviceW could list the names too, but only all device names
// of the system at once (drives, pipes, every driver's links), in one buffer whose size has to be
// guessed and grown, and a COM link there need not belong to a serial driver; this key holds
// serial ports alone and is readable without administrator rights.
constexpr wchar_t kSerialDeviceMapKey[] = L"HARDWARE\\DEVICEMAP\\SERIALCOMM";
// A port name that does not fit is no COMn below 256 and is skipped; a list longer than this is
// not a list of real ports, and the rest of it is left unread.
constexpr DWORD kPortNameInChars = 64;
constexpr DWORD kMostListedValues = 4096;
constexpr wchar_t kLastAsciiChar = 0x7F;

}  // namespace

bool Win32SerialChannel::listPresentPorts(std::vector<Text>& names) {
    names.clear();
    HKEY key = nullptr;
    const LONG opened = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSerialDeviceMapKey, 0, KEY_QUERY_VALUE, &key);
    // Windows creates the key with the first serial port it sees: without it, no port is listed.
    if (opened == ERROR_FILE_NOT_FOUND) return true;
    if (opened != ERROR_SUCCESS) {
        fail(ListUnreadable, static_cast<DWORD>(opened));
        return false;
    }
    AutoRegistryKey owned(key);
    DWORD values = 0;
    DWORD longestValueName = 0;
    const LONG queried = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values,
                                          &longestValueName, nullptr, nullptr, nullptr);
    if (queried != ERROR_SUCCESS) {
        fail(ListUnreadable, static_cast<DWORD>(queried));
        return false;
    }
    // Only the data is of use, but the enumeration needs room for each value's name too; a value
    // added since the query may have a longer one, and is then skipped as the list's end would be.
    std::wstring valueName(static_cast<std::size_t>(longestValueName) + 1, L'\0');
    for (DWORD index = 0; index < values && index < kMostListedValues; ++index) {
        DWORD nameChars = static_cast<DWORD>(valueName.size());
        DWORD type = 0;
        wchar_t data[kPortNameInChars] = {};
        DWORD dataBytes = sizeof(data) - sizeof(wchar_t);  // room for a terminator the value lacks
        const LONG read = RegEnumValueW(key, index, &valueName[0], &nameChars, nullptr, &type,
                                        reinterpret_cast<BYTE*>(data), &dataBytes);
        if (read == ERROR_NO_MORE_ITEMS) break;
        if (read != ERROR_SUCCESS || type != REG_SZ) continue;
        // REG_SZ data usually ends in its terminator, but nothing makes a driver write one.
        std::size_t length = dataBytes / sizeof(wchar_t);
        while (length > 0 && data[length - 1] == L'\0') --length;
        Text name;
        bool ascii = true;
        for (std::size_t i = 0; i < length; ++i) {
            if (data[i] == L'\0' || data[i] > kLastAsciiChar) ascii = false;
            name.push_back(static_cast<char>(data[i]));
        }
        // A port name is ASCII; anything else is another driver's name and no port to try.
        if (ascii) names.push_back(name);
    }
    return true;
}

}  // namespace zorvak
