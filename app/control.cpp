// The control channel (app/control.h): one listening Unix stream socket in
// the home folder and up to four clients, all non-blocking, read once a
// frame from the real-time loop: no thread.
//
// Decisions:
// - The socket is bound by its relative name after the player changed into
//   its home, so a home of any length works (a socket's address holds at
//   most 108 bytes). It is made with mode 0600 (the umask is narrowed around
//   bind, so it is never wider): only its owner connects, and only from this
//   machine.
// - What is already at the name is never taken over blindly: a socket that
//   answers belongs to another player (of the same home), which keeps it; a
//   socket that refuses was left by a player that crashed and is replaced;
//   anything else (a file, a folder, a link) is someone's and stays.
// - The socket is removed when the player ends, on its normal end and on the
//   exit slots' paths, and only while it is still the one this player made.
// - A client is answered at once, within the frame that read its request;
//   there is no queue of replies. One that does not read its replies until
//   the socket's buffer is full is closed.
// - A refused line closes its connection: the client's stream is out of
//   step from there, and a fresh connection starts clean.
#include "app/control.h"
#include "audio/music.h"
#include "platform/subsys.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/socket.h> // Required for: socket, bind, listen, accept4, connect, send, recv
#include <sys/stat.h>   // Required for: lstat, umask
#include <sys/un.h>     // Required for: sockaddr_un
#include <unistd.h>     // Required for: close, unlink

// ---------------------------------------------------------------------------
// Requests
// ---------------------------------------------------------------------------

namespace {

ControlRequest refused(const char* why) {
    ControlRequest r;
    r.why = why;
    return r;
}

ControlRequest command(ControlCommand c, uint32_t seek_ms = 0) {
    ControlRequest r;
    r.command = c;
    r.seek_ms = seek_ms;
    return r;
}

// Decimal digits only, no sign, no space; leading zeros are digits too.
bool parse_ms(std::string_view text, uint32_t& ms) {
    if (text.empty()) return false;
    uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + uint32_t(c - '0');
        if (value > CONTROL_SEEK_MAX_MS) return false;
    }
    ms = value;
    return true;
}

} // namespace

ControlRequest control_parse(std::string_view line) {
    if (line.size() > CONTROL_LINE_MAX) return refused("line too long");
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    for (char c : line)
        if (c < 0x20 || c > 0x7e) return refused("unknown command");
    if (line == "state") return command(ControlCommand::STATE);
    if (line == "play") return command(ControlCommand::PLAY);
    if (line == "pause") return command(ControlCommand::PAUSE);
    if (line.substr(0, line.find(' ')) != "seek") return refused("unknown command");
    uint32_t ms = 0;
    if (line.size() < 5 || !parse_ms(line.substr(5), ms)) return refused("bad time");
    return command(ControlCommand::SEEK, ms);
}

// ---------------------------------------------------------------------------
// The socket
// ---------------------------------------------------------------------------

namespace {

struct Client {
    int fd = -1;
    char line[CONTROL_LINE_MAX + 1]; // one byte more than a line may hold: too long
    size_t length = 0;
};

struct State {
    int listen_fd = -1;
    // The socket this player made, so that only that one is removed.
    dev_t device = 0;
    ino_t inode = 0;
    Client clients[CONTROL_CLIENTS_MAX];
};
State state;

// The bytes a client may send in one frame: a client sending without end
// cannot hold the frame up.
constexpr size_t READ_PER_FRAME = 4096;

void say(const std::string& line) {
    log_line(Str255(line));
    fprintf(stderr, "orvath: %s\n", line.c_str());
}

sockaddr_un socket_address() {
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    strncpy(address.sun_path, CONTROL_SOCKET_NAME, sizeof address.sun_path - 1);
    return address;
}

int new_socket() {
    return socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
}

const char* kind_of(mode_t mode) {
    if (S_ISREG(mode)) return "a file";
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISLNK(mode)) return "a link";
    if (S_ISFIFO(mode)) return "a pipe";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    return "something";
}

