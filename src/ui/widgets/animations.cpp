#include "ui/widgets/animations.h"

#include <QPropertyAnimation>
#include <QVariant>
#include <atomic>

namespace quillmar::ui {

namespace {
std::atomic<bool> enabledFlag{true};
}  // namespace

bool animationsEnabled() {
    return enabledFlag.load(std::memory_order_relaxed);
}

void setAnimationsEnabled(bool enabled) {
    enabledFlag.store(enabled, std::memory_order_relaxed);
}

bool animateProperty(QPropertyAnimation* animation, const QVariant& end, int durationMs) {
    animation->stop();
    QObject* target = animation->targetObject();
    const QByteArray name = animation->propertyName();
    if (!animationsEnabled() || durationMs <= 0) {
        target->setProperty(name.constData(), end);
        return false;
    }
    animation->setStartValue(target->property(name.constData()));
    animation->setEndValue(end);
    animation->setDuration(durationMs);
    animation->start();
    return true;
}

}  // namespace quillmar::ui
