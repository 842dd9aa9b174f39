/*
 * Gives the engine an OpenGL context per thread: either its own EGL context or a wrapper around a
 * host's EGL or GLX context that is already current. create opens an EGL display, preferring
 * Mesa's surfaceless platform and otherwise using a default display with a 1x1 pbuffer. It then
 * builds a compatibility-profile context and makes it current. createShared captures the context
 * current on the calling thread and marks it shared, so destroying the wrapper leaves the host's
 * objects alone. makeCurrent records the context in a thread-local pointer, which current()
 * returns, and rebinds the platform context only when it is not already current.
 */
#include "engine/gl/context.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/glx.h>

#include <cstring>

#include "engine/log.h"
#include "engine/gl/gl_renderer.h"

namespace orra {

namespace {
// Per thread, so each thread sees only the context it made current; cleared when that context is
// destroyed on the same thread.
thread_local Context* tlsCurrent = nullptr;

// Matches whole space-separated names only: looking for EGL_x in the list EGL_x_y EGL_x skips the
// first hit, which is followed by an underscore, and accepts the second, which follows a space and
// ends the string.
bool hasExtension(const char* list, const char* name) {
    if (!list) return false;
    size_t len = std::strlen(name);
    for (const char* p = list; (p = std::strstr(p, name)); p += len) {
        bool starts = p == list || p[-1] == ' ';
        bool ends = p[len] == ' ' || p[len] == '\0';
        if (starts && ends) return true;
    }
    return false;
}

// The Mesa surfaceless platform renders with no display server at all; other
// EGL implementations get their default display and a 1x1 pbuffer.
EGLDisplay openDisplay(bool* surfaceless) {
    *surfaceless = false;
    // Client extensions are queried with no display; a null result reads as no extension.
    const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (hasExtension(clientExtensions, "EGL_MESA_platform_surfaceless")) {
        // eglGetPlatformDisplayEXT is an extension entry point, so it is looked up at run time and
        // may be missing.
        auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
            eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (getPlatformDisplay) {
            EGLDisplay display =
                getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
            if (display != EGL_NO_DISPLAY && eglInitialize(display, nullptr, nullptr)) {
                *surfaceless = true;
                return display;
            }
        }
    }
    EGLDisplay display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    if (display != EGL_NO_DISPLAY && eglInitialize(display, nullptr, nullptr)) return display;
    return EGL_NO_DISPLAY;
}
}  // namespace

// The platform context: an EGL one (our own, or a host's), or a host's GLX one.
struct Context::Platform {
    // Unset means no platform context: such a Context only carries its renderer, and makeCurrent
    // merely records it for the thread.
    enum class Api { Unset, Egl, Glx } api = Api::Unset;
    EGLDisplay eglDisplay = EGL_NO_DISPLAY;
    EGLContext eglContext = EGL_NO_CONTEXT;
    EGLSurface eglDraw = EGL_NO_SURFACE;
    EGLSurface eglRead = EGL_NO_SURFACE;
    bool ownsEglSurface = false;
    ::Display* glxDisplay = nullptr;
    GLXContext glxContext = nullptr;
    GLXDrawable glxDraw = 0;
    GLXDrawable glxRead = 0;

