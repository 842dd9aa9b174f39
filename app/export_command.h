#pragma once

// The command-line export, for scripts:
//   mura --export OUT.mp4 [--size 480p|720p|1080p] [--transition none|slide|fade]
//        [--background FILE] [--clip-duration S] FILES-OR-FOLDERS...
// It needs no display: the frames are rendered on a headless GL context.

// Whether the arguments ask for an export.
bool isExportCommand(int argc, char** argv);
// Runs the export and returns the process exit status: 0 when the video was
// written, 1 when the export failed (no image could be read, or one message on
// stderr), 2 for bad arguments (an output that is one of the inputs too), 130
// when interrupted by SIGINT, SIGTERM or SIGHUP (nothing is written: a file at
// the output stays as it was). The last line on stderr says how the export
// ended and counts the images that could not be read.
int runExportCommand(int argc, char** argv);
