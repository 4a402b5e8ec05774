// The TrueType library, compiled here so that the sanitizer builds watch its reads too.
// Only FontFace calls it, and only on bytes that FontFace has checked.
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb_truetype.h>
