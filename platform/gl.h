// GL and GLU binding. The program does not link against GL: the system's GL
// and GLU libraries are opened at run time and every entry point the program
// calls lives in a global variable of its own name. Core 1.1 names come from
// the library; newer names and extensions come from the context lookup once a
// context is current. Never include the system GL headers beside this one.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// Supplies the OpenGL types, tokens and function names the program compiles against, and turns the
// names into global function pointers. The entry points stand in X-macro lists whose rows hold
// return type, name and parameter list; here they expand into extern declarations, and another
// macro passed to the same list can produce code with matching types. The library is opened first,
// then a context is made current, then gl_check_extensions() binds the extension pointers and sets
// the capability flags. Calling a pointer that is still null is undefined behaviour, so the lists
// of missing names matter before first use.
typedef unsigned int GLenum;
typedef unsigned char GLboolean;
// Carries an OR of the buffer bits defined below: clearing colour and depth in one call passes
// 0x4000 | 0x0100 = 0x4100.
typedef unsigned int GLbitfield;
typedef void GLvoid;
typedef signed char GLbyte;
typedef short GLshort;
typedef int GLint;
typedef int GLsizei;
typedef unsigned char GLubyte;
typedef unsigned short GLushort;
typedef unsigned int GLuint;
typedef float GLfloat;
// An ordinary float to the compiler: the name says that GL clamps the argument to 0..1, but
// nothing here checks or changes a value outside that range.
typedef float GLclampf;
typedef double GLdouble;
typedef double GLclampd;
typedef char GLcharARB;
// The same C++ type as GLuint, so the compiler accepts a shader object where a texture or buffer
// name is expected. Keeping them apart is up to the caller.
typedef unsigned int GLhandleARB;
// Signed and as wide as a pointer, unlike the int behind GLsizei, so a buffer size above 2^31 - 1
// bytes fits on a 64-bit build.
typedef ptrdiff_t GLsizeiptrARB;
typedef ptrdiff_t GLintptrARB;

