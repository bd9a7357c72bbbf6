// The connection layer's error numbers: the classic socket error numbers, from errno. Shared by
// the socket and the TLS module, which reports the socket's failures under the same numbers.
#pragma once

int SocketErrorNumber(int errnoValue);
inline constexpr int kErrorHostNotFound = 11001;
