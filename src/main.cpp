#include "app/run.hpp"

int main(int argc, char** argv) { return kestrun::app::run(argc, argv); }
