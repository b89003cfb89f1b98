/*
 * Turns the output layout into text such as "2|0:2:Main", and reaches the plug-in by a
 * dynamic_cast that gives null for other types.
 */
#include "builtin/common/MultiOutInstrument.h"

#include "engine/hosting/Plugin.h"

engine::Plugin* MultiOutInstrument::asPlugin() noexcept
{
    return dynamic_cast<engine::Plugin*> (this);
}

juce::String MultiOutInstrument::describeOutputs()
{
    juce::String s (getMaxOutputChannels());

    for (auto& o : getOutputs())
        s << "|" << o.firstChannel << ":" << o.numChannels << ":" << o.name;

    if (outputsChanged())
        s << "|changed";

    return s;
}
