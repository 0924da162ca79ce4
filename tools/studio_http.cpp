// HTTP/1.1 requests read from bytes and responses written as bytes
// (tools/studio_http.h).
#include "tools/studio_http.h"

#include <cstdio>

namespace {

// Folds ASCII letters by hand, so the result doesn't depend on the process locale and bytes above
// 0x7f pass through unchanged.
char lower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

std::string lowered(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = lower(c);
    return out;
}

// Compares without regard to ASCII case and without building lowered copies. It serves header
// values such as "close" and "chunked"; header names are lowered once when they are stored.
bool same_word(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// A character of a header name or a method (RFC 9110's token).
bool token_char(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    for (char t : std::string_view("!#$%&'*+-.^_`|~"))
        if (c == t) return true;
    return false;
}

// Returns 0 to 15, or -1 for anything that is not a hex digit, so callers must test the sign
// before they use the value.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The comma-separated words of a header value, each trimmed.
std::vector<std::string_view> words(std::string_view v) {
    std::vector<std::string_view> out;
    while (!v.empty()) {
        size_t comma = v.find(',');
        std::string_view w = trimmed(v.substr(0, comma));
        if (!w.empty()) out.push_back(w);
        if (comma == std::string_view::npos) break;
        v.remove_prefix(comma + 1);
    }
    return out;
}

// Whole multiples of 1024 are shown in KiB and the rest in bytes: 8192 gives "8 KiB", 1500 gives
// "1500 bytes".
std::string kib(size_t bytes) {
    return bytes % 1024 ? std::to_string(bytes) + " bytes" : std::to_string(bytes >> 10) + " KiB";
}

std::string json_error(const std::string& why) {
    // The reasons are the server's own texts: plain ASCII, no quote or backslash.
    return "{\"ok\":false,\"error\":\"" + why + "\"}";
}

} // namespace

// The comparison is exact, and read_head stores names in lower case, so name must be given in
// lower case: "host" matches, "Host" does not.
bool HttpRequest::has_header(std::string_view name) const {
    for (const auto& h : headers)
        if (h.first == name) return true;
    return false;
}

// Returns the first of several headers with the same name. An absent header and one with an empty
// value both give ""; has_header tells them apart.
std::string HttpRequest::header(std::string_view name) const {
    for (const auto& h : headers)
        if (h.first == name) return h.second;
    return "";
}

// Splits the raw query at '&' and '=' before decoding, so an escaped "%26" or "%3D" stays part of
// a key or value. The first matching key decides. A key that does not decode is skipped, while a
// missing '=' or a value that does not decode gives "", the same as an absent key. For "a=1&b",
// asking for "a" gives "1" and asking for "b" gives "".
std::string HttpRequest::param(std::string_view name) const {
    std::string_view q = query;
    while (!q.empty()) {
        size_t amp = q.find('&');
        std::string_view pair = q.substr(0, amp);
        size_t eq = pair.find('=');
        std::string key, value;
        if (http_decode(pair.substr(0, eq), true, key) && key == name)
            return eq == std::string_view::npos || !http_decode(pair.substr(eq + 1), true, value)
                       ? ""
                       : value;
        if (amp == std::string_view::npos) break;
        q.remove_prefix(amp + 1);
    }
    return "";
}

const char* http_reason(int status) {
    switch (status) {
    case 100:
        return "Continue";
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 409:
        return "Conflict";
    case 413:
        return "Content Too Large";
    case 417:
        return "Expectation Failed";
    case 422:
        return "Unprocessable Content";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 505:
        return "HTTP Version Not Supported";
    default:
        return "Unknown";
    }
}

// Writes the defaults first and then the response's own headers, without merging: a name present
// in both is sent twice. Content-Length and Connection are added here, so neither list should
// carry them. For a HEAD request the body is left out but Content-Length still gives its size.
std::string http_response_bytes(const HttpResponse& r, const HttpHeaders& defaults, bool keep_alive,
                                bool head) {
    std::string out = "HTTP/1.1 " + std::to_string(r.status) + " " + http_reason(r.status) + "\r\n";
    for (const auto& h : defaults)
        out += h.first + ": " + h.second + "\r\n";
    if (!r.type.empty()) out += "Content-Type: " + r.type + "\r\n";
    for (const auto& h : r.headers)
        out += h.first + ": " + h.second + "\r\n";
    out += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
    out += keep_alive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    if (!head) out += r.body;
    return out;
}

// Decodes %XX escapes, and '+' as a space when asked, which suits queries but not paths. "a%20b"
// becomes "a b". On false, out holds whatever was decoded before the bad escape and must not be
// used. An escape may yield any byte, including NUL, so callers check for the bytes they cannot
// take.
bool http_decode(std::string_view s, bool plus_is_space, std::string& out) {
    out.clear();
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] == '%') {
            // Both digits must be there: for "%4" at i = 0, i + 2 is 2, equal to the size, and the
            // text is refused.
            if (i + 2 >= s.size()) return false;
            int a = hex_digit(s[i + 1]), b = hex_digit(s[i + 2]);
            if (a < 0 || b < 0) return false;
            out += char(a * 16 + b);
            i += 2;
        } else if (s[i] == '+' && plus_is_space) {
            out += ' ';
        } else {
            out += s[i];
        }
    }
    return true;
}

