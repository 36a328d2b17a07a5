#pragma once
// Discovery and attach: the box announces itself, the server attaches it,
// moves to UDP in network mode and checks the link with a Ping.

#include "link/session.h"

#include <QString>
#include <cstdint>

// Handler of the discover frame; starts the attach when the link waits for one.
int32_t kxtest_process_discover(kx_context *ctx, const uint8_t *frame);
// The attach sequence. Returns how it ended and keeps that in
// ctx->io.attachOutcome, unless the connection it worked for has ended and
// another one begun meanwhile: that one is left alone.
AttachOutcome kxtest_attach(kx_context *ctx);
// The server's hardware address and, in network mode, the addresses and the
// bound UDP socket. -1 when the socket could not be bound (the operator has
// been told).
int kxtest_setup_addresses(kx_context *ctx);
// Dotted quad to four octets, octet by octet: each part decimal, its low 8
// bits kept; -1 on fewer than four parts or a part that is not a number
// (the octets before it are written already).
int kxtest_parse_ip(const QString &text, uint8_t out[4]);
