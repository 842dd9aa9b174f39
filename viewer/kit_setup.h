#pragma once

// Prepares the view kit for the viewer, once per process: the kit's shared resource
// manager loads only local files (the bar's view file, stylesheet and icons are
// resources; a view file that names a web address gets nothing from it), and the kit
// finds its resources where the rest of the application does. Main thread.
class KitSetup {
public:
    KitSetup() = delete;
    // Safe to call any number of times; also takes up a changed resource folder.
    static void prepare();
};
