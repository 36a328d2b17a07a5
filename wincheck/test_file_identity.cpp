// File identity: a hard link is the same file as its first name, another
// file is not, and a missing file has no identity.

#include "platform/file_identity_native.h"
#include "check.h"

#include <windows.h>

#include <fstream>

// Writes two one-byte files in the temporary folder and tries to give the first a second name by
// hard link. It then asks file_identity_native::of for each name: equal names must agree, a
// different file must differ, and a missing name must give no value.
int main()
{
    char folder[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, folder);
    const std::string a = std::string(folder) + "morvaup-identity-a.bin";
    const std::string b = std::string(folder) + "morvaup-identity-b.bin";
    const std::string linked = std::string(folder) + "morvaup-identity-link.bin";
    // A link left by an earlier run would make CreateHardLinkA fail, so it is removed first.
    DeleteFileA(linked.c_str());
    std::ofstream(a) << "a";
    std::ofstream(b) << "b";
    const bool hardLink = CreateHardLinkA(linked.c_str(), a.c_str(), nullptr) != 0;

    const auto ida = file_identity_native::of(a);
    check::that(ida.has_value(), "an existing file has an identity", a);
    // Asking twice for one name must give equal identities, so the identity is stable from call to
    // call.
    check::that(file_identity_native::of(a) == ida, "the same name twice is the same file");
    check::that(file_identity_native::of(b) != ida, "another file differs", b);
    check::that(!file_identity_native::of(std::string(folder) + "morvaup-no-such-file").has_value(),
                "a missing file has none");
    if (hardLink)
        check::that(file_identity_native::of(linked) == ida, "a hard link is the same file", linked);
    else
        check::note("no hard links on this file system; that case was not tried");
    DeleteFileA(linked.c_str());
    DeleteFileA(a.c_str());
    DeleteFileA(b.c_str());
    return check::result("file identity");
}