// What is at the socket's name decides whether this player may bind there:
// true when nothing is (any longer).
bool place_free() {
    struct stat st;
    std::string name = CONTROL_SOCKET_NAME;
    if (lstat(CONTROL_SOCKET_NAME, &st) != 0) {
        if (errno == ENOENT) return true;
        say("[control] " + name + ": " + strerror(errno) + "; no control channel");
        return false;
    }
    if (!S_ISSOCK(st.st_mode)) {
        say("[control] " + name + ": " + kind_of(st.st_mode) +
            " is there, not a socket; left alone, no control channel");
        return false;
    }
    int probe = new_socket();
    sockaddr_un address = socket_address();
    int rc = probe < 0 ? -1 : connect(probe, (const sockaddr*)&address, sizeof address);
    int err = errno;
    if (probe >= 0) close(probe);
    // A listener whose queue is full answers EAGAIN: it is there all the same.
    if (rc == 0 || err == EAGAIN) {
        say("[control] " + name + ": another player listens there; no control channel");
        return false;
    }
    if (err != ECONNREFUSED) {
        say("[control] " + name + ": " + strerror(err) + "; no control channel");
        return false;
    }
    if (unlink(CONTROL_SOCKET_NAME) != 0) {
        say("[control] " + name + ": a stale socket that cannot be removed (" + strerror(errno) +
            "); no control channel");
        return false;
    }
    log_line(Str255("[control] " + name + ": a stale socket, no player listens there; replaced"));
    return true;
}

bool ours(const struct stat& st) {
    return S_ISSOCK(st.st_mode) && st.st_dev == state.device && st.st_ino == state.inode;
}

void drop(Client& c) {
    if (c.fd >= 0) close(c.fd);
    c.fd = -1;
    c.length = 0;
}

// A reply goes out whole or the client is closed (see the decisions above);
// one that has gone meanwhile is closed too.
bool reply(Client& c, const std::string& text) {
    ssize_t sent = send(c.fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent == ssize_t(text.size())) return true;
    if (sent >= 0 || errno == EAGAIN || errno == EWOULDBLOCK)
        log_line("[control] a client that does not read its replies is closed");
    drop(c);
    return false;
}

// Says why, then closes the connection. What the client sent after the
// refused line is read away first, so that it sees the reply and a clean end
// rather than a reset.
void refuse(Client& c, const char* why) {
    log_line(Str255(std::string("[control] refused: ") + why));
    if (!reply(c, std::string("error ") + why + "\n")) return;
    char rest[512];
    for (size_t read_away = 0; read_away < READ_PER_FRAME;) {
        ssize_t n = recv(c.fd, rest, sizeof rest, MSG_DONTWAIT);
        if (n <= 0) break;
        read_away += size_t(n);
    }
    drop(c);
}

// The command acts as the keys do: Space's pause and resume, with the music;
// the seek keys' clock origin and music position. A seek to the show's end
// ends the show at the next frame, as reaching the end does (and starts the
// next pass under --loop): the cursor at the end means the show is over.
void apply(const ControlRequest& r, TimelinePause& pause, int32_t& clock_start_ms) {
    switch (r.command) {
    case ControlCommand::PLAY:
    case ControlCommand::PAUSE: {
        bool paused = r.command == ControlCommand::PAUSE;
        if (timeline_pause_set(pause, paused, clock_start_ms)) music_pause(paused);
        break;
    }
    case ControlCommand::SEEK:
        timeline_seek_to(pause, r.seek_ms, clock_start_ms, music_set_position);
        break;
    default:
        break;
    }
}

