#pragma once
// The message bar behind snack: one message at a time at the bottom of its parent window, each
// for 3 seconds; messages that arrive meanwhile wait in a queue. The text sits in a real QLabel
// (object name "snackText"): white, 16 px, weight 500, centred and wrapping.

#include <QQueue>
#include <QString>
#include <QWidget>

#include "platform/message_sink.h"

class QLabel;
class QTimer;

namespace quillmar::ui {

class MessageBar : public QWidget, public MessageSink {
    Q_OBJECT

public:
    static constexpr int kDisplayMs = 3000;

    explicit MessageBar(QWidget* parent);

    void snack(const QString& message) override;

    // The message on display now; empty when none.
    QString currentMessage() const;
    int queuedCount() const { return static_cast<int>(queue_.size()); }

Q_SIGNALS:
    void messageShown(const QString& message);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void showNext();
    void finishCurrent();
    void place();

    QQueue<QString> queue_;
    QLabel* label_ = nullptr;
    QTimer* timer_ = nullptr;
    class QPropertyAnimation* animation_ = nullptr;
    bool showing_ = false;
};

}  // namespace quillmar::ui
