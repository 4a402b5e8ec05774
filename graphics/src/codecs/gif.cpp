// The GIF decoder alone.
#define STBI_ONLY_GIF
#define VLK_CODEC GIF
#include "stb_codec.inc"