// GL 1.1 tokens the program uses.
#define GL_FALSE 0
// GLboolean is one byte, so an int converted to it keeps its low 8 bits: the flag test (mask &
// 0x100) yields 256, which arrives as 0, GL_FALSE. Compare with != 0 before passing such a result.
#define GL_TRUE 1
// GL_ZERO, GL_NONE, GL_FALSE, GL_POINTS and GL_NO_ERROR share the value 0, and GL_ONE, GL_TRUE and
// GL_LINES share 1. A number read back from the driver can therefore be named only when the query
// it came from is known.
#define GL_ZERO 0
#define GL_ONE 1
#define GL_NONE 0
#define GL_POINTS 0x0000
// The mode decides how the vertex count turns into shapes. Six vertices give three separate lines,
// a strip of five lines or a loop of six; as triangles they give two, as a strip or fan four.
// Vertices left over from an incomplete shape are ignored.
#define GL_LINES 0x0001
#define GL_LINE_LOOP 0x0002
#define GL_LINE_STRIP 0x0003
#define GL_TRIANGLES 0x0004
#define GL_TRIANGLE_STRIP 0x0005
#define GL_TRIANGLE_FAN 0x0006
#define GL_QUADS 0x0007
// The low three bits spell out the test: 1 passes on less, 2 on equal, 4 on greater. So GL_LEQUAL
// is 1 + 2 = 3, GL_NOTEQUAL is 1 + 4 = 5 and GL_ALWAYS is 7. The depth test has the incoming value
// on the left and the stored one on the right; the stencil test has the masked reference on the
// left.
#define GL_NEVER 0x0200
#define GL_LESS 0x0201
#define GL_EQUAL 0x0202
#define GL_LEQUAL 0x0203
#define GL_GREATER 0x0204
#define GL_NOTEQUAL 0x0205
#define GL_GEQUAL 0x0206
#define GL_ALWAYS 0x0207
// Factors are multiplied with the source and destination colours before the two are added. With
// GL_SRC_ALPHA and GL_ONE_MINUS_SRC_ALPHA a source alpha of 0.25 gives 0.25 of the new colour plus
// 0.75 of the old, which depends on what was drawn first, so blended surfaces have to come in
// back-to-front order.
#define GL_SRC_COLOR 0x0300
#define GL_ONE_MINUS_SRC_COLOR 0x0301
#define GL_SRC_ALPHA 0x0302
#define GL_ONE_MINUS_SRC_ALPHA 0x0303
#define GL_DST_ALPHA 0x0304
#define GL_ONE_MINUS_DST_ALPHA 0x0305
#define GL_DST_COLOR 0x0306
#define GL_ONE_MINUS_DST_COLOR 0x0307
// The colour factor is the smaller of source alpha and 1 - destination alpha, so it needs a target
// that stores alpha.
#define GL_SRC_ALPHA_SATURATE 0x0308
// These three name polygon faces for culling and materials, and the first two also name colour
// buffers for glReadBuffer. offscreen_read_buffer() returns GL_BACK in the second sense.
#define GL_FRONT 0x0404
#define GL_BACK 0x0405
#define GL_FRONT_AND_BACK 0x0408
#define GL_NO_ERROR 0
// Winding is judged in window coordinates after projection, so a transform that mirrors the scene,
// such as a scale by -1 on one axis, swaps front and back faces. Such a transform needs the other
// glFrontFace setting while culling or two-sided lighting is on.
#define GL_CW 0x0900
#define GL_CCW 0x0901
#define GL_POINT_SIZE 0x0B11
#define GL_LINE_WIDTH 0x0B21
#define GL_CULL_FACE 0x0B44
#define GL_CULL_FACE_MODE 0x0B45
#define GL_FRONT_FACE 0x0B46
#define GL_LIGHTING 0x0B50
#define GL_LIGHT_MODEL_TWO_SIDE 0x0B52
#define GL_LIGHT_MODEL_AMBIENT 0x0B53
#define GL_SHADE_MODEL 0x0B54
#define GL_COLOR_MATERIAL 0x0B57
#define GL_FOG 0x0B60
// Density matters to the GL_EXP and GL_EXP2 modes, start and end to GL_LINEAR. Linear fog keeps
// (end - z) / (end - start) of the fragment's colour: with start 10, end 50 and z 20 that is 30 /
// 40 = 0.75.
#define GL_FOG_DENSITY 0x0B62
#define GL_FOG_START 0x0B63
#define GL_FOG_END 0x0B64
#define GL_FOG_MODE 0x0B65
#define GL_FOG_COLOR 0x0B66
#define GL_DEPTH_TEST 0x0B71
// The depth mask also governs glClear: while it is GL_FALSE, clearing with GL_DEPTH_BUFFER_BIT
// leaves the old depths in place. A pass that turns depth writes off has to turn them on again
// before the next clear.
#define GL_DEPTH_WRITEMASK 0x0B72
#define GL_DEPTH_FUNC 0x0B74
#define GL_STENCIL_TEST 0x0B90
#define GL_STENCIL_FUNC 0x0B92
#define GL_STENCIL_REF 0x0B97
#define GL_MATRIX_MODE 0x0BA0
#define GL_NORMALIZE 0x0BA1
// This query writes four integers, x, y, width and height, and the driver cannot see how long the
// caller's array is. A smaller array is overrun. The same four values are what gluPickMatrix
// expects as its viewport.
#define GL_VIEWPORT 0x0BA2
// The matrix queries write 16 floats in column-major order, so the translation sits at indices 12,
// 13 and 14. glLoadMatrixf and glMultMatrixf read the same layout, which lets a saved matrix go
// back unchanged.
#define GL_MODELVIEW_MATRIX 0x0BA6
#define GL_PROJECTION_MATRIX 0x0BA7
#define GL_TEXTURE_MATRIX 0x0BA8
// The depth counts the current matrix, so a balanced stack at rest reads 1. Comparing the value
// before and after a piece of drawing shows whether each glPushMatrix met its glPopMatrix.
#define GL_MODELVIEW_STACK_DEPTH 0x0BA3
#define GL_ALPHA_TEST 0x0BC0
#define GL_COLOR_CLEAR_VALUE 0x0C22
#define GL_ALPHA_TEST_FUNC 0x0BC1
#define GL_ALPHA_TEST_REF 0x0BC2
#define GL_BLEND_DST 0x0BE0
#define GL_BLEND_SRC 0x0BE1
#define GL_BLEND 0x0BE2
#define GL_SCISSOR_TEST 0x0C11
// The query returns four booleans, for red, green, blue and alpha. Like the depth mask, the colour
// mask applies to glClear as well as to drawing.
#define GL_COLOR_WRITEMASK 0x0C23
#define GL_PERSPECTIVE_CORRECTION_HINT 0x0C50
#define GL_TEXTURE_GEN_S 0x0C60
#define GL_TEXTURE_GEN_T 0x0C61
// Counted in pixels, not bytes, and 0 means that rows are as long as the width being read. A
// nonzero value lets a read fill a rectangle inside a wider picture.
#define GL_PACK_ROW_LENGTH 0x0D02
// Each row written to memory starts at a multiple of this number of bytes, 4 by default. An RGB
// row of 5 pixels holds 15 bytes but takes 16, so a tightly packed destination needs an alignment
// of 1 or the read shears the picture and runs past its end.
#define GL_PACK_ALIGNMENT 0x0D05
// The same rule for uploads: with the default of 4, tightly packed RGB rows whose byte length is
// not a multiple of 4 are read from the wrong offsets, unless the alignment is set to 1 first.
#define GL_UNPACK_ALIGNMENT 0x0CF5
#define GL_MAX_TEXTURE_SIZE 0x0D33
#define GL_STENCIL_BITS 0x0D57
#define GL_DEPTH_BITS 0x0D56
#define GL_TEXTURE_1D 0x0DE0
#define GL_TEXTURE_2D 0x0DE1
#define GL_TEXTURE_WIDTH 0x1000
#define GL_TEXTURE_HEIGHT 0x1001
#define GL_TEXTURE_INTERNAL_FORMAT 0x1003
#define GL_TEXTURE_BORDER_COLOR 0x1004
#define GL_DONT_CARE 0x1100
#define GL_FASTEST 0x1101
#define GL_NICEST 0x1102
#define GL_AMBIENT 0x1200
#define GL_DIFFUSE 0x1201
#define GL_SPECULAR 0x1202
#define GL_POSITION 0x1203
#define GL_SPOT_DIRECTION 0x1204
#define GL_SPOT_EXPONENT 0x1205
#define GL_SPOT_CUTOFF 0x1206
#define GL_CONSTANT_ATTENUATION 0x1207
#define GL_LINEAR_ATTENUATION 0x1208
#define GL_QUADRATIC_ATTENUATION 0x1209
#define GL_COMPILE 0x1300
// Of these types glDrawElements accepts the three unsigned integer ones for its indices. Unsigned
// short reaches vertex 65535, so a larger mesh needs GL_UNSIGNED_INT or has to be split.
#define GL_BYTE 0x1400
#define GL_UNSIGNED_BYTE 0x1401
#define GL_SHORT 0x1402
#define GL_UNSIGNED_SHORT 0x1403
#define GL_INT 0x1404
#define GL_UNSIGNED_INT 0x1405
#define GL_FLOAT 0x1406
#define GL_DOUBLE 0x140A
#define GL_INVERT 0x150A
#define GL_EMISSION 0x1600
#define GL_SHININESS 0x1601
#define GL_AMBIENT_AND_DIFFUSE 0x1602
// These select a stack in glMatrixMode; the GL_*_MATRIX tokens above read one back. The selection
// stays in force until changed, so code that loads a projection must switch back before it loads
// model transforms.
#define GL_MODELVIEW 0x1700
#define GL_PROJECTION 0x1701
#define GL_TEXTURE 0x1702
#define GL_COLOR 0x1800
#define GL_DEPTH 0x1801
#define GL_STENCIL 0x1802
#define GL_STENCIL_INDEX 0x1901
#define GL_DEPTH_COMPONENT 0x1902
#define GL_RED 0x1903
#define GL_GREEN 0x1904
#define GL_BLUE 0x1905
#define GL_ALPHA 0x1906
// As a pixel format this describes the caller's memory, three components a pixel. As an internal
// format it leaves the precision to the driver, while GL_RGB8 asks for 8 bits a component.
#define GL_RGB 0x1907
#define GL_RGBA 0x1908
#define GL_LUMINANCE 0x1909
#define GL_LUMINANCE_ALPHA 0x190A
#define GL_POINT 0x1B00
#define GL_LINE 0x1B01
#define GL_FILL 0x1B02
#define GL_FLAT 0x1D00
#define GL_SMOOTH 0x1D01
#define GL_KEEP 0x1E00
#define GL_REPLACE 0x1E01
// Increment and decrement stop at the ends of the range instead of wrapping: in an 8-bit stencil
// buffer 255 stays 255 and 0 stays 0. Counting overlaps beyond that loses the surplus, and later
// decrements then end too low.
#define GL_INCR 0x1E02
#define GL_DECR 0x1E03
#define GL_VENDOR 0x1F00
#define GL_RENDERER 0x1F01
#define GL_VERSION 0x1F02
// The string is a space-separated list. Names have to be compared as whole words, because one can
// be the beginning of another: a plain substring search for GL_EXT_texture also succeeds on
// GL_EXT_texture3D.
#define GL_EXTENSIONS 0x1F03
#define GL_S 0x2000
#define GL_T 0x2001
// Modulate multiplies texture and lit vertex colour, so 0.5 times 0.8 gives 0.4 and lighting stays
// visible. GL_REPLACE takes the texture's colour alone, and GL_DECAL mixes the two by the
// texture's alpha.
#define GL_MODULATE 0x2100
#define GL_DECAL 0x2101
#define GL_TEXTURE_ENV_MODE 0x2200
#define GL_TEXTURE_ENV_COLOR 0x2201
#define GL_TEXTURE_ENV 0x2300
#define GL_EYE_LINEAR 0x2400
#define GL_OBJECT_LINEAR 0x2401
#define GL_SPHERE_MAP 0x2402
#define GL_TEXTURE_GEN_MODE 0x2500
#define GL_OBJECT_PLANE 0x2501
#define GL_EYE_PLANE 0x2502
#define GL_NEAREST 0x2600
#define GL_LINEAR 0x2601
// The four mipmap filters are for minification; magnification takes GL_NEAREST or GL_LINEAR. A new
// texture starts with GL_NEAREST_MIPMAP_LINEAR, so one that has just level 0 is incomplete and is
// drawn as if texturing were off, until its minifying filter is changed or the level range is
// limited.
#define GL_NEAREST_MIPMAP_NEAREST 0x2700
#define GL_LINEAR_MIPMAP_NEAREST 0x2701
#define GL_NEAREST_MIPMAP_LINEAR 0x2702
#define GL_LINEAR_MIPMAP_LINEAR 0x2703
#define GL_TEXTURE_MAG_FILTER 0x2800
#define GL_TEXTURE_MIN_FILTER 0x2801
#define GL_TEXTURE_WRAP_S 0x2802
#define GL_TEXTURE_WRAP_T 0x2803
// With linear filtering GL_CLAMP mixes the border colour into the outermost texels, which can show
// as seams between adjoining tiles. GL_CLAMP_TO_EDGE keeps the sample inside the image.
#define GL_CLAMP 0x2900
#define GL_REPEAT 0x2901
// Further planes are numbered from here, GL_CLIP_PLANE0 + i. The equation is transformed by the
// modelview matrix in force when glClipPlane is called, so the matrix has to be set first; points
// with ax + by + cz + d >= 0 are kept.
#define GL_CLIP_PLANE0 0x3000
#define GL_POINT_SMOOTH 0x0B10
#define GL_RENDER 0x1C00
// In selection mode nothing reaches the framebuffer; primitives that touch the view volume leave
// hit records instead. glSelectBuffer must come before glRenderMode(GL_SELECT), and the hit count
// is returned by the glRenderMode call that leaves the mode, negative if the buffer overflowed.
#define GL_SELECT 0x1C02
// Light i is GL_LIGHT0 + i. A position passed to glLightfv is transformed by the modelview matrix
// of that moment and stored in eye space, so a light fixed in the world has to be set again after
// the camera moves.
#define GL_LIGHT0 0x4000
// These arrays are switched by glEnableClientState, not glEnable. An array left enabled is read by
// the next draw call, even when its pointer belongs to memory that has since been freed.
#define GL_VERTEX_ARRAY 0x8074
#define GL_NORMAL_ARRAY 0x8075
#define GL_COLOR_ARRAY 0x8076
#define GL_TEXTURE_COORD_ARRAY 0x8078
#define GL_DEPTH_BUFFER_BIT 0x00000100
#define GL_ACCUM_BUFFER_BIT 0x00000200
#define GL_STENCIL_BUFFER_BIT 0x00000400
#define GL_COLOR_BUFFER_BIT 0x00004000
#define GL_TEXTURE_BINDING_2D 0x8069
// The query returns a token, not an index: 0x84C1 means unit 1, found by subtracting GL_TEXTURE0.
#define GL_ACTIVE_TEXTURE 0x84E0
#define GL_RGB8 0x8051
#define GL_RGBA8 0x8058
// Newer tokens (1.2 and later, and the extensions the program uses).
#define GL_CLAMP_TO_EDGE 0x812F
// The default of 1000 asks for a chain down to 1 x 1. Setting it to the last level supplied makes
// a shorter chain complete.
#define GL_TEXTURE_MAX_LEVEL 0x813D
#define GL_TEXTURE_BASE_LEVEL 0x813C
// Has to be set before level 0 is uploaded, since the upload is what triggers building the smaller
// levels.
#define GL_GENERATE_MIPMAP 0x8191
#define GL_BGR 0x80E0
#define GL_BGRA 0x80E1
#define GL_TEXTURE0 0x84C0
#define GL_TEXTURE1 0x84C1
#define GL_TEXTURE0_ARB 0x84C0
#define GL_TEXTURE_COMPRESSED_IMAGE_SIZE 0x86A0
#define GL_TEXTURE_COMPRESSED 0x86A1
// Read this count first and size the array from it: the list query below writes that many integers
// without knowing the array's length.
#define GL_NUM_COMPRESSED_TEXTURE_FORMATS 0x86A2
#define GL_COMPRESSED_TEXTURE_FORMATS 0x86A3
// S3TC stores blocks of 4 x 4 pixels, 8 bytes each for DXT1 and 16 for DXT3 and DXT5, and partial
// blocks count whole. A 10 x 10 image has 3 x 3 blocks, so it takes 72 bytes as DXT1 and 144 as
// DXT5.
#define GL_COMPRESSED_RGB_S3TC_DXT1_EXT 0x83F0
#define GL_COMPRESSED_RGBA_S3TC_DXT1_EXT 0x83F1
#define GL_COMPRESSED_RGBA_S3TC_DXT3_EXT 0x83F2
#define GL_COMPRESSED_RGBA_S3TC_DXT5_EXT 0x83F3
#define GL_TEXTURE_MAX_ANISOTROPY_EXT 0x84FE
#define GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT 0x84FF
#define GL_ARRAY_BUFFER_ARB 0x8892
#define GL_ELEMENT_ARRAY_BUFFER_ARB 0x8893
#define GL_STATIC_DRAW_ARB 0x88E4
#define GL_DYNAMIC_DRAW_ARB 0x88E8
#define GL_STREAM_READ_ARB 0x88E1
#define GL_READ_ONLY_ARB 0x88B8
// While a buffer is bound here, the pointer given to glReadPixels or glGetTexImage is a byte
// offset into that buffer. Unbind it before reading into ordinary memory.
#define GL_PIXEL_PACK_BUFFER_ARB 0x88EB
#define GL_FRAGMENT_SHADER_ARB 0x8B30
#define GL_VERTEX_SHADER_ARB 0x8B31
#define GL_OBJECT_COMPILE_STATUS_ARB 0x8B81
#define GL_OBJECT_LINK_STATUS_ARB 0x8B82
// The length includes the closing null character, so it can be used directly as the size of the
// log buffer.
#define GL_OBJECT_INFO_LOG_LENGTH_ARB 0x8B84
#define GL_STENCIL_BACK_FUNC 0x8800
#define GL_MAX_TEXTURE_UNITS 0x84E2
#define GL_EXP 0x0800
#define GL_EXP2 0x0801
#define GL_CURRENT_COLOR 0x0B00
#define GL_STENCIL_FAIL 0x0B94
#define GL_STENCIL_PASS_DEPTH_FAIL 0x0B95
#define GL_STENCIL_PASS_DEPTH_PASS 0x0B96
#define GL_STENCIL_VALUE_MASK 0x0B93
// Framebuffer objects (GL 3.0, GL_ARB_framebuffer_object).
#define GL_FRAMEBUFFER 0x8D40
#define GL_RENDERBUFFER 0x8D41
#define GL_COLOR_ATTACHMENT0 0x8CE0
#define GL_DEPTH_STENCIL_ATTACHMENT 0x821A
#define GL_DEPTH24_STENCIL8 0x88F0
#define GL_FRAMEBUFFER_COMPLETE 0x8CD5
// Binding GL_FRAMEBUFFER sets the draw and read bindings together, but this query reports the draw
// one. Code that binds them separately has to ask for GL_READ_FRAMEBUFFER_BINDING as well, as
// offscreen.cpp does.
#define GL_FRAMEBUFFER_BINDING 0x8CA6
#define GL_MAX_RENDERBUFFER_SIZE 0x84E8
#define GL_READ_FRAMEBUFFER 0x8CA8
#define GL_DRAW_FRAMEBUFFER 0x8CA9
#define GL_READ_FRAMEBUFFER_BINDING 0x8CAA
#define GL_MAX_SAMPLES 0x8D57
#define GL_MULTISAMPLE 0x809D
#define GL_SAMPLE_BUFFERS 0x80A8
#define GL_SAMPLES 0x80A9
#define GL_LINE_SMOOTH 0x0B20
#define GL_LINE_SMOOTH_HINT 0x0C52

