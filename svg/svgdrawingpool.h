#pragma once

class QThreadPool;

// The threads that read, check and draw SVG files. librsvg recurses once per
// nested element, so these threads get a fixed 16 MiB stack rather than the
// platform default, which depends on the user's limits; with the nesting cap
// of svglimits.h the deepest document needs about 2 MiB.
//
// Process-wide, created on first use; never null.
QThreadPool* svgDrawingPool();
