/*
 * Turns a colour lookup table into a 3-D texture and a shader program of the current engine
 * context, and brackets draws that convert each texel through them. forCurrentContext checks the
 * table, then, under a mutex, consults a registry keyed by context that holds only weak
 * references. A live ColorLutGl for the same table is handed out again, and one program is shared
 * by all tables of a context. begin() records the current program and texture unit in the object,
 * and end() puts them back.
 */
#include "engine/gl/color_lut_gl.h"

#include <map>
#include <mutex>
#include <utility>

#include "engine/gl/context.h"
#include "engine/gl/gl.h"
#include "engine/log.h"
#include "engine/platform/color_lut.h"

namespace orra {

namespace {

// Fixed-function transform and colour, then the texel by the table. The
// table's nodes sit at texel centres: coordinate c maps to
// c * (n - 1) / n + 0.5 / n.
const char* const kVertex = R"(#version 120
void main() {
    gl_Position = ftransform();
    gl_TexCoord[0] = gl_TextureMatrix[0] * gl_MultiTexCoord0;
    gl_FrontColor = gl_Color;
}
)";

// Colour is divided by alpha before the lookup and multiplied by it afterwards; a texel with zero
// alpha skips the division and comes out transparent black.
const char* const kFragment = R"(#version 120
uniform sampler2D image;
uniform sampler3D table;
uniform float scale;
uniform float offset;
void main() {
    vec4 texel = texture2D(image, gl_TexCoord[0].st);
    vec3 colour = texel.a > 0.0 ? clamp(texel.rgb / texel.a, 0.0, 1.0) : vec3(0.0);
    colour = texture3D(table, colour * scale + offset).rgb;
    gl_FragColor = vec4(colour * texel.a, texel.a) * gl_Color;
}
)";

// Returns 0 when the shader cannot be created or compiled, logging at most 511 characters of the
// info log and deleting the failed shader.
GLuint compile(GLenum type, const char* source) {
    const GLuint shader = glCreateShader(type);
    if (!shader) return 0;
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[512] = {};
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        ORRA_LOG(LogError, "colour table shader: %s", log);
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// One flag for the whole process, so the missing-shader message appears once however many contexts
// fail.
std::once_flag reportOnce;

}  // namespace

struct ColorLutGl::Program {
    GLuint name = 0;
    GLint scale = -1, offset = -1;
    ~Program() {
        if (name) glDeleteProgram(name);
    }
};

namespace {

std::mutex registryMutex;
// By engine context: its program, and its tables' objects by table.
struct ContextObjects {
    std::weak_ptr<ColorLutGl::Program> program;
    std::map<const ColorLut*, std::weak_ptr<ColorLutGl>> tables;
};
std::map<const Context*, ContextObjects> registry;

// Null on any compile or link failure; both shaders are deleted after linking either way, which GL
// defers while they stay attached to the program.
std::shared_ptr<ColorLutGl::Program> makeProgram() {
    const GLuint vertex = compile(GL_VERTEX_SHADER, kVertex);
    const GLuint fragment = compile(GL_FRAGMENT_SHADER, kFragment);
    GLuint name = 0;
    if (vertex && fragment) {
        name = glCreateProgram();
        glAttachShader(name, vertex);
        glAttachShader(name, fragment);
        glLinkProgram(name);
        GLint ok = 0;
        glGetProgramiv(name, GL_LINK_STATUS, &ok);
        if (!ok) {
            glDeleteProgram(name);
            name = 0;
        }
    }
    if (vertex) glDeleteShader(vertex);
    if (fragment) glDeleteShader(fragment);
    if (!name) return nullptr;
    auto program = std::make_shared<ColorLutGl::Program>();
    program->name = name;
    GLint previous = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &previous);
    glUseProgram(name);
    // The samplers are fixed once, the image on unit 0 and the table on unit 1, matching the units
    // begin() binds.
    glUniform1i(glGetUniformLocation(name, "image"), 0);
    glUniform1i(glGetUniformLocation(name, "table"), 1);
    program->scale = glGetUniformLocation(name, "scale");
    program->offset = glGetUniformLocation(name, "offset");
    glUseProgram(GLuint(previous));
    return program;
}

}  // namespace

ColorLutGl::~ColorLutGl() {
    if (texture_) glDeleteTextures(1, &texture_);
}

std::shared_ptr<ColorLutGl> ColorLutGl::forCurrentContext(
    const std::shared_ptr<const ColorLut>& lut) {
    // A table needs at least 2 nodes per side and exactly size cubed RGB triples: size 17 needs 17
    // * 17 * 17 * 3 = 14739 values.
    if (!lut || lut->size < 2 || lut->rgb.size() != size_t(lut->size) * lut->size * lut->size * 3)
        return nullptr;
    std::lock_guard lock(registryMutex);
    // The entry of the current context is created on first use; expired table entries are swept
    // before the lookup.
    ContextObjects& objects = registry[Context::current()];
    // Forget what no texture holds any longer.
    for (auto it = objects.tables.begin(); it != objects.tables.end();)
        it = it->second.expired() ? objects.tables.erase(it) : std::next(it);
    if (auto it = objects.tables.find(lut.get()); it != objects.tables.end())
        if (std::shared_ptr<ColorLutGl> held = it->second.lock()) return held;

    std::shared_ptr<Program> program = objects.program.lock();
    if (!program) {
        program = makeProgram();
        if (!program) {
            std::call_once(reportOnce, [] {
                ORRA_LOG(
                    LogError,
                    "no colour table shader: images are drawn without their colour conversion");
            });
            return nullptr;
        }
        objects.program = program;
    }
    std::shared_ptr<ColorLutGl> made(new ColorLutGl());
    made->lut_ = lut;
    made->program_ = std::move(program);
    glGenTextures(1, &made->texture_);
    if (!made->texture_) return nullptr;
    GLint previous = 0;
    // The 3-D binding is saved and restored so the upload leaves the caller's texture state as it
    // was.
    glGetIntegerv(GL_TEXTURE_BINDING_3D, &previous);
    glBindTexture(GL_TEXTURE_3D, made->texture_);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
    // Rows of 16-bit values need only 2-byte alignment; 4, GL's default, is set back after the
    // upload.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
    glTexImage3D(GL_TEXTURE_3D, 0, GL_RGB16, lut->size, lut->size, lut->size, 0, GL_RGB,
                 GL_UNSIGNED_SHORT, lut->rgb.data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_3D, GLuint(previous));
    objects.tables[lut.get()] = made;
    return made;
}

void ColorLutGl::begin() const {
    glGetIntegerv(GL_CURRENT_PROGRAM, &previousProgram_);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &previousUnit_);
    glUseProgram(program_->name);
    const float n = float(lut_->size);
    // Maps colour 0...1 onto texel centres: with 17 nodes, scale 16/17 and offset 1/34 send 0 to
    // 1/34 and 1 to 33/34.
    glUniform1f(program_->scale, (n - 1) / n);
    glUniform1f(program_->offset, 0.5f / n);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_3D, texture_);
    // Unit 0 is left active, so the caller's 2-D texture there is the image the shader samples.
    glActiveTexture(GL_TEXTURE0);
}

// Leaves unit 1 with no 3-D texture, then restores what the last begin() recorded, so calls must
// pair one begin() with one end().
void ColorLutGl::end() const {
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_3D, 0);
    glActiveTexture(GLenum(previousUnit_));
    glUseProgram(GLuint(previousProgram_));
}

}  // namespace orra
