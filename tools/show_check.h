// The check of a whole show folder (DIR holding data/, textures/, shaders/)
// as the player will read it: every file it needs present and loadable, and
// what its files name in range. `orvath-tool check DIR` prints the findings.
#pragma once
#include <string>
#include <vector>

struct ShowFinding {
    bool error = false;  // the player stops, or reads past what a file holds
    std::string file;    // the file at fault or the one that asks, relative to DIR
    std::string place;   // "operator 3 (\"scene\")", "material 2", ...; may be empty
    std::string problem; // what is wrong and what the player makes of it
};

// Every finding for the show in `dir`, errors first, each group in file
// order. With `decode_textures`, textures are decoded by the player's
// texture loader (modules/libtl.so beside the program); without it (or
// without the library) only their presence is checked.
std::vector<ShowFinding> show_check(const std::string& dir, bool decode_textures = true);

// "error: FILE: PLACE: PROBLEM" (the place left out when empty).
std::string show_finding_line(const ShowFinding& f);

// The show's length and the files the player reads at start-up.
constexpr int SHOW_CHECK_LENGTH_MS = 125000;
constexpr int SHOW_CHECK_PROJECTS = 5;
