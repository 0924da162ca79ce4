// The studio's HTTP server on a loopback address: one thread reads and
// writes every connection without waiting on any (poll), each request is
// read whole within its time before it goes to a handler, and a few worker
// threads run the handlers. A client that sends slowly, sends too much,
// never reads its answers or opens connection after connection costs a
// descriptor and a buffer for a bounded time, never a worker.
//
// Bounds:
//   - a request (head and body) comes whole within `request_seconds` of the
//     connection being ready for it, or is answered 408 and closed; a
//     connection that starts none within `idle_seconds` is closed;
//   - an answer is taken by the client within `write_seconds`, or the
//     connection is closed;
//   - sizes as the session reads them (tools/studio_http.h), the body's
//     limit set by `admit` from the request's head;
//   - at most `connections` open at once and `per_client` from one address;
//     a connection beyond either takes the place of the longest-waiting one
//     that is not trusted (no request on it was admitted as trusted) and is
//     not being answered, and is closed itself when there is none;
//   - at most `waiting` whole requests wait for a worker; more are answered
//     503.
#pragma once
#include "tools/studio_http.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <poll.h>
#include <string>
#include <thread>
#include <vector>

struct HttpServerLimits {
    double request_seconds = 20;
    double idle_seconds = 10;
    double write_seconds = 60;
    int connections = 128;
    int per_client = 32;
    size_t waiting = 64;
    int workers = 8;
};

using HttpHandler = std::function<HttpResponse(const HttpRequest&)>;

class HttpServer {
  public:
    HttpServer(const HttpLimits& limits, const HttpServerLimits& server_limits,
               HttpHeaders defaults, HttpAdmit admit, HttpHandler handle);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Listens on `host` (an IPv4 address) and `port` (0: any free one);
    // false with `error`.
    bool listen(const std::string& host, int port, std::string& error);
    int port() const { return port_; }
    // Serves until stop(); false with `error` when the loop cannot go on.
    bool run(std::string& error);
    // Ends run() from any thread; handlers running are waited for.
    void stop();

  private:
    struct Connection;
    struct Job {
        uint64_t id;
        HttpRequest request;
    };
    struct Done {
        uint64_t id;
        HttpResponse response;
    };

    void accept_all(double now);
    bool make_room(const std::string& peer);
    // Closes a connection; `linger` when its answer was sent: the rest of
    // what the client sends is read and dropped for a moment, so that a
    // close with bytes unread does not reset the connection under the
    // answer before the client has read it.
    void close_connection(uint64_t id, bool linger = false);
    void serve_lingering(const std::vector<pollfd>& polls, size_t first, double now);
    void serve(Connection& c, short revents, double now);
    void dispatch(Connection& c);
    void take_answers(double now);
    void write_out(Connection& c, double now);
    void work();

    HttpLimits limits_;
    HttpServerLimits server_limits_;
    HttpHeaders defaults_;
    HttpAdmit admit_;
    HttpHandler handle_;
    int listener_ = -1, wake_ = -1, port_ = 0;
    double accept_paused_until_ = 0;
    uint64_t next_id_ = 1;
    std::map<uint64_t, std::unique_ptr<Connection>> connections_;
    std::map<std::string, int> per_peer_;
    struct Lingering {
        int fd;
        double until;
        size_t dropped;
    };
    std::vector<Lingering> lingering_;

    std::mutex lock_; // jobs_, done_, stopping_
    std::condition_variable work_ready_;
    std::deque<Job> jobs_;
    std::vector<Done> done_;
    std::atomic<bool> stopping_{false};
    std::vector<std::thread> workers_;
};
