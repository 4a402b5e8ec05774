// The HDR decoder alone.
#define STBI_ONLY_HDR
#define VLK_CODEC HDR
#include "stb_codec.inc"
