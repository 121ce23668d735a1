#include "app/setup.hpp"

namespace kestrun::app {

void run_setup(App&) {}

} // namespace kestrun::app
