#pragma once

// Keeps an instrument's preparing and its blocks apart. The playback context
// prepares an instance again while it plays it when another owner prepared it
// for another format meanwhile, and preparing resizes what a block works in (a
// reverb's delay lines, scratch buffers): resized under a running block, the
// block writes into freed memory. Preparing therefore waits for the block that
// runs to end and holds the gate; a block that finds the gate held is skipped
// (the caller leaves it silent) instead of waiting, so the audio thread never
// blocks. A render on one thread at a time passes through unhindered.

#include <atomic>
#include <thread>

namespace builtin
{

class PrepareGate
{
public:
    /** Audio thread, around a block: `entered()` is false when the instrument is
        being prepared, and the block must then leave its instrument alone. */
    class Block
    {
    public:
        explicit Block (PrepareGate& g) noexcept : gate (g)
        {
            int expected = idle;
            inside = gate.state.compare_exchange_strong (expected, processing);
        }

        ~Block()
        {
            if (inside)
                gate.state.store (idle);
        }

        bool entered() const noexcept       { return inside; }

    private:
        PrepareGate& gate;
        bool inside = false;

        Block (const Block&) = delete;
        Block& operator= (const Block&) = delete;
    };

    /** The preparing thread (message thread, or an offline render's), around
        initialise and reset: waits until no block runs, then keeps blocks out. */
    class Preparing
    {
    public:
        explicit Preparing (PrepareGate& g) noexcept : gate (g)
        {
            for (int expected = idle; ! gate.state.compare_exchange_weak (expected, preparing); expected = idle)
                std::this_thread::yield();
        }

        ~Preparing()                        { gate.state.store (idle); }

    private:
        PrepareGate& gate;

        Preparing (const Preparing&) = delete;
        Preparing& operator= (const Preparing&) = delete;
    };

private:
    enum State { idle, processing, preparing };
    std::atomic<int> state { idle };
};

} // namespace builtin