// Expands to a bare star, so the pointers use the compiler's default calling convention. A
// platform whose GL uses another convention would need it named here, for all the lists at once.
#define GLAPIENTRYP *

// Core entry points, looked up in the GL library (and through the context
// lookup when the library does not export them).
#define ORVATH_GL_CORE(X)                                                                          \
    X(void, glAlphaFunc, (GLenum func, GLclampf ref))                                              \
    X(void, glBegin, (GLenum mode))                                                                \
    X(void, glBindTexture, (GLenum target, GLuint texture))                                        \
    X(void, glBlendFunc, (GLenum sfactor, GLenum dfactor))                                         \
    X(void, glClear, (GLbitfield mask))                                                            \
    X(void, glClearColor, (GLclampf r, GLclampf g, GLclampf b, GLclampf a))                        \
    X(void, glClearDepth, (GLclampd depth))                                                        \
    X(void, glClearStencil, (GLint s))                                                             \
    X(void, glClipPlane, (GLenum plane, const GLdouble* equation))                                 \
    X(void, glColor3f, (GLfloat r, GLfloat g, GLfloat b))                                          \
    X(void, glColor4f, (GLfloat r, GLfloat g, GLfloat b, GLfloat a))                               \
    X(void, glColorMask, (GLboolean r, GLboolean g, GLboolean b, GLboolean a))                     \
    X(void, glColorPointer, (GLint size, GLenum type, GLsizei stride, const GLvoid* ptr))          \
    X(void, glCopyTexImage2D,                                                                      \
      (GLenum target, GLint level, GLenum ifmt, GLint x, GLint y, GLsizei w, GLsizei h, GLint b))  \
    X(void, glCopyTexSubImage2D,                                                                   \
      (GLenum target, GLint level, GLint xo, GLint yo, GLint x, GLint y, GLsizei w, GLsizei h))    \
    X(void, glCullFace, (GLenum mode))                                                             \
    X(void, glDeleteTextures, (GLsizei n, const GLuint* textures))                                 \
    X(void, glDepthFunc, (GLenum func))                                                            \
    X(void, glDepthMask, (GLboolean flag))                                                         \
    X(void, glDisable, (GLenum cap))                                                               \
    X(void, glDisableClientState, (GLenum array))                                                  \
    X(void, glDrawArrays, (GLenum mode, GLint first, GLsizei count))                               \
    X(void, glDrawElements, (GLenum mode, GLsizei count, GLenum type, const GLvoid* indices))      \
    X(void, glEnable, (GLenum cap))                                                                \
    X(void, glEnableClientState, (GLenum array))                                                   \
    X(void, glEnd, ())                                                                             \
    X(void, glFinish, ())                                                                          \
    X(void, glFlush, ())                                                                           \
    X(void, glFogf, (GLenum pname, GLfloat param))                                                 \
    X(void, glFogfv, (GLenum pname, const GLfloat* params))                                        \
    X(void, glFogi, (GLenum pname, GLint param))                                                   \
    X(void, glFrontFace, (GLenum mode))                                                            \
    X(void, glGenTextures, (GLsizei n, GLuint * textures))                                         \
    X(GLenum, glGetError, ())                                                                      \
    X(void, glGetBooleanv, (GLenum pname, GLboolean * params))                                     \
    X(void, glGetFloatv, (GLenum pname, GLfloat * params))                                         \
    X(void, glGetIntegerv, (GLenum pname, GLint * params))                                         \
    X(const GLubyte*, glGetString, (GLenum name))                                                  \
    X(void, glGetTexImage, (GLenum target, GLint level, GLenum fmt, GLenum type, GLvoid * pixels)) \
    X(void, glGetTexLevelParameteriv, (GLenum target, GLint level, GLenum pname, GLint * params))  \
    X(void, glGetTexParameteriv, (GLenum target, GLenum pname, GLint * params))                    \
    X(GLboolean, glIsEnabled, (GLenum cap))                                                        \
    X(GLboolean, glIsTexture, (GLuint texture))                                                    \
    X(void, glLightf, (GLenum light, GLenum pname, GLfloat param))                                 \
    X(void, glLightfv, (GLenum light, GLenum pname, const GLfloat* params))                        \
    X(void, glLightModelfv, (GLenum pname, const GLfloat* params))                                 \
    X(void, glLineWidth, (GLfloat width))                                                          \
    X(void, glLoadIdentity, ())                                                                    \
    X(void, glLoadMatrixf, (const GLfloat* m))                                                     \
    X(void, glMaterialf, (GLenum face, GLenum pname, GLfloat param))                               \
    X(void, glMaterialfv, (GLenum face, GLenum pname, const GLfloat* params))                      \
    X(void, glMateriali, (GLenum face, GLenum pname, GLint param))                                 \
    X(void, glMatrixMode, (GLenum mode))                                                           \
    X(void, glMultMatrixf, (const GLfloat* m))                                                     \
    X(void, glNormal3f, (GLfloat x, GLfloat y, GLfloat z))                                         \
    X(void, glNormalPointer, (GLenum type, GLsizei stride, const GLvoid* ptr))                     \
    X(void, glOrtho, (GLdouble l, GLdouble r, GLdouble b, GLdouble t, GLdouble n, GLdouble f))     \
    X(void, glPixelStorei, (GLenum pname, GLint param))                                            \
    X(void, glPointSize, (GLfloat size))                                                           \
    X(void, glSelectBuffer, (GLsizei size, GLuint * buffer))                                       \
    X(GLint, glRenderMode, (GLenum mode))                                                          \
    X(void, glInitNames, ())                                                                       \
    X(void, glPushName, (GLuint name))                                                             \
    X(void, glLoadName, (GLuint name))                                                             \
    X(void, glPolygonMode, (GLenum face, GLenum mode))                                             \
    X(void, glPopMatrix, ())                                                                       \
    X(void, glPushMatrix, ())                                                                      \
    X(void, glReadBuffer, (GLenum mode))                                                           \
    X(void, glReadPixels,                                                                          \
      (GLint x, GLint y, GLsizei w, GLsizei h, GLenum fmt, GLenum type, GLvoid * pixels))          \
    X(void, glRotatef, (GLfloat angle, GLfloat x, GLfloat y, GLfloat z))                           \
    X(void, glScalef, (GLfloat x, GLfloat y, GLfloat z))                                           \
    X(void, glScissor, (GLint x, GLint y, GLsizei w, GLsizei h))                                   \
    X(void, glShadeModel, (GLenum mode))                                                           \
    X(void, glStencilFunc, (GLenum func, GLint ref, GLuint mask))                                  \
    X(void, glStencilMask, (GLuint mask))                                                          \
    X(void, glStencilOp, (GLenum fail, GLenum zfail, GLenum zpass))                                \
    X(void, glTexCoord2f, (GLfloat s, GLfloat t))                                                  \
    X(void, glTexCoordPointer, (GLint size, GLenum type, GLsizei stride, const GLvoid* ptr))       \
    X(void, glTexEnvi, (GLenum target, GLenum pname, GLint param))                                 \
    X(void, glTexGeni, (GLenum coord, GLenum pname, GLint param))                                  \
    X(void, glTexImage2D,                                                                          \
      (GLenum target, GLint level, GLint ifmt, GLsizei w, GLsizei h, GLint border, GLenum fmt,     \
       GLenum type, const GLvoid* pixels))                                                         \
    X(void, glTexParameterf, (GLenum target, GLenum pname, GLfloat param))                         \
    X(void, glTexParameteri, (GLenum target, GLenum pname, GLint param))                           \
    X(void, glTranslatef, (GLfloat x, GLfloat y, GLfloat z))                                       \
    X(void, glVertex2f, (GLfloat x, GLfloat y))                                                    \
    X(void, glVertex3f, (GLfloat x, GLfloat y, GLfloat z))                                         \
    X(void, glVertex3fv, (const GLfloat* v))                                                       \
    X(void, glVertexPointer, (GLint size, GLenum type, GLsizei stride, const GLvoid* ptr))         \
    X(void, glViewport, (GLint x, GLint y, GLsizei w, GLsizei h))                                  \
    X(void, glActiveTexture, (GLenum texture))

