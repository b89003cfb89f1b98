#pragma once

// Finished audio a worker hands to the audio thread whole (a restoration, a
// converted line): the owner keeps it for its own readers (the display, the
// kept files), and the mailbox takes it to the audio thread, which plays the
// newest at the start of a block and never one still being made. The buffer is
// immutable and shared by both sides: the last holder frees it on its own
// thread (what the audio thread lets go waits in the mailbox's retire bin).
//
// Threads. handOver, get and collect: the owner's threads, one at a time (the
// owner's buffer lock). takeNewest: the audio thread only.

#include "plugins/common/Mailbox.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <utility>

namespace tolva
{
class HandedAudio
{
public:
    using Audio = std::shared_ptr<const juce::AudioBuffer<float>>;

    /** Puts `audio` in place for the owner's readers and the audio thread's
        next block (null: none). Returns what was in place, for the caller to
        let go once its lock is released. */
    [[nodiscard]] Audio handOver (Audio audio)
    {
        auto previous = std::exchange (held, audio);
        mail.post (audio != nullptr ? std::make_unique<Letter> (Letter { std::move (audio) }) : nullptr);
        return previous;
    }

    /** The audio as last handed over (null: none). */
    const juce::AudioBuffer<float>* get() const noexcept { return held.get(); }

    /** Frees what the audio thread let go. */
    void collect() { mail.collect(); }

    /** At the start of a block: the newest audio handed over, kept until a
        newer one comes (null: none). Audio thread. */
    const juce::AudioBuffer<float>* takeNewest() noexcept
    {
        mail.take();
        const auto* letter = mail.get();
        return letter != nullptr ? letter->audio.get() : nullptr;
    }

private:
    struct Letter
    {
        Audio audio;
    };
    Audio held;
    Mailbox<Letter> mail;
};
} // namespace tolva
