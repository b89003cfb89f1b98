// JUCE installs its forgiving X error handler only inside a JUCE application;
// a test program has none, so Xlib's default handler would end the whole test
// run on the first harmless error (JUCE asks for window-manager atoms that a
// bare X server never made). Install a handler that ignores them, as JUCE's does.

#include <dlfcn.h>

namespace
{
using XErrorHandler = int (*) (void*, void*);

int ignoreXError (void*, void*) { return 0; }

struct IgnoreXErrors
{
    IgnoreXErrors()
    {
        if (auto* x11 = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_GLOBAL))
            if (auto* setHandler = reinterpret_cast<XErrorHandler (*) (XErrorHandler)> (dlsym (x11, "XSetErrorHandler")))
                setHandler (ignoreXError);
    }
} ignoreXErrors;
} // namespace