// Extension entry points, through the context lookup. The optional ones may
// stay null; callers test them.
#define ORVATH_GL_EXT_REQUIRED(X)                                                                  \
    X(void, glGenBuffersARB, (GLsizei n, GLuint * buffers))                                        \
    X(void, glBindBufferARB, (GLenum target, GLuint buffer))                                       \
    X(void, glBufferDataARB,                                                                       \
      (GLenum target, GLsizeiptrARB size, const GLvoid* data, GLenum usage))                       \
    X(void, glDeleteBuffersARB, (GLsizei n, const GLuint* buffers))                                \
    X(GLvoid*, glMapBufferARB, (GLenum target, GLenum access))                                     \
    X(GLboolean, glUnmapBufferARB, (GLenum target))                                                \
    X(GLhandleARB, glCreateProgramObjectARB, ())                                                   \
    X(GLhandleARB, glCreateShaderObjectARB, (GLenum type))                                         \
    X(void, glShaderSourceARB,                                                                     \
      (GLhandleARB obj, GLsizei count, const GLcharARB** string, const GLint* length))             \
    X(void, glCompileShaderARB, (GLhandleARB obj))                                                 \
    X(void, glAttachObjectARB, (GLhandleARB prog, GLhandleARB obj))                                \
    X(void, glLinkProgramARB, (GLhandleARB prog))                                                  \
    X(void, glUseProgramObjectARB, (GLhandleARB prog))                                             \
    X(void, glDeleteObjectARB, (GLhandleARB obj))                                                  \
    X(void, glGetAttachedObjectsARB,                                                               \
      (GLhandleARB prog, GLsizei max, GLsizei * count, GLhandleARB * objects))                     \
    X(GLint, glGetUniformLocationARB, (GLhandleARB prog, const GLcharARB* name))                   \
    X(void, glUniform1fARB, (GLint location, GLfloat v0))                                          \
    X(void, glUniform1iARB, (GLint location, GLint v0))                                            \
    X(void, glGetObjectParameterivARB, (GLhandleARB obj, GLenum pname, GLint * params))            \
    X(void, glGetInfoLogARB, (GLhandleARB obj, GLsizei maxlen, GLsizei * length, GLcharARB * log))

