#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <array>
#include <atomic>
#include <memory>

namespace engine::graph
{

/** Streams one clip's source off the audio thread. The clip reads its source in
    "play order" (index k = 0, 1, 2 ... from where the clip starts in the file,
    with a loop already unrolled), so a looped clip never has to seek at the loop
    point. A background thread keeps a ring of frames ahead of the reader; the
    audio thread only copies out of the ring (no locks, no allocation, no I/O).

    A read the ring cannot serve yet gives silence and asks the background thread
    to seek there, unless the caller may wait (an offline render), in which case
    it waits for the data. */
class AudioFileReadAhead
{
public:
    struct Mapping
    {
        juce::int64 sourceStart = 0;        // source frame of play index 0
        juce::int64 loopStart = 0;          // source frames; loopLength 0 = no loop
        juce::int64 loopLength = 0;
    };

    /** Without background filling (an offline render) the reader fills the ring
        itself whenever it runs short: renders on several threads then read their
        files in parallel, and nothing waits for a shared thread. */
    AudioFileReadAhead (std::unique_ptr<juce::AudioFormatReader>, Mapping, int capacityFrames = 1 << 16,
                        bool fillInBackground = true);
    ~AudioFileReadAhead();

    int getNumChannels() const noexcept         { return numChannels; }
    double getSourceSampleRate() const noexcept { return sourceRate; }
    juce::int64 getSourceLength() const noexcept { return sourceLength; }

    /** Message thread: fills the ring from a play index synchronously, so playback
        starting there has its data at once. */
    void prime (juce::int64 playIndex);

    /** Audio thread: copies frames [playIndex, playIndex + n) into dest (which has
        numDestChannels channels; extra channels are cleared). Returns false when
        some of them were not there yet (those are silent). */
    bool read (juce::int64 playIndex, int n, float* const* dest, int numDestChannels, bool waitIfNeeded) noexcept;

    /** Message thread: keeps a second, small ring filled from this play index, for
        a jump the reader will make again and again (the transport's loop start), so
        that the jump finds its data at once. -1 = none. */
    void setAnchor (juce::int64 playIndex);

    /** Message thread: the reader is about to jump here (a seek while playing). The
        background thread reads the frames there apart from the main ring, so the
        jump finds them and nothing is read on the message thread. */
    void requestJump (juce::int64 playIndex);
    /** Audio thread: whether frames [playIndex, playIndex + n) can be read at once. */
    bool hasFrames (juce::int64 playIndex, int n) const noexcept;

    /** Frames every read-ahead of the process has read in prime() (on the caller's
        thread), for diagnostics. */
    static juce::int64 getTotalFramesPrimed() noexcept   { return framesPrimed.load(); }

    /** Background thread: does one step of reading; returns true when there is more to do. */
    bool fillStep();

private:
    std::unique_ptr<juce::AudioFormatReader> reader;
    const Mapping mapping;
    const int numChannels;
    const double sourceRate;
    const juce::int64 sourceLength;
    const int capacity;                 // power of two
    const int mask;
    juce::AudioBuffer<float> ring;

    std::atomic<juce::int64> wanted { 0 }, validStart { 0 }, validEnd { 0 };
    std::atomic<juce::uint32> generation { 0 };
    juce::CriticalSection fillLock;     // between prime() and the background thread, never the audio thread

    bool fillStepLocked();

    /** Small rings kept filled at a play index the reader is about to jump to: the
        transport loop's start (again and again), and a seek made while playing. */
    struct Anchor
    {
        juce::AudioBuffer<float> frames;
        std::atomic<juce::int64> wanted { -1 }, start { -1 };
        std::atomic<juce::uint32> generation { 0 };
    };

    static constexpr int anchorFrames = 16384;
    static constexpr int loopAnchor = 0, jumpAnchor = 1;
    std::array<Anchor, 2> anchors;
    bool fillAnchorLocked (Anchor&);
    bool tryReadAnchor (const Anchor&, juce::int64 playIndex, int n, float* const* dest, int numDestChannels) noexcept;
    static inline std::atomic<juce::int64> framesPrimed { 0 };
    juce::int64 sourceFrameFor (juce::int64 playIndex) const noexcept;
    void readPlayOrder (juce::AudioBuffer<float>& dest, int destOffset, juce::int64 playIndex, int n);
    void readIntoRing (juce::int64 playIndex, int n);
    bool tryRead (juce::int64 playIndex, int n, float* const* dest, int numDestChannels) noexcept;

    struct Thread;
    std::shared_ptr<Thread> thread;     // null when filled by the reader itself

    JUCE_DECLARE_NON_COPYABLE (AudioFileReadAhead)
};

} // namespace engine::graph
