// A library that starts threads itself, as a plug-in does: its pthread_create
// call is resolved when it is loaded, not when the program is linked.

#include <pthread.h>

// Runs function (argument) on a new thread of the library's and waits for it;
// what the thread returned, or (void*) -1 when it could not be started.
extern "C" __attribute__ ((visibility ("default")))
void* tolvaTestRunOnOwnThread (void* (*function) (void*), void* argument)
{
    pthread_t thread;
    if (pthread_create (&thread, nullptr, function, argument) != 0)
        return reinterpret_cast<void*> (-1);

    void* result = nullptr;
    pthread_join (thread, &result);
    return result;
}
