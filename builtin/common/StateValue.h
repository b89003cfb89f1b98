#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <cmath>
#include <type_traits>

namespace builtin
{

/** What a built-in plug-in re-reads whenever its state tree changes. */
class StateValueBase
{
public:
    virtual ~StateValueBase() = default;

    /** Message thread: copies the property (or the default) into the audio thread's copy. */
    virtual void refresh() = 0;
    virtual const juce::Identifier& getPropertyID() const noexcept = 0;
};

/** A plain setting of a built-in plug-in (not automatable): a cached value on the
    plug-in's state for the message thread, and an atomic copy for the audio thread,
    which never reads the tree. The owning plug-in refreshes the copy after every
    change of its state (a set, an undo, a restore), so the two stay in step.

    T is int, float or bool. A float property that holds no finite number (a
    damaged file) reads as the default. */
template <typename T>
class StateValue : public StateValueBase
{
    static_assert (std::is_same_v<T, int> || std::is_same_v<T, float> || std::is_same_v<T, bool>);

public:
    StateValue() = default;

    /** Message thread. */
    void referTo (juce::ValueTree& tree, const juce::Identifier& id, juce::UndoManager* um, T defaultValue)
    {
        cached.referTo (tree, id, um, defaultValue);
        refresh();
    }

    /** Any thread (the audio thread reads this). */
    T get() const noexcept                      { return copy.load (std::memory_order_relaxed); }

    /** Message thread: writes the property (nothing when it already holds the value). */
    void set (T value)
    {
        cached = value;
        refresh();
    }

    /** Message thread: removes the property, so that it reads as the default. */
    void resetToDefault()
    {
        cached.resetToDefault();
        refresh();
    }

    T getDefault() const                        { return cached.getDefault(); }
    juce::CachedValue<T>& getCachedValue() noexcept { return cached; }

    void refresh() override
    {
        // Read from the tree itself: the cached value may hear of the change after us.
        const auto& tree = cached.getValueTree();
        const auto* stored = tree.getPropertyPointer (cached.getPropertyID());
        T v = stored != nullptr ? static_cast<T> (*stored) : cached.getDefault();

        if constexpr (std::is_same_v<T, float>)
            if (! std::isfinite (v))
                v = cached.getDefault();

        copy.store (v, std::memory_order_relaxed);
    }

    const juce::Identifier& getPropertyID() const noexcept override { return cached.getPropertyID(); }

private:
    juce::CachedValue<T> cached;
    std::atomic<T> copy { T() };
};

} // namespace builtin
