#pragma once

#include "core/result.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrun::https {

// One GET over HTTPS. Redirects are followed (to https addresses only); no time limit is set.
struct Request {
    std::string url;
    std::vector<std::string> headers; // each "Name: value"
    // One more certificate authority to trust beside the system's bundle (a local test server's).
    std::optional<std::filesystem::path> extra_ca_file;
};

// The final answer's status line and headers, once redirects have been followed.
struct Head {
    long status = 0;
    // The exact body length when the answer names it.
    std::optional<std::uint64_t> content_length;
};

// Where the answer goes. An error from either function stops the request at once.
struct Receiver {
    // The final answer's head, before any of its body. Optional.
    std::function<Result<void>(const Head&)> on_head;
    // Each piece of the body as the client delivers it, in order: up to a few hundred KiB at a time.
    std::function<Result<void>(std::string_view)> on_body;
};

struct Failure {
    enum class Source {
        Client,   // the client's own text: nothing could be sent, no answer came, or the body broke off
        Receiver, // the receiver's error, as it gave it
    };
    Source source;
    std::string text;
};

// How one request ended.
struct Outcome {
    // Set once the final answer's head arrived.
    std::optional<Head> head;
    // None when the whole body was delivered.
    std::optional<Failure> failure;
};

// Makes a fresh client for the one request and runs it to its end on the calling thread.
Outcome get(const Request& request, const Receiver& receiver);

// The standard reason phrase of a status code ("Forbidden" for 403), or "" for a code without one.
std::string_view reason_phrase(long status);

} // namespace kestrun::https
