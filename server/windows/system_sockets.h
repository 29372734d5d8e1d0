#pragma once

// Winsock's socket and poll declarations (WSAPoll's pollfd), the server's counterpart of the
// POSIX headers.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <sys/types.h>
