#include "belge.h"

#include "yardimci.h"

namespace {

// Option values enter the payload as the exact bytes given: the host verifies these bytes.
std::string satirlar(std::initializer_list<std::string_view> parcalar) {
    std::string yuk;
    for (std::string_view p : parcalar) yuk.append(p).push_back('\n');
    // The last line has no line end; keeping it would change the signed bytes and break
    // verification. parcalar must not be empty, for pop_back needs a character to remove.
    yuk.pop_back();
    return yuk;
}

}  // namespace

std::string manifest_yuku(std::string_view eklenti, std::string_view surum, std::string_view ozet,
                          bool acilis) {
    return satirlar({"kelvor-eklenti-v2", eklenti, surum, ozet, acilis ? "1" : "0"});
}

std::string manifest_json(const manifest& m) {
    return json_belgesi({
        {"anahtar", json_metni(m.Anahtar)},
        {"surum", json_metni(m.Surum)},
        {"sha256", json_metni(m.Sha256)},
        {"imza", json_metni(m.Imza)},
        {"bicim", json_metni(m.Bicim)},
        {"acilis", m.Acilis ? "true" : "false"},
    });
}

std::string aciklama_yuku(std::string_view eklenti, std::string_view ozet) {
    return satirlar({"kelvor-aciklama-v1", eklenti, ozet});
}

std::string aciklama_json(std::string_view imza, std::string_view ozet) {
    return json_belgesi({{"imza", json_metni(imza)}, {"ozet", json_metni(ozet)}});
}
