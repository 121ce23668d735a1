#pragma once

namespace kestrun {

class AppState {};

} // namespace kestrun