// The limit counts bytes of the input, not of the output, where one byte can grow to four
// characters: a line feed becomes "\x0a". Text cut at the limit ends in "...".
std::string http_printable(std::string_view text, size_t limit) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < text.size() && i < limit; i++) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // Doubling the backslash keeps a literal "\x0a" in the input distinct from an escaped line
        // feed.
        if (c == '\\') {
            out += "\\\\";
        } else if (c >= 0x20 && c < 0x7f) {
            out += char(c);
        } else {
            out += "\\x";
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    if (text.size() > limit) out += "...";
    return out;
}

// ------------------------------------------------------------------ a session

HttpSession::HttpSession(const HttpLimits& limits, HttpAdmit admit, HttpHeaders defaults)
    : limits_(limits), admit_(std::move(admit)), defaults_(std::move(defaults)) {}

// Bytes are accepted only while a head or a body is being read; in the other states they are
// dropped. Callers should ask reading() first and leave the bytes in the socket while a request
// waits for its answer.
void HttpSession::take(const char* data, size_t n) {
    if (state_ != State::Head && state_ != State::Body) return;
    in_.append(data, n);
    process();
}

// A client may close its sending side and still wait for an answer. In Ready or Handling the
// session therefore goes on, and client_ended_ makes answer() close the connection afterwards.
void HttpSession::ended() {
    client_ended_ = true;
    // A request half sent will not be finished; one whole is still answered.
    if (state_ == State::Head || state_ == State::Body) {
        state_ = State::Closed;
        out_.clear();
    }
}

// An idle connection, with no byte of a next request, is closed without a word. One with a request
// under way gets a 408. A request already whole is left alone, so the time its handling takes does
// not count here.
void HttpSession::expire() {
    if (state_ == State::Head && !started()) {
        state_ = State::Closed;
        out_.clear();
    } else if (state_ == State::Head || state_ == State::Body) {
        fail(408, "the request did not come whole in the time a request is given");
    }
}

// Ready and Handling give false, which holds back further input until the current request has been
// answered.
bool HttpSession::reading() const {
    return (state_ == State::Head || state_ == State::Body) && !client_ended_;
}

bool HttpSession::ready() const {
    return state_ == State::Ready;
}

// Blank lines ahead of a request are erased by read_head, so a stray CR LF after the previous body
// does not count as a start.
bool HttpSession::started() const {
    return state_ == State::Body || (state_ == State::Head && !in_.empty());
}

// Closing counts as finished only when out_ has been emptied, so the last answer is not cut off.
bool HttpSession::finished() const {
    return state_ == State::Closed || (state_ == State::Closing && out_.empty());
}

