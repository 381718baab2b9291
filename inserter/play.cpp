// Playing a sound lump through SDL2's audio queue.
#include "inserter/play.h"

#include <SDL.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "inserter/dmx.h"

// How often the queue is looked at while it plays: often enough that the
// end is met within a few milliseconds, rare enough to cost nothing.
static const Uint32 POLL_MS = 20;
// Device buffer in sample frames: small, so the end of a short sound
// follows the queue promptly.
static const Uint16 DEVICE_FRAMES = 1024;
// After the queue has emptied, the last buffers are still on their way
// through SDL and the sound server: this much more is waited for.
static const Uint32 TAIL_MS = 100;
static const Uint64 DEADLINE_MARGIN_MS = 2000;

// The audio libraries under SDL (ALSA above all) write their own
// complaints to stderr while drivers are tried, and SDL's disk driver
// announces itself there: tkins's errors are one line each, so stderr goes
// to /dev/null while SDL runs. Returns the saved descriptor, or -1.
static int muteStderr()
{
    fflush(stderr);
    int saved = dup(2);
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved >= 0 && null >= 0)
        dup2(null, 2);
    if (null >= 0)
        close(null);
    return saved;
}

static void unmuteStderr(int saved)
{
    if (saved < 0)
        return;
    dup2(saved, 2);
    close(saved);
}

static PlayResult playQueued(const unsigned char *samples, uint32_t count, unsigned rate, char *why,
                             size_t whySize)
{
    // SIGINT and SIGTERM must keep their default action, so that Tonekiln
    // (or Ctrl+C) can stop a sound that plays.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        snprintf(why, whySize, "no audio: %s", SDL_GetError());
        return PLAY_NO_DEVICE;
    }
    SDL_AudioSpec want;
    SDL_AudioSpec have;
    memset(&want, 0, sizeof want);
    want.freq = (int)rate;
    want.format = AUDIO_U8;
    want.channels = 1;
    want.samples = DEVICE_FRAMES;
    want.callback = nullptr;  // queued audio
    // No changes allowed: SDL converts from the lump's format to the
    // hardware's, and the stream it is given stays the lump's samples.
    SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device == 0) {
        snprintf(why, whySize, "no audio: %s", SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return PLAY_NO_DEVICE;
    }
    if (count > 0 && SDL_QueueAudio(device, samples, count) != 0) {
        snprintf(why, whySize, "no audio: %s", SDL_GetError());
        SDL_CloseAudioDevice(device);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return PLAY_NO_DEVICE;
    }
    SDL_PauseAudioDevice(device, 0);
    // A device that stops taking samples (unplugged, server gone) must not
    // keep tkins waiting: the sound's own length and a margin at most.
    Uint64 deadline = SDL_GetTicks64() + (Uint64)count * 1000u / rate + DEADLINE_MARGIN_MS;
    while (SDL_GetQueuedAudioSize(device) > 0 && SDL_GetAudioDeviceStatus(device) == SDL_AUDIO_PLAYING &&
           SDL_GetTicks64() < deadline)
        SDL_Delay(POLL_MS);
    // The device buffer that took the last samples plays for one buffer's time.
    SDL_Delay((Uint32)(1000u * have.samples / (unsigned)(have.freq > 0 ? have.freq : 1)) + TAIL_MS);
    SDL_CloseAudioDevice(device);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return PLAY_DONE;
}

PlayResult playSamples(const unsigned char *samples, uint32_t count, unsigned rate, char *why, size_t whySize)
{
    int saved = muteStderr();
    PlayResult result = playQueued(samples, count, rate, why, whySize);
    unmuteStderr(saved);
    return result;
}

bool playLump(const unsigned char *lump, size_t size, bool *noDevice, char *why, size_t whySize)
{
    *noDevice = false;
    DmxSound sound;
    if (!decodeDmx(lump, size, &sound, why, whySize))
        return false;
    // The pads are left out only where there is a sound between them.
    const unsigned char *body = sound.samples;
    uint32_t n = sound.count;
    if (n > 2u * DMX_PAD) {
        body += DMX_PAD;
        n -= 2u * DMX_PAD;
    }
    if (playSamples(body, n, sound.rate, why, whySize) != PLAY_DONE) {
        *noDevice = true;
        return false;
    }
    return true;
}
