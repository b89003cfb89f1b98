#include "builtin/instruments/pads/PadLoader.h"

namespace builtin::pads
{

PadLoader::PadLoader() : juce::Thread ("Tolva Sampler loader")
{
    startThread();
}

PadLoader::~PadLoader()
{
    {
        const std::lock_guard<std::mutex> l (lock);
        jobs.clear();
    }
    signalThreadShouldExit();
    wake.signal();
    stopThread (20000);
}

void PadLoader::add (Job job)
{
    {
        const std::lock_guard<std::mutex> l (lock);
        jobs.push_back (std::move (job));
    }
    wake.signal();
}

void PadLoader::run()
{
    const std::function<bool()> stopping = [this] { return threadShouldExit(); };

    while (! threadShouldExit())
    {
        Job job;
        {
            const std::lock_guard<std::mutex> l (lock);
            if (! jobs.empty())
            {
                job = std::move (jobs.front());
                jobs.pop_front();
            }
        }

        if (job)
            job (formats.readFormatManager, stopping);
        else
            wake.wait (500);
    }
}

} // namespace builtin::pads
