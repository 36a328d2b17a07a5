// The serial byte stream of the link: any bytes, split into frames by the
// assembler and dispatched (acknowledgements go nowhere: no port is wired).
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static NullPanel panel;
    auto ctx = freshSession(&panel);
    ctx->dl_base = 0x10000;
    ctx->dl_size = 4096;
    ctx->dl_buffer.assign(4096, 0);
    for (size_t i = 0; i < size; ++i)
        kxtest_rx_byte(ctx.get(), data[i]);
    return 0;
}
