// Playing a sound lump through the system's audio (SDL2): the device is
// opened in the lump's own format, unsigned 8-bit mono at its rate, and
// SDL converts for the hardware. The queue is drained before the device
// closes, so the end of the sound is never cut off.
//
// SDL2 is loaded when a sound is played or recorded, not when tkins
// starts: the other modes never pay for it (it brings some fifty shared
// objects with it). Its functions are reached through one record.
#ifndef TK_INSERTER_PLAY_H
#define TK_INSERTER_PLAY_H

#include <SDL.h>
#include <stddef.h>
#include <stdint.h>

// The file SDL2 is loaded from: the library's run-time name (the Debian
// package depends on the package that holds it).
const char SDL_LIBRARY[] = "libSDL2-2.0.so.0";

// The functions of SDL2 that playing and recording use; their types come
// from SDL's headers.
struct SdlAudio {
    decltype(&SDL_SetHint) setHint;
    decltype(&SDL_InitSubSystem) initSubSystem;
    decltype(&SDL_QuitSubSystem) quitSubSystem;
    decltype(&SDL_GetError) getError;
    decltype(&SDL_OpenAudioDevice) openAudioDevice;
    decltype(&SDL_CloseAudioDevice) closeAudioDevice;
    decltype(&SDL_PauseAudioDevice) pauseAudioDevice;
    decltype(&SDL_GetAudioDeviceStatus) getAudioDeviceStatus;
    decltype(&SDL_QueueAudio) queueAudio;
    decltype(&SDL_DequeueAudio) dequeueAudio;
    decltype(&SDL_GetQueuedAudioSize) getQueuedAudioSize;
};

// SDL2's functions, loaded on the first call (later calls return the same
// record). Null and a one-line reason in why ("no audio: ...") when the
// library cannot be loaded.
const SdlAudio *loadSdlAudio(char *why, size_t whySize);

// Start SDL's audio with tkins's settings (SIGINT and SIGTERM keep their
// default action; stderr quiet while drivers are tried: muteStderr in platform/host_files.h).
// False with "no audio: ..." in why when no driver starts.
bool startSdlAudio(const SdlAudio *sdl, char *why, size_t whySize);
// Quit what startSdlAudio started.
void stopSdlAudio(const SdlAudio *sdl);

// Start SDL's audio (startSdlAudio) and open the default device for
// queued mono audio at rate Hz in format, frames sample frames a buffer:
// capture when capture, else playback; *have gets what the device took.
// 0 when no driver starts or no device opens, with the reason in why
// ("no audio: " what SDL says, what put in front of it) and SDL's audio
// stopped again.
SDL_AudioDeviceID openQueuedDevice(const SdlAudio *sdl, bool capture, unsigned rate, SDL_AudioFormat format,
                                   Uint16 frames, const char *what, SDL_AudioSpec *have, char *why,
                                   size_t whySize);

// What playing ended with.
enum PlayResult {
    PLAY_DONE,       // every sample went to the device and was played
    PLAY_NO_DEVICE,  // no audio: why says so in one line
};

// Play count unsigned 8-bit mono samples at rate Hz and return once they
// have been played. Sleeps for the sound's length, then until the queue
// has drained (no polling while it plays). PLAY_NO_DEVICE and a one-line
// reason in why when SDL2 or an audio device cannot be had.
PlayResult playSamples(const unsigned char *samples, uint32_t count, unsigned rate, char *why,
                       size_t whySize);

// Play the sound of a DMX lump as an engine plays it: the sound samples
// at the lump's rate, the pad samples at either end left out. False with
// a reason in why when lump is not a DMX sound (*noDevice false) or there
// is no audio (*noDevice true).
bool playLump(const unsigned char *lump, size_t size, bool *noDevice, char *why, size_t whySize);

#endif
