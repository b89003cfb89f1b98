// The audio device policies: the buffer decision as a table, and the whole
// policy run on the engine's null device (which offers 16 to 4096 samples).

#include "ui/main/DevicePolicies.h"

#include "engine/devices/NullAudioDevice.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
using In = DevicePolicies::BufferInputs;
using Out = DevicePolicies::BufferDecision;
// The sizes offered unless a row passes its own list. It holds both 1024, the size the policy goes
// up to, and 2048, a size above it that only the user can have chosen.
const juce::Array<int> sizes { 64, 128, 256, 512, 1024, 2048 };

// The text in what is printed with a failed check, because all rows run in one loop and the line
// number alone would not tell which one broke.
struct Row { const char* what; In in; Out out; };

// The arguments are positional, so a row reads as: bigger buffer wanted, a lane armed, the size
// now, the user's remembered size, the size the policy last set.
In make (bool big, bool armed, int current, std::optional<int> stored, std::optional<int> lastSet,
         juce::Array<int> available = sizes)
{
    In in;
    in.biggerBuffer = big;
    in.anyLaneArmed = armed;
    in.current = current;
    in.stored = stored;
    in.lastSetByPolicy = lastSet;
    in.available = available;
    return in;
}
} // namespace

// In the result, store is a size to remember as the user's and apply is a size to switch the
// device to; an empty optional means leave that alone. The last size set by the policy tells whose
// a size is: 1024 with 256 stored and 1024 last set is the policy's own, so turning off applies
// 256, while the same 1024 with 256 last set is the user's and gets stored.
TEST (DevicePolicies, BufferDecisionTable)
{
    const std::optional<int> none;
    const Row rows[] = {
        { "first run remembers the size",           make (false, false, 256, none, none),   { 256, none } },
        { "off, nothing changed",                   make (false, false, 256, 256, none),    { none, none } },
        { "off, the user chose 512",                make (false, false, 512, 256, none),    { 512, none } },
        { "off, the user chose 2048 (kept)",        make (false, false, 2048, 256, none),   { 2048, none } },
        { "off, the user chose 1024 after a big run", make (false, false, 1024, 256, 256),  { 1024, none } },
        { "on, idle: up to 1024",                   make (true, false, 256, 256, none),     { none, 1024 } },
        { "on, idle, already 1024 by the policy",   make (true, false, 1024, 256, 1024),    { none, none } },
        { "on, armed: back to the user's",          make (true, true, 1024, 256, 1024),     { none, 256 } },
        { "turned off: back to the user's",         make (false, false, 1024, 256, 1024),   { none, 256 } },
        { "on, the user chose 2048",                make (true, false, 2048, 256, 1024),    { 2048, none } },
        { "on, no 1024: the next larger size",      make (true, false, 256, 256, none, { 256, 512, 4096 }), { none, 4096 } },
        { "on, nothing larger offered (JACK)",      make (true, false, 256, 256, none, { 256 }), { none, none } },
    };

    for (const auto& row : rows)
    {
        const auto got = DevicePolicies::decideBuffer (row.in);
        EXPECT_EQ (got.store, row.out.store) << row.what;
        EXPECT_EQ (got.apply, row.out.apply) << row.what;
    }
}

namespace
{
// Stands in for the program around the policies. The callbacks from context() capture this, so the
// object must stay where it is and outlive the policies; the tests declare it first for that
// reason.
struct NullDevices
{
    juce::AudioDeviceManager manager;
    std::map<juce::String, int> stored;
    bool bigger = false, armed = false, busy = false, foreground = true, release = false;

    // The type has to be added before it can be made current, and current before its device names
    // can be asked for. The device opens at 256, the user's size that the tests expect to come
    // back. setAudioDeviceSetup returns an error text, so an empty string means it opened.
    NullDevices()
    {
        manager.addAudioDeviceType (std::make_unique<engine::graph::NullAudioDeviceType>());
        manager.setCurrentAudioDeviceType (engine::graph::NullAudioDevice::typeName, true);
        auto setup = manager.getAudioDeviceSetup();
        setup.outputDeviceName = manager.getCurrentDeviceTypeObject()->getDeviceNames (false)[0];
        setup.bufferSize = 256;
        EXPECT_EQ (manager.setAudioDeviceSetup (setup, true), juce::String());
    }