// A separate list lets a null pointer here be told from a required one. Test
// glCompressedTexImage2DARB itself before the call, as well as the flag of the compressed format.
#define ORVATH_GL_EXT_OPTIONAL(X)                                                                  \
    X(GLboolean, glIsBufferARB, (GLuint buffer))                                                   \
    X(void, glCompressedTexImage2DARB,                                                             \
      (GLenum target, GLint level, GLenum ifmt, GLsizei w, GLsizei h, GLint border, GLsizei size,  \
       const GLvoid* data))

// Framebuffer objects, through the context lookup: only an offscreen frame
// needs them, so they are checked when one is asked for, not at start-up.
#define ORVATH_GL_EXT_FRAMEBUFFER(X)                                                               \
    X(void, glGenFramebuffers, (GLsizei n, GLuint * framebuffers))                                 \
    X(void, glBindFramebuffer, (GLenum target, GLuint framebuffer))                                \
    X(void, glDeleteFramebuffers, (GLsizei n, const GLuint* framebuffers))                         \
    X(GLenum, glCheckFramebufferStatus, (GLenum target))                                           \
    X(void, glGenRenderbuffers, (GLsizei n, GLuint * renderbuffers))                               \
    X(void, glBindRenderbuffer, (GLenum target, GLuint renderbuffer))                              \
    X(void, glDeleteRenderbuffers, (GLsizei n, const GLuint* renderbuffers))                       \
    X(void, glRenderbufferStorage, (GLenum target, GLenum ifmt, GLsizei w, GLsizei h))             \
    X(void, glFramebufferRenderbuffer,                                                             \
      (GLenum target, GLenum attachment, GLenum rbtarget, GLuint renderbuffer))                    \
    X(void, glRenderbufferStorageMultisample,                                                      \
      (GLenum target, GLsizei samples, GLenum ifmt, GLsizei w, GLsizei h))                         \
    X(void, glBlitFramebuffer,                                                                     \
      (GLint sx0, GLint sy0, GLint sx1, GLint sy1, GLint dx0, GLint dy0, GLint dx1, GLint dy1,     \
       GLbitfield mask, GLenum filter))

