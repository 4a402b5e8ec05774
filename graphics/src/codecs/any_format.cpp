// Every format the codec reads, recognised from the bytes.
#define VLK_CODEC ANY_FORMAT
#include "stb_codec.inc"
