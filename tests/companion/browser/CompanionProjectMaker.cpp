// Writes the project the companion's browser tests open in the workstation:
// a synth channel (the keys and pads play it), a MIDI-control channel that
// drives it, a VCA holding the synth's insert, and the given film as the
// project's picture at 25 frames a second from the timeline's start.
//   tolva_companion_project <project.tlv> <film> <film seconds>

#include "app/BuiltInPluginTypes.h"
#include "engine/model/Engine.h"
#include "session/Session.h"
#include "session/ops/SessionChannels.h"
#include "session/ops/SessionVcas.h"
#include "session/ops/SessionMidiControl.h"
#include "tests/support/EngineStorage.h"

#include <iostream>

namespace
{
struct Headless : engine::EngineBehaviour
{
    bool autoInitialiseDeviceManager() override { return false; }
    engine::EditLimits getEditLimits() override
    {
        engine::EditLimits limits;
        limits.maxNumMasterPlugins = 64;
        return limits;
    }
};
} // namespace

int main (int argc, char** argv)
{
    if (argc != 4)
    {
        std::cerr << "usage: tolva_companion_project <project.tlv> <film> <film seconds>\n";
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI gui;
    const juce::File target (juce::String::fromUTF8 (argv[1]));
    const juce::File film (juce::String::fromUTF8 (argv[2]));
    const double seconds = juce::String (argv[3]).getDoubleValue();

    auto folder = juce::File::createTempFile ("tolva-companion-project");
    folder.createDirectory();
    int result = 1;
    {
        engine::Engine engine (testsupport::engineStorage ("TolvaCompanionProject", folder),
                               std::make_unique<engine::UIBehaviour>(), std::make_unique<Headless>());
        BuiltInPluginTypes::registerAll (engine.getPluginManager());

        Session session (engine);
        auto& channels = session.getChannels();
        auto error = channels.addSynthChannel ({});
        const int synth = (int) session.getModel().channels.size() - 1;
        channels.setChannelMidiIn (synth, 1);
        if (error.isEmpty())
            error = session.getMidiControl().addMidiControlChannel (1, 1);

        // The synth's insert is the last one its channel added.
        const int synthInsert = (int) session.getModel().inserts.size();
        session.getVcas().addVca ("Band", { synthInsert });

        session.applyEdit ({}, [&] (SessionModel& m)
        {
            m.video.file = film.getFullPathName();
            m.video.fps = 25.0;
            m.video.offset = 0.0;
            m.video.duration = seconds;
        });
        channels.selectChannel (synth);

        if (error.isEmpty())
            error = session.getDocument().saveToFile (target);

        if (error.isNotEmpty())
            std::cerr << error << "\n";
        else
        {
            std::cout << "wrote " << target.getFullPathName() << "\n";
            result = 0;
        }
    }
    folder.deleteRecursively();
    return result;
}
