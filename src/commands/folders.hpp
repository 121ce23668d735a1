#pragma once

#include "commands/command_body.hpp"

namespace kestrun::commands {

// The opener and the folder chooser: the launcher's folders, web links, log files.
Reply open_folder(App& app, const Arguments& args);
Reply open_url(App& app, const Arguments& args);
Reply open_log(App& app, const Arguments& args);
Reply pick_folder(App& app, const Arguments& args);

} // namespace kestrun::commands
