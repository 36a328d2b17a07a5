#pragma once
// What a job returns: its result code, and the operator text that goes with
// it (the failure the job showed, text 75 with its step for a lost link, text
// 62 for the abort path; empty when the job succeeded or was cancelled). The
// front ends act on the code and show or pass on the text; none reads a
// display back.

#include <QString>

template <typename Code>
struct JobResult {
    Code code;
    QString message;
};
