// A stand-in for mura-decode that answers every request with the reply
// MURA_LYING_HELPER names: one well-formed (a 2 x 1 image), the others each
// wrong in one field, as a compromised helper could send them.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <QImage>

#include "decoder/protocol.h"

using namespace mura::decoder;

int main() {
    const char* modeText = std::getenv("MURA_LYING_HELPER");
    const std::string mode = modeText ? modeText : "good";
    std::vector<char> bytes;
    std::vector<int> fds;
    // Serves requests on descriptor 3 until receiveMessage returns zero or less; any descriptors
    // that arrive with a request are closed unread.
    while (receiveMessage(3, &bytes, &fds, 1) > 0) {
        RequestHeader request;
        std::memcpy(&request, bytes.data(), sizeof request);
        for (int fd : fds) ::close(fd);
        ReplyHeader reply;
        reply.id = request.id;
        reply.count = 1;
        reply.width = 2;
        reply.height = 1;
        // A negative request index asks for no image, so pixels is 0 and the shared data holds
        // only the frame record: dataSize is then sizeof(FrameRecord).
        const bool image = request.index >= 0;
        if (image) {
            reply.flags = kHasImage;
            reply.imageWidth = 2;
            reply.imageHeight = 1;
            reply.stride = 8;
            reply.imageFormat = QImage::Format_RGB32;
        }
        // The 2 x 1 RGB32 image takes 2 pixels of 4 bytes, hence the stride of 8 and the 8 bytes
        // before the frame record; the table and frame offsets both point just past them.
        const uint64_t pixels = image ? 8 : 0;
        reply.lutOffset = pixels;
        reply.framesOffset = pixels;
        reply.dataSize = pixels + sizeof(FrameRecord);
        // The memory really created can differ from the advertised dataSize: in "short" mode it is
        // 8 bytes smaller.
        uint64_t size = reply.dataSize;
        bool seal = true;
        std::string format = "png";
        if (mode == "unsealed") seal = false;
        if (mode == "short") size -= 8;  // reading the last frame would fault
        if (mode == "stride" && image) reply.stride = 1 << 20;
        if (mode == "format" && image) reply.imageFormat = QImage::Format_Indexed8;
        if (mode == "frames") reply.count = 1 << 30;
        if (mode == "id") reply.id += 1;
        if (mode == "size" && image) reply.imageWidth = 1 << 20;
        void* map = nullptr;
        const int data = createData(size, &map);
        // Every byte, pixels and frame record alike, is set to 0x40.
        std::memset(map, 0x40, size);
        if (seal) sealData(data, map, size);
        reply.formatLength = uint32_t(format.size());
        // In "lengths" mode the header claims 100 bytes of error text, yet only the format string
        // follows it.
        if (mode == "lengths") reply.errorLength = 100;
        std::vector<char> out(sizeof reply + format.size());
        std::memcpy(out.data(), &reply, sizeof reply);
        std::memcpy(out.data() + sizeof reply, format.data(), format.size());
        sendMessage(3, out.data(), out.size(), &data, 1);
        ::close(data);
    }
    return 0;
}
