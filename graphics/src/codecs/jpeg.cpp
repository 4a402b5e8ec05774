// The JPEG decoder alone.
#define STBI_ONLY_JPEG
#define VLK_CODEC JPEG
#include "stb_codec.inc"