    // The lambdas read the fields when called, so a test can change a flag after the policies are
    // built and see it at the next apply().
    DevicePolicies::Context context()
    {
        DevicePolicies::Context c;
        c.transportBusy = [this] { return busy; };
        c.anyLaneArmed = [this] { return armed; };
        c.inForeground = [this] { return foreground; };
        // Any key other than the bigger buffer's gets the release flag, and the default passed in
        // is ignored.
        c.getBool = [this] (const juce::String& key, bool) { return key == "audio.biggerBuffer" ? bigger : release; };
        c.getStoredInt = [this] (const juce::String& key) -> std::optional<int>
        {
            // find() rather than operator[], which would insert a 0 and make a size that was never
            // stored look like a stored one.
            auto found = stored.find (key);
            return found != stored.end() ? std::optional<int> (found->second) : std::nullopt;
        };
        c.storeInt = [this] (const juce::String& key, int v) { stored[key] = v; };
        return c;
    }

    // Gives 0 when no device is open, so a check for a real size fails on a closed device too.
    int buffer() const
    {
        auto* d = manager.getCurrentAudioDevice();
        return d != nullptr ? d->getCurrentBufferSizeSamples() : 0;
    }

    // Changes the size behind the policies' back, as a user does in the audio settings; they can
    // only notice it by comparing sizes at the next apply().
    void chooseBuffer (int size)
    {
        auto setup = manager.getAudioDeviceSetup();
        setup.bufferSize = size;
        manager.setAudioDeviceSetup (setup, true);
    }
};
} // namespace

TEST (DevicePolicies, BiggerBufferWhileIdleAndTheUsersSizeOtherwise)
{
    NullDevices d;
    DevicePolicies policies (d.manager, d.context());

    d.bigger = true;
    policies.apply();
    EXPECT_EQ (d.buffer(), 1024);
    EXPECT_EQ (d.stored["audio.buffer.Null"], 256);

    // Arming a lane while the bigger buffer is still wanted is enough to go back: the device is at
    // the policy's 1024 and 256 is stored.
    d.armed = true;
    policies.apply();
    EXPECT_EQ (d.buffer(), 256);

    // Off again, the user picks a big buffer of their own: it stays.
    d.armed = false;
    d.bigger = false;
    d.chooseBuffer (2048);
    // Several runs, because one run could store the new size correctly and a later one could still
    // take it for the policy's and undo it.
    for (int run = 0; run < 3; ++run)
        policies.apply();
    EXPECT_EQ (d.buffer(), 2048);
    EXPECT_EQ (d.stored["audio.buffer.Null"], 2048);

    // ... and a 1024 of their own, the policy's size, stays too.
    d.chooseBuffer (1024);
    for (int run = 0; run < 3; ++run)
        policies.apply();
    EXPECT_EQ (d.buffer(), 1024);
    EXPECT_EQ (d.stored["audio.buffer.Null"], 1024);
}

// Every reason to act is set at once, a bigger buffer and a release in the background, so only the
// running transport holds the policies back.
TEST (DevicePolicies, NothingChangesWhileTheTransportRuns)
{
    NullDevices d;
    DevicePolicies policies (d.manager, d.context());
    d.bigger = true;
    d.busy = true;
    d.release = true;
    d.foreground = false;
    policies.apply();
    EXPECT_EQ (d.buffer(), 256);
    EXPECT_NE (d.manager.getCurrentAudioDevice(), nullptr);
    EXPECT_FALSE (policies.isReleased());
}

TEST (DevicePolicies, BackgroundReleaseClosesAndTheForegroundReopens)
{
    NullDevices d;
    DevicePolicies policies (d.manager, d.context());
    d.release = true;
    d.foreground = false;
    policies.apply();
    EXPECT_EQ (d.manager.getCurrentAudioDevice(), nullptr);
    EXPECT_TRUE (policies.isReleased());

    // The flag alone reopens nothing; the device comes back in the next apply(), at the 256 it had
    // before it was closed.
    d.foreground = true;
    policies.apply();
    EXPECT_NE (d.manager.getCurrentAudioDevice(), nullptr);
    EXPECT_FALSE (policies.isReleased());
    EXPECT_EQ (d.buffer(), 256);
}
