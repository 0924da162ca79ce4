// Live reload (app/reload.h): one inotify descriptor on the three folders,
// read without waiting once a frame, and the reloads it leads to.
//
// Decisions:
// - Saving is seen in both its forms: a file written in place is complete
//   when it is closed (IN_CLOSE_WRITE), one written aside and renamed over
//   the old one when it arrives (IN_MOVED_TO). Partial writes are never read.
// - Changes gather until the folders have been quiet for a moment, so one
//   save (often several events) or a tool writing many files is one reload.
// - Projects share scenes through the scene cache, so the five projects and
//   the demo's layer sets are loaded again together, as one set: simple, and
//   at start-up speed well within half a second. The new set is loaded
//   completely beside the old one, which then is freed; the texture
//   references the new set takes before the old one lets go keep every
//   picture it shares in the table, so an unchanged set reloads without a
//   single texture being made again.
// - A picture is read again into its own GL textures: scenes and layers keep
//   the names they hold, and nothing else needs loading.
// - A program is built beside the one in use and replaces it only when it
//   compiled and linked.
// - A watched folder deleted (or renamed away) and made again is watched
//   again: the work folder itself is watched for the three names arriving,
//   and the files the new folder already holds count as saved.
// - Running out of memory during a reload is one more reason a reload
//   fails: the loaders throw instead of ending the program
//   (MemoryFailureThrows), free what they had loaded, and the last good
//   version stays.
#include "app/reload.h"
#include "fex/project.h"
#include "ife/ife.h"
#include "platform/base.h"
#include "platform/fileio.h"
#include "platform/shader.h"
#include "platform/subsys.h"
#include "texture/texture.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <new>
#include <set>
#include <string>
#include <sys/inotify.h> // Required for: inotify_init1, inotify_add_watch
#include <unistd.h>      // Required for: read, close

