#include "engine/hosting/AutomationRecorder.h"
#include "engine/hosting/AutomatableParameter.h"
#include "engine/hosting/Plugin.h"
#include "engine/util/MessageThreadCalls.h"

namespace engine
{

AutomationRecorder::AutomationRecorder (std::function<double()> editTimeNow) : timeNow (std::move (editTimeNow))
{
    passes.reserve (16);
    startTimer (10);
}

AutomationRecorder::~AutomationRecorder()
{
    stopTimer();
    Event e;

    while (queue.pop (e))
        e.parameter->decReferenceCount();

    for (auto& p : passes)
        p.parameter->decReferenceCount();

    for (auto* w : writers)
        w->decReferenceCount();
}

//==============================================================================
double AutomationRecorder::now() noexcept
{
    if (timeNow && MessageThreadCalls::isMessageThread())
    {
        auto t = timeNow();
        lastTime.store (t, std::memory_order_relaxed);
        return t;
    }

    return lastTime.load (std::memory_order_relaxed);
}

void AutomationRecorder::timerCallback()
{
    if (isPlaying())
        now();

    takeQueued();
}

void AutomationRecorder::post (AutomatableParameter& p, Kind kind, float value) noexcept
{
    // The reference keeps the parameter alive until the message thread has seen the event.
    p.incReferenceCount();
    Event e { &p, kind, now(), value };

    if (! queue.push (e))
        p.decReferenceCountWithoutDeleting();   // full: the caller still holds it
}

void AutomationRecorder::gestureBegan (AutomatableParameter& p) noexcept
{
    auto mode = p.getAutomationMode();

    if (! isPlaying() || (mode != AutomationMode::touch && mode != AutomationMode::latch))
        return;

    // At once, not when the message thread gets to it: from this block on, playback
    // plays what the user does rather than the curve.
    p.setHeldOffCurve (true);
    post (p, Kind::begin, p.getCurrentValue());
}

void AutomationRecorder::valueMoved (AutomatableParameter& p, float value) noexcept
{
    // Only a parameter held off its curve is being written; anything else (the curve
    // itself, echoed by a hosted instance) is not a move of the user's.
    if (isPlaying() && p.isHeldOffCurve())
        post (p, Kind::move, value);
}

void AutomationRecorder::gestureEnded (AutomatableParameter& p) noexcept
{
    if (isPlaying() && p.isHeldOffCurve())
        post (p, Kind::end, p.getCurrentValue());
}

//==============================================================================
void AutomationRecorder::modeChanged (AutomatableParameter& p)
{
    auto known = std::find (writers.begin(), writers.end(), &p);
    bool writes = p.getAutomationMode() == AutomationMode::write;

    if (writes && known == writers.end())
    {
        p.incReferenceCount();
        writers.push_back (&p);

        // Armed while playing: it writes from now.
        if (isPlaying() && findPass (p) == nullptr)
            startPass (p, AutomationMode::write, now(), p.getCurrentValue());
    }
    else if (! writes && known != writers.end())
    {
        writers.erase (known);
        p.decReferenceCount();
    }
}

void AutomationRecorder::forget (AutomatableParameter& p)
{
    for (size_t i = passes.size(); i-- > 0;)
    {
        if (passes[i].parameter == &p)
        {
            passes.erase (passes.begin() + (std::ptrdiff_t) i);
            p.setHeldOffCurve (false);
            p.decReferenceCountWithoutDeleting();
        }
    }

    if (auto known = std::find (writers.begin(), writers.end(), &p); known != writers.end())
    {
        writers.erase (known);
        p.decReferenceCountWithoutDeleting();
    }
}

void AutomationRecorder::playStarted (double editTime)
{
    lastTime.store (editTime, std::memory_order_relaxed);
    playing.store (true, std::memory_order_release);

    for (auto* w : writers)
        if (w->getPlugin() != nullptr && findPass (*w) == nullptr)
            startPass (*w, AutomationMode::write, editTime, w->getCurrentValue());
}

void AutomationRecorder::playStopped (double editTime)
{
    takeQueued();
    playing.store (false, std::memory_order_release);

    std::vector<size_t> all;

    for (size_t i = 0; i < passes.size(); ++i)
        all.push_back (i);

    endPasses (all, editTime);

    // Gestures begun too late to be queued let go of the curve too.
    Event e;

    while (queue.pop (e))
    {
        e.parameter->setHeldOffCurve (false);
        e.parameter->decReferenceCount();
    }
}

//==============================================================================
AutomationRecorder::Pass* AutomationRecorder::findPass (AutomatableParameter& p)
{
    for (auto& pass : passes)
        if (pass.parameter == &p)
            return &pass;

    return nullptr;
}

AutomationRecorder::Pass& AutomationRecorder::startPass (AutomatableParameter& p, AutomationMode mode, double time, float value)
{
    p.incReferenceCount();
    p.setHeldOffCurve (true);
    Pass pass;
    pass.parameter = &p;
    pass.mode = mode;
    pass.start = time;
    pass.startValue = value;
    pass.lastValue = value;
    pass.held = mode != AutomationMode::write;
    passes.push_back (std::move (pass));
    return passes.back();
}

void AutomationRecorder::takeQueued()
{
    Event e;

    while (queue.pop (e))
    {
        auto* p = e.parameter;

        if (p->getPlugin() != nullptr)
        {
            auto* pass = findPass (*p);

            switch (e.kind)
            {
                case Kind::begin:
                    if (pass == nullptr)
                        startPass (*p, p->getAutomationMode(), e.time, e.value);
                    else
                        pass->held = true;     // a latch touched again: the same pass goes on
                    break;

                case Kind::move:
                    if (pass != nullptr)
                    {
                        // Times only go forward within a pass (a move stamped a hair
                        // before the gesture began lands on its start).
                        auto t = std::max (e.time, pass->moves.empty() ? pass->start : pass->moves.back().time);
                        pass->moves.push_back ({ t, e.value, 0.0f });
                        pass->lastValue = e.value;
                    }
                    break;

                case Kind::end:
                    if (pass != nullptr && pass->mode == AutomationMode::touch)
                    {
                        // Each touch is a pass of its own, written now.
                        pass->lastValue = pass->moves.empty() ? pass->lastValue : pass->moves.back().value;
                        std::vector<size_t> one { (size_t) (pass - passes.data()) };
                        endPasses (one, e.time);
                    }
                    else if (pass != nullptr)
                    {
                        pass->held = false;    // latch: the last value holds until the stop
                    }
                    break;
            }
        }

        p->decReferenceCount();
    }

    // Passes of parameters whose plug-in has gone are dropped unwritten.
    for (size_t i = passes.size(); i-- > 0;)
    {
        if (passes[i].parameter->getPlugin() == nullptr)
        {
            auto* p = passes[i].parameter;
            passes.erase (passes.begin() + (std::ptrdiff_t) i);
            p->decReferenceCount();
        }
    }
}

void AutomationRecorder::endPasses (const std::vector<size_t>& indexes, double endTime)
{
    if (indexes.empty())
        return;

    // The passes that end together are one undo step.
    bool begunTransaction = false;

    for (auto i : indexes)
    {
        auto& pass = passes[i];

        if (auto* plugin = pass.parameter->getPlugin(); plugin != nullptr && ! begunTransaction)
            if (auto* um = plugin->getUndoManager())
            {
                um->beginNewTransaction ("Automation written");
                begunTransaction = true;
            }

        writePass (pass, endTime);
    }

    // Largest index first, so the others stay where they are.
    auto sorted = indexes;
    std::sort (sorted.begin(), sorted.end(), std::greater<size_t>());

    for (auto i : sorted)
    {
        auto* p = passes[i].parameter;
        passes.erase (passes.begin() + (std::ptrdiff_t) i);
        p->setHeldOffCurve (false);
        p->curveChanged();
        p->decReferenceCount();
    }
}

void AutomationRecorder::writePass (Pass& pass, double endTime)
{
    auto& param = *pass.parameter;
    auto* plugin = param.getPlugin();

    if (plugin == nullptr || ! (endTime >= pass.start))
        return;     // gone, or the transport jumped back (a loop) before the pass ended

    auto* um = plugin->getUndoManager();
    auto& curve = param.getCurve();

    // Write overwrites up to the stop; touch and latch glide back to the curve they replaced.
    const bool glides = pass.mode != AutomationMode::write;
    const auto clearTo = glides ? endTime + returnGlideSeconds : endTime;
    const auto anchor = pass.mode == AutomationMode::write ? pass.startValue : curve.getValueAt (pass.start, pass.startValue);
    const auto returnTo = curve.getValueAt (clearTo, pass.startValue);

    for (int i = curve.getNumPoints(); --i >= 0;)
        if (auto t = curve.getPoint (i).time; t >= pass.start && t <= clearTo)
            curve.removePoint (i, um);

    curve.addPoint (pass.start, anchor, 0.0f, um);

    for (auto& m : pass.moves)
        if (m.time <= endTime)
            curve.addPoint (m.time, m.value, 0.0f, um);

    curve.addPoint (endTime, pass.lastValue, 0.0f, um);

    if (glides)
        curve.addPoint (clearTo, returnTo, 0.0f, um);
}

} // namespace engine
