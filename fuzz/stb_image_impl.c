/* stb_image compiled into the fuzz target itself, so the sanitizers see its
   reads and writes too (the system library is not instrumented). */
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>
