// Style sheets: whole sheets, one rule's selector, one declaration block and
// the kit's colour values, from the same bytes.
#include <QString>
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_qt_app.h"
#include "kit/base/iplex_util.h"
#include "kit/css/icss_block.h"
#include "kit/css/icss_rule.h"
#include "kit/css/istyle_sheet.h"
#include "kit/style/istyle.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::startQtApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));

    IStyleSheet sheet;
    sheet.parseCss(text, QStringLiteral("/doc"));
    IStyleSheet merged;
    merged.mergeWithStyleSheet(sheet);
    merged.mergeWithStyleSheet(merged);

    ICssRule rule;
    rule.parseSelector(text);
    const ICssBlock block = ICssBlock::fromCss(text, QStringLiteral("http://h.org/a/"));
    for (const auto& decl : block.decls()) IPlexUtil::colorFromHex(decl.val());
    IPlexUtil::colorFromHex(text);

    // The computed style: lengths, colours, edges, fonts, backgrounds.
    IStyle style;
    style.set(text, QStringLiteral("/doc"));
    return 0;
}
