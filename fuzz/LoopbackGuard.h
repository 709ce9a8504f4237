#pragma once
// Keeps a fuzz target's HTTP client on its own loopback peer: while a port is allowed, every
// TCP connection the process opens must go to 127.0.0.1 on that port, and host names are
// never looked up. Anything else fails at once as a refused connection or an unknown name,
// so that an address taken from fuzzed bytes can never reach the network or another
// program's port.

#include <cstdint>

namespace LoopbackGuard {

// The one port that connections may go to (0: none).
void AllowPort(std::uint16_t APort);

// Connections to the allowed port made so far.
int Connections();

}  // namespace LoopbackGuard
