/*
 * Builds the option table, tying each name and help text to a field of s by pointer, so s must
 * outlive the table's use. Only surum carries a default text, and only acilis binds a bool.
 */
#include "imzala_secenekleri.h"

std::array<Secenek, 8> imzala_secenekleri(Secenekler& s) {
    return {{
        {"uret", "yeni anahtar dosyasi yolu", &s.uret},
        {"key", "ozel anahtar dosyasi (base64 seed)", &s.key},
        {"eklenti", "eklenti anahtari, ornek: ornek", &s.eklenti},
        {"surum", "surum", &s.surum, nullptr, kVarsayilanSurum},
        {"dosya", "plugin.exe yolu", &s.dosya},
        {"cikti", "manifest.json yolu", &s.cikti},
        {"aciklama", "aciklama.json yolu: magaza aciklamasini imzalar (cikti: aciklama.imza.json)",
         &s.aciklama},
        {"acilis", "acilista otomatik baslasin (v2 imza; kullanici kurulumda ayrica onaylar)",
         nullptr, &s.acilis},
    }};
}
