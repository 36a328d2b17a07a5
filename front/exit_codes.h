#pragma once
// Exit status of morvaup-cli, as scripts and service benches read it (the
// result table maps every job result to one of them).

enum CliExit : int {
    EXIT_READY = 0,          // done: box attached and ready, every command succeeded
    EXIT_NO_ANSWER = 1,      // the box did not answer, restarted, or a job failed on the box
    EXIT_BAD_ARGUMENTS = 2,  // also: not confirmed, not offered, wrong kind of image
    EXIT_PORT_UNUSABLE = 3,  // missing, in use, no permission, or failed while in use
    EXIT_NO_BOX = 4,         // no box switched on within the wait
    EXIT_BAD_NETWORK = 5,    // PC or box address not usable, UDP bind failed
    EXIT_FILE_ERROR = 6,     // an image or backup file cannot be read or written
    EXIT_BOX_FAILED = 7,     // bench: at least one box failed (each box's own status is in its box-end)
    EXIT_DIFFERS = 8,        // verify: the box answered, and its flash differs from the image
    EXIT_STOPPED = 130,      // stopped by SIGINT, SIGTERM or SIGHUP (Ctrl+C, Ctrl+Break, console closed)
};
