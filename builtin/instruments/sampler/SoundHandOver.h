#pragma once

// How a decoded sound reaches the audio thread and how it leaves it again, with
// no lock and no freeing there. The loader publishes a sound; the audio thread
// takes it at the start of a block and gives it to the voices, which fade out
// whatever still plays the sound before. Once no voice reads that old sound any
// more, the audio thread leaves it in a retire bin, and the message thread frees
// it from there on its timer. Nothing is freed while a voice could still read it,
// however long its fade takes, and nothing waits on a clock.

#include "builtin/instruments/sampler/SamplerSound.h"
#include "builtin/instruments/sampler/SamplerVoices.h"
#include "lockfree/RetiredObjectBin.h"

#include <array>
#include <atomic>
#include <memory>

namespace builtin::sampler
{

class SoundHandOver
{
public:
    using SoundPtr = std::shared_ptr<const SamplerSound>;

    SoundHandOver() = default;
    /** The owner's thread, once nothing processes: frees everything. */
    ~SoundHandOver();

    /** Any thread but the audio thread: the sound to play from the next block on
        (null: none). A sound published before and not yet taken is dropped here. */
    void publish (SoundPtr);

    /** Audio thread, at the start of a block: takes a published sound over into
        the voices, and retires the sounds no voice reads any longer. Returns the
        sound the voices now play. */
    const SamplerSound* update (SamplerVoices&) noexcept;

    /** Message thread: frees what the audio thread let go; returns how many. */
    int freeRetired()                                   { return bin.freeRetired(); }

    /** Any thread: sounds held for the audio thread (published, playing, fading
        or retired and not yet freed). */
    int getNumHeld() const noexcept                     { return held.load(); }

private:
    struct Holder
    {
        Holder (SoundPtr s, std::atomic<int>& count) : sound (std::move (s)), counter (count)  { ++counter; }
        ~Holder()                                                                      { --counter; }

        SoundPtr sound;
        std::atomic<int>& counter;
    };

    std::atomic<int> held { 0 };
    std::atomic<Holder*> incoming { nullptr };
    Holder* playing = nullptr;                          // audio thread
    std::array<Holder*, 8> leaving {};                  // audio thread: replaced, still read by a voice
    lockfree::RetiredObjectBin bin { 32 };
};

} // namespace builtin::sampler
