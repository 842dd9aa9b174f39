// Hex colours as preferences and themes give them, and a theme's config.json.
#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "prefs/hex_color.h"
#include "prefs/preference_window.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto c = colorFromHex(text)) {
        for (float v : {c->r, c->g, c->b, c->a})
            if (!(v >= 0 && v <= 1)) __builtin_trap();  // components stay within 0..1
    }
    const orra::Color theme =
        PreferenceWindow::fontColorFromConfig(QByteArray(text.data(), qsizetype(size)));
    for (float v : {theme.r, theme.g, theme.b, theme.a})
        if (!(v >= 0 && v <= 1)) __builtin_trap();
    return 0;
}
