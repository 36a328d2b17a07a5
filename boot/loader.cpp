// GetLoader: the model table, the loader images and the check value.

#include "boot/loader.h"

#include "link/crc32.h"

#include <cstring>

extern const unsigned char kLoaderA[], kLoaderB[], kLoaderC[], kLoaderD[];
extern const std::size_t kLoaderA_size, kLoaderB_size, kLoaderC_size, kLoaderD_size;

const char *const kFilterFlashImages = "Morvabox Flash Images (*.bin *.img)";
const char *const kFilterNandImages = "Morvabox NAND Flash Images (*.nfi)";
const char *const kFilterBeforeRecognition = "Morvabox Images (*.img);;Morvabox NAND-Images (*.nfi)";

QByteArray loaderImage(LoaderImage which)
{
    struct Span { const unsigned char *data; std::size_t size; };
    static const Span images[] = {
        {kLoaderA, kLoaderA_size}, {kLoaderB, kLoaderB_size},
        {kLoaderC, kLoaderC_size}, {kLoaderD, kLoaderD_size},
    };
    const Span &s = images[int(which)];
    return QByteArray::fromRawData(reinterpret_cast<const char *>(s.data), qsizetype(s.size));
}

namespace {

constexpr int32_t YES = -1, NO = 0;

struct ModelRow {
    const char *name;
    QByteArrayView banner;     // what the boot code prints, NUL byte included
    LoaderImage image;
    const char *const *filter;
    int32_t promptSettleMs;
    bool probeBeforePing;
    BoxInfo info;
};

// One row per model name. Columns of BoxInfo: HASLOCKBITS, CANERASE,
// VERIFYFLASH, CANBACKUP, HAS2NDSTAGE, RAMBUFFER, COPYPROGRESSMAX, FLASHBASE,
// FLASHOSSIZE, FLASHSIZE, BLOCKSIZE.
constexpr BoxInfo NOR_BOX = {YES, YES, YES, YES, NO, 0x800000, 100,
                             0x7F800000, 0x7C0000, 0x800000, 0x20000};
constexpr BoxInfo NAND_BOX = {NO, NO, NO, NO, YES, 0x800000, 0x2000000,
                              0x7F800000, 0x2000000, 0x800000, 0x20000};

// The boot code needs 1500 ms after its upload prompt before it takes the
// loader; the KX4000's needs twice that.
constexpr int32_t SETTLE = 1500, SLOW_SETTLE = 3000;
// The loaders of image A answer UDP only after a few echoes have reached them.
constexpr bool PROBE = true, NO_PROBE = false;

// Banners in the order the boot dialogue tests them.
const ModelRow kModels[] = {
    {"KX210", QByteArrayView("Morvabox K\0X210", 15), LoaderImage::NorLoader, &kFilterFlashImages, SETTLE, PROBE, NOR_BOX},
    {"KX23xx", QByteArrayView("Morvabox K\0X23", 14), LoaderImage::NorLoader, &kFilterFlashImages, SETTLE, PROBE, NOR_BOX},
    {"SOLAN 318", QByteArrayView("SOLAN\0 318", 10), LoaderImage::NorLoader, &kFilterFlashImages, SETTLE, PROBE, NOR_BOX},
    {"KX4000", QByteArrayView("Morvabox K\0X4000", 16), LoaderImage::Kx4000Loader, &kFilterFlashImages, SLOW_SETTLE, NO_PROBE, NOR_BOX},
    {"KX4020", QByteArrayView("Morvabox K\0X4020", 16), LoaderImage::NandLoader, &kFilterNandImages, SETTLE, NO_PROBE, NAND_BOX},
};

} // namespace

QString modelFromBanner(const QByteArray &received)
{
    QString model;
    for (const ModelRow &row : kModels)
        if (received.contains(row.banner))
            model = QLatin1String(row.name);
    return model;
}

bool GetLoader(LoaderRecord *rec, const QString &modelName)
{
    for (const ModelRow &row : kModels) {
        if (modelName != QLatin1String(row.name))
            continue;
        const QByteArray image = loaderImage(row.image);
        std::memcpy(rec->upload, image.constData(), size_t(image.size()));
        rec->length = int32_t(image.size());
        rec->info = row.info;
        rec->promptSettleMs = row.promptSettleMs;
        rec->probeBeforePing = row.probeBeforePing;
        rec->openFilter = QString::fromLatin1(*row.filter);
        rec->check = appendCheckValue(rec->upload, rec->length);
        return true;
    }
    return false;
}

uint32_t appendCheckValue(uint8_t *buffer, int32_t length)
{
    const uint32_t check = crc32Of(buffer, size_t(length));
    for (int i = 0; i < 4; ++i)
        buffer[length + i] = uint8_t(check >> (24 - 8 * i));
    return check;
}

QByteArray uploadHeader(int32_t uploadLength)
{
    const char header[8] = {'G', '4', 0, 0, 0, char(uploadLength >> 16), char(uploadLength >> 8), char(uploadLength)};
    return QByteArray(header, sizeof header);
}

void clearLoader(LoaderRecord *rec)
{
    std::memset(rec->upload, 0, sizeof rec->upload);
    rec->length = 0;
    rec->check = 0;
    rec->info = BoxInfo{};
    rec->promptSettleMs = 0;
    rec->probeBeforePing = false;
}
