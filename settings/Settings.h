#pragma once

// The program's typed keys: one flat store of dotted keys ("ui.scale",
// "window.main", "folder.projects" ...) that lives as long as the engine.
//
// The store itself is the properties file of the engine's property storage;
// start-up points settings::appSettings at it and shutdown's deletion of the
// engine closes it (writing pending changes). Every reader gives its own default
// and never creates a key, so a missing or damaged Settings.xml only means
// defaults.

#include "settings/SettingsFile.h"

#include <functional>

namespace settings
{
// Null until start-up sets it, and after the engine has gone. Message thread for
// everything but single get/set calls (those are locked by the file itself).
// The file is read as outside input (settings::SettingsFile).
extern SettingsFile* appSettings;

// Applies "ui.tooltips" to the application's tooltip window. Start-up fills it;
// the settings window calls it after changing the key. Callers test it is set.
// Message thread.
extern std::function<void()> onTooltipSettingChanged;

bool getBool (const juce::String& key, bool defaultValue);
int getInt (const juce::String& key, int defaultValue);
double getDouble (const juce::String& key, double defaultValue);
juce::String getString (const juce::String& key, const juce::String& defaultValue);

// Stores the value and, when it changed, hands the file to the store's writer
// thread at once (a plain appSettings->setValue reaches the disk after the
// store's 2000 ms delay). Never waits for the disk. Does nothing while the
// store is not open.
void set (const juce::String& key, const juce::var& value);

// "ui.scale" clamped to 0.5 ... 2.0; 1.0 without a store or key. A value that
// does not read as a number converts as JUCE converts text (to 0, hence 0.5).
double interfaceScale();

// The tooltip delay that "ui.tooltips" asks for: 600 ms on, 1000000 ms off.
int tooltipDelayMs();

namespace folders
{
// The folder stored under "folder." + key when it is an absolute path, else the
// default. Nothing is checked for existence and nothing is created here.
juce::File remembered (const juce::String& key, const juce::File& defaultFolder);

// "folder.projects", by default <Documents>/"Tolva DAW Projects".
juce::File projects();

// "folder.recordings", by default <projects folder>/"Recordings".
juce::File recordings();

// <user application data>/"Tolva"/"TolvaDAW": where the program keeps its own
// files besides the settings (icon, crash log, built-in templates, samples).
juce::File programData();
} // namespace folders
} // namespace settings
