#include "engine/devices/WaveOutputPorts.h"

#include "engine/devices/DeviceManager.h"
#include "engine/util/LevelMeasurer.h"

#include <array>
#include <atomic>

namespace engine
{
namespace
{
constexpr int measuredPairs = 32; // 64 output channels
constexpr int measuredManagers = 4; // a program has one; tests make a few at once

/** One manager's measurers. A slot is claimed by the message thread the first
    time a meter asks and let go of by the manager's destructor; the audio
    thread only compares the owner and feeds the measurers. */
struct Slot
{
    std::atomic<const DeviceManager*> owner { nullptr };
    std::array<LevelMeasurer, measuredPairs> pairs;
    // The device hands its callback only its active channels, one after
    // another: the device channel each of them is (-1: none), set before the
    // device starts.
    std::array<std::atomic<int>, measuredPairs * 2> channelOf;
};

std::array<Slot, measuredManagers>& slots()
{
    static std::array<Slot, measuredManagers> all;
    return all;
}

Slot* slotOf (const DeviceManager& dm) noexcept
{
    for (auto& s : slots())
        if (s.owner.load (std::memory_order_acquire) == &dm)
            return &s;
    return nullptr;
}
} // namespace

juce::String setWaveOutputEnabled (DeviceManager& dm, int index, bool enabled)
{
    auto* device = dm.deviceManager.getCurrentAudioDevice();
    const auto* pair = dm.getWaveOutputDevice (index);
    if (device == nullptr || pair == nullptr)
        return "No such output";

    auto setup = dm.deviceManager.getAudioDeviceSetup();
    setup.useDefaultOutputChannels = false;
    setup.outputChannels = device->getActiveOutputChannels();
    setup.outputChannels.setBit (pair->leftChannel, enabled);
    if (pair->isStereo())
        setup.outputChannels.setBit (pair->rightChannel, enabled);
    return dm.setAudioDeviceSetup (setup);
}

LevelMeasurer* getWaveOutputLevelMeasurer (DeviceManager& dm, int index)
{
    if (! juce::isPositiveAndBelow (index, measuredPairs))
        return nullptr;
    auto* slot = slotOf (dm);
    for (auto& s : slots())
    {
        if (slot != nullptr)
            break;
        const DeviceManager* none = nullptr;
        if (s.owner.compare_exchange_strong (none, &dm, std::memory_order_acq_rel))
        {
            slot = &s;
            // Claimed while the device may already run: its channels read now.
            detail::followActiveOutputs (dm, dm.deviceManager.getCurrentAudioDevice());
        }
    }
    if (slot == nullptr)
        return nullptr;
    return &slot->pairs[(size_t) index];
}

namespace detail
{
void followActiveOutputs (const DeviceManager& dm, juce::AudioIODevice* device) noexcept
{
    auto* slot = slotOf (dm);
    if (slot == nullptr)
        return;
    const auto active = device != nullptr ? device->getActiveOutputChannels() : juce::BigInteger();
    size_t k = 0;
    for (int ch = 0; ch < measuredPairs * 2 && k < slot->channelOf.size(); ++ch)
        if (active[ch])
            slot->channelOf[k++].store (ch);
    for (; k < slot->channelOf.size(); ++k)
        slot->channelOf[k].store (-1);
}

void measureWaveOutputs (const DeviceManager& dm, const float* const* outputs, int numOutputs, int numSamples) noexcept
{
    auto* slot = slotOf (dm);
    if (slot == nullptr || numSamples <= 0)
        return;
    // Each pair's two channels, as views of the device's own buffers.
    std::array<std::array<float*, 2>, measuredPairs> pairs {};
    for (int k = 0; k < numOutputs && k < (int) slot->channelOf.size(); ++k)
        if (const int ch = slot->channelOf[(size_t) k].load (std::memory_order_relaxed); ch >= 0 && outputs[k] != nullptr)
            pairs[(size_t) (ch / 2)][(size_t) (ch % 2)] = const_cast<float*> (outputs[k]);
    for (size_t pair = 0; pair < pairs.size(); ++pair)
    {
        auto& measurer = slot->pairs[pair];
        auto channels = pairs[pair];
        if (channels[0] == nullptr)
            std::swap (channels[0], channels[1]);
        if (channels[0] == nullptr || measurer.getNumClients() == 0)
            continue;
        const juce::AudioBuffer<float> view (channels.data(), channels[1] != nullptr ? 2 : 1, numSamples);
        measurer.processBuffer (view, 0, numSamples);
    }
}

void forgetWaveOutputMeters (const DeviceManager& dm) noexcept
{
    if (auto* slot = slotOf (dm))
    {
        for (auto& m : slot->pairs)
            m.clear();
        slot->owner.store (nullptr, std::memory_order_release);
    }
}
} // namespace detail
} // namespace engine