// Hands over the whole request and moves to Handling; call it when ready() holds, and follow it
// with answer(). What the answer needs to know, keep_ and head_only_, is saved first because req_
// is moved out and reset.
HttpRequest HttpSession::request() {
    state_ = State::Handling;
    keep_ = req_.keep_alive;
    head_only_ = req_.method == "HEAD";
    HttpRequest r = std::move(req_);
    req_ = HttpRequest();
    return r;
}

// Does nothing unless request() was called before, so a request cannot be answered twice. The
// connection stays open only if the request allowed it, the response does not ask to close, and
// the client has not ended its side.
void HttpSession::answer(const HttpResponse& r) {
    if (state_ != State::Handling) return;
    reply(r, keep_ && !r.close && !client_ended_, head_only_);
    // The next request may have come already.
    if (state_ == State::Head) process();
}

// Appends to out_ instead of replacing it, since earlier answers or a 100 Continue may still be
// waiting there. When the connection is kept, in_ is left as it is because it may hold the start
// of the next request; otherwise the rest of the input is thrown away.
void HttpSession::reply(const HttpResponse& r, bool keep, bool head_only) {
    out_ += http_response_bytes(r, defaults_, keep, head_only);
    req_ = HttpRequest();
    if (keep) {
        state_ = State::Head;
        scanned_ = 0;
    } else {
        state_ = State::Closing;
        in_.clear();
    }
}

// Refuses the request and closes the connection, since after a malformed or oversized request the
// start of the next one is not known. It empties in_ and resets req_, so callers return at once
// and use no view into either.
void HttpSession::fail(int status, const std::string& why) {
    HttpResponse r;
    r.status = status;
    r.type = "application/json";
    r.body = json_error(why);
    reply(r, false, req_.method == "HEAD");
}

// Goes on as long as a step reports that the next one can run, which lets a head and its body
// arriving in one piece be handled in a single call. It stops when more bytes are needed, when a
// request is Ready, or after a refusal.
void HttpSession::process() {
    for (;;) {
        if (state_ == State::Head) {
            if (!read_head()) return;
        } else if (state_ == State::Body) {
            if (!read_body()) return;
        } else {
            return;
        }
    }
}

