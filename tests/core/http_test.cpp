/*
 * Runs CurlHttpClient against a small server on the local machine and checks what get reports
 * back. An error status keeps its number, while a time limit, a closed port or too many redirects
 * leave the status empty. Each test starts its own server, sets an answer or a handler and then
 * sends its requests. Where it matters which requests got through, the test also reads the
 * server's own count.
 */
#include "core/http.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/local_http_server.hpp"

namespace zorvik {
namespace {

using namespace std::chrono_literals;
using testing::LocalHttpServer;

constexpr auto kAgent = "ZorvikTest/1.0 (+unit test)";

TEST(CurlHttpClient, AnswersWithStatusAndBodyAndSendsTheUserAgent) {
    LocalHttpServer server;
    server.answer_json(R"({"elevation":[1.5]})");
    CurlHttpClient client;
    const HttpResult result = client.get(server.url("/v1/elevation?latitude=1.000000,2.5&longitude=3"), kAgent, 2s);
    ASSERT_TRUE(result.ok()) << result.error;
    EXPECT_EQ(result.status, 200);
    EXPECT_EQ(result.body, R"({"elevation":[1.5]})");
    EXPECT_TRUE(result.error.empty());
    // Stops the test if no request arrived, because front() on an empty list is undefined.
    ASSERT_EQ(server.request_count(), 1u);
    const auto request = server.requests().front();
    EXPECT_EQ(request.path, "/v1/elevation");
    EXPECT_EQ(request.query, "latitude=1.000000,2.5&longitude=3");  // commas go out as they are
    EXPECT_EQ(request.user_agent, kAgent);
}

// The server did answer here, so the caller can still read the status although the result counts
// as failed.
TEST(CurlHttpClient, ErrorStatusesAreFailuresThatKeepTheStatus) {
    LocalHttpServer server;
    CurlHttpClient client;
    for (int status : {400, 404, 500, 503}) {
        server.answer(status, "nope");
        const HttpResult result = client.get(server.url("/x"), kAgent, 2s);
        EXPECT_FALSE(result.ok()) << status;
        EXPECT_EQ(result.status, status);
        EXPECT_FALSE(result.error.empty());
    }
}

TEST(CurlHttpClient, TransportFailuresHaveNoStatus) {
    // Held in an optional so that it can be shut down in the middle of the test. The URL has to be
    // read before that, while the server still exists.
    std::optional<LocalHttpServer> gone(std::in_place);
    const std::string closed_port_url = gone->url("/x");
    gone.reset();  // nothing listens on that port any more
    CurlHttpClient client;
    // Three ways to fail before there is an HTTP answer: nobody listening, a scheme the client
    // does not accept, and a text that is no URL.
    for (const std::string& url : {closed_port_url, std::string("ftp://127.0.0.1/x"), std::string("not a url")}) {
        const HttpResult result = client.get(url, kAgent, 2s);
        EXPECT_FALSE(result.ok()) << url;
        EXPECT_FALSE(result.status.has_value()) << url;
        EXPECT_FALSE(result.error.empty()) << url;
    }
}

TEST(CurlHttpClient, TimeOutCoversTheWholeRequest) {
    LocalHttpServer server;
    server.answer_after(5s, "{}");
    CurlHttpClient client;
    const auto started = std::chrono::steady_clock::now();
    const HttpResult result = client.get(server.url("/slow"), kAgent, 300ms);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_FALSE(result.ok());
    EXPECT_FALSE(result.status.has_value());
    // The answer is due after 5 s, the limit is 300 ms. The lower bound shows that the client
    // really waited, with 50 ms of slack; the upper one shows that it gave up long before the
    // answer.
    EXPECT_GE(took, 250ms);
    EXPECT_LT(took, 2s);
}

// /hop/N redirects to /hop/N-1; /hop/0 answers.
void serve_redirect_chain(LocalHttpServer& server) {
    server.set_handler([](const httplib::Request& request, httplib::Response& response) {
        // The number after /hop/ is how many redirects are still to come. from_chars leaves left
        // at 0 when no digits follow, so such a path answers at once.
        const std::string_view digits = std::string_view(request.path).substr(std::string_view("/hop/").size());
        int left = 0;
        std::from_chars(digits.data(), digits.data() + digits.size(), left);
        if (left == 0) {
            response.set_content("arrived", "text/plain");
        } else {
            response.set_redirect(fmt::format("/hop/{}", left - 1));
        }
    });
}

TEST(CurlHttpClient, FollowsAtMostFiveRedirects) {
    LocalHttpServer server;
    serve_redirect_chain(server);
    CurlHttpClient client;
    // /hop/5 leads over 4, 3, 2 and 1 to 0: five redirects, six requests. /hop/6 needs one
    // redirect more and fails without a status, although the server did answer.
    const HttpResult five = client.get(server.url("/hop/5"), kAgent, 2s);
    ASSERT_TRUE(five.ok()) << five.error;
    EXPECT_EQ(five.body, "arrived");
    const HttpResult six = client.get(server.url("/hop/6"), kAgent, 2s);
    EXPECT_FALSE(six.ok());
    EXPECT_FALSE(six.status.has_value());
}

TEST(CurlHttpClient, RedirectToAnotherSchemeIsRefused) {
    LocalHttpServer server;
    // Points to the port of the plain server, so a client that followed the redirect would reach
    // it and fail in the TLS handshake instead.
    const std::string elsewhere = fmt::format("https://127.0.0.1:{}/secure", server.port());
    server.set_handler([&](const httplib::Request&, httplib::Response& response) { response.set_redirect(elsewhere); });
    CurlHttpClient client;
    const HttpResult result = client.get(server.url("/plain"), kAgent, 2s);
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(server.request_count(), 1u);
    // Refused before connecting, not a failed TLS handshake with the plain server.
    EXPECT_NE(result.error.find("https"), std::string::npos) << result.error;
}

TEST(CurlHttpClient, BodiesOverTheCapFail) {
    LocalHttpServer server;
    CurlHttpClient client(CurlHttpClient::Options{.max_redirects = 5, .max_body_bytes = 1000});
    // With a length announced up front, and streamed in chunks without one.
    for (bool chunked : {false, true}) {
        // The cap itself is still allowed: 1000 bytes pass and 1001 fail. 50000 goes far beyond
        // it.
        for (std::size_t size : {std::size_t{1000}, std::size_t{1001}, std::size_t{50'000}}) {
            const std::string body(size, 'x');
            server.set_handler([&](const httplib::Request&, httplib::Response& response) {
                // With set_content the length stands in the header. In chunks it does not, so an
                // oversized body shows only while its bytes arrive.
                if (!chunked) {
                    response.set_content(body, "text/plain");
                    return;
                }
                response.set_chunked_content_provider("text/plain", [&](std::size_t, httplib::DataSink& sink) {
                    // Sends pieces of 100 bytes and a shorter last one: 1001 bytes make ten full
                    // pieces and one of a single byte.
                    for (std::size_t at = 0; at < body.size(); at += 100)
                        sink.write(body.data() + at, std::min<std::size_t>(100, body.size() - at));
                    sink.done();
                    return true;
                });
            });
            const HttpResult result = client.get(server.url("/big"), kAgent, 2s);
            EXPECT_EQ(result.ok(), size <= 1000) << size << (chunked ? " chunked" : "");
            if (result.ok()) {
                EXPECT_EQ(result.body.size(), size);
            }
        }
    }
}

// Restores an environment variable when the test ends.
class ScopedEnv {
public:
    // Keeps only the pointer to the name, so that text must outlive the object, as string literals
    // do. The old value is copied before setenv runs, because setenv may overwrite the storage
    // that getenv points into.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = std::string(old);
        ::setenv(name, value, 1);
    }
    // A variable that was not set before is removed again, since an empty one is not the same as a
    // missing one.
    ~ScopedEnv() {
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(CurlHttpClient, IgnoresProxyVariablesOfTheEnvironment) {
    LocalHttpServer server;
    server.answer_json("{}");
    // A proxy that does not exist: reading any of these would make the request fail.
    const char* dead_proxy = "http://127.0.0.1:9";
    // curl reads http_proxy in lower case only, hence no variant in capitals. The no_proxy names
    // are emptied so that an exception for the local address in the environment cannot bypass the
    // dead proxy and let the test pass. All of them are set before the client is made, so reading
    // them at construction would show up too.
    ScopedEnv a("http_proxy", dead_proxy), b("HTTPS_PROXY", dead_proxy), c("ALL_PROXY", dead_proxy),
        d("all_proxy", dead_proxy), e("no_proxy", ""), f("NO_PROXY", "");
    CurlHttpClient client;
    const HttpResult result = client.get(server.url("/direct"), kAgent, 2s);
    EXPECT_TRUE(result.ok()) << result.error;
    EXPECT_EQ(server.request_count(), 1u);
}

}  // namespace
}  // namespace zorvik
