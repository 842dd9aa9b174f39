#pragma once

#include <QThreadPool>

// A pool of one thread of its own, for background work (reading dates for a
// sort, metadata for the panel) that must never take a decode's place on the
// global pool. The caller keeps it for the rest of the process.
inline QThreadPool* makeSerialPool() {
    auto* pool = new QThreadPool();
    pool->setMaxThreadCount(1);
    return pool;
}
