#pragma once
// One switch for every animation of the client's widgets. Off, an animation jumps to its end
// value at once (tests that check only state turn them off).

class QPropertyAnimation;
class QVariant;

namespace quillmar::ui {

bool animationsEnabled();
void setAnimationsEnabled(bool enabled);

// Runs `animation` from its target property's current value to `end` over `durationMs`. With
// animations off it stops the animation and sets the property to `end` at once instead. Returns
// whether an animation runs (the caller finishes the move itself when it does not).
bool animateProperty(QPropertyAnimation* animation, const QVariant& end, int durationMs);

}  // namespace quillmar::ui
