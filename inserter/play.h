// Playing a sound lump through the system's audio (SDL2): the device is
// opened in the lump's own format, unsigned 8-bit mono at its rate, and
// SDL converts for the hardware. The queue is drained before the device
// closes, so the end of the sound is never cut off.
#ifndef TK_INSERTER_PLAY_H
#define TK_INSERTER_PLAY_H

#include <stddef.h>
#include <stdint.h>

// What playing ended with.
enum PlayResult {
    PLAY_DONE,       // every sample went to the device and was played
    PLAY_NO_DEVICE,  // no audio: why says so in one line
};

// Play count unsigned 8-bit mono samples at rate Hz and return once they
// have been played. Waits sleeping (no busy loop). PLAY_NO_DEVICE and a
// one-line reason in why when no audio device can be opened.
PlayResult playSamples(const unsigned char *samples, uint32_t count, unsigned rate, char *why,
                       size_t whySize);

// Play the sound of a DMX lump as an engine plays it: the sound samples
// at the lump's rate, the pad samples at either end left out. False with
// a reason in why when lump is not a DMX sound (*noDevice false) or there
// is no audio (*noDevice true).
bool playLump(const unsigned char *lump, size_t size, bool *noDevice, char *why, size_t whySize);

#endif
