#pragma once
// The message bar behind snack: one message at a time at the bottom of its parent window, each
// for 3 seconds; messages that arrive meanwhile wait in a queue. The text sits in a real QLabel
// (object name "snackText"): white, 16 px, weight 500, centred and wrapping, as plain text without
// control characters and at most 300 characters long.

#include <QQueue>
#include <QString>
#include <QWidget>

#include "platform/message_sink.h"

class QLabel;
class QPropertyAnimation;
class QTimer;

namespace quillmar::ui {

class MessageBar : public QWidget, public MessageSink {
    Q_OBJECT
    // 0: the bar is below the parent's bottom edge; 1: it is fully in view.
    Q_PROPERTY(qreal reveal READ reveal WRITE setReveal)

public:
    static constexpr int kDisplayMs = 3000;
    static constexpr int kSlideMs = 250;

    explicit MessageBar(QWidget* parent);

    void snack(const QString& message) override;

    // The message on display now; empty when none.
    QString currentMessage() const;
    int queuedCount() const { return static_cast<int>(queue_.size()); }

    qreal reveal() const { return reveal_; }
    void setReveal(qreal reveal);

Q_SIGNALS:
    void messageShown(const QString& message);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void showNext();
    void finishCurrent();
    void place();
    void slideFinished();

    QQueue<QString> queue_;
    QLabel* label_ = nullptr;
    QTimer* timer_ = nullptr;
    QPropertyAnimation* animation_ = nullptr;
    bool showing_ = false;
    qreal reveal_ = 0;
};

}  // namespace quillmar::ui
