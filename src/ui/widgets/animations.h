#pragma once
// One switch for every animation of the client's widgets. Off, an animation jumps to its end
// value at once (tests that check only state turn them off).

namespace quillmar::ui {

bool animationsEnabled();
void setAnimationsEnabled(bool enabled);

}  // namespace quillmar::ui
