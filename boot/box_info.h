#pragma once
// What the recognised box model can do and how its flash is laid out.
// Flags are -1 (yes) or 0 (no); readers test for non-zero. All zero until a
// model is recognised, and again after Disconnect.

#include <cstdint>

struct BoxInfo {
    int32_t KX_HASLOCKBITS;
    int32_t KX_CANERASE;
    int32_t KX_VERIFYFLASH;
    int32_t KX_CANBACKUP;
    int32_t KX_HAS2NDSTAGE;
    int32_t KX_RAMBUFFER;
    int32_t KX_COPYPROGRESSMAX;
    int32_t KX_FLASHBASE;
    int32_t KX_FLASHOSSIZE;
    int32_t KX_FLASHSIZE;
    int32_t KX_BLOCKSIZE;

    // The flags as what they say (the record keeps the box's -1/0 form).
    bool hasLockBits() const { return KX_HASLOCKBITS != 0; }
    bool canErase() const { return KX_CANERASE != 0; }          // the tool erases its flash (NOR models)
    bool verifiesFlash() const { return KX_VERIFYFLASH != 0; }  // the box checksums its flash
    bool canBackup() const { return KX_CANBACKUP != 0; }
    bool has2ndStage() const { return KX_HAS2NDSTAGE != 0; }
    bool recognised() const { return KX_FLASHOSSIZE != 0; }     // a model was recognised since the last Disconnect
};
