// A library whose loading does not finish by itself: its constructor calls the
// loading program's tolvaTestWhileLoading, which returns when the test lets
// it, so the loading thread stays inside dlopen (holding the loader's lock)
// for as long as the test needs.

extern "C" __attribute__ ((weak)) void tolvaTestWhileLoading();

__attribute__ ((constructor)) static void waitWhileLoading()
{
    if (tolvaTestWhileLoading != nullptr)
        tolvaTestWhileLoading();
}
