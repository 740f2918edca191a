/*
 * Builds the newline-joined payload each record's signature covers and the JSON that carries the
 * signature, which is itself never part of the payload.
 */
#include "belge.h"

#include "metin.h"

namespace {

// Option values enter the payload as the exact bytes given: the host verifies these bytes.
std::string satirlar(std::initializer_list<std::string_view> parcalar) {
    std::string yuk;
    for (std::string_view p : parcalar) yuk.append(p).push_back('\n');
    // Drops the newline after the last part, so "a" and "b" give "a\nb"; at least one part is
    // required.
    yuk.pop_back();
    return yuk;
}

}  // namespace

// Changing the order, the tag or the "1"/"0" spelling changes the signed bytes, so earlier
// signatures stop verifying.
std::string manifest::yuk() const {
    return satirlar({"kelvor-eklenti-v2", Anahtar, Surum, Sha256, Acilis ? "1" : "0"});
}

std::string manifest::json() const {
    return json_belgesi({
        {"anahtar", json_metni(Anahtar)},
        {"surum", json_metni(Surum)},
        {"sha256", json_metni(Sha256)},
        {"imza", json_metni(Imza)},
        {"bicim", json_metni(Bicim)},
        {"acilis", Acilis ? "true" : "false"},
    });
}

std::string aciklama_imzasi::yuk(std::string_view eklenti) const {
    return satirlar({"kelvor-aciklama-v1", eklenti, Ozet});
}

std::string aciklama_imzasi::json() const {
    return json_belgesi({{"imza", json_metni(Imza)}, {"ozet", json_metni(Ozet)}});
}
