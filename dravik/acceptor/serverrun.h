#pragma once

// The server run: the body of the daemon in console (and service) mode.

#include <cstdint>

// Parses the options, registers the classes that may arrive, and keeps one
// listener alive until a stop is requested; a listener that ends with an
// error is replaced. Returns 0 after an orderly stop (once every library
// thread has ended), 2 after a start-up error, 1 for bad options and 10 when
// the listen port cannot be opened; the program exits with the result.
int32_t runServer(int32_t argc, const char* const* argv);

// Ends the run: any thread, any time, never from a signal handler. A stop
// before the run's loop still lets the run open and close its port once.
void requestServerStop();

// The prototypes of every class that may arrive on a connection.
void registerDaemonClasses();
// The service-controller factories of the library clients, through the
// registration the program set (they live in a layer above this one); none
// without it.
void registerServiceControlerFactories();
void setServiceControlerFactoryRegistration(void (*pRegister)());

// Forgets an earlier run's stop request. For tests that run the server more
// than once in one process.
void resetServerStopForTests();
