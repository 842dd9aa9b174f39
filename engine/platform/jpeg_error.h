#pragma once

// jpeglib.h uses FILE and size_t without including their headers.
// clang-format off
#include <cstdio>
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include <csetjmp>
#include <cstdio>

namespace orra {

// libjpeg reports a fatal error by calling error_exit, which must not return: ours
// longjmps back to the setjmp(jump) of the decoding function. Warnings (a file cut
// short, extraneous bytes) are not failures and print nothing; a file cut short
// is remembered, so that the picture can be shown as incomplete.
struct JpegErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    // The data ended before the image did (libjpeg then makes up the rest).
    bool endedEarly = false;

    // Installs this manager on cinfo; call setjmp(jump) before any libjpeg call.
    void attach(jpeg_decompress_struct* cinfo) {
        cinfo->err = jpeg_std_error(&pub);
        pub.error_exit = [](j_common_ptr c) {
            std::longjmp(reinterpret_cast<JpegErrorManager*>(c->err)->jump, 1);
        };
        pub.output_message = [](j_common_ptr) {};
        // Warnings come with level -1; traces, which are never errors, above it.
        pub.emit_message = [](j_common_ptr c, int level) {
            if (level < 0 && c->err->msg_code == JWRN_JPEG_EOF)
                reinterpret_cast<JpegErrorManager*>(c->err)->endedEarly = true;
        };
    }
};

}  // namespace orra
