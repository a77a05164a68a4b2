// Upper-casing for builds without the window system: the letters a to z only.
#include "protocol/ansi_upper.h"

namespace zorvak {

Text ansiUpper(const Text& text) {
    Text upper = text;
    for (char& byte : upper) {
        if (byte >= 'a' && byte <= 'z') {
            byte = static_cast<char>(byte - 'a' + 'A');
        }
    }
    return upper;
}

}  // namespace zorvak
