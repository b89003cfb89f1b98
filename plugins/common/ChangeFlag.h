#pragma once

// The family's one rule for parameter listeners. A host may move a parameter on
// any thread, its audio thread included, and the listener runs right there: so a
// listener only raises a flag. Whoever acts on a change (the audio thread at the
// start of a block, a message-thread timer, a worker) takes the flag and reads
// the parameters' current values itself. No posting, no waking, no locks.
//
// A flag may also be given something to do at once when the change comes on
// the message thread itself (an editor's knob, a host that automates there):
// that thread is told by its id, kept when the flag is made, which takes no
// lock; on every other thread the flag is all that happens.

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <initializer_list>

namespace tolva
{
class ChangeFlag : private juce::AudioProcessorValueTreeState::Listener
{
public:
    /** Message thread: watches the parameters of these ids (all of the tree's
        when the list is empty). The flag starts raised, so the first take sees
        the settings as they are. */
    ChangeFlag (juce::AudioProcessorValueTreeState& tree, std::initializer_list<const char*> ids,
                std::function<void()> onMessageThread = {});
    ChangeFlag (juce::AudioProcessorValueTreeState& tree, const juce::StringArray& ids,
                std::function<void()> onMessageThread = {});
    ~ChangeFlag() override;

    /** Any thread: true once after one or more changes. */
    bool take() noexcept { return raised.exchange (false, std::memory_order_acq_rel); }

    /** Any thread: true while a change waits to be taken. */
    bool isRaised() const noexcept { return raised.load (std::memory_order_acquire); }

    /** Any thread: as though a watched parameter had moved (a state was loaded,
        the sample rate changed). */
    void raise() noexcept { raised.store (true, std::memory_order_release); }

private:
    void parameterChanged (const juce::String&, float) override;

    juce::AudioProcessorValueTreeState& tree;
    juce::StringArray watched;
    std::function<void()> atOnce;
    juce::Thread::ThreadID messageThread = nullptr;
    std::atomic<bool> raised { true };

    JUCE_DECLARE_NON_COPYABLE (ChangeFlag)
};

/** Acts on a flag's changes on the message thread: looks at the flag 20 times a
    second and calls `onChange` once for each take. For what must happen there
    (telling the host of a new latency, building what the audio thread will be
    handed). Message thread. */
class ChangePoll : private juce::Timer
{
public:
    ChangePoll (ChangeFlag& flagToWatch, std::function<void()> whenChanged)
        : flag (flagToWatch), onChange (std::move (whenChanged))
    {
        startTimerHz (20);
    }
    ~ChangePoll() override { stopTimer(); }

private:
    void timerCallback() override
    {
        if (flag.take())
            onChange();
    }

    ChangeFlag& flag;
    std::function<void()> onChange;

    JUCE_DECLARE_NON_COPYABLE (ChangePoll)
};
} // namespace tolva
