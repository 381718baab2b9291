// Playing a sound lump through SDL2's audio queue, SDL2 loaded on demand.
#include "inserter/play.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "inserter/dmx.h"
#include "inserter/loader.h"
#include "platform/host_files.h"

// Device buffer in sample frames: small, so the end of a short sound
// follows the queue promptly.
static const Uint16 DEVICE_FRAMES = 1024;
// After the queue has emptied, the last buffers are still on their way
// through SDL and the sound server: this much more is waited for.
static const unsigned TAIL_MS = 100;
// The least sleep while the rest of the queue drains, so that a device
// that takes samples slowly is not asked about them in a tight loop.
static const unsigned DRAIN_MIN_MS = 10;
static const uint64_t DEADLINE_MARGIN_MS = 2000;

static SdlAudio sdlAudio;
static bool sdlLoaded;

// The table of what SdlAudio holds. The slots are written as data
// pointers, as dlsym's contract has function pointers written.
static const LibrarySymbol SDL_SYMBOLS[] = {
    { "SDL_SetHint", (void **)&sdlAudio.setHint },
    { "SDL_InitSubSystem", (void **)&sdlAudio.initSubSystem },
    { "SDL_QuitSubSystem", (void **)&sdlAudio.quitSubSystem },
    { "SDL_GetError", (void **)&sdlAudio.getError },
    { "SDL_OpenAudioDevice", (void **)&sdlAudio.openAudioDevice },
    { "SDL_CloseAudioDevice", (void **)&sdlAudio.closeAudioDevice },
    { "SDL_PauseAudioDevice", (void **)&sdlAudio.pauseAudioDevice },
    { "SDL_GetAudioDeviceStatus", (void **)&sdlAudio.getAudioDeviceStatus },
    { "SDL_QueueAudio", (void **)&sdlAudio.queueAudio },
    { "SDL_DequeueAudio", (void **)&sdlAudio.dequeueAudio },
    { "SDL_GetQueuedAudioSize", (void **)&sdlAudio.getQueuedAudioSize },
};

const SdlAudio *loadSdlAudio(char *why, size_t whySize)
{
    if (sdlLoaded)
        return &sdlAudio;
    char reason[256];
    if (!loadLibrary(SDL_LIBRARY, SDL_SYMBOLS, sizeof SDL_SYMBOLS / sizeof SDL_SYMBOLS[0], reason,
                     sizeof reason)) {
        snprintf(why, whySize, "no audio: cannot load %s", reason);
        return nullptr;
    }
    sdlLoaded = true;
    return &sdlAudio;
}

bool startSdlAudio(const SdlAudio *sdl, char *why, size_t whySize)
{
    // SIGINT and SIGTERM must keep their default action, so that Tonekiln
    // (or Ctrl+C) can stop a sound that plays.
    sdl->setHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (sdl->initSubSystem(SDL_INIT_AUDIO) != 0) {
        snprintf(why, whySize, "no audio: %s", sdl->getError());
        return false;
    }
    return true;
}

void stopSdlAudio(const SdlAudio *sdl) { sdl->quitSubSystem(SDL_INIT_AUDIO); }

static uint64_t nowMs()
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (uint64_t)t.tv_sec * 1000u + (uint64_t)t.tv_nsec / 1000000u;
}

// Sleep ms milliseconds, whatever signal handlers interrupt the sleep.
static void sleepMs(uint64_t ms)
{
    struct timespec left;
    left.tv_sec = (time_t)(ms / 1000u);
    left.tv_nsec = (long)(ms % 1000u) * 1000000L;
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

// The samples are queued whole, then tkins sleeps for as long as they
// take to play; only a device that started late (or plays slowly) leaves
// some still queued, and the rest is slept for the same way.
static PlayResult playQueued(const SdlAudio *sdl, const unsigned char *samples, uint32_t count, unsigned rate,
                             char *why, size_t whySize)
{
    SDL_AudioSpec have;
    SDL_AudioDeviceID device =
        openQueuedDevice(sdl, false, rate, AUDIO_U8, DEVICE_FRAMES, "", &have, why, whySize);
    if (device == 0)
        return PLAY_NO_DEVICE;
    if (count > 0 && sdl->queueAudio(device, samples, count) != 0) {
        snprintf(why, whySize, "no audio: %s", sdl->getError());
        sdl->closeAudioDevice(device);
        stopSdlAudio(sdl);
        return PLAY_NO_DEVICE;
    }
    sdl->pauseAudioDevice(device, 0);
    uint64_t lengthMs = (uint64_t)count * 1000u / rate;
    // A device that stops taking samples (unplugged, server gone) must not
    // keep tkins waiting: the sound's own length and a margin at most.
    uint64_t deadline = nowMs() + lengthMs + DEADLINE_MARGIN_MS;
    sleepMs(lengthMs);
    for (;;) {
        Uint32 queued = sdl->getQueuedAudioSize(device);
        uint64_t now = nowMs();
        if (queued == 0 || sdl->getAudioDeviceStatus(device) != SDL_AUDIO_PLAYING || now >= deadline)
            break;
        uint64_t rest = (uint64_t)queued * 1000u / rate;
        if (rest < DRAIN_MIN_MS)
            rest = DRAIN_MIN_MS;
        sleepMs(rest < deadline - now ? rest : deadline - now);
    }
    // The device buffer that took the last samples plays for one buffer's time.
    sleepMs(1000u * have.samples / (unsigned)(have.freq > 0 ? have.freq : 1) + TAIL_MS);
    sdl->closeAudioDevice(device);
    stopSdlAudio(sdl);
    return PLAY_DONE;
}

SDL_AudioDeviceID openQueuedDevice(const SdlAudio *sdl, bool capture, unsigned rate, SDL_AudioFormat format,
                                   Uint16 frames, const char *what, SDL_AudioSpec *have, char *why,
                                   size_t whySize)
{
    if (!startSdlAudio(sdl, why, whySize))
        return 0;
    SDL_AudioSpec want;
    memset(&want, 0, sizeof want);
    want.freq = (int)rate;
    want.format = format;
    want.channels = 1;
    want.samples = frames;
    want.callback = nullptr;  // queued audio
    // No changes allowed: SDL converts between the format asked for and
    // the hardware's, and the stream stays in the format asked for.
    SDL_AudioDeviceID device = sdl->openAudioDevice(nullptr, capture ? 1 : 0, &want, have, 0);
    if (device == 0) {
        snprintf(why, whySize, "no audio: %s%s", what, sdl->getError());
        stopSdlAudio(sdl);
    }
    return device;
}

PlayResult playSamples(const unsigned char *samples, uint32_t count, unsigned rate, char *why, size_t whySize)
{
    const SdlAudio *sdl = loadSdlAudio(why, whySize);
    if (!sdl)
        return PLAY_NO_DEVICE;
    int saved = muteStderr();
    PlayResult result = playQueued(sdl, samples, count, rate, why, whySize);
    unmuteStderr(saved);
    return result;
}

bool playLump(const unsigned char *lump, size_t size, bool *noDevice, char *why, size_t whySize)
{
    *noDevice = false;
    DmxSound sound;
    if (!decodePlayedSound(lump, size, &sound, why, whySize))
        return false;
    if (playSamples(sound.samples, sound.count, sound.rate, why, whySize) != PLAY_DONE) {
        *noDevice = true;
        return false;
    }
    return true;
}
