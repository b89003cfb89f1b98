#pragma once

#include "tests/session/SessionTestEngine.h"

#include "engine/hosting/ExternalPlugin.h"
#include "engine/model/Track.h"
#include "session/ops/SessionTempo.h"
#include "engine/model/Edit.h"
#include "session/undo/UndoHistory.h"

namespace undotest
{
    /** Packs what the history would pack on its timer, pass after pass: a
        pass stops at its time budget, which a loaded machine reaches early.
        True once nothing is left to pack. */
    inline bool packAll (UndoHistory& undo)
    {
        for (int pass = 0; pass < 1000; ++pass)
        {
            undo.packOldSnapshots();
            if (! undo.isPacking())
                return true;
        }
        return false;
    }

    /** The program's own model as a document, without the Edit's tree; the
        tempo lives in the Edit and comes back through the model, so it is added. */
    inline juce::String document (Session& s)
    {
        auto project = s.getDocument().buildProjectTree (true).createCopy();
        project.removeChild (project.getChildWithName ("EDIT"), nullptr);
        return project.toXmlString() + "\ntempo " + juce::String (s.getTempo().getBpm());
    }

    /** The model and the mixer held in the Edit, as one text. */
    inline juce::String modelAndMixer (Session& s)
    {
        return document (s) + "\n" + s.createMixerSnapshot().toXmlString();
    }

    /** An outside effect whose bundle is not there: it stays in the Edit,
        silent, and keeps the state it was given, as a real one keeps its own. */
    inline engine::Plugin::Ptr addEffect (Session& s, int target, const juce::String& name, const juce::String& settings, int slot = 0)
    {
        juce::PluginDescription d;
        d.name = name;
        d.pluginFormatName = "VST3";
        d.fileOrIdentifier = "/nonexistent/" + name + ".vst3";
        auto state = engine::ExternalPlugin::create (d);
        state.setProperty (engine::IDs::state, juce::Base64::toBase64 (settings), nullptr);
        auto* list = s.getMixer().getEffectTargetPluginList (target);
        return list != nullptr ? list->insertPlugin (state, slot) : nullptr;
    }

    inline juce::String settingsOf (engine::Plugin& p)
    {
        juce::MemoryOutputStream out;
        juce::Base64::convertFromBase64 (out, p.state.getProperty (engine::IDs::state).toString());
        return out.toString();
    }

    inline juce::String effectNames (Session& s, int target)
    {
        juce::StringArray names;
        for (auto* p : s.getMixer().getEffects (target))
            names.add (p->getName() + (p->isEnabled() ? "" : " (off)") + " " + settingsOf (*p));
        return names.joinIntoString (", ");
    }

    inline int trackCount (Session& s)
    {
        return s.getEdit().getAllTracks().size();
    }

    /** Runs the message loop until `done` or a generous limit (asynchronous
        hand-overs; not a measure of speed). */
    inline bool runMessagesUntil (const std::function<bool()>& done, int limitMs = 3000)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) limitMs;
        while (! done() && juce::Time::getMillisecondCounter() < end)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        return done();
    }
}
