#include "builtin/instruments/sampler/SoundHandOver.h"

#include <algorithm>

namespace builtin::sampler
{

SoundHandOver::~SoundHandOver()
{
    delete incoming.exchange (nullptr);
    delete playing;

    for (auto* h : leaving)
        delete h;

    bin.freeRetired();
}

void SoundHandOver::publish (SoundPtr sound)
{
    auto* fresh = new Holder (std::move (sound), held);
    delete incoming.exchange (fresh, std::memory_order_acq_rel);
}

const SamplerSound* SoundHandOver::update (SamplerVoices& voices) noexcept
{
    for (auto& h : leaving)
        if (h != nullptr && ! voices.isReading (h->sound.get()) && bin.retire (h))
            h = nullptr;

    if (incoming.load (std::memory_order_acquire) == nullptr)
        return voices.getSound();

    auto slot = std::find (leaving.begin(), leaving.end(), nullptr);

    // Sounds replaced faster than their voices fade: the oldest one's voices
    // stop now to make room. When even the bin is full (the message thread is far
    // behind) the new sound waits for a later block rather than anything being
    // freed here.
    if (playing != nullptr && slot == leaving.end())
    {
        slot = leaving.begin();
        voices.stopReading ((*slot)->sound.get());

        if (! bin.retire (*slot))
            return voices.getSound();

        *slot = nullptr;
    }

    auto* fresh = incoming.exchange (nullptr, std::memory_order_acq_rel);

    if (playing != nullptr)
        *slot = playing;

    playing = fresh;
    voices.setSound (playing->sound.get());
    return voices.getSound();
}

} // namespace builtin::sampler
