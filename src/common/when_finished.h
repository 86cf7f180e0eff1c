#pragma once
// "When this future finishes, call this on that object" for Qt targets: the watcher is a child of
// `receiver`, so the handler runs on the receiver's thread and never after the receiver is gone.

#include <QFutureWatcher>
#include <QObject>
#include <utility>

namespace quillmar {

// `handler` receives the future's result, or `fallback` when the future ends without one
// (cancelled, or its work threw).
template <class T, class Handler>
void whenFinished(QObject* receiver, QFuture<T> future, T fallback, Handler handler) {
    auto* watcher = new QFutureWatcher<T>(receiver);
    QObject::connect(
        watcher, &QFutureWatcherBase::finished, receiver,
        [watcher, fallback = std::move(fallback), handler = std::move(handler)]() mutable {
            watcher->deleteLater();
            handler(watcher->future().resultCount() > 0 ? watcher->result() : std::move(fallback));
        });
    watcher->setFuture(std::move(future));
}

// The same for work that always ends with a result, or whose absence means the default value.
template <class T, class Handler>
void whenFinished(QObject* receiver, QFuture<T> future, Handler handler) {
    whenFinished(receiver, std::move(future), T{}, std::move(handler));
}

}  // namespace quillmar
