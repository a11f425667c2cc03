#pragma once
// HTTP GET behind an interface, so the terrain lookup and the map tiles can be served by a local
// stand-in in tests. One request at a time, blocking the caller.

#include <chrono>
#include <cstddef>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace zorvik {

struct HttpResult {
    std::optional<long> status;  // none when no answer arrived (connection, time-out, caps)
    std::string body;            // empty on a transport failure
    std::string error;           // why the transfer failed; empty when an answer arrived
    // The server could not be reached: no address, no connection, or no answer in time.
    bool unreachable = false;

    // An answer arrived and its status is below 400.
    bool ok() const { return status.has_value() && *status < 400; }
};

class HttpClient {
public:
    virtual ~HttpClient() = default;
    // Never throws; every failure is reported in the result.
    virtual HttpResult get(const std::string& url, std::string_view user_agent, std::chrono::milliseconds timeout) = 0;
    // The same, given up as a failure once `stop` is requested, so that work nobody waits for
    // any more ends early. A client that cannot break off a transfer finishes it first.
    virtual HttpResult get_or_stop(const std::string& url, std::string_view user_agent,
                                   std::chrono::milliseconds timeout, std::stop_token /*stop*/) {
        return get(url, user_agent, timeout);
    }
};

// libcurl: TLS peer and host verification on, no proxy (none is read from the environment),
// no signals, one total time-out, redirects only within the scheme of the address asked.
class CurlHttpClient final : public HttpClient {
public:
    struct Options {
        long max_redirects = 5;
        std::size_t max_body_bytes = 8 * 1024 * 1024;
    };

    CurlHttpClient();
    explicit CurlHttpClient(Options options);

    HttpResult get(const std::string& url, std::string_view user_agent, std::chrono::milliseconds timeout) override;
    HttpResult get_or_stop(const std::string& url, std::string_view user_agent, std::chrono::milliseconds timeout,
                           std::stop_token stop) override;

private:
    Options options_;
};

}  // namespace zorvik
