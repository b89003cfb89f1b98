#include "plugins/common/ChangeFlag.h"

namespace tolva
{
namespace
{
juce::StringArray listOf (std::initializer_list<const char*> ids)
{
    juce::StringArray list;
    for (const auto* id : ids)
        list.add (id);
    return list;
}
} // namespace

ChangeFlag::ChangeFlag (juce::AudioProcessorValueTreeState& t, std::initializer_list<const char*> ids,
                        std::function<void()> onMessageThread)
    : ChangeFlag (t, listOf (ids), std::move (onMessageThread))
{
}

ChangeFlag::ChangeFlag (juce::AudioProcessorValueTreeState& t, const juce::StringArray& ids, std::function<void()> onMessageThread)
    : tree (t), watched (ids), atOnce (std::move (onMessageThread))
{
    if (atOnce && juce::MessageManager::existsAndIsCurrentThread())
        messageThread = juce::Thread::getCurrentThreadId();
    if (watched.isEmpty())
        for (auto* parameter : tree.processor.getParameters())
            if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter))
                watched.add (withId->getParameterID());
    for (const auto& id : watched)
        tree.addParameterListener (id, this);
}

void ChangeFlag::parameterChanged (const juce::String&, float)
{
    if (messageThread != nullptr && juce::Thread::getCurrentThreadId() == messageThread)
    {
        atOnce();
        return;
    }
    raise();
}

ChangeFlag::~ChangeFlag()
{
    for (const auto& id : watched)
        tree.removeParameterListener (id, this);
}
} // namespace tolva
