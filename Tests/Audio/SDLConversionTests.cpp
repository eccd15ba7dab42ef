#include <cmath>
#include <iostream>
#include <vector>

#include <SDL.h>
#include <gtest/gtest.h>

// How far SDL's converter delays our 48 kHz stream when the device runs at another rate:
// an impulse goes in at frame 0; the output's peak frame, scaled back to 48 kHz, is the delay.
TEST(SDLConversion, ResamplerDelay)
{
    for (int rate : {44100, 96000}) {
        SDL_AudioStream* stream = SDL_NewAudioStream(AUDIO_F32SYS, 2, 48000, AUDIO_F32SYS, 2, rate);
        ASSERT_NE(stream, nullptr);
        std::vector<float> input(48000 * 2, 0.0f);
        input[0] = input[1] = 1.0f;
        ASSERT_EQ(SDL_AudioStreamPut(stream, input.data(), static_cast<int>(input.size() * sizeof(float))), 0);
        // What the stream holds back until more input comes: the latency it adds while streaming.
        const int available = SDL_AudioStreamAvailable(stream) / 8;
        const double heldMs = 1000.0 * (rate - available) / rate;
        std::cout << "48000 -> " << rate << ": " << available << " of " << rate << " frames out, holds " << heldMs
                  << " ms\n";
        EXPECT_LT(heldMs, 50.0);
        SDL_AudioStreamFlush(stream);
        std::vector<float> output(static_cast<size_t>(rate) * 2 + 4096, 0.0f);
        const int got = SDL_AudioStreamGet(stream, output.data(), static_cast<int>(output.size() * sizeof(float)));
        SDL_FreeAudioStream(stream);
        ASSERT_GT(got, 0);
        size_t peakFrame = 0;
        for (size_t frame = 0; frame < static_cast<size_t>(got) / 8; ++frame) {
            if (std::fabs(output[frame * 2]) > std::fabs(output[peakFrame * 2]))
                peakFrame = frame;
        }
        const double ms = 1000.0 * static_cast<double>(peakFrame) / rate;
        std::cout << "48000 -> " << rate << ": impulse at output frame " << peakFrame << " (" << ms << " ms)\n";
        EXPECT_LT(ms, 50.0);
    }
}
