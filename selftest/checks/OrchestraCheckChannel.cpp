/*
 * Checks the orchestra as a user meets it: as a channel that can be undone, automated, saved and
 * kept as a preset, as a render, and through its window. The channel and window checks add
 * channels to the same session and take the newest as theirs, so their indices depend on what was
 * added before. Changes made from here reach the undo history and the screen through the message
 * loop, which is why pumps stand between an action, its undo and the reading of a value.
 */
#include "selftest/checks/OrchestraCheckParts.h"

#include "builtin/instruments/library/PackLibraries.h"
#include "engine/hosting/AutomatableParameter.h"
#include "selftest/feature/FeatureChecks.h"
#include "selftest/feature/ProjectFixtures.h"
#include "selftest/feature/ProjectRenders.h"
#include "selftest/feature/TestAudioFiles.h"
#include "selftest/feature/UiDriving.h"
#include "session/ProjectDocument.h"
#include "session/Session.h"
#include "session/import/SessionChannelPresets.h"
#include "session/ops/SessionAutomation.h"
#include "session/ops/SessionChannels.h"
#include "session/ops/SessionParameterTargets.h"
#include "ui/plugins/orchestra/OrchestraEditor.h"

namespace FeatureTests::orchestraCheck
{
namespace
{
// A missing plugin, or one of another type, gives a value outside what the checks accept, so they
// fail without a null test of their own. The two helpers below answer -1 for the same reason.
float valueOf (const engine::Plugin* plugin, int index)
{
    auto* orchestra = dynamic_cast<const TolvaOrchestraPlugin*> (plugin);
    return orchestra != nullptr ? orchestra->getParameterValue (index) : -999.0f;
}

int articulationOf (const engine::Plugin* plugin)
{
    auto* orchestra = dynamic_cast<const TolvaOrchestraPlugin*> (plugin);
    return orchestra != nullptr ? orchestra->getArticulation() : -1;
}

int sectionOfPlugin (const engine::Plugin* plugin)
{
    auto* orchestra = dynamic_cast<const TolvaOrchestraPlugin*> (plugin);
    return orchestra != nullptr ? sectionOf (*orchestra) : -1;
}

int lastChannel (const Session& s)      { return (int) s.getModel().channels.size() - 1; }

/** Articulation 1 where the section has two or more, else its only one: our
    woodwinds record a single articulation, which the parameter is held to. */
int expectedArticulation (int section)
{
    // The size test comes before the indexing, so a section the library doesn't have gives 0.
    const auto library = builtin::instruments::OrchestraLibrary::getShared();
    const auto& infos = library->getInfos();
    return juce::isPositiveAndBelow (section, (int) infos.size()) && infos[(size_t) section].articulationNames.size() > 1 ? 1 : 0;
}
} // namespace

void channelChecks (bool& pass, engine::Engine& engine, Session& session)
{
    const auto error = session.getChannels().addOrchestraChannel (2);
    const int c = lastChannel (session);
    auto* orchestra = dynamic_cast<TolvaOrchestraPlugin*> (session.getOrchestraPlugin (c));
    check (pass, "orchestra channel: added with Woodwinds",
           error.isEmpty() && orchestra != nullptr && orchestra == session.findInstrumentPlugin (c) && sectionOfPlugin (orchestra) == 2,
           error);
    if (orchestra == nullptr)
        return;

    pump (400);
    // The change to 1.5 has to become an undo step of its own before undo is called; the check
    // then expects the former 0.4.
    orchestra->setParameter (P::releaseIndex, 1.5f);
    pump (900);
    session.undo();
    pump (100);
    check (pass, "...a knob change is undone", within (valueOf (orchestra, P::releaseIndex), 0.4, 0.01),
           juce::String (valueOf (orchestra, P::releaseIndex)));
    // Brings the release back to 1.5, the value that the saved project is checked for below.
    session.redo();
    pump (100);

    // The target names channel and parameter: on channel 3 it reads "ch:3:p:dynamics". The check
    // goes both ways, from parameter to text and from text back to the same parameter object.
    const auto target = session.getTargets().getParameterTarget (*orchestra, "dynamics");
    check (pass, "...its knobs can be automated",
           target == "ch:" + juce::String (c) + ":p:dynamics"
               && session.getAutomation().resolveParameterTarget (target) == orchestra->getAutomatableParameterByID ("dynamics").get(),
           target);

    // Where Woodwinds has a single articulation, the parameter keeps the 1 while the articulation
    // in use stays 0. The checks after loading therefore compare the two separately.
    orchestra->setParameter (P::articulationIndex, 1.0f);
    const auto projectFile = temporaryFolder().getChildFile ("tolva-orchestra-test.tlv");
    session.getDocument().saveToFile (projectFile);
    {
        Session reopened (engine, projectFile);
        pump (100);
        auto* again = reopened.getOrchestraPlugin (c);
        check (pass, "...saved with the project (section, articulation, release)",
               again != nullptr && sectionOfPlugin (again) == 2 && articulationOf (again) == expectedArticulation (2)
                   && valueOf (again, P::articulationIndex) == 1.0f
                   && within (valueOf (again, P::releaseIndex), 1.5, 0.01),
               again == nullptr ? juce::String ("none")
                                : juce::String (sectionOfPlugin (again)) + " " + juce::String (valueOf (again, P::articulationIndex)) + " "
                                      + juce::String (valueOf (again, P::releaseIndex)));
    }
    projectFile.deleteFile();

    const auto presetFile = temporaryFolder().getChildFile ("tolva-orchestra-test.tolvapreset");
    const auto saveError = saveChannelPreset (session, c, presetFile);
    const auto loadError = loadChannelPreset (session, presetFile);
    // Loading a preset adds a channel at the end, so the last channel is the loaded one and not
    // the channel it was saved from.
    auto* loaded = session.getOrchestraPlugin (lastChannel (session));
    presetFile.deleteFile();
    check (pass, "...a channel preset brings it back",
           saveError.isEmpty() && loadError.isEmpty() && loaded != nullptr && sectionOfPlugin (loaded) == 2
               && articulationOf (loaded) == expectedArticulation (2) && valueOf (loaded, P::articulationIndex) == 1.0f,
           saveError + loadError + (loaded == nullptr ? juce::String ("none")
                                                       : juce::String (sectionOfPlugin (loaded)) + " "
                                                             + juce::String (valueOf (loaded, P::articulationIndex))));
}

void renderCheck (bool& pass, engine::Engine& engine)
{
    // A session of its own, so that nothing but this channel can be heard in the render.
    Session session (engine);
    session.getChannels().addOrchestraChannel (0);
    const int c = lastChannel (session);
    // The samples have to be in memory before the render, or the note could come out silent.
    if (auto* orchestra = dynamic_cast<TolvaOrchestraPlugin*> (session.getOrchestraPlugin (c)))
        orchestra->waitUntilLoaded (60000);
    placeNoteInArrangement (session, c, 64, 3.0, 110);
    pump (200);

    RenderOptions options;
    options.start = 0.0;
    options.end = 1.0;
    const auto take = renderMasterToBuffer (session, temporaryFolder(), options, "tolva_orchestra_render.wav");
    // The stretch begins at sample 14400 and is 28800 long, so it ends at 43200. A shorter take is
    // not read at all and counts as silent.
    const float peak = take.getNumSamples() >= 43200 ? take.getMagnitude (0, 14400, 28800) : 0.0f;
    check (pass, "render: a note in the arrangement renders through the Mixer", peak > 0.005f,
           juce::String (peak, 3) + (take.getNumSamples() == 0 ? " nothing was rendered" : ""));
}

void windowChecks (bool& pass, Session& session)
{
    session.getChannels().addOrchestraChannel (0);
    auto* w = dynamic_cast<TolvaOrchestraPlugin*> (session.getOrchestraPlugin (lastChannel (session)));
    if (w == nullptr)
        return;

    auto editor = std::make_unique<OrchestraEditor> (*w);
    check (pass, "orchestra window: its size", editor->getWidth() == 1200 && editor->getHeight() == 800);
    pump (300);

    auto& room = editor->getRoom();
    room.clickAt (room.getSectionCentre (1));
    check (pass, "...clicking the brass in the room picks Brass", sectionOf (*w) == 1);
    pump (300);

    // The library's brass has Sustain and Section (no staccato is recorded).
    const auto library = builtin::instruments::OrchestraLibrary::getShared();
    const auto brassNames = library->getInfos().size() > 1 ? library->getInfos()[1].articulationNames : juce::StringArray();
    check (pass, "...its articulations as chips (" + brassNames.joinIntoString (", ") + ")",
           brassNames.size() == 2 && editor->getChip (1) != nullptr && editor->getChip (2) == nullptr
               && editor->getChip (1)->getButtonText() == brassNames[1]);

    // triggerClick only posts the click; it takes effect in the pump that follows.
    if (auto* chip = editor->getChip (1))
        chip->triggerClick();
    pump (100);
    check (pass, "...a chip picks the articulation", w->getArticulation() == 1);
    // Gives the chip's change time to become an undo step, so that the undo takes back the
    // articulation and not the section picked before it.
    pump (900);
    session.undo();
    pump (100);
    check (pass, "...undoable", w->getArticulation() == 0, juce::String (w->getArticulation()));

    // Brass is the current section here, so each click has to bring a change. The last one returns
    // to the strings, which the keyboard check then plays.
    const std::pair<int, const char*> picks[] = { { 4, "...the harp" }, { 3, "...the percussion" }, { 2, "...the woodwinds" },
                                                  { 0, "...the strings" } };
    for (const auto& [section, label] : picks)
    {
        room.clickAt (room.getSectionCentre (section));
        check (pass, label, sectionOf (*w) == section);
    }

    auto* knob = editor->findKnob (P::attackIndex);
    float attack = -1.0f;
    if (knob != nullptr)
    {
        knob->setValue (200.0);
        attack = w->getParameterValue (P::attackIndex);
        // Back to 0, since a long attack would delay the note that the keyboard check listens for.
        knob->setValue (0.0);
    }
    check (pass, "...a knob sets its parameter", knob != nullptr && within (attack, 200.0, 0.5));

    // The channel's instrument is heard through the device, whose audio thread
    // renders it: the window's keyboard is judged by what that thread played
    // (a rig here would render the same instance a second time, on this thread,
    // beside the audio thread and into the same voices and reverb).
    w->waitUntilLoaded (60000);
    editor->getKeyboard().playNote (72, true);
    float peak = 0.0f;
    bool lit = false;
    // Peak and light come from the audio thread and may show in different turns, so both are held
    // on to: the highest peak so far, and whether the key was ever lit. The loop ends once both
    // are there, or after 10 s.
    for (int waited = 0; waited < 10000 && ! (peak > 0.005f && lit); waited += 20)
    {
        pump (20);
        peak = std::max ({ peak, w->getPeak (0), w->getPeak (1) });
        lit = lit || w->isNoteLit (72);
    }
    // Steps the room by hand, so that the ripple count doesn't hang on when its own update comes.
    editor->tickRoom();
    check (pass, "...its keyboard plays, lights the key and sends a ripple across the room",
           peak > 0.005f && lit && room.getNumRipples() >= 1,
           juce::String (peak, 3) + (lit ? "" : ", not lit") + ", ripples " + juce::String (room.getNumRipples()));
    // Lets go of the key before the editor goes; the channel outlives the window and would go on
    // holding the note.
    editor->getKeyboard().playNote (72, false);
    editor.reset();
}
} // namespace FeatureTests::orchestraCheck
