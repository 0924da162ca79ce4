// The studio's requests (docs/studio.md): the page, the show as the page
// needs it, saves of edited keys into the timeline sources with the build
// and the check after them, and play, pause and seek passed on to a player's
// control channel. Without the network: the server (tools/studio_server.h)
// calls `studio_admit` with each request's head and `studio_handle` with
// each whole request; a fuzz target calls them directly.
#pragma once
#include "tools/studio_assets.h"
#include "tools/studio_http.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <vector>

// The largest body of a save (a save of every key of a part is far smaller)
// and of a player command.
constexpr size_t STUDIO_SAVE_LIMIT = 8u << 20;
constexpr size_t STUDIO_COMMAND_LIMIT = 4u << 10;
// The largest timeline, beat grid and music the studio reads.
constexpr uint64_t STUDIO_SOURCE_LIMIT = 32u << 20;
constexpr uint64_t STUDIO_MUSIC_LIMIT = 64u << 20;
constexpr int STUDIO_PARTS = 5;

struct Studio {
    std::string folder;  // DIR, absolute
    std::string sources; // the timelines' folder, absolute
    std::string home;    // the player's home (data/, textures/, shaders/), absolute
    std::string sources_shown, home_shown; // both relative to DIR, for the page
    std::vector<std::string> build;        // the build's command line; empty when none
    std::string token;
    int port = 0;
    int build_seconds = 900; // how long the build may run before it is stopped
    // The page's files; index.html gets the token.
    const StudioAsset* assets = nullptr;
    size_t asset_count = 0;

    std::mutex saving;   // one save (and its build) at a time
    std::mutex reading;  // one reading of the whole show at a time (its memory)
    std::mutex checking; // one check at a time (the texture loader is one for all)
    // Where the studio says what it did and what it refused (none: nowhere).
    FILE* log = stderr;
    std::mutex logging; // refusals printed: at most a few a second
    double log_window = 0;
    int log_count = 0, log_dropped = 0;

    // The connection to the player's control channel: one for the whole
    // studio, taken by one request at a time, so the page's polling and its
    // buttons never add up to more clients than the player serves, and
    // every answer belongs to the command before it.
    std::mutex player_lock;
    int player_fd = -1;
    int player_late = 0; // commands sent whose answers have not come yet

    std::atomic<bool> stopping{false};
    std::mutex build_lock;
    pid_t build_group = 0; // the running build's process group, 0 when none
};

// The headers of every answer: no caching, no referrer, a content security
// policy that allows only the page's own files.
HttpHeaders studio_headers();
// Whether a request may go on, from its head alone: the Host and Origin
// headers, the token, JSON for requests that change something; the body's
// limit by its route. A refusal is printed on stderr (at most a few a
// second, every byte of the request shown as printable text).
HttpAdmission studio_admit(Studio& s, const HttpRequest& req);
// The answer to a whole admitted request. Never throws: a failure is a 500
// with a message of the studio's own.
HttpResponse studio_handle(Studio& s, const HttpRequest& req);
// Ends a build that runs (the studio stops) and refuses new ones.
void studio_stop(Studio& s);
// Closes the player's connection.
void studio_close_player(Studio& s);
