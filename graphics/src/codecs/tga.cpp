// The TGA decoder alone.
#define STBI_ONLY_TGA
#define VLK_CODEC TGA
#include "stb_codec.inc"
