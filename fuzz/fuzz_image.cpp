// Image inspection on images of any size and content, for every model. The
// input picks the model (first byte), the image size (next three bytes, up to
// just past the largest NOR OS area) and where block heads carry the jffs2
// magic (each further byte a block number). Whatever the image, the erase
// range offered must lie inside the OS area, start on a block boundary after
// the image's kept part, and reach exactly to the end of the OS area.
#include "boot/loader.h"
#include "jobs/image_inspection.h"

#include <memory>

namespace {
const char *const kModels[] = {"KX210", "KX23xx", "SOLAN 318", "KX4000", "KX4020"};
constexpr int32_t kLargestSize = 0x7C0000 + 0x20000;   // past the NOR OS area by one block
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 4)
        return 0;
    static const auto infos = [] {
        std::vector<BoxInfo> all;
        for (const char *name : kModels) {
            auto rec = std::make_unique<LoaderRecord>();
            GetLoader(rec.get(), QString::fromLatin1(name));
            all.push_back(rec->info);
        }
        all.push_back(BoxInfo{});   // no model recognised yet
        return all;
    }();
    const BoxInfo &info = infos[data[0] % infos.size()];
    const int32_t imgSize = int32_t((uint32_t(data[1]) << 16 | uint32_t(data[2]) << 8 | data[3]) % (kLargestSize + 1));
    QByteArray image(imgSize, '\xFF');
    const int32_t block = info.KX_BLOCKSIZE > 0 ? info.KX_BLOCKSIZE : 0x20000;
    for (size_t i = 4; i < size; ++i) {
        const int64_t at = int64_t(data[i]) * block;
        if (at + 1 < imgSize) {
            image[qsizetype(at)] = char(0x19);
            image[qsizetype(at + 1)] = char(0x85);
        }
    }

    const ImageInspection r = inspectImage(image, info);
    if (r.imgSize != imgSize)
        __builtin_trap();
    if (!info.canErase()) {
        if (r.eraseOffered() || r.blocksExamined != 0)
            __builtin_trap();
        return 0;
    }
    if (int64_t(r.blocksExamined) * block > int64_t(imgSize) + block / 2)
        __builtin_trap();   // a block examined that begins outside the image
    if (r.eraseOffered()) {
        const int64_t start = int64_t(r.eraseStart) - info.KX_FLASHBASE;
        const bool inside = start > 0 && start < info.KX_FLASHOSSIZE && start % block == 0;
        const bool toTheEnd = start + r.eraseSize == info.KX_FLASHOSSIZE;
        const bool keepsImage = r.magicOffset != 0 ? start == r.magicOffset : start > imgSize;
        if (!inside || !toTheEnd || !keepsImage)
            __builtin_trap();
    }
    return 0;
}
