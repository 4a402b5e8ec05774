// The PIC decoder alone.
#define STBI_ONLY_PIC
#define VLK_CODEC PIC
#include "stb_codec.inc"