namespace {

constexpr int FOLDERS = 3;
constexpr const char* FOLDER_NAMES[FOLDERS] = {"data", "textures", "shaders"};
constexpr int DATA = 0, SHADERS = 2;

// What the changes seen so far ask for.
struct Pending {
    bool any = false;
    uint32_t first_ms = 0;
    uint32_t last_ms = 0;
    bool everything = false; // the kernel's queue overflowed: changes were lost
    bool show = false;       // projects and layer sets
    bool programs = false;
    std::set<std::string> textures; // table names ("textures/stars.png")
    std::set<std::string> files;    // every file that asked for something
};

struct State {
    ReloadTargets targets;
    int fd = -1;
    uint32_t applied = 0; // reloads applied, see reload_count()
    int watches[FOLDERS] = {-1, -1, -1};
    int home_watch = -1; // the work folder, for the three folders made again
    Pending pending;
};
State state;

// The new set is loaded here before it replaces the targets' records.
FEX_Project fresh_projects[RELOAD_MAX_PROJECTS];
ife_interface fresh_layers[RELOAD_MAX_LAYERS];

// One line in the log and on stderr, where a developer playing the show looks.
void say(const std::string& line) {
    log_line(Str255(line));
    fprintf(stderr, "orvath: %s\n", line.c_str());
}

void keep_last_good(const std::string& why) {
    say("[reload] " + why + "; keeping the last good version");
}

bool live_texture(const std::string& name) {
    for (int i = 0; i < TEX_SLOTS; i++) {
        const txNode& n = tex_slot(i);
        if (n.uploaded && !n.free && n.name.view() == name) return true;
    }
    return false;
}

bool show_file(const std::string& name) {
    size_t dot = name.rfind('.');
    if (dot == std::string::npos) return false;
    std::string ext = name.substr(dot + 1);
    for (char& c : ext)
        c = char(tolower(static_cast<unsigned char>(c)));
    return ext == "fex" || ext == "ife" || ext == "vxm";
}

bool program_file(const std::string& path) {
    const ReloadTargets& t = state.targets;
    for (int i = 0; i < t.program_count; i++)
        if (path == file_native_path(t.programs[i].fragment_file) ||
            path == file_native_path(t.programs[i].vertex_file))
            return true;
    return false;
}

void mark(uint32_t now_ms) {
    Pending& p = state.pending;
    if (!p.any) p.first_ms = now_ms;
    p.any = true;
    p.last_ms = now_ms;
}

// One saved file of a watched folder; files nothing uses (an editor's
// temporary files among them) ask for nothing.
void note(int folder, const std::string& name, uint32_t now_ms) {
    Pending& p = state.pending;
    std::string path = std::string(FOLDER_NAMES[folder]) + "/" + name;
    bool used = false;
    if (live_texture(path)) {
        p.textures.insert(path);
        used = true;
    }
    if (folder == DATA && show_file(name)) {
        p.show = true;
        used = true;
    }
    if (folder == SHADERS && program_file(path)) {
        p.programs = true;
        used = true;
    }
    if (!used) return;
    p.files.insert(path);
    mark(now_ms);
}

constexpr uint32_t FOLDER_EVENTS = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVE_SELF;

// The folder `f` arrived in the work folder (made, or renamed into place):
// the watch goes to it, and what it holds already was saved unseen.
void watch_again(int f, uint32_t now_ms) {
    if (state.watches[f] >= 0) inotify_rm_watch(state.fd, state.watches[f]);
    state.watches[f] = inotify_add_watch(state.fd, FOLDER_NAMES[f], FOLDER_EVENTS);
    if (state.watches[f] < 0) {
        say(std::string("[reload] cannot watch ") + FOLDER_NAMES[f] + "/: " + strerror(errno));
        return;
    }
    log_line(Str255(std::string("[reload] ") + FOLDER_NAMES[f] + "/ made again: watching it"));
    if (DIR* dir = opendir(FOLDER_NAMES[f])) {
        while (const dirent* entry = readdir(dir))
            if (entry->d_type == DT_REG || entry->d_type == DT_UNKNOWN)
                note(f, entry->d_name, now_ms);
        closedir(dir);
    }
}

void read_events(uint32_t now_ms) {
    if (state.fd < 0) return;
    alignas(inotify_event) char buffer[8192];
    for (;;) {
        ssize_t n = read(state.fd, buffer, sizeof buffer);
        if (n <= 0) return; // EAGAIN: nothing more for now
        for (ssize_t at = 0; at < n;) {
            const auto* ev = reinterpret_cast<const inotify_event*>(buffer + at);
            at += ssize_t(sizeof(inotify_event) + ev->len);
            if (ev->mask & IN_Q_OVERFLOW) {
                state.pending.everything = true;
                mark(now_ms);
                continue;
            }
            if (ev->wd == state.home_watch) {
                if ((ev->mask & IN_ISDIR) && (ev->mask & (IN_CREATE | IN_MOVED_TO)))
                    for (int f = 0; f < FOLDERS; f++)
                        if (strcmp(ev->name, FOLDER_NAMES[f]) == 0) watch_again(f, now_ms);
                continue;
            }
            for (int f = 0; f < FOLDERS; f++) {
                if (state.watches[f] != ev->wd) continue;
                // Deleted (the kernel drops the watch) or renamed away (the
                // watch would follow it): no longer the folder of that name.
                if (ev->mask & IN_IGNORED) {
                    state.watches[f] = -1;
                } else if (ev->mask & IN_MOVE_SELF) {
                    inotify_rm_watch(state.fd, ev->wd);
                    state.watches[f] = -1;
                } else if (!(ev->mask & IN_ISDIR) && ev->len) {
                    note(f, ev->name, now_ms);
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------
// The reloads
// ---------------------------------------------------------------------------

void reload_texture(const std::string& name, bool quiet) {
    int slots = 0;
    try {
        MemoryFailureThrows recoverable;
        slots = tex_reload(Str255(name));
    } catch (const std::bad_alloc&) {
        keep_last_good(name + ": out of memory");
        return;
    }
    if (slots < 0)
        keep_last_good(name + ": the texture loader cannot read it");
    else if (slots > 0 && !quiet)
        say("[reload] " + name + " reloaded");
}

// The programs with a source among `files` (every program when empty); each
// changed source is named in the log.
void reload_programs(const std::set<std::string>& files) {
    const ReloadTargets& t = state.targets;
    for (int i = 0; i < t.program_count; i++) {
        const ReloadProgram& p = t.programs[i];
        std::string sources[2] = {file_native_path(p.fragment_file),
                                  file_native_path(p.vertex_file)};
        bool changed = files.count(sources[0]) || files.count(sources[1]);
        if (!files.empty() && !changed) continue;
        GLhandleARB made = 0;
        std::string error;
        bool built = false;
        try {
            MemoryFailureThrows recoverable;
            built = shader_try_load_program(made, p.fragment_file, p.vertex_file, error);
        } catch (const std::bad_alloc&) {
            if (made) shader_delete_program(made);
            error = sources[0] + " + " + sources[1] + ": out of memory";
        }
        if (!built) {
            keep_last_good(error);
            continue;
        }
        shader_delete_program(*p.program);
        *p.program = made;
        for (const std::string& source : sources)
            if (files.count(source)) say("[reload] " + source + " reloaded");
    }
}

void free_layers(ife_interface* layers, int count) {
    for (int i = 0; i < count; i++) {
        ife_release_textures(layers[i]);
        ife_free(layers[i]);
    }
}

// The projects and layer sets as one set; the files that asked for it are
// named in the log. False when something did not load (nothing changed then).
bool reload_show(const std::set<std::string>& files) {
    const ReloadTargets& t = state.targets;
    auto begin = std::chrono::steady_clock::now();
    std::string error;
    int layers = 0;
    bool ok = true;
    // The try-loaders free what they loaded and fail on running out of
    // memory; what is left to catch here is the memory the reload itself
    // asks for between them.
    try {
        MemoryFailureThrows recoverable;
        for (; ok && layers < t.layer_count; layers++)
            ok = ife_try_load(fresh_layers[layers], t.layer_files[layers], t.layer_texture_dir,
                              error);
        if (ok) {
            Str255 names[RELOAD_MAX_PROJECTS];
            for (int i = 0; i < t.project_count; i++)
                names[i] = t.project_files[i];
            ok = fex_load_project_set(fresh_projects, names, t.project_count, error);
        }
    } catch (const std::bad_alloc&) {
        ok = false;
        error = (layers < t.layer_count ? file_native_path(t.layer_files[layers])
                                        : std::string("the show's projects")) +
                ": out of memory";
    }
    if (!ok) {
        free_layers(fresh_layers, layers);
        keep_last_good(error);
        return false;
    }
    // The new set is complete: the old one goes.
    fex_free_project_set(t.projects, t.project_count);
    free_layers(t.layers, t.layer_count);
    for (int i = 0; i < t.project_count; i++) {
        t.projects[i] = fresh_projects[i];
        fresh_projects[i] = FEX_Project{};
    }
    for (int i = 0; i < t.layer_count; i++) {
        t.layers[i] = fresh_layers[i];
        fresh_layers[i] = ife_interface{};
    }
    std::chrono::duration<double, std::milli> ms = std::chrono::steady_clock::now() - begin;
    for (const std::string& f : files)
        if (f.compare(0, 5, "data/") == 0 && show_file(f)) say("[reload] " + f + " reloaded");
    char line[120];
    snprintf(line, sizeof line, "[reload] %d projects and %d layer sets loaded again in %.0f ms",
             t.project_count, t.layer_count, ms.count());
    log_line(Str255(line));
    return true;
}

void apply(const Pending& work) {
    if (work.everything) {
        reload_everything();
        return;
    }
    for (const std::string& name : work.textures)
        reload_texture(name, false);
    if (work.programs) reload_programs(work.files);
    if (work.show) reload_show(work.files);
}

} // namespace

void reload_start(const ReloadTargets& targets) {
    reload_stop();
    state.targets = targets;
    if (state.targets.project_count > RELOAD_MAX_PROJECTS)
        state.targets.project_count = RELOAD_MAX_PROJECTS;
    if (state.targets.layer_count > RELOAD_MAX_LAYERS)
        state.targets.layer_count = RELOAD_MAX_LAYERS;
    state.fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (state.fd < 0) {
        say(std::string("[reload] cannot watch the show's folders: ") + strerror(errno) +
            "; F5 reloads");
        return;
    }
    state.home_watch = inotify_add_watch(state.fd, ".", IN_CREATE | IN_MOVED_TO | IN_ONLYDIR);
    if (state.home_watch < 0)
        say(std::string("[reload] cannot watch the work folder: ") + strerror(errno) +
            "; a folder deleted and made again is not watched again");
    std::string watched;
    for (int f = 0; f < FOLDERS; f++) {
        state.watches[f] = inotify_add_watch(state.fd, FOLDER_NAMES[f], FOLDER_EVENTS);
        if (state.watches[f] < 0)
            say(std::string("[reload] cannot watch ") + FOLDER_NAMES[f] + "/: " + strerror(errno));
        else
            watched += std::string(watched.empty() ? "" : ", ") + FOLDER_NAMES[f] + "/";
    }
    log_line(Str255("[reload] watching " + watched));
}

void reload_stop() {
    if (state.fd >= 0) close(state.fd);
    state.fd = -1;
    for (int& w : state.watches)
        w = -1;
    state.home_watch = -1;
    state.pending = Pending{};
}

const ReloadTargets& reload_targets() {
    return state.targets;
}

void reload_poll(uint32_t now_ms) {
    read_events(now_ms);
    Pending& p = state.pending;
    if (!p.any) return;
    if (now_ms - p.last_ms < RELOAD_QUIET_MS && now_ms - p.first_ms < RELOAD_LATEST_MS) return;
    Pending work = std::move(p);
    p = Pending{};
    state.applied++;
    try {
        apply(work);
    } catch (const std::bad_alloc&) {
        keep_last_good("out of memory");
    }
}

uint32_t reload_count() {
    return state.applied;
}

void reload_everything() {
    state.applied++;
    // Changes not yet applied are part of everything.
    read_events(0);
    state.pending = Pending{};
    say("[reload] everything");
    std::set<std::string> names;
    for (int i = 0; i < TEX_SLOTS; i++) {
        const txNode& n = tex_slot(i);
        if (n.uploaded && !n.free) names.insert(n.name.str());
    }
    for (const std::string& name : names)
        reload_texture(name, true);
    reload_programs({});
    if (reload_show({}))
        say("[reload] " + std::to_string(names.size()) + " textures, the programs, " +
            std::to_string(state.targets.project_count) + " projects and " +
            std::to_string(state.targets.layer_count) + " layer sets reloaded");
}
