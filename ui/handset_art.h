// What the program and the art generator share of the handset picture: tools/make_art.py reads
// the box colour from this file, so the two cannot disagree.
#pragma once

#include "ui/main_dialog.h"

namespace zorvak {

// The box the handset is drawn on in resources/handset.bmp, Windows' light face colour. The window
// shows the box in the face colour of the user's scheme instead; no part of the handset itself
// may be drawn in this colour.
constexpr Rgb kArtBoxColor = {240, 240, 240};

}  // namespace zorvak