// Reads the head when it has come whole: true when the session moved on.
bool HttpSession::read_head() {
    // Blank lines before a request are allowed (RFC 9112, 2.2).
    size_t lead = 0;
    while (lead < in_.size() && (in_[lead] == '\r' || in_[lead] == '\n'))
        lead++;
    if (lead) {
        in_.erase(0, lead);
        scanned_ = 0;
    }
    // The end of the head: an empty line (CRLF CRLF, or bare line feeds).
    size_t end = std::string::npos, from = scanned_ > 3 ? scanned_ - 3 : 0;
    // Resumes at most three bytes before the part already searched, because the ending "\n\r\n"
    // can be split between two reads. Without scanned_, a head sent byte by byte would be searched
    // from the start each time.
    for (size_t i = in_.find('\n', from); i != std::string::npos; i = in_.find('\n', i + 1)) {
        if (i + 1 < in_.size() && in_[i + 1] == '\n') {
            end = i + 2;
            break;
        }
        if (i + 2 < in_.size() && in_[i + 1] == '\r' && in_[i + 2] == '\n') {
            end = i + 3;
            break;
        }
    }
    // With no end in sight the size is checked here too, so in_ cannot grow without bound while
    // the client keeps sending.
    if (end == std::string::npos) {
        scanned_ = in_.size();
        if (in_.size() > limits_.head)
            fail(431, "the request's head is larger than " + kib(limits_.head));
        return false;
    }
    // The head may have come whole in one read and still be too large, which the check above does
    // not see.
    if (end > limits_.head) {
        fail(431, "the request's head is larger than " + kib(limits_.head));
        return false;
    }
    // The head is copied before it is cut from in_: the views taken below point into this copy and
    // stay valid until the function returns. What follows it in in_ is the body or the next
    // request.
    std::string head = in_.substr(0, end);
    in_.erase(0, end);
    scanned_ = 0;

    // The lines, without their CR LF.
    std::vector<std::string_view> lines;
    std::string_view rest = head;
    // The head ends in a line feed, so the search finds one on each pass and nl + 1 never runs
    // past the end.
    while (!rest.empty()) {
        size_t nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!line.empty()) lines.push_back(line);
        rest.remove_prefix(nl + 1);
    }
    if (lines.empty()) {
        fail(400, "no request line");
        return false;
    }
    req_ = HttpRequest();
    // METHOD SP TARGET SP VERSION
    std::string_view line = lines[0];
    size_t sp1 = line.find(' '),
           sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
    // Exactly two spaces are required. "GET /a b HTTP/1.1" has three and is refused, so there is
    // no doubt where the target ends.
    if (sp1 == std::string_view::npos || sp2 == std::string_view::npos ||
        line.find(' ', sp2 + 1) != std::string_view::npos) {
        fail(400, "the request line is not METHOD TARGET VERSION");
        return false;
    }
    std::string_view method = line.substr(0, sp1), target = line.substr(sp1 + 1, sp2 - sp1 - 1),
                     version = line.substr(sp2 + 1);
    if (method.empty() || method.size() > 16) {
        fail(400, "no such method");
        return false;
    }
    for (char c : method)
        if (c < 'A' || c > 'Z') {
            fail(400, "no such method");
            return false;
        }
    // Stored as soon as it is known to be well formed, since fail() looks at it to leave out the
    // body for HEAD. Refusals before this point carry a body.
    req_.method = method;
    if (version != "HTTP/1.1" && version != "HTTP/1.0") {
        // Something that looks like HTTP of another version gets 505, and any other text 400.
        fail(version.substr(0, 5) == "HTTP/" ? 505 : 400, "only HTTP/1.1 and HTTP/1.0 are spoken");
        return false;
    }
    req_.version = version;
    // HTTP/1.1 keeps the connection unless told otherwise and HTTP/1.0 closes it; a Connection
    // header below may change either.
    req_.keep_alive = version == "HTTP/1.1";
    if (target.empty() || target[0] != '/') {
        fail(400, "the target is not a path");
        return false;
    }
    for (char c : target)
        if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7f) {
            fail(400, "the target holds a byte that is not allowed there");
            return false;
        }
    req_.target = target;
    size_t q = target.find('?');
    req_.query = q == std::string_view::npos ? "" : target.substr(q + 1);
    // Only the part before '?' is decoded; the query stays raw for param(). The NUL check has to
    // follow the decoding, because "%00" passes the byte check on the target and becomes a NUL
    // only here.
    if (!http_decode(target.substr(0, q), false, req_.path) ||
        req_.path.find('\0') != std::string::npos) {
        fail(400, "the path is not %-encoded as it should be");
        return false;
    }

    // The request line is not counted, hence the minus one.
    if (lines.size() - 1 > limits_.header_lines) {
        fail(431, "the request has more header lines than " + std::to_string(limits_.header_lines));
        return false;
    }
    bool has_length = false, has_coding = false;
    for (size_t i = 1; i < lines.size(); i++) {
        std::string_view h = lines[i];
        // Reading h[0] is allowed because empty lines were left out when the head was split.
        if (h[0] == ' ' || h[0] == '\t') {
            fail(400, "header lines folded over lines are not taken");
            return false;
        }
        size_t colon = h.find(':');
        if (colon == std::string_view::npos || colon == 0) {
            fail(400, "a header line is not NAME: VALUE");
            return false;
        }
        // A space is not a token character, so "Host : x" is refused rather than stored under a
        // name that ends in a space.
        for (char c : h.substr(0, colon))
            if (!token_char(c)) {
                fail(400, "a header's name holds a byte that is not allowed there");
                return false;
            }
        std::string_view value = trimmed(h.substr(colon + 1));
        for (char c : value)
            if (c == '\0' || c == '\r') {
                fail(400, "a header's value holds a byte that is not allowed there");
                return false;
            }
        std::string name = lowered(h.substr(0, colon));
        if (name == "content-length") {
            uint64_t n = 0;
            // Eighteen digits stay below 10^18, which fits in 64 bits, so the sum below cannot
            // overflow.
            if (value.empty() || value.size() > 18) {
                fail(400, "Content-Length is not a length");
                return false;
            }
            for (char c : value) {
                if (c < '0' || c > '9') {
                    fail(400, "Content-Length is not a length");
                    return false;
                }
                n = n * 10 + uint64_t(c - '0');
            }
            // Repeated headers with the same length are accepted; different ones would leave the
            // end of the body in doubt.
            if (has_length && n != req_.content_length) {
                fail(400, "two different Content-Length headers");
                return false;
            }
            has_length = true;
            req_.content_length = n;
        } else if (name == "transfer-encoding") {
            // A list such as "gzip, chunked" or a second header of this name is refused, because
            // read_body undoes chunking and nothing else.
            std::vector<std::string_view> codings = words(value);
            if (has_coding || codings.size() != 1 || !same_word(codings[0], "chunked")) {
                fail(501, "the only transfer coding taken is chunked");
                return false;
            }
            has_coding = true;
            req_.chunked = true;
        } else if (name == "connection") {
            for (std::string_view w : words(value)) {
                if (same_word(w, "close")) req_.keep_alive = false;
                if (same_word(w, "keep-alive") && req_.version == "HTTP/1.0")
                    req_.keep_alive = true;
            }
        } else if (name == "expect") {
            if (!same_word(value, "100-continue")) {
                fail(417, "the only expectation met is 100-continue");
                return false;
            }
            req_.expect_continue = true;
        }
        req_.headers.emplace_back(std::move(name), std::string(value));
    }
    // The two could disagree on where the body ends, and the next request on the connection is
    // read from that very place.
    if (has_length && has_coding) {
        fail(400, "a request gives Content-Length or Transfer-Encoding, not both");
        return false;
    }

    // Asked once the head is fully parsed and before any of the body is taken, so a refused
    // request costs no more than its head. Without a callback the default HttpAdmission applies.
    HttpAdmission a = admit_ ? admit_(req_) : HttpAdmission{};
    // Holds for the whole session: once an admission has set it, later requests do not clear it.
    trusted_ = trusted_ || a.trusted;
    if (a.refused) {
        a.response.close = true;
        reply(a.response, false, req_.method == "HEAD");
        return false;
    }
    body_limit_ = a.body_limit;
    // With neither header there is no body, and bytes left in in_ belong to the next request.
    if (!has_length && !has_coding) {
        state_ = State::Ready;
        return false;
    }
    // A declared length is refused before the body is read. A chunked body has no length up front,
    // so read_body checks it chunk by chunk.
    if (has_length && req_.content_length > body_limit_) {
        fail(413, "the body is larger than this request takes");
        return false;
    }
    // Comes after the admission and the length check, so a client whose request is refused is not
    // invited to send its body. HTTP/1.0 has no interim answers.
    if (req_.expect_continue && req_.version == "HTTP/1.1") out_ += "HTTP/1.1 100 Continue\r\n\r\n";
    state_ = State::Body;
    body_left_ = req_.content_length;
    body_raw_ = 0;
    trailer_ = 0;
    chunk_ = Chunk::Size;
    return true;
}

