// Little-endian numbers in byte buffers, as WAD files, DMX lumps and RIFF
// WAVE files store them, whatever the host's byte order.
#ifndef TK_INSERTER_BYTES_H
#define TK_INSERTER_BYTES_H

#include <stdint.h>

// The 16-bit number at p.
inline uint16_t getLe16(const unsigned char *p) { return (uint16_t)(p[0] | p[1] << 8); }

// The 32-bit number at p.
inline uint32_t getLe32(const unsigned char *p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// Store the low 16 bits of v at p.
inline void putLe16(unsigned char *p, unsigned v)
{
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)(v >> 8);
}

// Store v at p.
inline void putLe32(unsigned char *p, uint32_t v)
{
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)(v >> 8);
    p[2] = (unsigned char)(v >> 16);
    p[3] = (unsigned char)(v >> 24);
}

#endif
