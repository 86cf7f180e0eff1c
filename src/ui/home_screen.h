#pragma once
// The signed-in user's screen: photo, title, name and position, the tracking toggle and the
// sign-out tile above the screenshot view. A change of the external flag (URL commands) starts or
// stops tracking when tracking is not already in that state.

#include <QWidget>

#include "ui/app_context.h"

namespace quillmar {
class ImgTools;
}

namespace quillmar::ui {

class Avatar;
class PlayPauseIcon;
class RippleTile;
class ScreenshotView;

class HomeScreen : public QWidget {
    Q_OBJECT

public:
    // `tools` is the signed-in user's capture controller (AppContext::capture).
    HomeScreen(AppContext& context, ImgTools& tools, bool externalTracking,
               QWidget* parent = nullptr);
    ~HomeScreen() override;

    // The start screen's flag, handed over at every redraw.
    void setExternalTracking(bool externalTracking);

    // Switches tracking on or off.
    void playToggle();

    // The screen is going away (sign-out, where the session has already stopped capturing): the
    // toggle does nothing any more, and a recording badge goes with it. Called by the destructor
    // too.
    void retire();

    bool isTracking() const { return tracking_; }
    ScreenshotView& screenshotView() { return *view_; }

Q_SIGNALS:
    void signOutRequested();

private:
    QWidget* buildHeader();
    void loadPhoto();
    void applyTrackingLook();

    AppContext& context_;
    bool tracking_ = false;
    bool lastExternalTracking_ = false;
    bool retired_ = false;
    Avatar* avatar_ = nullptr;
    RippleTile* toggleTile_ = nullptr;
    PlayPauseIcon* playIcon_ = nullptr;
    RippleTile* signOutTile_ = nullptr;
    ScreenshotView* view_ = nullptr;
};

}  // namespace quillmar::ui