// One complete line of a client: refused (and the client closed), or acted
// on and answered with the state. False when the client is gone.
bool answer(Client& c, std::string_view line, TimelinePause& pause, int32_t& clock_start_ms) {
    ControlRequest r = control_parse(line);
    if (r.command == ControlCommand::REFUSED) {
        refuse(c, r.why);
        return false;
    }
    apply(r, pause, clock_start_ms);
    char text[48];
    snprintf(text, sizeof text, "ok %u %s\n", timeline_clock_ms(pause, clock_start_ms),
             pause.paused ? "paused" : "playing");
    return reply(c, text);
}

// Reads what the client sent since the last frame and answers its lines in
// order; a partial line waits for the rest.
void serve(Client& c, TimelinePause& pause, int32_t& clock_start_ms) {
    char bytes[512];
    for (size_t got = 0; got < READ_PER_FRAME;) {
        ssize_t n = recv(c.fd, bytes, sizeof bytes, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            drop(c); // the client left (a partial line is dropped with it)
            return;
        }
        if (n < 0) return;
        got += size_t(n);
        for (ssize_t i = 0; i < n; i++) {
            if (bytes[i] == '\n') {
                if (!answer(c, std::string_view(c.line, c.length), pause, clock_start_ms)) return;
                c.length = 0;
                continue;
            }
            c.line[c.length++] = bytes[i];
            if (c.length > CONTROL_LINE_MAX) {
                answer(c, std::string_view(c.line, c.length), pause, clock_start_ms);
                return;
            }
        }
    }
}

Client* free_place() {
    for (Client& c : state.clients)
        if (c.fd < 0) return &c;
    return nullptr;
}

// True when the client has closed its end (what it sent before stays
// unread).
bool left(const Client& c) {
    char byte;
    ssize_t n = recv(c.fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

// New clients into free places; one more than the channel holds is told so
// and closed. A client that left just before a new one came gives its place
// up first: the end of its stream is there, though no frame has read it.
void take_clients() {
    for (int taken = 0; taken < CONTROL_CLIENTS_MAX + 1; taken++) {
        int fd = accept4(state.listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;
        if (!free_place())
            for (Client& c : state.clients)
                if (left(c)) drop(c);
        if (Client* place = free_place()) {
            place->fd = fd;
            place->length = 0;
            continue;
        }
        Client extra;
        extra.fd = fd;
        refuse(extra, "too many clients");
    }
}

} // namespace

void control_open() {
    if (state.listen_fd >= 0 || !place_free()) return;
    int fd = new_socket();
    sockaddr_un address = socket_address();
    mode_t old_mask = umask(0177);
    int rc = fd < 0 ? -1 : bind(fd, (const sockaddr*)&address, sizeof address);
    int err = errno;
    umask(old_mask);
    struct stat st;
    if (rc == 0 && (listen(fd, CONTROL_CLIENTS_MAX) != 0 || lstat(CONTROL_SOCKET_NAME, &st) != 0)) {
        err = errno;
        unlink(CONTROL_SOCKET_NAME);
        rc = -1;
    }
    if (rc != 0) {
        if (fd >= 0) close(fd);
        say(std::string("[control] ") + CONTROL_SOCKET_NAME + ": cannot listen there (" +
            strerror(err) + "); no control channel");
        return;
    }
    state.listen_fd = fd;
    state.device = st.st_dev;
    state.inode = st.st_ino;
    subsys_register_exit("Close control channel ...", 5, control_close);
    log_line(Str255(std::string("[control] listening on ") + CONTROL_SOCKET_NAME));
}

void control_poll(TimelinePause& pause, int32_t& clock_start_ms) {
    if (state.listen_fd < 0) return;
    take_clients();
    for (Client& c : state.clients)
        if (c.fd >= 0) serve(c, pause, clock_start_ms);
}

void control_close() {
    if (state.listen_fd < 0) return;
    for (Client& c : state.clients)
        drop(c);
    close(state.listen_fd);
    state.listen_fd = -1;
    struct stat st;
    if (lstat(CONTROL_SOCKET_NAME, &st) == 0 && ours(st)) unlink(CONTROL_SOCKET_NAME);
}
