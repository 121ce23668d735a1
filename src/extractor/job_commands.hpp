#pragma once

#include "commands/command_table.hpp"

namespace kestrun::extractor {

commands::Reply pick_iso(App& app, const commands::Arguments& args);
commands::Reply start_extract(App& app, const commands::Arguments& args);
commands::Reply start_verify(App& app, const commands::Arguments& args);
commands::Reply export_target(App& app, const commands::Arguments& args);
commands::Reply start_export(App& app, const commands::Arguments& args);
commands::Reply cancel_job(App& app, const commands::Arguments& args);

} // namespace kestrun::extractor
