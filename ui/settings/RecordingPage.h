#pragma once

// The "Recording" page: the sample format and time stamp of recorded files,
// the recording offset, the pre-count length and the record mode. It only
// stores the keys; the project reads them when it records. Message thread.

#include "ui/settings/SettingsForm.h"

class RecordingPage final : public FormPage
{
public:
    RecordingPage();

    // The offset's text: one decimal, "+" above zero, then " ms".
    static juce::String offsetText (double ms);
};
