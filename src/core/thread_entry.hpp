#pragma once

#include "core/result.hpp"

#include <exception>
#include <functional>
#include <string_view>

namespace kestrun {

// The description of an exception that is no std::exception.
extern const char* const unknown_exception_text;

// Runs work at the entry of a thread or task of ours. An exception that escapes it (memory running out,
// a library that throws) would end the whole launcher: it ends this work alone instead, with one line
// on standard error, "[kestrun-launcher] <what>: <its description>". False when the work failed; the
// caller then ends its work as a failure.
bool run_guarded(std::string_view what, const std::function<void()>& work);

// The work's result, or the escaping exception's description as its failure: for work that has a
// failure to report.
template <typename Work> auto result_or_exception(Work&& work) -> decltype(work())
{
    try {
        return work();
    } catch (const std::exception& failure) {
        return fail(failure.what());
    } catch (...) {
        return fail(unknown_exception_text);
    }
}

} // namespace kestrun
