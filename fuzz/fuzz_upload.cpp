// The data-block handler of a backup: a block of any address and length
// against a download window of any base and size, with a buffer that may be
// smaller than the window. Input: dl_base, dl_size, buffer size (16 bits),
// then the frame; its length field is kept within what arrived, as the
// dispatcher guarantees.
#include "fuzz_support.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static NullPanel panel;
    auto ctx = freshSession(&panel);
    ctx->dl_base = take32(data, size);
    ctx->dl_size = take32(data, size);
    ctx->dl_buffer.assign(size_t(uint32_t(take32(data, size)) & 0xFFFF), 0);
    if (size < 5 || size > KX_FRAME_MAX)
        return 0;
    std::vector<uint8_t> frame(data, data + size);
    if (kxtest_length(frame.data()) > int(size) || kxtest_length(frame.data()) < 5) {
        frame[2] = uint8_t(size >> 8);
        frame[3] = uint8_t(size);
    }
    kxtest_process_upload(ctx.get(), frame.data(), 0);
    return 0;
}
