#pragma once

// The "Editing" page: default fades of new audio items, crossfade shapes and
// the split crossfade, following the playhead, magnet and ripple at start-up,
// and how many undo steps a project keeps; its last line reports the open
// project's undo history. Only the crossfade shape acts on the open project at
// once (its items are rebuilt with the new shape). Message thread.

#include "ui/settings/SettingsForm.h"

struct SettingsHost;

class EditingPage final : public FormPage
{
public:
    explicit EditingPage (SettingsHost& host);

    // "This project's history now: N steps, <size>." with a project open, else empty.
    juce::String historyText() const;

private:
    SettingsHost& host;
};
