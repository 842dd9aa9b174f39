#include "svg/svgpreflight.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <QHash>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "svg/svglimits.h"

namespace {

using namespace svglimits;

struct DocFree {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};

// What one reference to an entity expands to.
struct EntityCost {
    int64_t chars = 0;
    int64_t elements = 0;
};

int64_t saturatingAdd(int64_t a, int64_t b, int64_t cap) { return std::min(cap, a + b); }

bool isNameStart(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80;
}

class Checker {
public:
    explicit Checker(xmlDoc* doc) : doc_(doc) {}

    bool run(QString* reason) {
        xmlNode* root = xmlDocGetRootElement(doc_);
        if (!root) return fail(reason, "no root element");
        collect(root);
        if (failure_) return fail(reason, failure_);
        if (elements_ > kMaxElements) return fail(reason, "too many elements");
        if (expansion_ > kMaxEntityExpansion) return fail(reason, "entities expand too far");
        int64_t drawn = weight(root, 1, 0).weight;
        if (failure_) return fail(reason, failure_);
        if (drawn > kMaxDrawnElements)
            return fail(reason, "references instantiate too many elements");
        return true;
    }

private:
    struct Weight {
        int64_t weight = 0;
        int chain = 0;  // longest chain of references below the element
        int depth = 0;  // deepest nesting below it, the element included
    };

    static bool fail(QString* reason, const char* text) {
        if (reason) *reason = QString::fromLatin1(text);
        return false;
    }

    // Counts elements and entity expansion, and indexes ids. Iterative: the
    // tree is at most as deep as libxml2 allows, but no recursion is needed.
    void collect(xmlNode* root) {
        xmlNode* node = root;
        while (node) {
            if (node->type == XML_ELEMENT_NODE) {
                ++elements_;
                checkFilterPrimitive(node);
                for (xmlAttr* attr = node->properties; attr; attr = attr->next) {
                    for (xmlNode* part = attr->children; part; part = part->next)
                        if (part->type == XML_ENTITY_REF_NODE) addEntity(part->name);
                    if (isIdAttribute(attr)) {
                        xmlChar* value = xmlNodeGetContent(reinterpret_cast<xmlNode*>(attr));
                        if (value)
                            ids_.try_emplace(std::string(reinterpret_cast<char*>(value)), node);
                        xmlFree(value);
                    }
                }
            } else if (node->type == XML_ENTITY_REF_NODE) {
                addEntity(node->name);
            }
            // Entity reference nodes share the entity's children: never descend.
            if (node->type == XML_ELEMENT_NODE && node->children) {
                node = node->children;
                continue;
            }
            while (node && node != root && !node->next) node = node->parent;
            node = (!node || node == root) ? nullptr : node->next;
        }
    }

    // Filter primitives whose cost per pixel grows with a parameter: a large
    // convolution kernel (which also makes librsvg 2.54 abort the process),
    // many turbulence octaves, a wide morphology radius.
    void checkFilterPrimitive(xmlNode* node) {
        struct Cap {
            const char* element;
            const char* attribute;
            double max;
        };
        static constexpr Cap caps[] = {
            {"feConvolveMatrix", "order", kMaxConvolveOrder},
            {"feTurbulence", "numOctaves", kMaxTurbulenceOctaves},
            {"feMorphology", "radius", kMaxMorphologyRadius},
        };
        for (const Cap& cap : caps) {
            if (!xmlStrEqual(node->name, BAD_CAST cap.element)) continue;
            xmlChar* value = xmlGetProp(node, BAD_CAST cap.attribute);
            if (value && largestNumber(reinterpret_cast<const char*>(value)) > cap.max)
                failure_ = "filter parameter too large";
            xmlFree(value);
        }
    }

    // The largest of the numbers in a list such as "3", "3 5" or "2,4";
    // infinity for anything that is not a number.
    static double largestNumber(const char* text) {
        double largest = 0;
        const char* p = text;
        while (*p) {
            if (*p == ' ' || *p == ',' || *p == '\t' || *p == '\n' || *p == '\r') {
                ++p;
                continue;
            }
            char* end = nullptr;
            double v = std::strtod(p, &end);
            if (end == p || !std::isfinite(v)) return HUGE_VAL;
            largest = std::max(largest, v);
            p = end;
        }
        return largest;
    }

    static bool isIdAttribute(const xmlAttr* attr) {
        return xmlStrEqual(attr->name, BAD_CAST "id");
    }

    void addEntity(const xmlChar* name) {
        EntityCost cost = entityCost(name, 0);
        expansion_ = saturatingAdd(expansion_, cost.chars, kMaxEntityExpansion + 1);
        elements_ = saturatingAdd(elements_, cost.elements, kMaxElements + 1);
    }

