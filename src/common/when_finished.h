#pragma once
// "When this future finishes, call this on that object" for Qt targets: the watcher is a child of
// `receiver`, so the handler runs on the receiver's thread and never after the receiver is gone.

#include <QFutureWatcher>
#include <QObject>
#include <type_traits>
#include <utility>

namespace quillmar {

// `handler` receives the future's result. A future that ends without one (cancelled, or an
// exception in its work) hands over a default-made T; a T that has no default must always come.
template <class T, class Handler>
void whenFinished(QObject* receiver, QFuture<T> future, Handler handler) {
    auto* watcher = new QFutureWatcher<T>(receiver);
    QObject::connect(watcher, &QFutureWatcherBase::finished, receiver,
                     [watcher, handler = std::move(handler)]() mutable {
                         watcher->deleteLater();
                         if constexpr (std::is_default_constructible_v<T>) {
                             handler(watcher->future().resultCount() > 0 ? watcher->result() : T{});
                         } else {
                             handler(watcher->result());
                         }
                     });
    watcher->setFuture(std::move(future));
}

}  // namespace quillmar
