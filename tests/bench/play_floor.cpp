// The floor of playing a sound, for tests/bench/play_cpu.py: the least a
// program can do to play 8-bit mono samples through SDL2 as tkins -p does
// (the same device request: AUDIO_U8, one channel, 1024-frame buffer,
// queued audio). It queues the whole sound, starts the device and sleeps
// through the sound's length and one device buffer, once, instead of
// looking at the queue while it plays.
//
// Usage: play_floor RATE SAMPLES.raw   (unsigned 8-bit samples)
//   exit 0 played, 1 bad input, 5 no audio device
#include <SDL.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: play_floor RATE SAMPLES.raw\n");
        return 1;
    }
    int rate = atoi(argv[1]);
    FILE *f = fopen(argv[2], "rb");
    if (rate < 1000 || !f) {
        fprintf(stderr, "play_floor: bad rate or unreadable %s\n", argv[2]);
        return 1;
    }
    static unsigned char samples[1 << 24];
    size_t count = fread(samples, 1, sizeof samples, f);
    fclose(f);

    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_Init(SDL_INIT_AUDIO) != 0)
        return 5;
    SDL_AudioSpec want;
    SDL_AudioSpec have;
    memset(&want, 0, sizeof want);
    want.freq = rate;
    want.format = AUDIO_U8;
    want.channels = 1;
    want.samples = 1024;
    SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device == 0 || SDL_QueueAudio(device, samples, (Uint32)count) != 0)
        return 5;
    SDL_PauseAudioDevice(device, 0);
    SDL_Delay((Uint32)((count + have.samples) * 1000 / (size_t)rate));
    SDL_CloseAudioDevice(device);
    SDL_Quit();
    return 0;
}
