// Shader program loader: one vertex-shader and one fragment-shader source file
// compiled and linked through the ARB shader-object entry points. The blur
// passes use the programs it builds.
#pragma once
#include "platform/gl.h"
#include "platform/str255.h"

#include <cstddef>
#include <string>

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

// The same without ending the program, for a program made again while it is
// in use: true with `program` set to the new program; false with `error`
// naming the file and what was wrong (a file that cannot be read or is too
// large, a compile or link failure, whose driver log goes to the log), no GL
// object left behind and `program` as it was.
bool shader_try_load_program(GLhandleARB& program, const Str255& fragment_file,
                             const Str255& vertex_file, std::string& error);
// Deletes the program and the shader objects attached to it.
void shader_delete_program(GLhandleARB program);

// True when the object's compile (shader) or link (program) status is set.
bool shader_compiled(GLhandleARB shader);
bool shader_linked(GLhandleARB program);
