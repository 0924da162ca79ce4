// The studio's HTTP reading without the network: requests read whole however
// their bytes are split, one after another on a connection, bodies by length
// and in chunks within the limit their head was given, and every malformed
// or oversized request answered with its status and the connection closed.
#include "tools/studio_http.h"

#include <gtest/gtest.h>

namespace {

// A session whose admission allows `limit` bytes of body (and refuses any
// request to /refused), fed `bytes` in pieces of `step`; each whole request
// is answered 200 with its method, path and body.
struct Outcome {
    // The whole requests in the order they were answered; a refused one does not get here.
    std::vector<HttpRequest> requests;
    std::string output;
    // Whether the session wants the connection closed once the bytes have been fed.
    bool finished = false;
};

// `step` must be above zero or the feeding loop would not advance. `end` tells the session, after
// the last piece, that the client has stopped sending.
Outcome run(const std::string& bytes, size_t step, size_t limit = 64, bool end = false) {
    HttpSession session(HttpLimits{},
                        [limit](const HttpRequest& r) {
                            HttpAdmission a;
                            a.body_limit = limit;
                            // The refusal brings its own status, so a 403 in the output can only
                            // come from this admission.
                            if (r.path == "/refused") {
                                a.refused = true;
                                a.response.status = 403;
                            }
                            return a;
                        },
                        {{"X-Default", "1"}});
    Outcome out;
    auto answer = [&] {
        // A loop, since one piece can complete several requests: fed in one go, the three of the
        // first test are all ready after a single take.
        while (session.ready()) {
            HttpRequest r = session.request();
            HttpResponse res;
            // Built before the request is moved into the list, which would leave its strings
            // unspecified.
            res.body = r.method + " " + r.path + " " + r.body;
            out.requests.push_back(std::move(r));
            session.answer(res);
        }
    };
    // Feeding stops once the session no longer reads, so bytes after a refusal or a close are not
    // handed over. The last piece may be shorter: 10 bytes in steps of 7 go as 7 and 3.
    for (size_t at = 0; at < bytes.size() && session.reading(); at += step) {
        session.take(bytes.data() + at, std::min(step, bytes.size() - at));
        answer();
    }
    if (end) session.ended();
    out.output = session.output();
    out.finished = session.closing();
    return out;
}

// The status of each answer in `output`, read one after another (a head,
// then as many bytes of body as its Content-Length says).
std::vector<int> statuses(const std::string& output) {
    std::vector<int> out;
    size_t at = 0;
    while (at < output.size()) {
        // "HTTP/1.1 " is 9 characters and the status is the 3 after it. Anything else here, as
        // after a wrong Content-Length, ends the list early and the caller's comparison fails.
        if (output.compare(at, 9, "HTTP/1.1 ") != 0) break;
        out.push_back(std::stoi(output.substr(at + 9, 3)));
        size_t end = output.find("\r\n\r\n", at);
        if (end == std::string::npos) break;
        size_t length = 0, field = output.find("Content-Length: ", at);
        // A field found past this head's end belongs to a later answer. A 100 has no length of its
        // own, so it counts as 0 and the next answer starts right after the blank line.
        if (field != std::string::npos && field < end)
            length = std::stoul(output.substr(field + 16));
        at = end + 4 + length;
    }
    return out;
}

} // namespace

TEST(StudioHttp, RequestsReadWholeHoweverTheirBytesAreSplit) {
    // Despite its name it holds three requests: a body by length, a chunked one with a chunk
    // extension and a trailer, and one whose lines end in a bare newline.
    const std::string two =
        "POST /api/save?token=a%20b+c HTTP/1.1\r\nHost: h\r\nContent-Length: 5\r\n\r\nhello"
        "POST /p%2Fq HTTP/1.1\r\nhost: h\r\nTransfer-Encoding: chunked\r\n\r\n"
        "3;ext=1\r\nabc\r\n2\r\nde\r\n0\r\nTrailer: x\r\n\r\n"
        "GET /last HTTP/1.1\n\n";
    // Step 1 splits at every possible place, inside line ends and chunk sizes too; the last step
    // gives everything at once.
    for (size_t step : {size_t(1), size_t(2), size_t(7), two.size()}) {
        Outcome r = run(two, step);
        ASSERT_EQ(r.requests.size(), 3u) << "step " << step << ": " << r.output;
        EXPECT_EQ(r.requests[0].body, "hello");
        EXPECT_EQ(r.requests[0].path, "/api/save");
        // In the query both %20 and + stand for a space.
        EXPECT_EQ(r.requests[0].param("token"), "a b c");
        // The first request wrote "Host" and the second "host": the lookup does not depend on the
        // case sent.
        EXPECT_EQ(r.requests[0].header("host"), "h");
        EXPECT_EQ(r.requests[1].path, "/p/q");
        // Chunks of 3 and 2 bytes joined; neither the extension nor the trailer gets into the
        // body.
        EXPECT_EQ(r.requests[1].body, "abcde");
        EXPECT_TRUE(r.requests[1].chunked);
        EXPECT_EQ(r.requests[2].method, "GET");
        EXPECT_EQ(statuses(r.output), (std::vector<int>{200, 200, 200}));
        EXPECT_NE(r.output.find("X-Default: 1\r\n"), std::string::npos);
        EXPECT_FALSE(r.finished) << "a persistent connection was closed";
    }
}

