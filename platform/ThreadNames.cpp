// Thread names as Linux keeps them.
//
// The kernel holds 15 bytes of a thread's name, and glibc's pthread_setname_np
// refuses a longer one outright (ERANGE), so a thread called "Tolva null audio
// device" kept the name of the thread that started it in gdb, top and /proc.
// JUCE names every juce::Thread through this call when the thread starts. The
// program defines it ahead of the C library's (as it does pthread_create, in
// FatalSignals.cpp) and passes on the name cut to what the kernel keeps, at a
// whole UTF-8 character; a name that fits goes through unchanged. Plug-ins
// loaded into the program bind to the same definition, since the program
// exports its symbols.
//
// The platform library's link options keep this object in every program that
// links the library (nothing calls it by name: JUCE's call would otherwise
// bind to the C library's version first).

#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <pthread.h>

#if ! defined(__SANITIZE_ADDRESS__) && ! defined(__SANITIZE_THREAD__)
namespace
{
using SetNameFunction = int (*) (pthread_t, const char*);

// Looked up while the program starts, single-threaded: a lookup from a thread
// that is starting could wait for the loader's lock, held by a dlopen whose
// library waits for this very thread.
const SetNameFunction realSetName = reinterpret_cast<SetNameFunction> (dlsym (RTLD_NEXT, "pthread_setname_np"));

constexpr size_t kernelNameBytes = 15; // without the terminating zero
} // namespace

extern "C" __attribute__ ((visibility ("default")))
int pthread_setname_np (pthread_t thread, const char* name) noexcept
{
    if (realSetName == nullptr)
        return ENOSYS;

    auto length = std::strlen (name);
    if (length <= kernelNameBytes)
        return realSetName (thread, name);

    // Cut before a UTF-8 continuation byte (10xxxxxx), so no half character stays.
    length = kernelNameBytes;
    while (length > 0 && (static_cast<unsigned char> (name[length]) & 0xC0) == 0x80)
        --length;

    char cut[kernelNameBytes + 1] {};
    std::memcpy (cut, name, length);
    return realSetName (thread, cut);
}
#endif
