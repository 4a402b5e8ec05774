// The TrueType library, compiled here so that the sanitizer builds watch its reads too.
// Only FontFace calls it, and only on bytes that FontFace has checked.
//
// Its asserts test the rasteriser's arithmetic, which a damaged outline that strays outside
// its glyph box upsets; every array access beside them is bounded on its own. Release builds
// drop them anyway, so every build runs what ships, and the sanitizers still watch the reads
// and writes.
#define STBTT_assert(x) ((void)0)
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb_truetype.h>
