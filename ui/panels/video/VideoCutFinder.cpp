/*
 * Runs the cut search on its own thread with a threshold from the settings, and hands a completed
 * list over to the message thread.
 */
#include "ui/panels/video/VideoCutFinder.h"

#include "settings/Settings.h"
#include "video/cuts/FindCuts.h"

VideoPanel::CutFinder::CutFinder (VideoPanel& p, const juce::File& f, const FFmpeg::MediaInfo& i)
    : juce::Thread ("Tolva cut detection"), panel (&p), file (f), info (i) {}

VideoPanel::CutFinder::~CutFinder()
{
    // Must happen here: the running search uses members that are destroyed before the base class
    // destructor starts.
    stopThread (6000);
}

void VideoPanel::CutFinder::run()
{
    // A stored 0.9 is used as 0.6.
    const auto threshold = juce::jlimit (0.1, 0.6, settings::getDouble ("video.cutThreshold", 0.32));
    auto cuts = FFmpeg::findCuts (file, info,
                                  [this] (double p) { progress = p; },
                                  [this]
                                  {
                                      // Holding this callback holds the search; stopThread() wakes
                                      // the wait early.
                                      while (paused && ! threadShouldExit())
                                          wait (100);
                                      return threadShouldExit();
                                  },
                                  threshold);
    // Drops the incomplete list of a stopped search.
    if (threadShouldExit())
        return;
    finished = true;
    // Captures copies, because this object may be gone when the message runs.
    juce::MessageManager::callAsync ([safe = panel, f = file, cuts = std::move (cuts)]
    {
        if (auto* p = safe.getComponent())
            p->cutsFound (f, cuts);
    });
}
