#pragma once

#include "core/result.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrun::https {

// How long a request waits on the network before it gives up with the client's own text. A server that
// stops answering would otherwise hold its caller (and whatever the caller holds) for good.
struct TimeLimits {
    // To connect, TLS handshake included.
    std::chrono::seconds connect{30};
    // Once connected, before the head as well as within the body: the request ends when fewer than
    // `stall` bytes arrived over the last `stall` seconds (an average under 1 byte a second).
    std::chrono::seconds stall{60};
    // For the whole of a small document (see Request::document), from the start to the end of its body:
    // a server that trickles a few bytes a second stays above the stall floor for ever.
    std::chrono::seconds document{120};
};

// One GET over HTTPS. Redirects are followed (to https addresses only).
struct Request {
    std::string url;
    std::vector<std::string> headers; // each "Name: value"
    // One more certificate authority to trust beside the system's bundle (a local test server's).
    std::optional<std::filesystem::path> extra_ca_file;
    TimeLimits limits;
    // A small document (a release list, a feed) that must come whole within limits.document. A download,
    // whose time grows with its size, has the stall limit alone.
    bool document = false;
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
    // Each chunk of the body, in order: up to a few hundred KiB at a time, and never more than about
    // 100 ms after its first byte arrived.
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

// At most this many bytes of a body kept whole in memory, else the failure `too_large`.
struct BodyLimit {
    std::uint64_t bytes;
    std::string too_large;
};

// A receiver that hands the body on to `keep` chunk by chunk, never more than the limit in all: an
// answer that announces a longer body is refused at its head, before any of it is read, and one that
// sends more is stopped as soon as it has. `on_head` (optional) sees the head after that check.
Receiver limited_body(BodyLimit limit, std::function<void(std::string_view)> keep,
                      std::function<Result<void>(const Head&)> on_head = nullptr);

// The code followed by its reason phrase ("403 Forbidden"), or the code alone when it has none ("599").
std::string status_text(long status);

} // namespace kestrun::https
