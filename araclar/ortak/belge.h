// The two signed documents: the plugin manifest and the store description signature. Each
// record builds the payload its signature covers and the JSON it is written as; imzala fills a
// record and signs what it builds, dogrula reads one and rebuilds the payload from it.
#pragma once

#include <string>
#include <string_view>

// The manifest format this tool writes and the only one it checks.
inline constexpr std::string_view kManifestBicimi = "v2";

// The plugin manifest, members in the order they are written.
struct manifest {
    std::string Anahtar;
    std::string Surum;
    std::string Sha256;
    std::string Imza;
    std::string Bicim{kManifestBicimi};
    bool Acilis = false;

    // The five signed lines: tag, plugin key, version, file digest, "1" or "0" for start at
    // launch.
    std::string yuk() const;
    std::string json() const;
};

// The description signature document. The plugin key is signed but not written: the host knows
// which plugin a description belongs to.
struct aciklama_imzasi {
    std::string Imza;
    std::string Ozet;

    // The three signed lines: tag, plugin key, file digest.
    std::string yuk(std::string_view eklenti) const;
    std::string json() const;
};
