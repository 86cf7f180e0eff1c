#pragma once
// The signed-in user's screen: photo, title, name and position, the tracking toggle and the
// sign-out tile above the screenshot view. A change of the external flag (URL commands) starts or
// stops tracking when tracking is not already in that state.

#include <QWidget>

#include "ui/app_context.h"

namespace quillmar::ui {

class Avatar;
class PlayPauseIcon;
class RippleTile;
class ScreenshotView;

class HomeScreen : public QWidget {
    Q_OBJECT

public:
    HomeScreen(AppContext& context, bool externalTracking, QWidget* parent = nullptr);
    ~HomeScreen() override;

    // The start screen's flag, handed over at every redraw.
    void setExternalTracking(bool externalTracking);

    // Switches tracking on or off.
    void playToggle();

    // The screen is going away (sign-out): capturing ends at once, without a final capture, and
    // a recording badge goes with it. Called by the destructor too.
    void retire();

    bool isTracking() const { return tracking; }
    ScreenshotView& screenshotView() { return *view; }

Q_SIGNALS:
    void signOutRequested();

private:
    QWidget* buildHeader();
    void loadPhoto();
    void applyTrackingLook();

    AppContext& context;
    bool tracking = false;
    bool lastExternalTracking = false;
    bool retired = false;
    Avatar* avatar = nullptr;
    RippleTile* toggleTile = nullptr;
    PlayPauseIcon* playIcon = nullptr;
    RippleTile* signOutTile = nullptr;
    ScreenshotView* view = nullptr;
};

}  // namespace quillmar::ui