// Takes what has come of the body: true when the session moved on.
bool HttpSession::read_body() {
    // Takes no more than Content-Length still asks for; further bytes stay in in_ for the next
    // request. A length of 0 becomes Ready at once.
    if (!req_.chunked) {
        size_t n = size_t(std::min<uint64_t>(body_left_, in_.size()));
        req_.body.append(in_, 0, n);
        in_.erase(0, n);
        body_left_ -= n;
        if (body_left_ > 0) return false;
        state_ = State::Ready;
        return false;
    }
    // Chunk lines and trailers count against the body's limit too, so that
    // a body of one-byte chunks with long extensions is not read for ever.
    uint64_t raw_limit = uint64_t(body_limit_) * 2 + 65536;
    // Marks how far this call has read in in_. The bytes are erased together at the end, which
    // keeps the views made by line() valid during the loop.
    size_t at = 0;
    // Returns 1 with a line, 0 when its end has not come, and -1 after a refusal. On 0, at has not
    // moved, so the next call starts again at the same line. An unfinished line is measured too,
    // or it could grow without end.
    auto line = [&](std::string_view& out) {
        size_t nl = in_.find('\n', at);
        if (nl == std::string::npos) {
            if (in_.size() - at > limits_.chunk_line) {
                fail(400, "a chunk's size line is longer than " + kib(limits_.chunk_line));
                return -1;
            }
            return 0;
        }
        if (nl - at > limits_.chunk_line) {
            fail(400, "a chunk's size line is longer than " + kib(limits_.chunk_line));
            return -1;
        }
        out = std::string_view(in_).substr(at, nl - at);
        if (!out.empty() && out.back() == '\r') out.remove_suffix(1);
        at = nl + 1;
        return 1;
    };
    for (;;) {
        // With a body limit of 4096 the raw limit is 2 * 4096 + 65536 = 73728 bytes, counting size
        // lines, line ends and trailers. body_raw_ holds the earlier calls' share and at this
        // one's.
        if (body_raw_ + at > raw_limit) {
            fail(413, "the body is larger than this request takes");
            return false;
        }
        if (chunk_ == Chunk::Size) {
            std::string_view l;
            int got = line(l);
            if (got < 0) return false;
            if (got == 0) break;
            // An extension after ';' is ignored: "1a;x=y" gives a size of 26.
            size_t semi = l.find(';');
            std::string_view digits = trimmed(l.substr(0, semi));
            // Fifteen hex digits stay below 2^60, so neither n nor the sum with the body's size
            // below can overflow.
            if (digits.empty() || digits.size() > 15) {
                fail(digits.size() > 15 ? 413 : 400, "a chunk's size is not a size");
                return false;
            }
            uint64_t n = 0;
            for (char c : digits) {
                int d = hex_digit(c);
                if (d < 0) {
                    fail(400, "a chunk's size is not a size");
                    return false;
                }
                n = n * 16 + uint64_t(d);
            }
            // Checked when the size is announced, before any of the chunk's data is stored.
            if (req_.body.size() + n > body_limit_) {
                fail(413, "the body is larger than this request takes");
                return false;
            }
            body_left_ = n;
            // A chunk of size 0 ends the data; what follows is the trailer, up to an empty line.
            chunk_ = n == 0 ? Chunk::Trailer : Chunk::Data;
        } else if (chunk_ == Chunk::Data) {
            size_t n = size_t(std::min<uint64_t>(body_left_, in_.size() - at));
            // The data has run out in the middle of a chunk. body_left_ and chunk_ keep the place
            // for the next call.
            if (n == 0) break;
            req_.body.append(in_, at, n);
            at += n;
            body_left_ -= n;
            if (body_left_ == 0) chunk_ = Chunk::DataEnd;
        } else if (chunk_ == Chunk::DataEnd) {
            std::string_view l;
            int got = line(l);
            if (got < 0) return false;
            if (got == 0) break;
            // The line end after the data must follow directly. Anything else means that size and
            // data disagree, and the next size line could not be found.
            if (!l.empty()) {
                fail(400, "a chunk does not end where its size says");
                return false;
            }
            chunk_ = Chunk::Size;
        } else {
            std::string_view l;
            int got = line(l);
            if (got < 0) return false;
            if (got == 0) break;
            // Trailer lines are counted and dropped, not added to the headers, so nothing in them
            // escapes the admission made on the head. The 2 stands for the line end.
            trailer_ += l.size() + 2;
            if (trailer_ > limits_.head) {
                fail(431, "the request's trailer is larger than " + kib(limits_.head));
                return false;
            }
            if (l.empty()) {
                state_ = State::Ready;
                break;
            }
        }
    }
    // Reached when more bytes are needed and when the body is whole. Just the bytes used are
    // removed, so an unfinished line or the next request stays in in_.
    body_raw_ += at;
    in_.erase(0, at);
    return false;
}
