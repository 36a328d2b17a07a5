#pragma once
// What a front end does once a job has returned, the same for every job's
// result type: the window acts on it, the command line ends its run with the
// job's exit status either way.

enum class AfterJob {
    Stay,              // the job has said how it ended; the connection stays
    CloseConnection,   // the link is gone: the connection is closed, Connect offered
    EndProgram,        // the job took its abort path ("Aborted by User, Exiting")
};

template <typename Result>
constexpr AfterJob afterJob(Result result)
{
    // Jobs that write nothing (verify) have no abort path.
    if constexpr (requires { Result::Aborted; })
        if (result == Result::Aborted)
            return AfterJob::EndProgram;
    if (result == Result::LinkLost)
        return AfterJob::CloseConnection;
    return AfterJob::Stay;
}
