#pragma once

#include "session/import/ReaperPluginMapper.h"

class Session;

/** Brings a REAPER project (.rpp) into the open project: tempo, tracks and
    folders as lanes that each play through an insert of their own, audio
    items, markers and regions, master level, volume and pan envelopes,
    sends, folder routing and plug-in chains. What cannot be brought across
    is left out and described in the result's notes. The whole import is one
    undo step. Message thread; synchronous. */
ReaperImportResult importReaperProject (Session&, const juce::File& rpp, ReaperPluginHost host = {});
