// Byte strings: the program's texts, any byte value allowed, compared by length and bytes.
#pragma once

#include <string>

namespace zorvak {

using Text = std::string;

}  // namespace zorvak