    // The replacement text's length and the elements it opens, with nested
    // references expanded; memoised per entity name.
    EntityCost entityCost(const xmlChar* name, int depth) {
        QByteArray key(reinterpret_cast<const char*>(name));
        auto found = entityCosts_.constFind(key);
        if (found != entityCosts_.constEnd()) return *found;
        EntityCost cost;
        xmlEntity* entity = xmlGetDocEntity(doc_, name);
        if (depth > 64) {
            failure_ = "entities nest too deep";
            return cost;
        }
        if (entity && entity->etype != XML_INTERNAL_GENERAL_ENTITY &&
            entity->etype != XML_INTERNAL_PREDEFINED_ENTITY) {
            // Another file's text: never read, whatever the parser would do.
            failure_ = "external entity";
            return cost;
        }
        if (entity && entity->content) {
            std::string_view text(reinterpret_cast<const char*>(entity->content));
            for (size_t i = 0; i < text.size(); ++i) {
                char c = text[i];
                if (c == '<' && i + 1 < text.size() && isNameStart(text[i + 1])) {
                    cost.elements = saturatingAdd(cost.elements, 1, kMaxElements + 1);
                } else if (c == '&' && i + 1 < text.size() && text[i + 1] != '#') {
                    size_t end = text.find(';', i + 1);
                    if (end != std::string_view::npos) {
                        std::string nested(text.substr(i + 1, end - i - 1));
                        EntityCost inner = entityCost(BAD_CAST nested.c_str(), depth + 1);
                        cost.chars =
                            saturatingAdd(cost.chars, inner.chars, kMaxEntityExpansion + 1);
                        cost.elements =
                            saturatingAdd(cost.elements, inner.elements, kMaxElements + 1);
                        i = end;
                        continue;
                    }
                }
                cost.chars = saturatingAdd(cost.chars, 1, kMaxEntityExpansion + 1);
            }
        }
        entityCosts_.insert(key, cost);
        return cost;
    }

    // The element's own references: href="#id" and url(#id) in any attribute.
    template <typename Fn>
    void forEachReference(xmlNode* node, Fn&& fn) {
        for (xmlAttr* attr = node->properties; attr; attr = attr->next) {
            xmlChar* raw = xmlNodeGetContent(reinterpret_cast<xmlNode*>(attr));
            if (!raw) continue;
            std::string_view value(reinterpret_cast<char*>(raw));
            if (xmlStrEqual(attr->name, BAD_CAST "href")) {
                size_t start = value.find_first_not_of(" \t\r\n");
                if (start != std::string_view::npos && value[start] == '#')
                    fn(value.substr(start + 1));
            }
            for (size_t at = value.find("url("); at != std::string_view::npos;
                 at = value.find("url(", at + 4)) {
                size_t start = value.find_first_not_of(" \t\r\n'\"", at + 4);
                if (start == std::string_view::npos || value[start] != '#') continue;
                size_t end = value.find_first_of(" \t\r\n'\")", start);
                fn(value.substr(start + 1, end == std::string_view::npos ? end : end - start - 1));
            }
            xmlFree(raw);
        }
    }

    // Elements drawn for this element once its references are instantiated,
    // the longest reference chain and the deepest nesting below it (an
    // instantiated reference nests its target inside the referencing
    // element), memoised per element. `level` is the nesting depth and `hops`
    // the references followed on the way here; the walk stops at the caps,
    // so its own recursion stays within kMaxNestingDepth frames.
    Weight weight(xmlNode* node, int level, int hops) {
        if (failure_) return {};
        if (hops > kMaxReferenceDepth) {
            failure_ = "references nest too deep";
            return {};
        }
        if (level > kMaxNestingDepth) {
            failure_ = "elements nest too deep once references are instantiated";
            return {};
        }
        auto found = weights_.find(node);
        if (found != weights_.end()) {
            if (level - 1 + found->second.depth > kMaxNestingDepth)
                failure_ = "elements nest too deep once references are instantiated";
            if (hops + found->second.chain > kMaxReferenceDepth)
                failure_ = "references nest too deep";
            return found->second;
        }
        if (visiting_.count(node)) return {};  // a reference cycle: librsvg draws nothing for it
        visiting_.insert(node);

        Weight total{1, 0, 1};
        auto add = [&](const Weight& inner, int extraChain) {
            total.weight = saturatingAdd(total.weight, inner.weight, kMaxDrawnElements + 1);
            total.chain = std::max(total.chain, inner.chain + extraChain);
            total.depth = std::max(total.depth, inner.depth + 1);
        };
        for (xmlNode* child = node->children; child && !failure_; child = child->next)
            if (child->type == XML_ELEMENT_NODE) add(weight(child, level + 1, hops), 0);
        forEachReference(node, [&](std::string_view id) {
            if (failure_) return;
            auto target = ids_.find(std::string(id));
            if (target != ids_.end()) add(weight(target->second, level + 1, hops + 1), 1);
        });
        visiting_.erase(node);
        weights_.emplace(node, total);
        return total;
    }

    xmlDoc* doc_;
    const char* failure_ = nullptr;
    int64_t elements_ = 0;
    int64_t expansion_ = 0;
    std::unordered_map<std::string, xmlNode*> ids_;
    QHash<QByteArray, EntityCost> entityCosts_;
    std::unordered_map<xmlNode*, Weight> weights_;
    std::unordered_set<xmlNode*> visiting_;
};

}  // namespace

void SVGPreflight::initParser() {
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

bool SVGPreflight::check(const QByteArray& xml, QString* reason) {
    initParser();
    if (xml.size() > kMaxFileBytes) {
        if (reason) *reason = QStringLiteral("file too large");
        return false;
    }
    // No entity substitution, no DTD loading, no network; libxml2's own
    // limits (depth 256, text node size) stay in force without XML_PARSE_HUGE.
    const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    std::unique_ptr<xmlDoc, DocFree> doc(
        xmlReadMemory(xml.constData(), int(xml.size()), "image.svg", nullptr, options));
    if (!doc) {
        if (reason) *reason = QStringLiteral("not well-formed XML");
        return false;
    }
    return Checker(doc.get()).run(reason);
}
