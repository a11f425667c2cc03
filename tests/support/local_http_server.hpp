#pragma once
// A stand-in web server on 127.0.0.1 with an ephemeral port, for tests of the HTTP client and of
// everything that reaches the outside through it. It records every request (path, raw query,
// User-Agent) and answers with the handler the test sets; the default answers 404.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <httplib.h>

namespace zorvik::testing {

struct RecordedRequest {
    std::string path;
    std::string query;  // as sent, without the "?" and not decoded
    std::string user_agent;
};

class LocalHttpServer {
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    LocalHttpServer() {
        server_.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
            Handler handler;
            {
                std::lock_guard lock(mutex_);
                const auto q = request.target.find('?');
                requests_.push_back({request.path, q == std::string::npos ? std::string() : request.target.substr(q + 1),
                                     request.get_header_value("User-Agent")});
                handler = handler_;
            }
            if (handler) {
                handler(request, response);
            } else {
                response.status = 404;
            }
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        if (port_ <= 0) throw std::runtime_error("local test server could not bind");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // stop() only reaches a server whose accept loop runs.
        for (int i = 0; i < 2000 && !server_.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    ~LocalHttpServer() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        server_.stop();
        if (thread_.joinable()) thread_.join();
    }

    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    int port() const { return port_; }
    std::string base_url() const { return fmt::format("http://127.0.0.1:{}", port_); }
    std::string url(const std::string& path) const { return base_url() + path; }

    void set_handler(Handler handler) {
        std::lock_guard lock(mutex_);
        handler_ = std::move(handler);
    }
    // Every request gets this status and body.
    void answer(int status, std::string body, std::string content_type = "application/json") {
        set_handler([status, body = std::move(body), content_type = std::move(content_type)](
                        const httplib::Request&, httplib::Response& response) {
            response.status = status;
            response.set_content(body, content_type.c_str());
        });
    }
    void answer_json(std::string body) { answer(200, std::move(body)); }
    // Every request waits this long (or until the server stops) before it gets a 200 and the body.
    void answer_after(std::chrono::milliseconds delay, std::string body) {
        set_handler([this, delay, body = std::move(body)](const httplib::Request&, httplib::Response& response) {
            pause(delay);
            response.set_content(body, "application/json");
        });
    }

    // Sleeps inside a handler, ending early when the server shuts down, so no test waits out a
    // slow answer that nobody reads any more.
    void pause(std::chrono::milliseconds delay) {
        std::unique_lock lock(mutex_);
        wake_.wait_for(lock, delay, [this] { return stopping_; });
    }

    std::vector<RecordedRequest> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    std::size_t request_count() const {
        std::lock_guard lock(mutex_);
        return requests_.size();
    }

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    Handler handler_;
    std::vector<RecordedRequest> requests_;
};

}  // namespace zorvik::testing