// These come from the GLU library and call GL themselves. gluBuild2DMipmaps returns 0 on success
// and a GLU error code otherwise, so its result is tested the opposite way from a boolean.
#define ORVATH_GLU(X)                                                                              \
    X(GLint, gluBuild2DMipmaps,                                                                    \
      (GLenum target, GLint comps, GLint w, GLint h, GLenum fmt, GLenum type, const void* data))   \
    X(void, gluLookAt,                                                                             \
      (GLdouble ex, GLdouble ey, GLdouble ez, GLdouble cx, GLdouble cy, GLdouble cz, GLdouble ux,  \
       GLdouble uy, GLdouble uz))                                                                  \
    X(void, gluOrtho2D, (GLdouble l, GLdouble r, GLdouble b, GLdouble t))                          \
    X(void, gluPickMatrix, (GLdouble x, GLdouble y, GLdouble w, GLdouble h, GLint * viewport))     \
    X(void, gluPerspective, (GLdouble fovy, GLdouble aspect, GLdouble znear, GLdouble zfar))

// The row for glClear becomes extern void(* glClear) (GLbitfield mask); so a call reads like an
// ordinary GL call but goes through the variable. Assigning another function of the same type
// redirects callers throughout the program, which offscreen_open() relies on for copies and reads.
#define ORVATH_GL_DECLARE(ret, name, params) extern ret(GLAPIENTRYP name) params;
// These are declarations without storage: a name added to a list also needs one definition in a
// source file, or its first use fails to link.
ORVATH_GL_CORE(ORVATH_GL_DECLARE)
ORVATH_GL_EXT_REQUIRED(ORVATH_GL_DECLARE)
ORVATH_GL_EXT_OPTIONAL(ORVATH_GL_DECLARE)
ORVATH_GL_EXT_FRAMEBUFFER(ORVATH_GL_DECLARE)
ORVATH_GLU(ORVATH_GL_DECLARE)
#undef ORVATH_GL_DECLARE

