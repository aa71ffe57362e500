// Plain socket helpers for the loopback test servers: listening on and
// connecting to 127.0.0.1, and sending a whole buffer.
#pragma once

#include <cstddef>

namespace jdsales::test {

// A socket listening on 127.0.0.1 on a free port, which is stored in `port`.
// Throws std::runtime_error when the socket cannot be made.
int ListenOnLoopback(int& port);

// A socket connected to 127.0.0.1:<port>, or -1.
int ConnectToLoopback(int port);

// Sends all `size` bytes (no SIGPIPE on a closed peer); false when the peer
// is gone.
bool SendAll(int fd, const char* data, std::size_t size);

// Waits up to `milliseconds` for `fd` to become readable (or closed).
bool WaitReadable(int fd, int milliseconds);

}  // namespace jdsales::test
