#pragma once

// The OpenGL API of the engine: the compatibility profile with the
// framebuffer-object entry points declared.
#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1
#endif
#include <GL/gl.h>
#include <GL/glext.h>
