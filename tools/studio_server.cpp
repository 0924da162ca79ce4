// The studio's HTTP server (tools/studio_server.h).
#include "tools/studio_server.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Read from the monotonic clock, so a change of the system's date neither expires a connection nor
// prolongs it. 12 s and 500000000 ns give 12.5.
double now_seconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// `why` goes into the JSON string unescaped, so it must hold no quote, backslash or control
// character; the callers here pass fixed texts.
HttpResponse plain_error(int status, const std::string& why) {
    HttpResponse r;
    r.status = status;
    r.type = "application/json";
    r.body = "{\"ok\":false,\"error\":\"" + why + "\"}";
    return r;
}

} // namespace

// One open client socket and its HTTP state. Jobs and answers refer to it by `id`, not `fd`,
// because the kernel gives a closed descriptor's number to a later socket. Destroying it leaves
// `fd` open: close_connection() closes that or passes it to `lingering_`.
struct HttpServer::Connection {
    uint64_t id = 0;
    int fd = -1;
    std::string peer;
    std::unique_ptr<HttpSession> session;
    double ready_since = 0;   // when the connection became ready for its next request
    double writing_since = 0; // when the output pending began, 0 when none
    bool handed_out = false;  // its request is with a worker
};

HttpServer::HttpServer(const HttpLimits& limits, const HttpServerLimits& server_limits,
                       HttpHeaders defaults, HttpAdmit admit, HttpHandler handle)
    : limits_(limits), server_limits_(server_limits), defaults_(std::move(defaults)),
      admit_(std::move(admit)), handle_(std::move(handle)) {
    // Both limits count from the same `ready_since`. With 60 s idle and 30 s per request, a first
    // byte arriving after 40 s would switch the connection to a deadline already past; capping
    // idle at 30 s rules that out.
    if (server_limits_.idle_seconds > server_limits_.request_seconds)
        server_limits_.idle_seconds = server_limits_.request_seconds;
}

// Joins no thread: run() does so before it returns, and must have returned by now, as the workers
// write to `wake_`.
HttpServer::~HttpServer() {
    for (auto& c : connections_)
        close(c.second->fd);
    for (Lingering& l : lingering_)
        close(l.fd);
    if (listener_ >= 0) close(listener_);
    if (wake_ >= 0) close(wake_);
}

bool HttpServer::listen(const std::string& host, int port, std::string& error) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listener_ < 0) {
        error = strerror(errno);
        return false;
    }
    int one = 1;
    // Lets a restarted server bind its port while connections of the previous run are still in
    // TIME_WAIT.
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(port));
    if (inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1) {
        error = host + ": not an IPv4 address";
        return false;
    }
    if (bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener_, 128) != 0) {
        error = strerror(errno);
        return false;
    }
    // Asks the kernel for the port actually bound: with `port` 0 it picks a free one, and `port_`
    // then holds that number.
    socklen_t len = sizeof addr;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake_ < 0) {
        error = strerror(errno);
        return false;
    }
    return true;
}

void HttpServer::stop() {
    stopping_ = true;
    uint64_t one = 1;
    // Makes the eventfd readable, so run() leaves poll() now instead of when its wait ends.
    if (wake_ >= 0) (void)!write(wake_, &one, sizeof one);
    work_ready_.notify_all();
}

// ------------------------------------------------------------------ connections

// Room for one more connection from `peer`: true when there is some, after
// closing the longest-waiting connection that may be closed if needed.
bool HttpServer::make_room(const std::string& peer) {
    auto full = [&](bool same_peer) {
        return same_peer ? per_peer_[peer] >= server_limits_.per_client
                         : int(connections_.size()) >= server_limits_.connections;
    };
    // The peer's own limit comes first, so a client at its limit gives up one of its own
    // connections before another client's is considered. With a limit of 8, a ninth connection
    // closes the peer's longest-waiting one that passes the test below.
    for (bool same_peer : {true, false}) {
        while (full(same_peer)) {
            Connection* oldest = nullptr;
            for (auto& entry : connections_) {
                Connection& c = *entry.second;
                if ((same_peer && c.peer != peer) || c.session->trusted() || c.handed_out ||
                    c.session->waiting() || c.writing_since > 0)
                    continue;
                if (!oldest || c.ready_since < oldest->ready_since) oldest = &c;
            }
            // Every candidate is trusted, being answered or still being written to; accept_all()
            // then closes the new socket without a response.
            if (!oldest) return false;
            close_connection(oldest->id);
        }
    }
    return true;
}

