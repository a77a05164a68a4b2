// What travels on the serial line between the program and the handset, each text written once:
// the announcement that finds it, the commands the program sends, the replies it waits for, and
// the line end that closes every line in both directions and every line of the image.
#pragma once

#include "core/text.h"

namespace zorvak {

// Ends every reply line, every image line sent, and every line of the image text.
inline const Text kLineEnd = "\r\n";
// What the handset sends again and again in its boot mode, each time followed by kLineEnd.
inline const Text kAnnouncement = "ZQ-8";

// Commands, each sent alone without a line end.
inline const Text kYesCommand = "Y";
inline const Text kEraseCommand = "E";
inline const Text kProgramCommand = "P";

// Replies.
inline const Text kPrompt = "E or P?";
inline const Text kErased = "Erased";
inline const Text kDone = "Done";
// A line taken: the bare byte, with or without a line end after it.
inline const Text kAcknowledgement = "*";
// The version reply carries the version after its first " V"; the program shows it as "V...".
inline const Text kVersionMarker = " V";
inline const Text kVersionPrefix = "V";

}  // namespace zorvak
