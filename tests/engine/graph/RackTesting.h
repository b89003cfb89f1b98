#pragma once

#include "engine/hosting/RackPlugin.h"

namespace graphtest
{
/** Fills a rack the way a stored one is read: its plug-ins are PLUGIN children of
    its state, which it follows (undo included). The workstation itself makes no
    racks, so these edit the tree as a loaded project holds it. */

/** Appends a plug-in's state (a copy when it already has a parent) to the rack's
    own; the plug-in the rack made for it, or null for a type nobody knows. */
inline engine::Plugin* addToRack (engine::RackPlugin& rack, const juce::ValueTree& pluginState)
{
    auto v = pluginState.getParent().isValid() ? pluginState.createCopy() : pluginState;
    rack.state.appendChild (v, rack.getUndoManager());

    for (auto* p : rack.getPlugins())
        if (p->state == v)
            return p;

    return nullptr;
}

/** A WIRE child: from a channel of a plug-in (or, for an invalid id, of the rack's
    input) to a channel of a plug-in (or of the rack's output). */
inline void addRackWire (engine::RackPlugin& rack, engine::EditItemID source, int sourceChannel,
                         engine::EditItemID dest, int destChannel)
{
    auto idText = [] (engine::EditItemID id) { return id.isValid() ? id.toString() : juce::String ("0"); };

    juce::ValueTree w ("WIRE");
    w.setProperty ("src", idText (source), nullptr);
    w.setProperty ("srcCh", sourceChannel, nullptr);
    w.setProperty ("dst", idText (dest), nullptr);
    w.setProperty ("dstCh", destChannel, nullptr);
    rack.state.appendChild (w, rack.getUndoManager());
}
} // namespace graphtest
