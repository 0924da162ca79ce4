// HTTP/1.1 for the studio's server, without the network: the request of one
// connection read from the bytes as they come (the head, then a body of a
// length or in chunks), each bound checked before the bytes are kept, and
// the response written back as bytes. The server (tools/studio_server.h)
// moves the bytes between this and the sockets; a fuzz target feeds it
// directly.
//
// What it takes: a request line `METHOD /target HTTP/1.1` (or 1.0), header
// lines `Name: value` ending in CRLF or LF, a body by Content-Length or
// `Transfer-Encoding: chunked` (never both), `Expect: 100-continue`,
// persistent connections and requests sent one after another on one.
// Anything else is answered with its status and the connection closed:
// 400 (malformed), 413 (a body over the limit its head was given), 431 (a
// head over its limit), 501 (a transfer coding other than chunked), 505
// (another version), 417 (another expectation), 408 (the time was up).
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpLimits {
    size_t head = 16u << 10; // the request line and the header lines, the blank line included
    size_t header_lines = 100;
    size_t chunk_line = 1024; // a chunk's size line with its extensions, a trailer line
};

struct HttpRequest {
    std::string method;  // "GET", "POST", ...
    std::string target;  // as sent: "/api/show?token=..."
    std::string path;    // the target's path, %XX decoded: "/api/show"
    std::string query;   // what follows "?", as sent
    std::string version; // "HTTP/1.1" or "HTTP/1.0"
    HttpHeaders headers; // names in lower case, values without the spaces around them
    std::string body;
    bool keep_alive = true;
    bool expect_continue = false;
    bool chunked = false;
    uint64_t content_length = 0;

    bool has_header(std::string_view lower_name) const;
    // The first value of the header, empty when it is not there.
    std::string header(std::string_view lower_name) const;
    // A parameter of the query, decoded ("+" a space); empty when not there.
    std::string param(std::string_view name) const;
};

struct HttpResponse {
    int status = 200;
    std::string type; // Content-Type; none when empty
    std::string body;
    HttpHeaders headers;
    bool close = false; // close the connection once it is written
};

// What the server makes of a request once its head is read, before a byte
// of its body is taken.
struct HttpAdmission {
    bool refused = false;  // answer `response`, leave the body unread and close
    HttpResponse response; // when refused
    size_t body_limit = 0; // the most bytes of body the request may send
    bool trusted = false;  // the client may use the server (the connection is kept)
};
using HttpAdmit = std::function<HttpAdmission(const HttpRequest&)>;

const char* http_reason(int status);
// The bytes of `r`: status line, `defaults`, its type and headers,
// Content-Length and Connection, then the body (left out for HEAD).
std::string http_response_bytes(const HttpResponse& r, const HttpHeaders& defaults, bool keep_alive,
                                bool head);
// %XX decoded ("+" a space when `plus_is_space`); false for a "%" that is
// not followed by two hex digits.
bool http_decode(std::string_view s, bool plus_is_space, std::string& out);
// `text` as a terminal or log may show it: printable ASCII as it is, a
// backslash doubled, every other byte as \xNN (no escape sequence, line
// break or other control reaches the terminal); at most `limit` bytes of
// the text, then "...".
std::string http_printable(std::string_view text, size_t limit = 160);

// One connection's requests, one at a time. The server gives it the bytes
// it reads while `reading()`, hands each whole request (`ready()`) to its
// handler and passes the answer back; `output()` is what to write.
class HttpSession {
  public:
    HttpSession(const HttpLimits& limits, HttpAdmit admit, HttpHeaders defaults);

    // Bytes from the client; taken only while reading().
    void take(const char* data, size_t n);
    // The client will send no more.
    void ended();
    // The request's time is up: 408 when part of one has come, else closed.
    void expire();

    bool reading() const;
    bool ready() const;
    HttpRequest request(); // the whole request, once ready(); then it waits for answer()
    void answer(const HttpResponse& r);

    const std::string& output() const { return out_; }
    void sent(size_t n) { out_.erase(0, n); }
    // Nothing more is read and the output is written: the connection closes.
    bool finished() const;
    // Nothing more is read: the connection closes once the output is written.
    bool closing() const { return state_ == State::Closing || state_ == State::Closed; }
    // Part of a request has come (its time limit runs, it is answered when it ends).
    bool started() const;
    // Some request on this connection was admitted as trusted.
    bool trusted() const { return trusted_; }
    // Answering a request (ready, or handed out and not answered yet).
    bool waiting() const { return state_ == State::Ready || state_ == State::Handling; }

  private:
    enum class State { Head, Body, Ready, Handling, Closing, Closed };
    enum class Chunk { Size, Data, DataEnd, Trailer };

    void process();
    bool read_head();
    bool read_body();
    void fail(int status, const std::string& why);
    void reply(const HttpResponse& r, bool keep, bool head_only);

    HttpLimits limits_;
    HttpAdmit admit_;
    HttpHeaders defaults_;
    State state_ = State::Head;
    std::string in_, out_;
    size_t scanned_ = 0; // bytes of in_ searched for the end of the head
    HttpRequest req_;
    size_t body_limit_ = 0;
    uint64_t body_left_ = 0; // of the length, or of the chunk being read
    uint64_t body_raw_ = 0;  // bytes taken for the body, chunk lines and trailers included
    size_t trailer_ = 0;
    Chunk chunk_ = Chunk::Size;
    bool trusted_ = false;
    bool client_ended_ = false;
    bool keep_ = false, head_only_ = false; // of the request being answered
};
