#include "ui/main/MainDialogs.h"

#include "ui/main/ProjectLife.h"

#include "engine/hosting/Plugin.h"
#include "session/Session.h"
#include "engine/model/Edit.h"
#include "engine/model/PluginList.h"
#include "engine/model/Track.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>

namespace CpuReport
{
juce::String text (const std::vector<Load>& loads, int audioThreads)
{
    double sum = 0.0;
    std::vector<Load> busy;
    for (const auto& l : loads)
    {
        sum += l.load;
        if (l.load > 0.05f)
            busy.push_back (l);
    }
    std::stable_sort (busy.begin(), busy.end(), [] (const Load& a, const Load& b) { return a.load > b.load; });

    juce::String busiest;
    if (! busy.empty())
    {
        juce::StringArray entries;
        for (size_t i = 0; i < std::min<size_t> (6, busy.size()); ++i)
            entries.add (busy[i].name + " " + juce::String (juce::roundToInt (busy[i].load * 100.0f)) + " %");
        busiest = "; busiest: " + entries.joinIntoString (", ");
    }

    return "plugins: " + juce::String ((int) loads.size()) + " together " + juce::String (juce::roundToInt (sum * 100.0))
         + " % of a buffer, " + juce::String (audioThreads) + " audio threads" + busiest;
}

std::vector<Load> loadsOf (const engine::Edit& edit)
{
    std::vector<Load> loads;
    for (auto* plugin : engine::getAllPlugins (edit, false))
    {
        Load l;
        l.name = plugin->getName();
        if (auto* track = engine::getTrackOf (*plugin))
            l.name << " (" << track->getName() << ")";
        l.load = juce::jlimit (0.0f, 1.0f, plugin->getCpuUsage());
        loads.push_back (l);
    }
    return loads;
}
} // namespace CpuReport

namespace MainTestAids
{
juce::String checkLineText (const juce::String& check, bool passed, const juce::String& detail)
{
    auto line = check + ": " + (passed ? "ok" : "WRONG");
    if (! passed && detail.isNotEmpty())
        line << "  (" << detail << ")";
    return line;
}

void checkLine (bool* allPassed, const juce::String& check, bool passed, const juce::String& detail)
{
    std::cout << checkLineText (check, passed, detail) << std::endl;
    if (! passed && allPassed != nullptr)
        *allPassed = false;
}

juce::File pictureFolder()
{
    // A fixed name in a folder every user may write to could be a link
    // planted by someone else; a folder made for this run cannot.
    static const juce::File folder = []
    {
        auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                           .getChildFile ("tolva-pictures-XXXXXX").getFullPathName().toStdString();
        if (::mkdtemp (pattern.data()) == nullptr)
            return juce::File();
        return juce::File (juce::String (pattern));
    }();
    return folder;
}

juce::File snapshot (juce::Component& component, const juce::String& name)
{
    const auto folder = pictureFolder();
    if (folder == juce::File() || component.getWidth() <= 0 || component.getHeight() <= 0)
        return {};

    const auto image = component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
    const auto file = folder.getChildFile ("anim_" + juce::File::createLegalFileName (name) + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file, 16384);
    juce::PNGImageFormat png;
    if (! out.openedOk() || ! png.writeImageToStream (image, out))
        return {};
    out.flush();
    return file;
}

void injectMouse (juce::Component& component, int x, int y, bool leftButtonDown)
{
    auto* peer = component.getPeer();
    if (peer == nullptr)
        return;
    const auto scale = component.getDesktopScaleFactor();
    const auto onPeer = peer->globalToLocal (component.localPointToGlobal (juce::Point<int> (x, y)).toFloat() * scale);
    const auto mods = leftButtonDown ? juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier) : juce::ModifierKeys();
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, onPeer, mods,
                            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                            juce::Time::currentTimeMillis());
    juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
}

bool writeTestTone (const juce::File& file, double seconds)
{
    const int length = juce::jmax (0, (int) (seconds * 48000.0));
    juce::AudioBuffer<float> buffer (2, length);
    for (int i = 0; i < length; ++i)
    {
        const auto v = (float) (0.1 * std::sin (0.05 * i));
        buffer.setSample (0, i, v);
        buffer.setSample (1, i, v);
    }

    file.deleteFile();
    auto out = std::make_unique<juce::FileOutputStream> (file, 32768);
    if (! out->openedOk())
        return false;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (out.get(), 48000.0, 2, 24, {}, 0));
    if (writer == nullptr)
        return false;
    out.release();
    return writer->writeFromAudioSampleBuffer (buffer, 0, length);
}
bool openAndWait (ProjectLife& life, const juce::File& file, int settleMs)
{
    life.openProjectAsync (file, false, false);
    for (int round = 0; round < 60; ++round)
    {
        if (! life.isLoading() && life.getSession().getProjectFile() == file)
            break;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (250);
    }
    if (settleMs > 0)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (settleMs);
    return ! life.isLoading() && life.getSession().getProjectFile() == file;
}
} // namespace MainTestAids
