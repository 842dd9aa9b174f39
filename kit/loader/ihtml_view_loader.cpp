/*
 * Bridges libxml2's HTML SAX callbacks to an IViewLoader. parseXml sets only the element start,
 * element end, character and diagnostic hooks, creates a push parser context, and stores the
 * loader in the context's _private field. It then feeds the whole UTF-8 buffer as one final chunk.
 * The free callbacks read the loader back from that field and convert names and text to QString
 * before forwarding them.
 */
#include "kit/loader/ihtml_view_loader.h"

#include <libxml/HTMLparser.h>

#include <QHash>

#include "kit/loader/iview_loader.h"

namespace {

IViewLoader* loaderOf(void* ctx) {
    return static_cast<IViewLoader*>(static_cast<htmlParserCtxtPtr>(ctx)->_private);
}

// Attributes arrive as a null-terminated array of name/value pairs. A pair with a null value maps
// the name to itself. A repeated name keeps its last value, because insert replaces.
void onStartElement(void* ctx, const xmlChar* name, const xmlChar** atts) {
    QHash<QString, QString> attributes;
    for (const xmlChar** a = atts; a && a[0]; a += 2) {
        const QString key = QString::fromUtf8(reinterpret_cast<const char*>(a[0]));
        attributes.insert(key, a[1] ? QString::fromUtf8(reinterpret_cast<const char*>(a[1])) : key);
    }
    loaderOf(ctx)->didStartElement(QString::fromUtf8(reinterpret_cast<const char*>(name)),
                                   attributes);
}

void onEndElement(void* ctx, const xmlChar* name) {
    loaderOf(ctx)->didEndElement(QString::fromUtf8(reinterpret_cast<const char*>(name)));
}

// ch is not null-terminated, so len bounds the conversion.
void onCharacters(void* ctx, const xmlChar* ch, int len) {
    loaderOf(ctx)->foundCharacters(QString::fromUtf8(reinterpret_cast<const char*>(ch), len));
}

// Recovery repairs malformed markup; its diagnostics are of no use to a viewer.
void onDiagnostic(void*, const char*, ...) {}

}  // namespace

IHtmlViewLoader::~IHtmlViewLoader() = default;

void IHtmlViewLoader::parseXml(const QString& xml, std::unique_ptr<IViewLoader> loader) {
    loader_ = std::move(loader);
    parseXml(xml, loader_.get());
}

void IHtmlViewLoader::parseXml(const QString& xml, IViewLoader* loader) {
    if (!loader) return;
    const QByteArray utf8 = xml.toUtf8();
    htmlSAXHandler sax{};
    sax.startElement = onStartElement;
    sax.endElement = onEndElement;
    sax.characters = onCharacters;
    sax.warning = onDiagnostic;
    sax.error = onDiagnostic;

    // The callbacks receive the parser context (user data null), whose
    // _private field carries the loader.
    htmlParserCtxtPtr ctxt =
        htmlCreatePushParserCtxt(&sax, nullptr, nullptr, 0, nullptr, XML_CHAR_ENCODING_UTF8);
    if (!ctxt) return;
    ctxt->_private = loader;
    htmlCtxtUseOptions(
        ctxt, HTML_PARSE_RECOVER | HTML_PARSE_NOBLANKS | HTML_PARSE_NONET | HTML_PARSE_COMPACT);
    // The final flag of 1 marks the input as complete, so every callback runs before this call
    // returns and before the context is freed.
    htmlParseChunk(ctxt, utf8.constData(), int(utf8.size()), 1);
    htmlFreeParserCtxt(ctxt);
}
