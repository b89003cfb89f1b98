#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <array>
#include <atomic>
#include <thread>

namespace engine
{

/** Measures the level of what passes through it for any number of clients. Audio
    threads feed it; each client holds, per channel, the highest level since it was
    last read. Lock-free on the audio side. */
class LevelMeasurer
{
public:
    LevelMeasurer();
    ~LevelMeasurer();

    enum class Mode { peak, RMS, sumDiff };

    /** One reader of a measurer. Levels start at -100 dB; reading a channel returns
        its highest level since the last read and resets it. */
    struct Client
    {
        static constexpr int maxNumChannels = 8;

        Client();

        float getAndClearAudioLevel (int channel);
        float getAndClearMidiLevel();
        int getNumChannelsUsed() const noexcept     { return numChannelsUsed.load(); }

        void reset();
        void updateAudioLevel (int channel, float dB) noexcept;
        void updateMidiLevel (float dB) noexcept;
        void setNumChannelsUsed (int n) noexcept    { numChannelsUsed = n; }

    private:
        std::array<std::atomic<float>, maxNumChannels> audioLevels;
        std::atomic<float> midiLevel { -100.0f };
        std::atomic<int> numChannelsUsed { 0 };
    };

    void addClient (Client&);
    void removeClient (Client&);
    /** How many clients are registered now. Any thread. */
    int getNumClients() const noexcept;

    void setMode (Mode m) noexcept                  { mode = m; }
    Mode getMode() const noexcept                   { return mode.load(); }

    /** Audio thread: measures a block. */
    void processBuffer (const juce::AudioBuffer<float>&, int startSample, int numSamples) noexcept;
    /** Any thread (the MIDI input's): measures one note-on of this velocity (0..1)
        without a buffer around it. */
    void processMidiNoteOn (float velocity) noexcept;
    void clear() noexcept;

private:
    static constexpr int maxClients = 32;
    std::array<std::atomic<Client*>, maxClients> clients;
    std::atomic<Mode> mode { Mode::peak };
    std::atomic<int> activeReaders { 0 };
    juce::SpinLock clientLock;   // only writers (add/remove) take it; the audio side never does
};

} // namespace engine
