/*
 * Hands the arguments to the host's run and returns its result.
 */
#include "host/run.hpp"

int main(int argc, char** argv) { return kestrun::host::run(argc, argv); }
