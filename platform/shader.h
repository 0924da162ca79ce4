// Shader program loader: one vertex-shader and one fragment-shader source file
// compiled and linked through the ARB shader-object entry points. The blur
// passes use the programs it builds.
#pragma once
#include "platform/gl.h"
#include "platform/str255.h"

#include <cstddef>

// A source text is the whole file plus a NUL in a buffer of this size, so a
// file of this size or more is refused.
constexpr size_t SHADER_SOURCE_MAX = 65536;

// Reads the fragment source then the vertex source, creates the program and
// both shader objects, compiles both, attaches them and links. A missing or
// unreadable file, or one of SHADER_SOURCE_MAX bytes or more, ends the program
// with a clear message before any source reaches GL. Compile and link
// failures are logged with the driver's info log; the handles are still set.
void shader_load_program(GLhandleARB& vertex_shader, GLhandleARB& fragment_shader,
                         GLhandleARB& program, const Str255& fragment_file,
                         const Str255& vertex_file);

// True when the object's compile (shader) or link (program) status is set.
bool shader_compiled(GLhandleARB shader);
bool shader_linked(GLhandleARB program);
