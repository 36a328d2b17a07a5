#pragma once
// The link engine in one include: frames, the session record, the receiver
// and dispatcher, the request engine, the command builders and the attach
// sequence. Every routine takes the session record it works on.

#include "link/attach.h"
#include "link/commands.h"
#include "link/frame.h"
#include "link/receiver.h"
#include "link/request.h"
#include "link/session.h"
