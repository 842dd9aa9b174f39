#pragma once

namespace mura::decoder {

// Loads every decoding library and image plugin the helper may use, and
// warms what the first decode would otherwise set up lazily.
void loadDecoders();

// Answers requests on socket until it closes; returns the exit status.
int serve(int socket);

}  // namespace mura::decoder
