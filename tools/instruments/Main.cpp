/*
 * Passes the command line to run and exits with its result.
 */
#include "tools/instruments/BuildInstrumentLibraries.h"

int main (int argc, char** argv)
{
    return instrumentlibraries::run (argc, argv);
}
