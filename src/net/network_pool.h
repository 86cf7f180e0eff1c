#pragma once
// The thread pool that runs every network worker. Qt's global pool has one thread per core, so
// requests that wait on a slow server would hold back image work, and the reverse.

#include <QThreadPool>

namespace quillmar {

QThreadPool& networkPool();

// Frees what the finished worker's Qt objects left for deferred deletion on a pool thread, which
// runs no event loop of its own between tasks.
void flushDeferredDeletes();

}  // namespace quillmar
