// The PSD decoder alone.
#define STBI_ONLY_PSD
#define VLK_CODEC PSD
#include "stb_codec.inc"
