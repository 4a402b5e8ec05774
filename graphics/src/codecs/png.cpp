// The PNG decoder alone.
#define STBI_ONLY_PNG
#define VLK_CODEC PNG
#include "stb_codec.inc"
