// The sway IPC client: connection, blocking request-and-reply exchanges, a
// request whose reply carries a descriptor (window thumbnails), a
// non-blocking drain of pending events, and two descriptor helpers.
//
// Contract: every function returns its result or -1 and prints nothing. No
// exchange waits longer than KL_SWAY_TIMEOUT_MS for a compositor that has
// stopped writing or reading. Replies go into caller buffers only; a reply
// longer than the buffer is cut and its rest consumed, so the socket stays
// on a message boundary for the next exchange.
#pragma once

#include <cstdint>

#include "session/limits.h"

// Message framing, both directions: "i3-ipc", payload length, message type
// (both unsigned 32-bit in the machine's byte order), then the payload.
inline constexpr int KL_SWAY_HEADER_SIZE = 14;
inline constexpr int KL_SWAY_MAGIC_SIZE = 6;
inline constexpr uint32_t KL_SWAY_EVENT_BIT = 0x80000000u;  // set in the type of an event
inline constexpr int KL_SWAY_DISCARD_CHUNK = 1024;  // piece size when skipping a reply's rest
inline constexpr int KL_DRAIN_CHUNK = 4096;         // read size of the event drain

// Request types used by the environment's programs (sway's numbering).
enum : uint32_t {
    KL_SWAY_RUN_COMMAND = 0,
    KL_SWAY_GET_WORKSPACES = 1,
    KL_SWAY_SUBSCRIBE = 2,
    KL_SWAY_GET_OUTPUTS = 3,
    KL_SWAY_GET_TREE = 4,
    KL_SWAY_GET_VERSION = 7,
};

// A connected stream socket to the IPC socket at path, or -1 (null path,
// a path longer than KL_SWAY_PATH_MAX, no socket, no connection).
int kl_sway_connect(const char* path);

// Sends one request (a negative payload length counts as 0) and reads its
// reply: min(reply length, reply_cap) payload bytes go into reply, with no
// NUL added. The number of bytes stored, or -1 (also when the whole
// exchange has not ended within KL_SWAY_TIMEOUT_MS).
int kl_sway_request(int fd, uint32_t type, const char* payload, int payload_len, char* reply,
                    int reply_cap);

// Sends one request and receives its reply with a descriptor attached: the
// reply's text (as far as it came with the descriptor) goes into text,
// NUL-terminated and cut to text_cap - 1 bytes. The descriptor, or -1 when
// none came or the exchange failed or did not end within
// KL_SWAY_TIMEOUT_MS; text_cap must be at least 1.
int kl_sway_thumbnail(int fd, uint32_t type, const char* payload, int payload_len, char* text,
                      int text_cap);

// Reads whatever is waiting on fd without blocking (switching it to
// non-blocking mode) and returns the set of message types below 32 seen in
// it (bit n: type n, the event bit ignored); 0 when none, also for a
// negative fd. -1 when the compositor has closed the socket (or reading
// fails) and nothing was seen before: types seen before the end are
// reported first, the end at the next call. A message split between two
// calls counts once, when its header is complete; the partial message is
// kept for up to KL_DRAIN_FDS descriptors at once, and forgotten when
// kl_fd_close closes the descriptor or kl_sway_connect returns it anew.
int64_t kl_drain_fd(int fd);

// Reads up to size bytes from the start of the file; the count, or -1.
int kl_fd_read(int fd, void* buffer, int size);
// Closes fd when it is not negative (and forgets what the drain kept for it).
void kl_fd_close(int fd);
