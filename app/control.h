// The control channel: under -debug in real-time play, a local program (the
// browser studio, or socat by hand) plays, pauses and seeks the show and
// reads its time, through a Unix stream socket in the player's home folder.
//
// Requests are lines of ASCII, each ending in "\n" ("\r\n" too), each at
// most CONTROL_LINE_MAX bytes before its "\n":
//   state       -> ok MS playing | ok MS paused
//   play        -> resumes (nothing when playing), then the state
//   pause       -> pauses (nothing when paused), then the state
//   seek MS     -> MS decimal digits, 0 to CONTROL_SEEK_MAX_MS; the show and
//                  the music move there, playing or paused; then the state
// MS is the show time of the frame the player is at, after the command. A
// line that is none of these is answered "error WHY" and its connection
// closed; the log says "[control] refused: WHY", never the client's bytes.
// docs/control-channel.md is the manual.
#pragma once
#include "app/timeline.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

// Relative to the home folder, which the player has changed into.
constexpr const char* CONTROL_SOCKET_NAME = ".orvath-control";
constexpr size_t CONTROL_LINE_MAX = 64;
// Clients at once; one more is answered "error too many clients" and closed.
constexpr int CONTROL_CLIENTS_MAX = 4;
// The show's end: a seek there ends the show as reaching it does.
constexpr uint32_t CONTROL_SEEK_MAX_MS = SHOW_LENGTH_MS;

enum class ControlCommand { STATE, PLAY, PAUSE, SEEK, REFUSED };

struct ControlRequest {
    ControlCommand command = ControlCommand::REFUSED;
    uint32_t seek_ms = 0;      // SEEK
    const char* why = nullptr; // REFUSED: "unknown command", "bad time", "line too long"
};

// One request line: its bytes before the "\n" (a "\r" at its end is
// dropped). More than CONTROL_LINE_MAX bytes is "line too long" whatever
// they hold; a byte outside printable ASCII, or a word that is not a
// command, "unknown command"; "seek" without exactly one number in range
// after one space, "bad time".
ControlRequest control_parse(std::string_view line);

// Opens the channel in the current folder (the home). Something already at
// the socket's name is looked at first: another player listening there, or
// anything that is not a socket, means no channel (logged, the show plays
// on); a socket nobody listens on, left by a player that crashed, is
// replaced. The channel closes itself on the exit slots' paths.
void control_open();
// Once a frame, after the keys: takes new clients and answers every complete
// request, without waiting. Acts on the real-time clock's pause and origin
// as the Space and seek keys do (app/timeline.h), with the music. Nothing
// when the channel is not open.
void control_poll(TimelinePause& pause, int32_t& clock_start_ms);
// Closes the clients and removes the socket, if it is still the one this
// player made.
void control_close();
