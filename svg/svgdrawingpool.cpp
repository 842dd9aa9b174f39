#include "svg/svgdrawingpool.h"

#include <QThreadPool>

QThreadPool* svgDrawingPool() {
    static QThreadPool* pool = [] {
        static QThreadPool instance;
        instance.setStackSize(16u * 1024 * 1024);
        return &instance;
    }();
    return pool;
}
