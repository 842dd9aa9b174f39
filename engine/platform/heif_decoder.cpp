// HEIF and HEIC through libheif: the primary image, its grid tiles joined and
// its rotation and mirroring (irot, imir) applied by the library. The EXIF
// orientation of a HEIF file only repeats what irot/imir say, so it is not
// applied again.

#include <QImage>
#include <cstdlib>
#include <cstring>

#include "engine/platform/format_decoder.h"
#include "engine/platform/format_libraries.h"
#include "engine/platform/pixel_memory.h"

namespace orra {

namespace {

// libheif, loaded by createHeifDecoder before any decoder exists.
const HeifLibrary& lib() { return *heifLibrary(nullptr); }

// Prefixes every message with "HEIF: "; a null or empty library message becomes "HEIF: decoding
// failed".
std::string message(const heif_error& e) {
    std::string text = e.message ? e.message : "";
    return "HEIF: " + (text.empty() ? std::string("decoding failed") : text);
}

// Decodes the single primary image of a HEIF file. open reads the container and fixes size, alpha
// and depth; decode then builds one QImage through copy8 or copyDeep and fills in the colour
// description.
class HeifDecoder final : public FormatDecoder {
public:
    // The handle is released before the context it came from is freed; either may still be null
    // when open stopped early.
    ~HeifDecoder() override {
        if (handle_) lib().heif_image_handle_release(handle_);
        if (ctx_) lib().heif_context_free(ctx_);
    }

    bool open(QByteArray data, int maxSide, long long maxBytes, std::string* error) {
        // The context reads these bytes without copying them, so data_ is kept for the decoder's
        // whole life; the destructor frees the context before this member is destroyed.
        data_ = std::move(data);
        ctx_ = lib().heif_context_alloc();
        if (!ctx_) return fail(error, "HEIF: out of memory");
        // The library refuses larger images itself, before allocating anything.
        lib().heif_context_set_maximum_image_size_limit(ctx_, maxSide);
        heif_error e = lib().heif_context_read_from_memory_without_copy(
            ctx_, data_.constData(), size_t(data_.size()), nullptr);
        if (e.code != heif_error_Ok) return fail(error, message(e));
        e = lib().heif_context_get_primary_image_handle(ctx_, &handle_);
        if (e.code != heif_error_Ok) return fail(error, message(e));
        width_ = lib().heif_image_handle_get_width(handle_);
        height_ = lib().heif_image_handle_get_height(handle_);
        alpha_ = lib().heif_image_handle_has_alpha_channel(handle_) != 0;
        // Any luma depth above 8 bits selects the 16-bit path, whose output is RGBA64 rather than
        // a 32-bit format.
        deep_ = lib().heif_image_handle_get_luma_bits_per_pixel(handle_) > 8;
        // The bytes a pixel passed here match what decode produces: 8 for RGBA64, 4 for the 32-bit
        // formats.
        return withinCaps(width_, height_, deep_ ? 8 : 4, maxSide, maxBytes, error);
    }

    const char* format() const override { return "heif"; }
    int count() const override { return 1; }
    int width() const override { return width_; }
    int height() const override { return height_; }
    double frameDelay(int) const override { return -1; }

