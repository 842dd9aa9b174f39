#pragma once

namespace mura::decoder {

// Loads every decoding library and image plugin the helper may use, and
// warms what the first decode would otherwise set up lazily. Without
// formatLibraries, libheif, libavif and libjxl (and the codecs they load)
// stay out: such a helper starts in a fraction of the time.
void loadDecoders(bool formatLibraries);

// Answers requests on socket until it closes; returns the exit status. A
// helper without the format libraries answers kNeedsFormatLibraries for the
// files that need them.
int serve(int socket, bool formatLibraries);

}  // namespace mura::decoder
