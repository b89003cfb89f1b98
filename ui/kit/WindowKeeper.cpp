#include "ui/kit/WindowKeeper.h"

#include <algorithm>
#include <map>
#include <vector>

namespace WindowKeeper
{
std::function<void (juce::ResizableWindow&)> onShown;
std::function<std::optional<juce::Rectangle<int>> (juce::Component&)> actualBounds;
std::function<std::optional<bool> (juce::Component&)> isMapped;

namespace
{
std::optional<juce::BorderSize<int>> knownFrame (juce::Component& window)
{
    if (auto* peer = window.isOnDesktop() ? window.getPeer() : nullptr)
        if (const auto frame = peer->getFrameSizeIfPresent())
            return *frame;
    return std::nullopt;
}

bool hasFrame (const std::optional<juce::BorderSize<int>>& frame)
{
    return frame && (frame->getTopAndBottom() > 0 || frame->getLeftAndRight() > 0);
}

class Keeper;
std::map<const juce::Component*, std::unique_ptr<Keeper>>& keepers()
{
    static std::map<const juce::Component*, std::unique_ptr<Keeper>> all;
    return all;
}

// Watches one window. While the window shows, its content's bounds are
// remembered; after it is shown it is put back there once the window manager
// has mapped and framed it (or a second after it is mapped, when no frame
// ever comes).
class Keeper final : private juce::ComponentListener,
                     private juce::Timer
{
public:
    explicit Keeper (juce::ResizableWindow& w) : window (w), wanted (w.getBounds())
    {
        if (auto* c = window.getConstrainer())
        {
            minW = c->getMinimumWidth();
            minH = c->getMinimumHeight();
            maxW = c->getMaximumWidth();
            maxH = c->getMaximumHeight();
        }
        setMin = { minW, minH };
        setMax = { maxW, maxH };
        window.addComponentListener (this);
        if (window.isShowing())
        {
            if (onShown)
                onShown (window);
            settle();
        }
    }

    ~Keeper() override
    {
        stopTimer();
        window.removeComponentListener (this);
    }

    juce::Rectangle<int> getWanted() const { return wanted; }
    std::optional<juce::BorderSize<int>> savedFrame;   // the frame a restored state text recorded
    bool isSettling() const { return settling; }

    void want (juce::Rectangle<int> r)
    {
        setWanted (r);
        if (window.isShowing())
            settle();
    }

    juce::Rectangle<int> contentMinimum() const
    {
        if (auto* c = window.getConstrainer(); c != nullptr && (c->getMinimumWidth() != setMin.x || c->getMinimumHeight() != setMin.y))
            return { c->getMinimumWidth(), c->getMinimumHeight() };
        return { minW, minH };
    }

private:
    juce::ResizableWindow& window;
    juce::Rectangle<int> wanted;
    int minW = 0, minH = 0, maxW = 0x3fffffff, maxH = 0x3fffffff;
    juce::Point<int> setMin, setMax;   // the limits as last given to the constrainer
    juce::BorderSize<int> limitsFrame;
    std::optional<juce::BorderSize<int>> hiddenFrame;   // the frame the window had when it was hidden
    bool settling = false, sameTurn = false;
    int ticks = 0, steadyTicks = 0, tries = 0;
    int mappedTick = 0;   // the tick the window was first seen mapped
    static constexpr int mapWaitTicks = 1500; // a minute of the timer's 40 ms ticks
    static constexpr int fightTicks = 375;    // 15 s of a window manager that will not have it there
    juce::Point<int> nudge;
    juce::Rectangle<int> lastJuce, lastReal;   // the bounds JUCE and the server had at the last change
    juce::uint32 lastChangeMs = 0;              // when they changed, or the last try was made
    static constexpr juce::uint32 holdMs = 250;
    // Where the keeper asked the window to go for the wanted place, and when
    // it last finished: a window manager starved of time can carry out a
    // request after the keeper has seen the window where it wanted it, even
    // after the window was hidden and shown again.
    std::vector<juce::Point<int>> asked;
    juce::uint32 finishedMs = 0;
    int lateAnswers = 0;
    static constexpr juce::uint32 lateMs = 5000;
    static constexpr int mostLateAnswers = 3;
    // Whether the window manager has answered the last try: the server has the
    // window elsewhere than before it, or JUCE heard of a move. Until then
    // the place seen is the one before the try, not its answer; a window
    // manager that leaves the window where it was is judged after a while.
    bool answered = false;
    juce::Rectangle<int> realAtTry;
    juce::uint32 triedMs = 0;
    static constexpr juce::uint32 answerWaitMs = 3000;

    void setWanted (juce::Rectangle<int> r)
    {
        if (r.getPosition() != wanted.getPosition())
            asked.clear();
        wanted = r;
    }

    JUCE_DECLARE_WEAK_REFERENCEABLE (Keeper)

    // Moves while the window shows settled, or while it is hidden (only the
    // program moves a hidden window), are the user's or the program's own.
    bool steady() const
    {
        if (window.isFullScreen() || window.isMinimised())
            return false;
        return window.isShowing() ? ! settling : ! window.isVisible();
    }

    void componentMovedOrResized (juce::Component&, bool, bool) override
    {
        // A window manager that lets go of a hidden window puts its content
        // where the frame was (up and left by the frame): that is not where
        // the window is to come back.
        if (! window.isVisible() && isFrameStep (window.getBounds()))
            return;
        // A move in the same turn as the showing is the program's own; the
        // window manager's come later, from its events. Not always: shown from
        // inside JUCE's handling of the X server's events (a key, a click),
        // the window meets the window manager's answer in that same turn, as
        // JUCE goes on with the events waiting. Those moves are known by how
        // JUCE took them (from the server), and otherwise by the frame: a
        // window shown again has one already, and on a first showing the
        // answer puts the frame where the content was asked for.
        if ((! window.isVisible() || (settling && sameTurn)) && (reportedByWindowSystem() || isEcho()))
            return;
        if (isLateAnswer())
        {
            ++lateAnswers;
            settle(); // back to where it was
            return;
        }
        if (settling && tries > 0 && reportedByWindowSystem())
            answered = true;
        if (steady() || (settling && sameTurn && ! hasFrame (knownFrame (window)) && ! isFramePlacement (window.getBounds())))
            setWanted (window.getBounds());
    }

    // A move JUCE read from the X server, not one the program made: JUCE's
    // peer records the window's bounds outside full screen as it moves the
    // window itself, before the listeners hear of the move, and as it takes a
    // reported move, only after they have. (Full screen or minimised, it
    // records none.) A report can be stale as it comes in; a second look at
    // the server comes too late to tell, as the window manager may have
    // carried out the program's later requests and mapped the window since.
    bool reportedByWindowSystem() const
    {
        auto* peer = window.getPeer();
        return peer != nullptr && ! window.isFullScreen() && ! window.isMinimised()
            && peer->getNonFullScreenBounds() != window.getBounds();
    }

    // JUCE takes a window's bounds from the X server as it handles the
    // window's configure events, reading where the server has the window at
    // that moment. Until the window manager has mapped a window, it passes the
    // program's requests on to the server in its own time: on a loaded machine
    // the server can still have the window where an earlier request put it
    // (the 128 x 128 a DocumentWindow is made at), and JUCE moves the window
    // there. Such a move is the echo of an old request, not a new wish.
    bool isEcho() const
    {
        if (actualBounds == nullptr || isMapped == nullptr || window.getBounds() == wanted)
            return false;
        const auto mapped = isMapped (window);
        if (! mapped.has_value() || *mapped)
            return false;
        const auto real = actualBounds (window);
        return real.has_value() && *real == window.getBounds();
    }

    // A move the window manager reports soon after the keeper finished that
    // lands where one of the keeper's own requests put it (read as the
    // content's place or as the frame's) is that request carried out late,
    // not the user's move.
    bool isLateAnswer() const
    {
        if (! window.isShowing() || settling || ! reportedByWindowSystem() || lateAnswers >= mostLateAnswers
            || juce::Time::getMillisecondCounter() - finishedMs > lateMs)
            return false;
        const auto at = window.getBounds().getPosition();
        if (at == wanted.getPosition())
            return false;
        const auto frame = knownFrame (window);
        const juce::Point<int> step = frame ? juce::Point<int> (frame->getLeft(), frame->getTop()) : juce::Point<int>();
        for (const auto p : asked)
            if (at == p || at == p + step || at == p - step)
                return true;
        return false;
    }

    bool isFramePlacement (juce::Rectangle<int> now) const
    {
        if (now.getWidth() != wanted.getWidth() || now.getHeight() != wanted.getHeight())
            return false;
        // A title bar's height down, a border's width right.
        const auto step = now.getPosition() - wanted.getPosition();
        return step.y > 0 && step.y <= 64 && step.x >= 0 && step.x <= 16;
    }

    bool isFrameStep (juce::Rectangle<int> now) const
    {
        return hiddenFrame.has_value() && now.getWidth() == wanted.getWidth() && now.getHeight() == wanted.getHeight()
            && now.getPosition() == wanted.getPosition() - juce::Point<int> (hiddenFrame->getLeft(), hiddenFrame->getTop());
    }

    void componentVisibilityChanged (juce::Component&) override
    {
        if (window.isVisible())
        {
            hiddenFrame.reset();
            lateAnswers = 0;
            if (onShown)
                onShown (window);
            settle();
        }
        else
        {
            stopTimer();
            settling = false;
            if (const auto frame = knownFrame (window); hasFrame (frame))
                hiddenFrame = frame;
        }
    }

    void componentBeingDeleted (juce::Component&) override
    {
        stopTimer();
        window.removeComponentListener (this);
        keepers().erase (&window); // deletes this: nothing of it is touched after
    }

    void settle()
    {
        settling = true;
        sameTurn = true;
        ticks = 0;
        mappedTick = 0;
        steadyTicks = 0;
        tries = 0;
        nudge = {};
        lastJuce = lastReal = {};
        lastChangeMs = 0;
        startTimer (40);
        juce::MessageManager::callAsync ([self = juce::WeakReference<Keeper> (this)]
        {
            if (auto* k = self.get())
                k->sameTurn = false;
        });
    }

    // The limits were set for the content; JUCE counts the frame into them.
    void applyLimits (const juce::BorderSize<int>& frame)
    {
        auto* c = window.getConstrainer();
        if (c == nullptr)
            return;
        // Limits the program set since are its new content limits.
        if (c->getMinimumWidth() != setMin.x || c->getMinimumHeight() != setMin.y
            || c->getMaximumWidth() != setMax.x || c->getMaximumHeight() != setMax.y)
        {
            minW = c->getMinimumWidth();
            minH = c->getMinimumHeight();
            maxW = c->getMaximumWidth();
            maxH = c->getMaximumHeight();
            limitsFrame = {};
        }
        if (frame == limitsFrame)
            return;
        limitsFrame = frame;
        const auto grow = [] (int v, int by) { return v >= 0x3fffffff - by ? v : v + by; };
        c->setSizeLimits (minW + frame.getLeftAndRight(), minH + frame.getTopAndBottom(),
                          grow (maxW, frame.getLeftAndRight()), grow (maxH, frame.getTopAndBottom()));
        setMin = { c->getMinimumWidth(), c->getMinimumHeight() };
        setMax = { c->getMaximumWidth(), c->getMaximumHeight() };
        if (auto* peer = window.getPeer())
            peer->setConstrainer (c); // the window manager's size hints follow with the next move
        auto r = window.getBounds();
        if (r.getWidth() < minW || r.getHeight() < minH)
            window.setBounds (r.withSize (juce::jmax (r.getWidth(), minW), juce::jmax (r.getHeight(), minH)));
    }

    void timerCallback() override
    {
        ++ticks;
        const auto frame = knownFrame (window);
        const bool framed = hasFrame (frame);
        if (! window.isShowing())
            return;

        // Shown again, a window knows its frame from before at once, while a
        // loaded machine can keep the window manager from taking it for a
        // second and more: until the window manager has mapped it, the window
        // system still has it where the program put it, and the window
        // manager's placement is yet to come (it would be taken for the
        // user's). Only the window manager's answer is corrected; and a window
        // not yet mapped is not one without a window manager (without one, a
        // window is mapped as soon as it is shown). A window manager busy with
        // something else can take many seconds: the wait is long, and cheap (a
        // query a tick); only a window manager that never maps the window at
        // all (one that keeps it on another desktop) outlasts it.
        const auto mapped = isMapped ? isMapped (window) : std::optional<bool>();
        if (mapped.has_value() && ! *mapped && ticks < mapWaitTicks)
        {
            steadyTicks = 0;
            mappedTick = ticks;
            return;
        }
        if (! framed && ticks - mappedTick < 25)
        {
            // Mapped, the window has its frame: JUCE learns it only from the
            // next event of the window's that it handles, which may not come
            // if the window manager set the frame after its last one. A move
            // makes JUCE ask for it.
            if (mapped.value_or (false) && (ticks - mappedTick) % 5 == 3 && ! window.isFullScreen() && ! window.isMinimised())
                stepAsideAndBack ({});
            return;
        }

        if (! framed || window.isFullScreen() || window.isMinimised())
        {
            // No window manager: only the program moved it meanwhile.
            if (! framed && ! window.isFullScreen() && ! window.isMinimised())
                setWanted (window.getBounds());
            finish();
            return;
        }

        applyLimits (*frame);

        // The window manager places the window as it sees fit (the frame where
        // the content was asked for, or a place of its own on a showing again),
        // and JUCE may still believe the content is where it asked for it. A
        // step aside and back makes JUCE place the content itself, now that it
        // knows the frame; it is done again until the window manager's answer
        // has the content where it was, three looks running.
        auto now = window.getBounds();
        const bool juceAgrees = now == wanted;
        if (actualBounds)
            if (const auto real = actualBounds (window))
                now = *real;
        // A busy window manager carries out the program's requests late, and
        // in pieces: the server and JUCE then show places on the way (the
        // step aside, or where an earlier request put the window). Only a
        // place that held a while since the last change and the last try is
        // the window manager's answer.
        const auto ms = juce::Time::getMillisecondCounter();
        if (now != lastReal || window.getBounds() != lastJuce)
        {
            lastReal = now;
            lastJuce = window.getBounds();
            lastChangeMs = ms;
            steadyTicks = 0;
        }
        if (tries > 0 && ms - lastChangeMs < holdMs)
            return;
        if (tries > 0 && ! answered && now == realAtTry && ms - triedMs < answerWaitMs)
            return;
        // JUCE's idea of the bounds must be right too: its next move of the
        // window starts from it.
        if (now != wanted || ! juceAgrees)
        {
            if (tries++ > 0 && now.getWidth() == wanted.getWidth() && now.getHeight() == wanted.getHeight())
                learnOffset (wanted.getPosition() - now.getPosition(), *frame);
            steadyTicks = 0;
            if (ticks - mappedTick > fightTicks)
            {
                finish(); // it stays where the window manager wants it
                return;
            }
            stepAsideAndBack (nudge);
            lastChangeMs = triedMs = ms;
            realAtTry = now;
            answered = false;
        }
        else if (++steadyTicks >= 3)
        {
            finish();
        }
    }

    // A pixel aside and back to the wanted place (plus the offset): JUCE
    // places the window itself then, whatever it believes of it.
    void stepAsideAndBack (juce::Point<int> offset)
    {
        for (const auto p : { wanted.getPosition() + offset + juce::Point<int> (0, 1), wanted.getPosition() + offset })
        {
            window.setBounds (wanted.withPosition (p));
            if (std::find (asked.begin(), asked.end(), p) == asked.end())
                asked.push_back (p);
        }
    }

    // Some window managers take a move of a framed window as one of its
    // content, others as one of its frame: what a try leaves off by the
    // frame's step is added to the next one. Any other offset is a place on
    // the way, not the window manager's reading of the move.
    void learnOffset (juce::Point<int> off, const juce::BorderSize<int>& frame)
    {
        const juce::Point<int> step (frame.getLeft(), frame.getTop());
        const auto next = nudge + off;
        if (next == juce::Point<int>() || next == step || next == -step)
            nudge = next;
    }

    void finish()
    {
        stopTimer();
        settling = false;
        steadyTicks = 0;
        finishedMs = juce::Time::getMillisecondCounter();
    }
};

Keeper* find (const juce::Component& window)
{
    auto found = keepers().find (&window);
    return found != keepers().end() ? found->second.get() : nullptr;
}

juce::Rectangle<int> ontoDisplays (juce::Rectangle<int> r)
{
    std::vector<Screen> screens;
    for (const auto& d : juce::Desktop::getInstance().getDisplays().displays)
        screens.push_back ({ d.totalArea, d.userArea });
    return placeOnScreens (r, screens);
}
} // namespace

juce::Rectangle<int> placeOnScreens (juce::Rectangle<int> r, const std::vector<Screen>& screens)
{
    juce::RectangleList<int> monitors;
    for (const auto& s : screens)
        monitors.addWithoutMerging (s.userArea);
    monitors.clipTo (r);
    const auto onScreen = monitors.getBounds();
    if (onScreen.getWidth() * onScreen.getHeight() >= 32 * 32)
        return r;

    // The display it overlaps most; of those that tie (none at all, for a
    // window from a screen that is gone), the last, as JUCE chooses.
    const Screen* display = nullptr;
    int most = -1;
    for (const auto& s : screens)
    {
        const auto common = s.totalArea.getIntersection (r);
        if (common.getWidth() * common.getHeight() >= most)
        {
            most = common.getWidth() * common.getHeight();
            display = &s;
        }
    }
    if (display == nullptr)
        return r;
    const auto area = display->userArea;
    r.setSize (juce::jmin (r.getWidth(), area.getWidth()), juce::jmin (r.getHeight(), area.getHeight()));
    r.setPosition (juce::jlimit (area.getX(), area.getRight() - r.getWidth(), r.getX()),
                   juce::jlimit (area.getY(), area.getBottom() - r.getHeight(), r.getY()));
    return r;
}

std::optional<State> parse (const juce::String& text)
{
    auto tokens = juce::StringArray::fromTokens (text, false);
    tokens.trim();
    tokens.removeEmptyStrings();

    State s;
    int at = 0;
    if (tokens.size() > 0 && tokens[0].startsWithIgnoreCase ("fs"))
    {
        s.fullScreen = true;
        at = 1;
    }
    if (tokens.size() < at + 4)
        return std::nullopt;
    for (int i = at; i < at + 4; ++i)
        if (! tokens[i].containsOnly ("-0123456789"))
            return std::nullopt;

    s.bounds = { tokens[at].getIntValue(), tokens[at + 1].getIntValue(), tokens[at + 2].getIntValue(), tokens[at + 3].getIntValue() };
    if (s.bounds.isEmpty())
        return std::nullopt;

    if (tokens[at + 4] == "frame" && tokens.size() >= at + 9)
        s.frame = juce::BorderSize<int> (tokens[at + 5].getIntValue(), tokens[at + 6].getIntValue(),
                                         tokens[at + 7].getIntValue(), tokens[at + 8].getIntValue());
    return s;
}

juce::String format (const State& s)
{
    juce::String text = s.fullScreen ? "fs " : "";
    text << s.bounds.getX() << ' ' << s.bounds.getY() << ' ' << s.bounds.getWidth() << ' ' << s.bounds.getHeight();
    if (s.frame)
        text << " frame " << s.frame->getTop() << ' ' << s.frame->getLeft() << ' ' << s.frame->getBottom() << ' ' << s.frame->getRight();
    return text;
}

juce::String stateText (juce::ResizableWindow& window)
{
    // Full screen, the window's own text holds the bounds it returns to.
    if (window.isFullScreen())
        return window.getWindowStateAsString();

    State s;
    s.bounds = wantedBounds (window);
    s.frame = knownFrame (window);
    return format (s);
}

juce::Rectangle<int> contentMinimum (juce::ResizableWindow& window)
{
    if (auto* k = find (window))
        return k->contentMinimum();
    if (auto* c = window.getConstrainer())
        return { c->getMinimumWidth(), c->getMinimumHeight() };
    return {};
}

std::optional<juce::BorderSize<int>> expectedFrame (juce::ResizableWindow& window)
{
    if (const auto frame = knownFrame (window); hasFrame (frame))
        return frame;
    if (auto* k = find (window))
        return k->savedFrame;
    return std::nullopt;
}

juce::Rectangle<int> wantedBounds (juce::ResizableWindow& window)
{
    if (auto* k = find (window))
        return k->getWanted();
    return window.getBounds();
}

bool restore (juce::ResizableWindow& window, const juce::String& text)
{
    const auto s = parse (text);
    if (! s)
        return false;

    keep (window);
    auto* k = find (window);
    const auto least = k->contentMinimum();
    auto r = s->bounds;
    r.setSize (juce::jmax (r.getWidth(), least.getWidth()), juce::jmax (r.getHeight(), least.getHeight()));
    r = ontoDisplays (r);

    if (hasFrame (s->frame))
        k->savedFrame = s->frame;
    window.setBounds (r);
    k->want (r);
    if (s->fullScreen)
        window.setFullScreen (true);
    return true;
}

void keep (juce::ResizableWindow& window)
{
    if (find (window) == nullptr)
        keepers()[&window] = std::make_unique<Keeper> (window);
}

bool isKept (const juce::Component& window)
{
    return find (window) != nullptr;
}

bool isSettling (const juce::Component& window)
{
    auto* k = find (window);
    return k != nullptr && k->isSettling();
}
} // namespace WindowKeeper
