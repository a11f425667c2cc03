/*
 * Performs one blocking GET per call on a fresh libcurl handle and turns the outcome into an
 * HttpResult. The plain get forwards to get_or_stop with an empty stop token. There the scheme is
 * checked, the options are set and the transfer runs, with libcurl calling back into write_body,
 * which fills a Sink on the caller's stack, and into stop_requested when the token can be stopped.
 * A completed transfer gives status and body; a failed one gives an error text and no status.
 */
#include "core/http.hpp"

#include <algorithm>
#include <memory>

#include <curl/curl.h>
#include <fmt/format.h>

namespace zorvik {
namespace {

// libcurl's global state is set up once for the process and never torn down, so no handle can
// outlive it.
bool curl_ready() {
    static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ready;
}

// "http" or "https" from the start of the address; empty for anything else.
std::string scheme_of(std::string_view url) {
    const auto colon = url.find("://");
    if (colon == std::string_view::npos) return {};
    std::string scheme(url.substr(0, colon));
    for (char& c : scheme)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return scheme == "http" || scheme == "https" ? scheme : std::string{};
}

// over_cap lets get_or_stop tell an abort by write_body from other transfer errors.
struct Sink {
    std::string body;
    std::size_t cap = 0;
    bool over_cap = false;
};

std::size_t write_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const std::size_t bytes = size * count;
    // Checked before appending, so the body never grows past the cap but may fill it: with a cap
    // of 10 and 8 bytes held, 2 more fit and 3 abort.
    if (sink->body.size() + bytes > sink->cap) {
        sink->over_cap = true;
        return 0;  // makes libcurl abort the transfer
    }
    sink->body.append(data, bytes);
    return bytes;
}

int stop_requested(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<const std::stop_token*>(user)->stop_requested() ? 1 : 0;
}

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

// Leaves status unset, so ok() is false for the result.
HttpResult failure(std::string why) {
    HttpResult result;
    result.error = std::move(why);
    return result;
}

}  // namespace

CurlHttpClient::CurlHttpClient() : CurlHttpClient(Options{}) {}

CurlHttpClient::CurlHttpClient(Options options) : options_(options) {}

HttpResult CurlHttpClient::get(const std::string& url, std::string_view user_agent, std::chrono::milliseconds timeout) {
    return get_or_stop(url, user_agent, timeout, {});
}

HttpResult CurlHttpClient::get_or_stop(const std::string& url, std::string_view user_agent,
                                       std::chrono::milliseconds timeout, std::stop_token stop) {
    if (!curl_ready()) return failure("libcurl could not be initialised");
    const std::string scheme = scheme_of(url);
    if (scheme.empty()) return failure("unsupported address: " + url);

    std::unique_ptr<CURL, EasyDeleter> handle(curl_easy_init());
    if (!handle) return failure("libcurl handle could not be created");
    CURL* h = handle.get();

    Sink sink;
    sink.cap = options_.max_body_bytes;
    char error_text[CURL_ERROR_SIZE] = {};
    const std::string agent(user_agent);
    // libcurl takes a time-out of 0 as no limit, so zero and negative values become 1 ms.
    const long timeout_ms = std::max<long>(1, static_cast<long>(timeout.count()));

    bool set_ok = true;
    // After the first rejected option the && skips the remaining calls, so one check of set_ok
    // before the transfer covers them all.
    auto set = [&](CURLoption option, auto value) {
        set_ok = set_ok && curl_easy_setopt(h, option, value) == CURLE_OK;
    };
    set(CURLOPT_ERRORBUFFER, error_text);
    set(CURLOPT_URL, url.c_str());
    set(CURLOPT_HTTPGET, 1L);
    set(CURLOPT_PROTOCOLS_STR, scheme.c_str());
    set(CURLOPT_REDIR_PROTOCOLS_STR, scheme.c_str());
    set(CURLOPT_FOLLOWLOCATION, 1L);
    set(CURLOPT_MAXREDIRS, options_.max_redirects);
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_TIMEOUT_MS, timeout_ms);
    set(CURLOPT_PROXY, "");  // an empty proxy also keeps libcurl from reading *_proxy variables
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    set(CURLOPT_USERAGENT, agent.c_str());
    set(CURLOPT_ACCEPT_ENCODING, "");  // every encoding libcurl can decode; the cap counts decoded bytes
    set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options_.max_body_bytes));
    set(CURLOPT_WRITEFUNCTION, &write_body);
    set(CURLOPT_WRITEDATA, &sink);
    // A default-constructed token, as get passes, can never be stopped, so no progress callback is
    // installed for it.
    if (stop.stop_possible()) {
        // libcurl asks about once a second and on every piece of data; non-zero breaks off.
        set(CURLOPT_NOPROGRESS, 0L);
        set(CURLOPT_XFERINFOFUNCTION, &stop_requested);
        set(CURLOPT_XFERINFODATA, &stop);
    }
    if (!set_ok) return failure("libcurl rejected an option");

    const CURLcode code = curl_easy_perform(h);
    if (code != CURLE_OK) {
        if (code == CURLE_ABORTED_BY_CALLBACK) return failure("request given up");
        // The size limit shows up in two ways: libcurl's own code when it applies
        // CURLOPT_MAXFILESIZE_LARGE, or a write error after write_body returned 0.
        if (sink.over_cap || code == CURLE_FILESIZE_EXCEEDED)
            return failure(fmt::format("answer larger than {} bytes", options_.max_body_bytes));
        HttpResult result =
            failure(error_text[0] != '\0' ? std::string(error_text) : std::string(curl_easy_strerror(code)));
        // Only failures to resolve, connect or finish in time count as unreachable; a certificate
        // error, for example, leaves the flag false.
        result.unreachable = code == CURLE_COULDNT_RESOLVE_HOST || code == CURLE_COULDNT_RESOLVE_PROXY ||
                             code == CURLE_COULDNT_CONNECT || code == CURLE_OPERATION_TIMEDOUT;
        return result;
    }
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    HttpResult result;
    result.status = status;
    result.body = std::move(sink.body);
    // A 404 keeps its status and body and also gets the error "HTTP status 404".
    if (status >= 400) result.error = fmt::format("HTTP status {}", status);
    return result;
}

}  // namespace zorvik