    // EGL keeps a current context per client API, so the OpenGL API must be the bound one for the
    // comparison to be meaningful.
    bool isCurrent() const {
        if (api == Api::Egl)
            return eglQueryAPI() == EGL_OPENGL_API && eglGetCurrentContext() == eglContext;
        if (api == Api::Glx) return glXGetCurrentContext() == glxContext;
        return false;
    }
};

Context::Context()
    : renderer_(std::make_unique<GlRenderer>()), platform_(std::make_unique<Platform>()) {}

Context::Context(std::unique_ptr<Renderer> renderer)
    : renderer_(std::move(renderer)), platform_(std::make_unique<Platform>()) {}

Context::~Context() {
    if (tlsCurrent == this) tlsCurrent = nullptr;
    Platform& p = *platform_;
    // Shared contexts belong to the host and no GLX context is made here, so only an EGL context
    // made by create is torn down, after being unbound if it is current on this thread.
    if (!shared_ && p.api == Platform::Api::Egl) {
        if (p.isCurrent())
            eglMakeCurrent(p.eglDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (p.ownsEglSurface) eglDestroySurface(p.eglDisplay, p.eglDraw);
        eglDestroyContext(p.eglDisplay, p.eglContext);
        // The display stays initialised: other contexts of the process share it.
    }
}

Context* Context::create() {
    bool surfaceless = false;
    EGLDisplay display = openDisplay(&surfaceless);
    if (display == EGL_NO_DISPLAY || !eglBindAPI(EGL_OPENGL_API)) {
        ORRA_LOG(LogError, "create pixel format error: %d", eglGetError());
        return nullptr;
    }

    // Surface type 0 asks for no surface kind on the surfaceless platform; elsewhere the config
    // must support the pbuffer created below.
    const EGLint configAttributes[] = {EGL_RENDERABLE_TYPE,
                                       EGL_OPENGL_BIT,
                                       EGL_SURFACE_TYPE,
                                       surfaceless ? 0 : EGL_PBUFFER_BIT,
                                       EGL_RED_SIZE,
                                       8,
                                       EGL_GREEN_SIZE,
                                       8,
                                       EGL_BLUE_SIZE,
                                       8,
                                       EGL_ALPHA_SIZE,
                                       8,
                                       EGL_DEPTH_SIZE,
                                       16,
                                       EGL_STENCIL_SIZE,
                                       8,
                                       EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    if (!eglChooseConfig(display, configAttributes, &config, 1, &count) || count < 1) {
        ORRA_LOG(LogError, "create pixel format error: %d", eglGetError());
        return nullptr;
    }

    // A compatibility profile keeps the fixed-function state that shaders such as the colour
    // table's ftransform use.
    const EGLint contextAttributes[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                        EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE};
    EGLContext eglContext = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
    if (eglContext == EGL_NO_CONTEXT) {
        ORRA_LOG(LogError, "create context error: %d", eglGetError());
        return nullptr;
    }

    EGLSurface surface = EGL_NO_SURFACE;
    if (!surfaceless) {
        const EGLint pbufferAttributes[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
        surface = eglCreatePbufferSurface(display, config, pbufferAttributes);
        if (surface == EGL_NO_SURFACE) {
            ORRA_LOG(LogError, "create context error: %d", eglGetError());
            eglDestroyContext(display, eglContext);
            return nullptr;
        }
    }

    auto* context = new Context();
    Platform& p = *context->platform_;
    p.api = Platform::Api::Egl;
    p.eglDisplay = display;
    p.eglContext = eglContext;
    p.eglDraw = p.eglRead = surface;
    // Only a pbuffer made here is destroyed with the context; the surfaceless path has no surface.
    p.ownsEglSurface = surface != EGL_NO_SURFACE;
    context->makeCurrent();
    return context;
}

Context* Context::createShared() {
    // EGL is tried before GLX; with neither context current on this thread, no Context is made and
    // null is returned.
    auto p = std::make_unique<Platform>();
    // EGL reports the current context per client API; ours is desktop OpenGL.
    if (eglBindAPI(EGL_OPENGL_API) && eglGetCurrentContext() != EGL_NO_CONTEXT) {
        p->api = Platform::Api::Egl;
        p->eglDisplay = eglGetCurrentDisplay();
        p->eglContext = eglGetCurrentContext();
        p->eglDraw = eglGetCurrentSurface(EGL_DRAW);
        p->eglRead = eglGetCurrentSurface(EGL_READ);
    } else if (glXGetCurrentContext()) {
        p->api = Platform::Api::Glx;
        p->glxDisplay = glXGetCurrentDisplay();
        p->glxContext = glXGetCurrentContext();
        p->glxDraw = glXGetCurrentDrawable();
        p->glxRead = glXGetCurrentReadDrawable();
    } else {
        return nullptr;
    }
    auto* context = new Context();
    context->shared_ = true;
    context->platform_ = std::move(p);
    context->makeCurrent();
    return context;
}

Context* Context::current() { return tlsCurrent; }

void Context::makeCurrent() {
    tlsCurrent = this;
    // The thread pointer is set even when binding fails below, so current() returns this context
    // regardless.
    Platform& p = *platform_;
    // A host's context is usually current already; rebinding it would be wasted work.
    if (p.api == Platform::Api::Unset || p.isCurrent()) return;
    bool ok = true;
    int error = 0;
    if (p.api == Platform::Api::Egl) {
        eglBindAPI(EGL_OPENGL_API);
        ok = eglMakeCurrent(p.eglDisplay, p.eglDraw, p.eglRead, p.eglContext);
        // Only EGL reports an error code; a GLX failure logs 0.
        if (!ok) error = eglGetError();
    } else {
        ok = glXMakeContextCurrent(p.glxDisplay, p.glxDraw, p.glxRead, p.glxContext);
    }
    if (!ok) ORRA_LOG(LogError, "set current ontext error: %d", error);
}

}  // namespace orra
