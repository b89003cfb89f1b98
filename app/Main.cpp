// The workstation's entry point: JUCE creates the application object and runs
// its start-up, message loop and shutdown.

#include "app/TolvaDAWApplication.h"

START_JUCE_APPLICATION (TolvaDAWApplication)