void HttpServer::close_connection(uint64_t id, bool linger) {
    auto it = connections_.find(id);
    if (it == connections_.end()) return;
    int fd = it->second->fd;
    // Closing a socket with unread input can make the kernel send a reset, which may destroy the
    // answer before the client reads it. So only the sending side is shut, and serve_lingering()
    // discards what still arrives for up to 2 seconds. When too many sockets linger already, it is
    // closed outright.
    if (linger && lingering_.size() < size_t(server_limits_.connections) &&
        shutdown(fd, SHUT_WR) == 0)
        lingering_.push_back({fd, now_seconds() + 2, 0});
    else
        close(fd);
    // Must precede the erase below, which destroys the Connection and its `peer`; references to it
    // are dead after this function.
    if (--per_peer_[it->second->peer] <= 0) per_peer_.erase(it->second->peer);
    connections_.erase(it);
}

void HttpServer::serve_lingering(const std::vector<pollfd>& polls, size_t first, double now) {
    std::vector<Lingering> kept;
    for (size_t i = 0; i < lingering_.size(); i++) {
        Lingering& l = lingering_[i];
        // Ends at the time limit or once more than 4 MiB (4194304 bytes) were discarded, so a
        // client that goes on sending cannot hold the descriptor. One buffer is read per round.
        bool done = now >= l.until || l.dropped > (4u << 20);
        if (!done && polls[first + i].revents) {
            char buf[65536];
            ssize_t n = recv(l.fd, buf, sizeof buf, MSG_DONTWAIT);
            if (n > 0)
                l.dropped += size_t(n);
            else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
                done = true;
        }
        if (done)
            close(l.fd);
        else
            kept.push_back(l);
    }
    lingering_.swap(kept);
}

void HttpServer::accept_all(double now) {
    // A few at a time, each read at once: a client that sends its request
    // with its connection (the page does) has it read, and is trusted,
    // before the connections queued behind it can take its place.
    for (int taken = 0; taken < 16; taken++) {
        sockaddr_in addr{};
        socklen_t len = sizeof addr;
        int fd = accept4(listener_, reinterpret_cast<sockaddr*>(&addr), &len,
                         SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            // Out of descriptors: let the others finish before taking more.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                accept_paused_until_ = now + 0.1;
            return;
        }
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text);
        std::string peer = text;
        // Runs before the new connection is counted, so a peer at its limit must first lose one.
        if (!make_room(peer)) {
            close(fd);
            continue;
        }
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        auto c = std::make_unique<Connection>();
        c->id = next_id_++;
        c->fd = fd;
        c->peer = peer;
        c->session = std::make_unique<HttpSession>(limits_, admit_, defaults_);
        c->ready_since = now;
        per_peer_[peer]++;
        // Taken before the move below; the reference stays good because the map takes over the
        // pointer and the object itself does not move.
        Connection& added = *c;
        connections_[c->id] = std::move(c);
        // poll() has not reported this socket yet; if nothing has arrived, the read ends with
        // EAGAIN and the connection waits for the next round.
        serve(added, POLLIN, now);
    }
}

void HttpServer::dispatch(Connection& c) {
    // Taken out before the queue is checked, since the session expects answer() only after handing
    // its request over, for the 503 as well.
    HttpRequest request = c.session->request();
    // `lock_` guards `jobs_` and `done_`, which the workers share; connections and sessions are
    // touched by run()'s thread alone and need no lock.
    std::lock_guard<std::mutex> hold(lock_);
    if (jobs_.size() >= server_limits_.waiting) {
        c.session->answer(plain_error(503, "the studio is busy; ask again in a moment"));
        return;
    }
    c.handed_out = true;
    jobs_.push_back({c.id, std::move(request)});
    work_ready_.notify_one();
}

