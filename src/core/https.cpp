#include "core/https.hpp"

#include "core/files.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <memory>

namespace kestrun::https {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The body is handed on in chunks of about this size: TLS brings it in records of 16 KiB, and a receiver
// that does work per chunk (a write, a progress event to the page) would spend more time on that than on
// the transfer. Small enough that memory stays flat whatever the size of the file.
constexpr std::size_t chunk_size = 256 * 1024;
// A slow link must still see its bytes written and its progress move: nothing waits longer than this
// for the rest of its chunk.
constexpr auto longest_hold = 100ms;
// How long one wait for the network lasts when nothing is held back; curl's own timers (the time
// limits) wake it earlier.
constexpr auto idle_wait = 1s;
constexpr long redirect_limit = 10;

struct EasyCleanup {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct MultiCleanup {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct ListCleanup {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

void initialise_curl_once()
{
    static const bool initialised = (curl_global_init(CURL_GLOBAL_DEFAULT), true);
    (void)initialised;
}

Head current_head(CURL* curl)
{
    long status = 0;
    curl_off_t length = -1;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    return Head{status, length >= 0 ? std::optional(static_cast<std::uint64_t>(length)) : std::nullopt};
}

struct Transfer {
    CURL* curl;
    const Receiver& receiver;
    Outcome outcome{};
    std::optional<Failure> receiver_failure{};
    bool redirect_pending = false;
    std::string pending{}; // body received but not handed on yet
    Clock::time_point pending_since{};

    bool stop(Result<void> result)
    {
        if (result)
            return false;
        receiver_failure = Failure{Failure::Source::Receiver, result.error()};
        return true;
    }

    // False when the receiver refuses the head.
    bool report_head(const Head& head)
    {
        outcome.head = head;
        return !(receiver.on_head && stop(receiver.on_head(head)));
    }

    void hold(std::string_view chunk)
    {
        if (pending.empty())
            pending_since = Clock::now();
        pending += chunk;
    }

    // False when the receiver refuses the chunk.
    bool hand_on_pending()
    {
        if (pending.empty())
            return true;
        auto refused = stop(receiver.on_body(pending));
        pending.clear();
        return !refused;
    }

    // False when the receiver refuses the chunk.
    bool hand_on_when_due()
    {
        bool due = pending.size() >= chunk_size || (!pending.empty() && Clock::now() - pending_since >= longest_hold);
        return !due || hand_on_pending();
    }

    // Until the held chunk falls due, or a while when none is held.
    int wait_ms() const
    {
        if (pending.empty())
            return static_cast<int>(std::chrono::milliseconds(idle_wait).count());
        auto left = std::chrono::ceil<std::chrono::milliseconds>(pending_since + longest_hold - Clock::now());
        return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
    }
};

bool starts_with_no_case(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
}

// curl hands over the header lines of every answer, redirects and interim answers included; the head
// that counts is the first one that curl will not follow.
std::size_t receive_header(char* data, std::size_t size, std::size_t count, void* user)
{
    auto& transfer = *static_cast<Transfer*>(user);
    std::string_view line(data, size * count);
    if (starts_with_no_case(line, "HTTP/")) {
        transfer.redirect_pending = false;
        return line.size();
    }
    if (starts_with_no_case(line, "location:"))
        transfer.redirect_pending = true;
    if (line != "\r\n" && line != "\n")
        return line.size();
    auto head = current_head(transfer.curl);
    bool interim = head.status >= 100 && head.status < 200;
    bool followed = transfer.redirect_pending && head.status >= 300 && head.status < 400 && head.status != 304;
    if (interim || followed)
        return line.size();
    return transfer.report_head(head) ? line.size() : 0;
}

std::size_t receive_body(char* data, std::size_t size, std::size_t count, void* user)
{
    auto& transfer = *static_cast<Transfer*>(user);
    std::string_view chunk(data, size * count);
    // The head always comes first, even from an answer whose header lines were not seen as expected.
    if (!transfer.outcome.head && !transfer.report_head(current_head(transfer.curl)))
        return 0;
    transfer.hold(chunk);
    return transfer.hand_on_when_due() ? chunk.size() : 0;
}

// The system's bundle followed by the extra file, handed to curl as one: setting a file of its own would
// replace the system's bundle instead of adding to it.
Result<std::string> certificate_bundle(CURL* curl, const std::filesystem::path& extra_ca_file)
{
    char* system_bundle = nullptr;
    curl_easy_getinfo(curl, CURLINFO_CAINFO, &system_bundle);
    auto bundle = system_bundle ? read_file(system_bundle).value_or("") : "";
    auto extra = read_file(extra_ca_file);
    if (!extra)
        return fail(fmt::format("Could not read the certificate file {}", display_path(extra_ca_file)));
    return bundle + "\n" + *extra;
}

std::string client_error(CURLcode code, const char* detail)
{
    return detail[0] ? std::string(detail) : std::string(curl_easy_strerror(code));
}

// The low-speed check is curl's way of timing out a silent connection: less than one byte a second for
// the whole limit. curl measures speed over its last few seconds, so a stall that follows a fast stretch
// ends a few seconds after the limit.
void set_time_limits(CURL* curl, const Request& request)
{
    const auto& limits = request.limits;
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(limits.connect.count()));
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.stall.count()));
    if (request.document)
        curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(limits.document.count()));
}

