// The two signed documents: the plugin manifest and the store description signature, with the
// payloads their signatures cover.
#pragma once

#include <string>
#include <string_view>

// The plugin manifest, members in the order they are written.
struct manifest {
    std::string Anahtar;
    std::string Surum;
    std::string Sha256;
    std::string Imza;
    std::string Bicim = "v2";
    bool Acilis = false;
};

// The five signed lines: tag, plugin key, version, file digest, "1" or "0" for start at launch.
std::string manifest_yuku(std::string_view eklenti, std::string_view surum, std::string_view ozet,
                          bool acilis);
std::string manifest_json(const manifest& m);

// The three signed lines: tag, plugin key, file digest.
std::string aciklama_yuku(std::string_view eklenti, std::string_view ozet);
std::string aciklama_json(std::string_view imza, std::string_view ozet);
