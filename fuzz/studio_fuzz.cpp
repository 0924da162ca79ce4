// libFuzzer target for the studio's request handling without the network:
// the input is the bytes one connection sends (its first byte the size of
// the pieces they arrive in), read by the server's session, every admitted
// request answered by the studio's handler on a show folder made here (two
// timelines, no build, no player). "@TOK@", "@HOST@" and "@@@@REVISION@@@@"
// in the input stand for the token, this server's Host and the revision of
// sources/part1.json (16 digits, as long as what stands for it), so that
// inputs get past the checks a page passes (the dictionary and the seeds
// use them). part1.json is written back as it
// was before each input; a save that the studio takes writes it through its
// usual path. A crash, a leak, or a request answered by the handler's
// catch-all (an exception that escaped) is a finding.
#include "platform/base.h"
#include "tools/studio_app.h"
#include "tools/studio_http.h"
#include "tools/studio_source.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>

namespace {

const char* const part1 = R"({
  // A timeline as the studio reads it.
  "format": "timeline", "name": "one", "tempo": {"bpm": 125, "offset_ms": 0},
  "window": [0, "64b"], "scenes": ["stage.vxm"], "interfaces": ["title.ife"],
  "operators": [
    {"type": "clear", "colour": [20, 24, 40], "clear": ["colour", "depth"],
     "keys": [{"from": 0, "to": "64b", "value": 1000}]},
    {"type": "scene", "target": 0, "shadows": true,
     "keys": [
       {"from": "0b", "to": "8b", "values": [0, 500, 1000], "easing": "sine"},
       {"from": "8b", "to": "9b", "value": 1000}
     ]},
    {"type": "interface", "target": 0, "keys": []}
  ]
})";
const char* const part2 = R"({"format": "timeline", "name": "two", "window": [60000, 70000],
  "operators": [{"type": "noise", "keys": [{"from": 60000, "to": 61000, "random": true}]}]})";

const unsigned char index_html[] = "<html>@TOKEN@</html>";
const unsigned char page_js[] = "let token = 1;";
const StudioAsset assets[] = {
    {"index.html", "text/html; charset=utf-8", index_html, sizeof index_html - 1},
    {"studio.js", "text/javascript; charset=utf-8", page_js, sizeof page_js - 1},
};

Studio* studio = nullptr;
std::string part1_path;

void write_file(const std::string& path, const char* text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

void replace_all(std::string& s, const std::string& from, const std::string& to) {
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    setenv("ORVATH_LOG", "/dev/null", 0);
    base_open(*argc, *argv);
    char dir[] = "/tmp/orvath-fuzz-studio-XXXXXX";
    if (!mkdtemp(dir)) abort();
    std::string folder = dir;
    mkdir((folder + "/sources").c_str(), 0755);
    part1_path = folder + "/sources/part1.json";
    write_file(part1_path, part1);
    write_file(folder + "/sources/part2.json", part2);
    studio = new Studio();
    studio->folder = folder;
    studio->sources = folder + "/sources";
    studio->sources_shown = "sources";
    studio->home = folder;
    studio->home_shown = ".";
    studio->token = "0123456789abcdef0123456789abcdef0123456789abcdef";
    studio->port = 4000;
    studio->assets = assets;
    studio->asset_count = sizeof assets / sizeof assets[0];
    studio->log = nullptr;
    atexit([] { std::filesystem::remove_all(studio->folder); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    write_file(part1_path, part1);
    size_t step = data[0] ? data[0] : 1;
    std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    replace_all(bytes, "@TOK@", studio->token);
    replace_all(bytes, "@HOST@", "127.0.0.1:4000");
    replace_all(bytes, "@@@@REVISION@@@@", studio_revision(part1));

    HttpLimits limits;
    HttpSession session(
        limits, [](const HttpRequest& req) { return studio_admit(*studio, req); },
        studio_headers());
    for (size_t at = 0; at < bytes.size() && session.reading(); at += step) {
        session.take(bytes.data() + at, std::min(step, bytes.size() - at));
        while (session.ready()) {
            HttpRequest req = session.request();
            HttpResponse res = studio_handle(*studio, req);
            // A handler that failed (an exception that reached the catch-all)
            // is a finding, as a crash is.
            if (res.status < 200 || res.status > 599 ||
                (res.status == 500 &&
                 res.body == R"({"error":"the studio failed on this request","ok":false})"))
                abort();
            session.answer(res);
        }
        session.sent(session.output().size());
    }
    session.ended();
    return 0;
}
