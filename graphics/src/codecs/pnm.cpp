// The PNM decoder alone.
#define STBI_ONLY_PNM
#define VLK_CODEC PNM
#include "stb_codec.inc"
