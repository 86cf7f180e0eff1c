#pragma once
// A play symbol that morphs into a pause symbol. `progress` 0 shows play, 1 shows pause; in
// between the two bars fold into the triangle. setPlaying runs the morph over 400 ms, linearly,
// from wherever it is now (a second toggle mid-way reverses it).

#include <QColor>
#include <QWidget>

class QPropertyAnimation;

namespace quillmar::ui {

class PlayPauseIcon : public QWidget {
    Q_OBJECT
    Q_PROPERTY(qreal progress READ progress WRITE setProgress)

public:
    static constexpr int kDurationMs = 400;

    PlayPauseIcon(int size, QColor color, QWidget* parent = nullptr);

    qreal progress() const { return progress_; }
    void setProgress(qreal progress);

    QColor color() const { return color_; }
    void setColor(QColor color);

    // Runs towards pause (true) or play (false).
    void setPlaying(bool playing);
    // The end the icon is heading to.
    bool isPlaying() const { return playing_; }
    bool isAnimating() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int size_;
    QColor color_;
    qreal progress_ = 0;
    bool playing_ = false;
    QPropertyAnimation* animation_ = nullptr;
};

}  // namespace quillmar::ui
