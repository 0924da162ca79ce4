// Effect projects: the records of a project file, the file's byte image, the
// loader that fills a project and loads the scenes and interface-layer files
// it names, and the program-wide scene cache that lets projects share scenes.
//
// A project file is little-endian: a 284-byte header (name, window, two
// reserved words, three counts), 256-byte scene paths, 256-byte interface
// paths, 304-byte operator records, then the 24-byte keys of every operator
// in operator order. Only the file-name part of a stored path is used: scenes
// and interface files always come from the "data" folder.
#pragma once
#include "platform/str255.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct VXM_SCENE;
struct ife_interface;

// One key of an operator: active from `start` through `end` (thousandths of
// the project window, inclusive), shaped by `easing` through three values.
// The in-memory record is the 24-byte file image.
struct FEX_Key {
    int32_t start;
    int32_t end;
    uint8_t easing;     // 0 linear, 1 sine, 2 cosine
    uint8_t padding[3]; // carried, ignored
    int32_t value_start;
    int32_t value_mid;
    int32_t value_end;
};
static_assert(sizeof(FEX_Key) == 24 && offsetof(FEX_Key, value_start) == 12);

// One operator: an action of `type`, its parameter bytes and its keys.
struct FEX_Operator {
    int32_t type;
    int32_t target;     // index into the project's scenes or interfaces
    uint8_t params[32]; // meaning depends on `type`
    FEX_Key* keys;      // the operator's `key_count` keys (the file's word here is ignored)
    int32_t key_count;
    Str255 name; // label; not used when playing
};

// One section of the show: its window on the timeline and what it draws.
struct FEX_Project {
    Str255 name;
    int32_t start_ms = 0;
    int32_t end_ms = 0;
    int32_t reserved1 = 0;
    int32_t reserved2 = 0;
    int32_t scene_count = 0;
    int32_t interface_count = 0;
    int32_t operator_count = 0;
    FEX_Operator* operators = nullptr;
    VXM_SCENE* scenes = nullptr;
    ife_interface* interfaces = nullptr;
};

// Sizes of the file's parts.
constexpr size_t FEX_HEADER_SIZE = 284;
constexpr size_t FEX_PATH_SIZE = 256;
constexpr size_t FEX_OPERATOR_SIZE = 304;
constexpr size_t FEX_KEY_SIZE = 24;

// The program-wide scene cache: the file-name part of every scene loaded from
// disk and the project scene record it was loaded into. Entries are never
// removed; beyond FEX_SCENE_CACHE_SIZE names scenes load uncached.
constexpr int FEX_SCENE_CACHE_SIZE = 256;
struct FEX_SceneCache {
    Str255 names[FEX_SCENE_CACHE_SIZE];
    VXM_SCENE* scenes[FEX_SCENE_CACHE_SIZE];
    int32_t count;
};
extern FEX_SceneCache fex_scene_cache;
// Empties the cache (every name empty, count 0); the effect resources do this
// once before the first project loads.
void fex_scene_cache_clear();

// The text after the last "\" or "/" of `path`; the whole path when it has none.
Str255 fex_file_name_part(const Str255& path);

// Fills `project` from the file `file_name` (stored form, "\" allowed): loads
// every scene (once per distinct file-name part, through the cache) and every
// interface file from "data", each after a `progress` call, then the operators
// and keys. A missing, cut-short or malformed file ends the program with a
// message naming the file and the offset or field.
// `progress`, when given, is called once before each scene and each layer
// file loads (the player ticks its loading display with it).
void fex_load_project(FEX_Project& project, const Str255& file_name, void (*progress)() = nullptr);

// Loads `count` projects in order from `file_names`, as start-up does, into
// the fresh records `projects`, with an emptied scene cache, without ending
// the program on a bad file (running out of memory still ends it). True: the
// projects are loaded and the cache is theirs; the set they replace keeps its
// scenes until fex_free_project_set. False: `error` names the file and what
// was wrong, everything loaded so far is freed and the cache is as it was.
bool fex_load_project_set(FEX_Project* projects, const Str255* file_names, int count,
                          std::string& error);
// Frees projects loaded together: every scene once (its copies in other
// projects of the set share it) with its GL buffers and texture references,
// every interface set with its texture references, the operators and keys,
// and the lists. The records become empty. The set must no longer be in the
// scene cache (a successor's load emptied it).
void fex_free_project_set(FEX_Project* projects, int count);

// Operator type numbers as stored in `type`.
enum : int32_t {
    FEX_OP_VIEWPORT = 1,
    FEX_OP_OBJECT_ROTATION = 6,
    FEX_OP_FIELD_OF_VIEW = 7,
    FEX_OP_CLEAR = 1000,
    FEX_OP_SCENE = 1001,
    FEX_OP_INTERFACE = 1002,
    FEX_OP_NOISE = 1004,
    FEX_OP_OVERLAY = 1005,
    FEX_OP_BLUR_H = 2001,
    FEX_OP_BLUR_V = 2002,
    FEX_OP_BLUR_HV = 2003,
    FEX_OP_CAPTURE = 3000,
    FEX_OP_EMITTER_FLICKER = 4001,
    FEX_OP_RING = 4002,
    FEX_OP_GRID = 4003,
    FEX_OP_ARCS = 4004,
    FEX_OP_POINT_FIELD = 4005,
    FEX_OP_EMITTER_SWITCH = 4006,
};

// ---- The byte image, without loading anything (tool, tests, fuzzers) ----

// An operator as stored, with its keys.
struct FEX_OperatorImage {
    FEX_Operator record;  // `keys` null; `key_count` equals keys.size()
    uint32_t stored_keys; // the meaningless word the file holds at offset 40
    std::vector<FEX_Key> keys;
};

// A whole project file. The counts of `header` equal the list sizes.
struct FEX_ProjectImage {
    FEX_Project header; // name, window, reserved words and counts; no lists
    std::vector<Str255> scene_paths;
    std::vector<Str255> interface_paths;
    std::vector<FEX_OperatorImage> operators;
    std::vector<uint8_t> trailing; // bytes after the last key, kept as found
};

// Reads a project file image. False on a cut-short or malformed image, with
// `error` saying what and where and `error_code` the exit code the program
// uses for it (EIO for a cut-short file, EINVAL for a bad value).
bool fex_parse_project(const uint8_t* data, size_t size, FEX_ProjectImage& image,
                       std::string& error, int& error_code);
// The bytes of `image`; counts are taken from the list sizes. Strings keep
// their bytes past the length, so parse → write gives the same bytes back.
std::vector<uint8_t> fex_write_project(const FEX_ProjectImage& image);