TEST(StudioHttp, EachBadRequestIsAnsweredWithItsStatusAndClosed) {
    struct Case {
        std::string bytes;
        int status;
    };
    // One byte over the 64 that run allows. No body follows, so the 413 has to come from the head
    // alone.
    const std::string big_body = "POST / HTTP/1.1\r\nContent-Length: 65\r\n\r\n";
    // Chunk sizes are hexadecimal: 41 is 65, over the limit at once, while 20 and 21 are 32 and
    // 33, each within 64 but 65 together, so the limit holds for the sum. The long row of f digits
    // must count as too large and not wrap round to a small number. The second 17000-byte header
    // never ends, so its 431 cannot wait for the blank line.
    const Case cases[] = {
        {"GARBAGE\r\n\r\n", 400},
        {"get / HTTP/1.1\r\n\r\n", 400},
        {"GET noslash HTTP/1.1\r\n\r\n", 400},
        {"GET / HTTP/2.0\r\n\r\n", 505},
        {"GET /\x1b[2J HTTP/1.1\r\n\r\n", 400},
        {"GET /%zz HTTP/1.1\r\n\r\n", 400},
        {"GET /%00 HTTP/1.1\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\n folded: x\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nBad Name: x\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nContent-Length: 1x\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nContent-Length: 1\r\nTransfer-Encoding: chunked\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nTransfer-Encoding: gzip, chunked\r\n\r\n", 501},
        {"GET / HTTP/1.1\r\nExpect: everything\r\n\r\n", 417},
        {"GET / HTTP/1.1\r\nX: " + std::string(17000, 'a') + "\r\n\r\n", 431},
        {"GET / HTTP/1.1\r\nX: " + std::string(17000, 'a'), 431},
        {big_body, 413},
        {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n41\r\n", 413},
        {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n20\r\n" + std::string(32, 'a') +
             "\r\n21\r\n",
         413},
        {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nfffffffffffffffff\r\n", 413},
        {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nq\r\n", 400},
        {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nab\r\n", 400},
        {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n1;" + std::string(2000, 'e'), 400},
        {"POST /refused HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello", 403},
    };
    for (const Case& c : cases) {
        // Byte by byte, so each refusal comes at the first byte that settles it.
        Outcome r = run(c.bytes, 1);
        EXPECT_EQ(statuses(r.output), std::vector<int>{c.status}) << c.bytes.substr(0, 120);
        EXPECT_TRUE(r.finished) << c.bytes.substr(0, 120);
        // None reaches the handler, not even the refused request, whose head is well formed and
        // whose body is all there.
        EXPECT_TRUE(r.requests.empty()) << c.bytes.substr(0, 120);
    }
}

TEST(StudioHttp, ConnectionsCloseWhenAskedAndContinueIsSentOnce) {
    Outcome close = run("GET / HTTP/1.1\r\nConnection: close\r\n\r\nGET / HTTP/1.1\r\n\r\n", 3);
    // The second request arrives in full but goes unanswered, since the first asked to close.
    EXPECT_EQ(close.requests.size(), 1u);
    EXPECT_TRUE(close.finished);
    EXPECT_NE(close.output.find("Connection: close"), std::string::npos);
    Outcome old = run("GET / HTTP/1.0\r\n\r\n", 1);
    // HTTP/1.0 closes unless the client asks to keep the connection, the reverse of 1.1.
    EXPECT_TRUE(old.finished);
    Outcome kept = run("GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", 1);
    EXPECT_FALSE(kept.finished);
    Outcome expect =
        run("POST / HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\nok", 1);
    // The body comes in after the head one byte at a time, and still only one 100 goes out before
    // the 200.
    EXPECT_EQ(statuses(expect.output), (std::vector<int>{100, 200}));
    EXPECT_EQ(expect.requests.at(0).body, "ok");
    // A request half sent when the client ends is dropped; a whole one is answered.
    Outcome half = run("POST / HTTP/1.1\r\nContent-Length: 9\r\n\r\nabc", 1, 64, true);
    // Only 3 of the 9 promised bytes came, so no request is ever ready, and the end of input
    // closes the session.
    EXPECT_TRUE(half.finished);
    EXPECT_TRUE(half.requests.empty());
}

TEST(StudioHttp, PrintableTextHoldsNoControlByte) {
    // Control bytes and the non-ASCII 0xff become \x and two hex digits. The backslash is doubled,
    // so a literal "\x1b" in the input cannot be taken for an escaped byte.
    EXPECT_EQ(http_printable("/api/\x1b]0;x\x07\nstudio: saved\\ \xff"),
              "/api/\\x1b]0;x\\x07\\x0astudio: saved\\\\ \\xff");
    // The dots come on top of the limit: 10 characters kept and 3 added.
    EXPECT_EQ(http_printable(std::string(300, 'a'), 10), "aaaaaaaaaa...");
}
