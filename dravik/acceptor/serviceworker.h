#pragma once

// The service worker, which the console and the service mode share, and the
// console mode: the server run in the foreground, ended by SIGINT or SIGTERM.

#include <cstdint>

// Reports the start (start pending, then running; nothing in console mode)
// and runs the server with the given arguments (program path first, then
// the server options); returns its result.
int32_t serviceWorker(int32_t argc, const char* const* argv);

// Acts on one stop signal (SIGINT, SIGTERM): prints "Stopping Dravik
// Service." and requests the server's stop. True when the signal was one of
// them. Runs on the console thread, never in a signal handler.
bool consoleControlHandler(int32_t signal);

// "dravik -console <server options>": argv[0] is the program, argv[1] the
// mode word. Blocks the stop signals in every thread, lets one console thread
// wait for them, runs the service worker on the calling (main) thread and
// returns its result. Call it before any other thread starts.
int32_t runConsoleMode(int32_t argc, const char* const* argv);