void HttpServer::write_out(Connection& c, double now) {
    // With nothing to send, going on would reach the last line and could restart the idle time of
    // a connection that did nothing.
    if (c.session->output().empty()) return;
    while (!c.session->output().empty()) {
        const std::string& out = c.session->output();
        // MSG_NOSIGNAL turns a write to a closed connection into an error; otherwise SIGPIPE would
        // by default end the process.
        ssize_t n = send(c.fd, out.data(), out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Set at the first blocked write and cleared only when the output is empty, so a
            // client taking a few bytes at a time does not extend its deadline.
            if (c.writing_since == 0) c.writing_since = now;
            return;
        }
        if (n <= 0) {
            // The client is gone: nothing more is read or written.
            c.session->ended();
            // Discards the output that can no longer be delivered, so the session does not wait
            // for it to be written.
            c.session->sent(c.session->output().size());
            break;
        }
        c.session->sent(size_t(n));
    }
    c.writing_since = 0;
    // An answer written whole: the time of the next request starts now (not
    // so for the "100 Continue" a body waits for).
    if (!c.session->started() && !c.session->waiting()) c.ready_since = now;
}

// What the connection's socket said (`revents`), then whatever it makes ready.
void HttpServer::serve(Connection& c, short revents, double now) {
    if (revents & POLLIN) {
        char buf[65536];
        // At most four reads of 64 KiB, 256 KiB a turn, so one fast sender does not hold up the
        // others; poll() reports the rest again. Reading also stops once a request is whole,
        // leaving later bytes in the kernel's buffer.
        for (int reads = 0; reads < 4 && c.session->reading(); reads++) {
            ssize_t n = recv(c.fd, buf, sizeof buf, MSG_DONTWAIT);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
            if (n <= 0) {
                c.session->ended();
                break;
            }
            c.session->take(buf, size_t(n));
        }
    }
    if (c.session->ready()) dispatch(c);
    write_out(c, now);
}

void HttpServer::take_answers(double now) {
    std::vector<Done> done;
    {
        std::lock_guard<std::mutex> hold(lock_);
        // Swapped out under the lock so that workers can add answers while these are written.
        done.swap(done_);
    }
    for (Done& d : done) {
        auto it = connections_.find(d.id);
        if (it == connections_.end()) continue; // closed while it was answered
        Connection& c = *it->second;
        c.handed_out = false;
        c.session->answer(d.response);
        // The client may have sent its next request already; with its bytes in the session, no new
        // POLLIN need come to start it.
        if (c.session->ready()) dispatch(c);
        write_out(c, now);
    }
}

// Each worker's loop. Several run `handle_` at once, so the handler must allow concurrent calls.
// Jobs still queued at a stop are not run.
void HttpServer::work() {
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> hold(lock_);
            work_ready_.wait(hold, [&] { return stopping_ || !jobs_.empty(); });
            if (stopping_) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        HttpResponse response;
        // An exception leaving a thread's function would terminate the process, so each becomes an
        // error response.
        try {
            response = handle_(job.request);
        } catch (const std::bad_alloc&) {
            response = plain_error(503, "the studio ran out of memory for this request");
        } catch (...) {
            response = plain_error(500, "the studio failed on this request");
        }
        {
            std::lock_guard<std::mutex> hold(lock_);
            done_.push_back({job.id, std::move(response)});
        }
        // Written after the answer is queued: in the other order, run() could clear the eventfd,
        // find `done_` empty and sleep with the answer pending.
        uint64_t one = 1;
        (void)!write(wake_, &one, sizeof one);
    }
}

