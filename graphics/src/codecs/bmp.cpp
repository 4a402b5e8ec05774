// The BMP decoder alone.
#define STBI_ONLY_BMP
#define VLK_CODEC BMP
#include "stb_codec.inc"