// Drives the transfer to its end, handing on what is held as it falls due even while the connection
// is silent: the easy interface would only wake for that once a second. The error is the client's text.
std::optional<std::string> run_transfer(Transfer& transfer, const char* error_detail)
{
    std::unique_ptr<CURLM, MultiCleanup> multi(curl_multi_init());
    if (!multi)
        return curl_easy_strerror(CURLE_OUT_OF_MEMORY);
    auto status = curl_multi_add_handle(multi.get(), transfer.curl);
    if (status != CURLM_OK)
        return curl_multi_strerror(status);
    int running = 1;
    while (status == CURLM_OK && running && !transfer.receiver_failure) {
        status = curl_multi_perform(multi.get(), &running);
        if (status == CURLM_OK && transfer.hand_on_when_due() && running)
            status = curl_multi_poll(multi.get(), nullptr, 0, transfer.wait_ms(), nullptr);
    }
    auto code = CURLE_OK;
    int left = 0;
    while (auto* message = curl_multi_info_read(multi.get(), &left))
        if (message->msg == CURLMSG_DONE)
            code = message->data.result;
    curl_multi_remove_handle(multi.get(), transfer.curl);
    if (status != CURLM_OK)
        return curl_multi_strerror(status);
    if (code != CURLE_OK)
        return client_error(code, error_detail);
    return std::nullopt;
}

} // namespace

Outcome get(const Request& request, const Receiver& receiver)
{
    initialise_curl_once();
    std::unique_ptr<CURL, EasyCleanup> curl(curl_easy_init());
    if (!curl)
        return Outcome{std::nullopt, Failure{Failure::Source::Client, curl_easy_strerror(CURLE_FAILED_INIT)}};
    std::unique_ptr<curl_slist, ListCleanup> headers;
    for (const auto& header : request.headers)
        headers.reset(curl_slist_append(headers.release(), header.c_str()));

    Transfer transfer{curl.get(), receiver};
    transfer.pending.reserve(chunk_size + CURL_MAX_WRITE_SIZE);
    char error_detail[CURL_ERROR_SIZE] = "";
    curl_easy_setopt(curl.get(), CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl.get(), CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_MAXREDIRS, redirect_limit);
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, error_detail);
    curl_easy_setopt(curl.get(), CURLOPT_HEADERFUNCTION, receive_header);
    curl_easy_setopt(curl.get(), CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, receive_body);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &transfer);
    set_time_limits(curl.get(), request);

    std::string bundle;
    if (request.extra_ca_file) {
        auto made = certificate_bundle(curl.get(), *request.extra_ca_file);
        if (!made)
            return Outcome{std::nullopt, Failure{Failure::Source::Client, made.error()}};
        bundle = std::move(made).value();
        curl_blob blob{bundle.data(), bundle.size(), CURL_BLOB_NOCOPY};
        curl_easy_setopt(curl.get(), CURLOPT_CAINFO_BLOB, &blob);
    }

    auto client_failure = run_transfer(transfer, error_detail);
    // What arrived before the end, or before the connection broke, is handed on either way.
    if (!transfer.receiver_failure)
        transfer.hand_on_pending();
    if (transfer.receiver_failure)
        transfer.outcome.failure = std::move(transfer.receiver_failure);
    else if (client_failure)
        transfer.outcome.failure = Failure{Failure::Source::Client, std::move(*client_failure)};
    else if (!transfer.outcome.head && !transfer.report_head(current_head(curl.get())))
        transfer.outcome.failure = std::move(transfer.receiver_failure);
    return std::move(transfer.outcome);
}

Receiver limited_body(BodyLimit limit, std::function<void(std::string_view)> keep,
                      std::function<Result<void>(const Head&)> on_head)
{
    return Receiver{
        .on_head = [limit, on_head = std::move(on_head)](const Head& head) -> Result<void> {
            if (head.content_length.value_or(0) > limit.bytes)
                return fail(limit.too_large);
            return on_head ? on_head(head) : Result<void>();
        },
        .on_body = [limit, keep = std::move(keep),
                    kept = std::uint64_t{0}](std::string_view chunk) mutable -> Result<void> {
            if (chunk.size() > limit.bytes - kept)
                return fail(limit.too_large);
            kept += chunk.size();
            keep(chunk);
            return {};
        },
    };
}

namespace {

struct Phrase {
    long status;
    std::string_view text;
};

constexpr Phrase reason_phrases[] = {
    {100, "Continue"},
    {101, "Switching Protocols"},
    {102, "Processing"},
    {103, "Early Hints"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {207, "Multi-Status"},
    {208, "Already Reported"},
    {226, "IM Used"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Payload Too Large"},
    {414, "URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {418, "I'm a teapot"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Entity"},
    {423, "Locked"},
    {424, "Failed Dependency"},
    {425, "Too Early"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"},
    {508, "Loop Detected"},
    {510, "Not Extended"},
    {511, "Network Authentication Required"},
};

// The standard reason phrase of a status code ("Forbidden" for 403), or "" for a code without one.
std::string_view reason_phrase(long status)
{
    for (const auto& phrase : reason_phrases)
        if (phrase.status == status)
            return phrase.text;
    return "";
}

} // namespace

std::string status_text(long status)
{
    auto reason = reason_phrase(status);
    return reason.empty() ? std::to_string(status) : fmt::format("{} {}", status, reason);
}

} // namespace kestrun::https