    bool decode(int index, QImage* out, ColorInfo* color, std::string* error) override {
        if (index != 0) return fail(error, "HEIF: no such image");
        heif_decoding_options* options = lib().heif_decoding_options_alloc();
        options->strict_decoding = 0;
        heif_image* img = nullptr;
        const heif_chroma chroma =
            deep_ ? heif_chroma_interleaved_RRGGBBAA_LE
                  : (alpha_ ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
        heif_error e = lib().heif_decode_image(handle_, &img, heif_colorspace_RGB, chroma, options);
        lib().heif_decoding_options_free(options);
        // An error code and a missing image both fail; an image returned alongside an error is
        // still released first.
        if (e.code != heif_error_Ok || !img) {
            if (img) lib().heif_image_release(img);
            return fail(error, message(e));
        }
        const int w = lib().heif_image_get_width(img, heif_channel_interleaved);
        const int h = lib().heif_image_get_height(img, heif_channel_interleaved);
        int stride = 0;
        const uint8_t* plane =
            lib().heif_image_get_plane_readonly(img, heif_channel_interleaved, &stride);
        QImage result;
        // A missing plane or an empty size leaves result null, which is then reported as out of
        // memory, like a failed allocation.
        if (plane && w > 0 && h > 0) {
            if (deep_)
                result = copyDeep(
                    plane, stride, w, h,
                    lib().heif_image_get_bits_per_pixel_range(img, heif_channel_interleaved));
            else
                result = copy8(plane, stride, w, h);
        }
        lib().heif_image_release(img);
        if (result.isNull()) return fail(error, "HEIF: out of memory");
        // The colour description comes from the image handle, not the decoded image, and is read
        // only after a successful decode.
        readColor(color);
        *out = std::move(result);
        return true;
    }

    std::string exif() override {
        heif_item_id id = 0;
        // Only the first Exif block is asked for; a file without one gives an empty string.
        if (lib().heif_image_handle_get_list_of_metadata_block_IDs(handle_, "Exif", &id, 1) < 1)
            return {};
        const size_t size = lib().heif_image_handle_get_metadata_size(handle_, id);
        // No photo's EXIF comes near this; a larger block is not worth reading.
        if (size == 0 || size > (64u << 20)) return {};
        std::string block(size, '\0');
        if (lib().heif_image_handle_get_metadata(handle_, id, block.data()).code != heif_error_Ok)
            return {};
        return exifFromPayload(reinterpret_cast<const unsigned char*>(block.data()), size);
    }

private:
    static bool fail(std::string* error, const std::string& why) {
        if (error) *error = why;
        return false;
    }

    // RGB or RGBA bytes into B, G, R, A words.
    QImage copy8(const uint8_t* plane, int stride, int w, int h) const {
        auto* bits = static_cast<uchar*>(allocatePixels(size_t(w) * size_t(h) * 4));
        if (!bits) return QImage();
        // The image owns bits and frees them with std::free when its last copy goes; rows are
        // packed at w * 4 bytes.
        QImage img(bits, w, h, qsizetype(w) * 4,
                   alpha_ ? QImage::Format_ARGB32 : QImage::Format_RGB32, std::free, bits);
        // Source pixels are 3 bytes without alpha and 4 with; each becomes B, G, R, A, with alpha
        // forced to 0xff when absent, so RGB bytes 10, 20, 30 become 30, 20, 10, 255.
        const int step = alpha_ ? 4 : 3;
        for (int y = 0; y < h; ++y) {
            // Source rows advance by the library's stride, which can exceed the packed width;
            // destination rows by w * 4.
            const uint8_t* s = plane + qsizetype(y) * stride;
            uint8_t* d = bits + qsizetype(y) * w * 4;
            for (int x = 0; x < w; ++x, s += step, d += 4) {
                d[0] = s[2];
                d[1] = s[1];
                d[2] = s[0];
                d[3] = alpha_ ? s[3] : 0xff;
            }
        }
        return img;
    }

    // 16-bit little-endian RGBA of `depth` significant bits into full 16-bit RGBA64.
    static QImage copyDeep(const uint8_t* plane, int stride, int w, int h, int depth) {
        QImage img(w, h, QImage::Format_RGBA64);
        if (img.isNull()) return img;
        // Depths outside 9 to 16 count as full 16-bit, so the values are copied unchanged.
        if (depth <= 8 || depth > 16) depth = 16;
        // Shifting left by the missing bits and refilling the low bits from the top ones maps the
        // maximum to 65535: at depth 10, up is 6 and down 4, and 1023 gives 65472 | 63 = 65535.
        const int up = 16 - depth, down = depth - up;
        for (int y = 0; y < h; ++y) {
            const auto* s = reinterpret_cast<const uint16_t*>(plane + qsizetype(y) * stride);
            auto* d = reinterpret_cast<uint16_t*>(img.scanLine(y));
            for (int i = 0; i < w * 4; ++i) {
                const uint16_t v = s[i];
                d[i] = up ? uint16_t((v << up) | (v >> down)) : v;
            }
        }
        return img;
    }

    void readColor(ColorInfo* color) const {
        if (!color) return;
        *color = ColorInfo();
        const size_t size = lib().heif_image_handle_get_raw_color_profile_size(handle_);
        if (size > 0) {
            std::string icc(size, '\0');
            if (lib().heif_image_handle_get_raw_color_profile(handle_, icc.data()).code ==
                heif_error_Ok)
                color->icc = std::move(icc);
        }
        // An nclx description can be present alongside the ICC profile; its primaries and transfer
        // are copied, then the library's struct is freed.
        heif_color_profile_nclx* nclx = nullptr;
        if (lib().heif_image_handle_get_nclx_color_profile(handle_, &nclx).code == heif_error_Ok &&
            nclx) {
            color->cicpPrimaries = int(nclx->color_primaries);
            color->cicpTransfer = int(nclx->transfer_characteristics);
            lib().heif_nclx_color_profile_free(nclx);
        }
    }

    QByteArray data_;
    heif_context* ctx_ = nullptr;
    heif_image_handle* handle_ = nullptr;
    int width_ = 0, height_ = 0;
    bool alpha_ = false, deep_ = false;
};

}  // namespace

std::unique_ptr<FormatDecoder> createHeifDecoder(QByteArray data, int maxSide, long long maxBytes,
                                                 std::string* error) {
    // Loading the library here first is what lets lib() dereference heifLibrary(nullptr) without a
    // check.
    if (!heifLibrary(error)) return nullptr;
    auto decoder = std::make_unique<HeifDecoder>();
    if (!decoder->open(std::move(data), maxSide, maxBytes, error)) return nullptr;
    return decoder;
}

}  // namespace orra
