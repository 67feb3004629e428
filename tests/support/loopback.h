#pragma once
// Loopback TCP for tests that talk to a server of the program or run one of their own.

#include <chrono>

namespace tavu::testing {

// A loopback port nobody listens on right now.
int free_loopback_port();

// A connection to 127.0.0.1:`port` whose reads give up after `read_limit`; -1 when refused.
// A `receive_buffer` of bytes keeps the receive window that small (0: the system's default).
// The caller closes it.
int connect_loopback(int port, std::chrono::seconds read_limit = std::chrono::seconds(20), int receive_buffer = 0);

}  // namespace tavu::testing
