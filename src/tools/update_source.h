// Where the program's downloads come from and the key they must be signed with. Both are fixed
// when the program is built (DALMOSET_DOWNLOAD_BASE, DALMOSET_UPDATE_KEY): no setting, server
// row or environment variable changes them.
#pragma once

#include <string>

namespace dalmoset {

struct UpdateSource {
    std::string baseAddress;   // https, the maker's "/ftp/64/" folder
    std::string publicKeyPem;  // Ed25519 public key; every download carries a signature by it
    std::string extraCaPem;    // certificates trusted besides the system's; none in the program
};

const UpdateSource& BuiltInUpdateSource();

}  // namespace dalmoset