bool HttpServer::run(std::string& error) {
    for (int i = 0; i < server_limits_.workers; i++)
        workers_.emplace_back([this] { work(); });
    std::vector<pollfd> polls;
    std::vector<uint64_t> ids;
    bool ok = true;
    while (!stopping_) {
        double now = now_seconds();
        // Deadlines: a request not whole in its time, an idle connection, an
        // answer not taken.
        double next = now + 1;
        // Collected first and closed afterwards, because close_connection() erases from the map
        // being iterated.
        std::vector<uint64_t> expired, dropped;
        for (auto& entry : connections_) {
            Connection& c = *entry.second;
            if (c.session->finished()) {
                dropped.push_back(c.id);
                continue;
            }
            double due = 0;
            if (c.writing_since > 0) {
                due = c.writing_since + server_limits_.write_seconds;
                if (due <= now) dropped.push_back(c.id);
            } else if (c.session->reading()) {
                due = c.ready_since + (c.session->started() ? server_limits_.request_seconds
                                                            : server_limits_.idle_seconds);
                if (due <= now) expired.push_back(c.id);
            }
            if (due > now && due < next) next = due;
        }
        for (uint64_t id : expired) {
            Connection& c = *connections_[id];
            c.session->expire();
            write_out(c, now);
            if (c.session->finished()) dropped.push_back(id);
        }
        // Lingers only when the session has finished; a connection dropped for not taking its
        // answer in time is closed at once.
        for (uint64_t id : dropped)
            close_connection(id, connections_.count(id) && connections_[id]->session->finished());

        polls.clear();
        ids.clear();
        polls.push_back({wake_, POLLIN, 0});
        // While paused, the listener is left out: its queued connections would make poll() return
        // immediately, again and again.
        bool accepting = now >= accept_paused_until_;
        if (accepting) polls.push_back({listener_, POLLIN, 0});
        if (!accepting && accept_paused_until_ < next) next = accept_paused_until_;
        for (Lingering& l : lingering_) {
            polls.push_back({l.fd, POLLIN, 0});
            if (l.until < next) next = l.until;
        }
        // With the listener polled and two sockets lingering, index 0 is the eventfd, 1 the
        // listener, 2 and 3 the lingering ones, and connections start at 4, in the order of `ids`.
        size_t first_connection = polls.size();
        for (auto& entry : connections_) {
            Connection& c = *entry.second;
            short events = 0;
            if (c.session->reading()) events |= POLLIN;
            if (!c.session->output().empty()) events |= POLLOUT;
            polls.push_back({c.fd, events, 0});
            ids.push_back(c.id);
        }
        // The added millisecond makes up for truncation, so poll() does not wake just short of a
        // deadline and spin: 0.2505 s gives 251. A deadline already past gives 0.
        int wait_ms = int((next - now) * 1000) + 1;
        int ready = poll(polls.data(), polls.size(), wait_ms < 0 ? 0 : wait_ms);
        if (ready < 0 && errno != EINTR) {
            error = std::string("poll: ") + strerror(errno);
            ok = false;
            break;
        }
        now = now_seconds();
        // Cleared before take_answers(), so an answer queued after that makes the eventfd readable
        // again.
        if (polls[0].revents & POLLIN) {
            uint64_t count = 0;
            (void)!read(wake_, &count, sizeof count);
        }
        take_answers(now);
        // Indexes `polls` by position in `lingering_`, so it must run before the closes below can
        // append to that list; take_answers() closes none.
        serve_lingering(polls, accepting ? 2 : 1, now);
        size_t first = first_connection;
        for (size_t i = 0; i < ids.size(); i++) {
            short revents = polls[first + i].revents;
            if (!revents) continue;
            auto it = connections_.find(ids[i]);
            if (it == connections_.end()) continue;
            // Reset or shut both ways: no answer can reach the client.
            if ((revents & (POLLHUP | POLLERR)) && !(revents & POLLIN)) {
                close_connection(ids[i]);
                continue;
            }
            serve(*it->second, revents, now);
        }
        // Last, since it may close connections to make room and adds ones that have no entry in
        // `polls`.
        if (accepting && (polls[1].revents & POLLIN)) accept_all(now);
    }
    // Also reached when poll() failed, so the workers must be told to stop here; the joins wait
    // for handler calls still running.
    stopping_ = true;
    work_ready_.notify_all();
    for (std::thread& t : workers_)
        t.join();
    workers_.clear();
    return ok;
}
