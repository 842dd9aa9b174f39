#pragma once

#include <memory>

namespace orra {

struct ColorLut;

// A colour lookup table made into GL objects of the current engine context: a
// 3-D texture of the table and the program that draws texels through it.
// Textures whose pixels still need their colour conversion draw between
// begin() and end(). The objects are shared by every holder in the same
// context and deleted with the last one, which needs that context current.
class ColorLutGl {
public:
    ~ColorLutGl();
    ColorLutGl(const ColorLutGl&) = delete;
    ColorLutGl& operator=(const ColorLutGl&) = delete;

    // The objects of lut in the current context, made on first use. Null
    // (logged once) when this GL cannot draw through a table: the texels are
    // then drawn as they are.
    static std::shared_ptr<ColorLutGl> forCurrentContext(
        const std::shared_ptr<const ColorLut>& lut);

    // Until end(), 2-D texturing on unit 0 draws each texel converted through
    // the table, still modulated by the current colour. Premultiplied texels
    // are converted by their colour and keep their alpha.
    void begin() const;
    // Puts back the program and texture unit that were current before begin().
    void end() const;

    struct Program;

private:
    ColorLutGl() = default;
    std::shared_ptr<const ColorLut> lut_;
    std::shared_ptr<Program> program_;
    unsigned int texture_ = 0;
    mutable int previousProgram_ = 0;
    mutable int previousUnit_ = 0;
};

}  // namespace orra
