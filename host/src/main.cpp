/*
 * Hands the command line to the host's run and returns its exit code.
 */
#include "lib/arranque.h"

int main(int argc, char **argv)
{
    return murendal::host::run(argc, argv);
}