// Capability flags of the extension report.
extern bool has_compiled_vertex_array, has_texture_cube_map, has_multitexture,
    has_texture_env_combine, has_texture_env_dot3, has_texture_compression, has_anisotropic_filter,
    has_multisample, has_fragment_shader, has_vertex_shader;
// Kept apart for the three formats, so test the flag of the format at hand rather than taking one
// as proof of the others.
extern bool dxt1_supported, dxt3_supported, dxt5_supported;

// Registry procedures (slots 2 and 3) and their registration.
void gl_open();
// Entry points belong to the library that supplied them. A copy kept elsewhere must not be called
// once that library is unloaded.
void gl_close();
void glu_open();
void glu_close();
void gl_register();

// The result is an untyped pointer, to be cast to the exact type of the variable it is stored in.
// A wrong signature compiles and fails at the call.
void* gl_get_proc_address(const char* name);
// Reads the driver's extensions, logs the report, sets the flags, binds the
// extension entry points. Needs a current context.
void gl_check_extensions();
// The report itself, for a given extension string and compressed-format list.
void gl_extension_report(const char* extensions, const std::vector<GLint>& compressed_formats);
// Names of required entry points that are still null; empty when all are there.
std::vector<const char*> gl_missing_entry_points();
// The same for framebuffer objects: the first name missing, or the extension
// when the driver does not list it (a context lookup may hand out a pointer
// for any name). Empty when framebuffer objects can be used.
std::vector<const char*> gl_missing_framebuffer_entry_points();

// Live texture and buffer objects of the current context, for long runs that
// must not pile them up. Names are handed out in ascending order, so probing
// every name below the next free one finds each live object.
struct GlObjectCounts {
    // A name from glGenTextures becomes a texture when it is first bound, so glIsTexture does not
    // report one that is reserved but unused.
    uint32_t textures = 0;
    uint32_t buffers = 0;
};
// Compare two results taken at the same point of a repeated cycle: a count that goes from 40 to 42
// and on to 44 means two objects are left behind each time round.
GlObjectCounts gl_object_counts();
