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
// lock; on every other thread the flag is all that happens, and at most a
// wake-up of whoever acts on it (a ChangePoll), which is one system call that
// neither waits nor locks, made only when the flag goes up.

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <initializer_list>
#include <memory>

namespace tolva
{
class ChangeFlag : private juce::AudioProcessorValueTreeState::Listener
{
public:
    /** Told on the raising thread each time the flag goes up from down; it
        must neither wait, lock nor allocate there. */
    struct Wake
    {
        virtual ~Wake() = default;
        virtual void flagRaised() noexcept = 0;
    };

    /** Message thread: watches the parameters of these ids (all of the tree's
        when the list is empty). The flag starts raised, so the first take sees
        the settings as they are. */
    ChangeFlag (juce::AudioProcessorValueTreeState& tree, std::initializer_list<const char*> ids,
                std::function<void()> onMessageThread = {});
    ChangeFlag (juce::AudioProcessorValueTreeState& tree, const juce::StringArray& ids,
                std::function<void()> onMessageThread = {});
    ~ChangeFlag() override;

    /** Any thread: true once after one or more changes. (Looked at first: an
        exchange is a locked write, which a block that finds nothing changed,
        nearly every block, need not pay.) */
    bool take() noexcept
    {
        return raised.load (std::memory_order_acquire) && raised.exchange (false, std::memory_order_acq_rel);
    }

    /** Any thread: true while a change waits to be taken. */
    bool isRaised() const noexcept { return raised.load (std::memory_order_acquire); }

    /** Any thread: as though a watched parameter had moved (a state was loaded,
        the sample rate changed). */
    void raise() noexcept
    {
        if (! raised.exchange (true, std::memory_order_acq_rel))
            if (auto* w = wake.load (std::memory_order_acquire))
                w->flagRaised();
    }

    /** Message thread: who is woken when the flag goes up (null: nobody). */
    void setWake (Wake* w) noexcept { wake.store (w, std::memory_order_release); }

private:
    void parameterChanged (const juce::String&, float) override;

    juce::AudioProcessorValueTreeState& tree;
    juce::StringArray watched;
    std::function<void()> atOnce;
    juce::Thread::ThreadID messageThread = nullptr;
    std::atomic<bool> raised { true };
    std::atomic<Wake*> wake { nullptr };

    JUCE_DECLARE_NON_COPYABLE (ChangeFlag)
};

/** Acts on a flag's changes on the message thread: calls `onChange` once for
    each take. For what must happen there (telling the host of a new latency,
    building what the audio thread will be handed). It does not look at the
    flag on a timer: the flag wakes it through a descriptor of the message
    loop's own (an eventfd), so while nothing changes the message thread
    sleeps. Message thread. */
class ChangePoll : private ChangeFlag::Wake
{
public:
    ChangePoll (ChangeFlag& flagToWatch, std::function<void()> whenChanged);
    ~ChangePoll() override;

    /** Message thread: acts on a change that waits, now (what the wake-up
        does; for a caller that cannot wait for the loop). */
    void deliver();

private:
    struct Link;
    struct Tick;

    void flagRaised() noexcept override;

    ChangeFlag& flag;
    std::function<void()> onChange;
    std::shared_ptr<Link> link;          // the descriptor and the loop's callback
    std::unique_ptr<Tick> tick;          // the first look, or a 20 Hz one should no descriptor be had

    JUCE_DECLARE_NON_COPYABLE (ChangePoll)
};
} // namespace tolva
