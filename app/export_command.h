#pragma once

// The command-line export, for scripts:
//   mura --export OUT.mp4 [--size 480p|720p|1080p] [--transition none|slide|fade]
//        [--background FILE] [--clip-duration S] FILES-OR-FOLDERS...
// It needs no display: the frames are rendered on a headless GL context.

// Whether the arguments ask for an export.
bool isExportCommand(int argc, char** argv);
// Runs the export and returns the process exit status: 0 when the video was
// written, 1 when the export failed (one message on stderr), 2 for bad arguments,
// 130 when interrupted (the frames made so far are kept).
int runExportCommand(int argc, char** argv);
