/*
 * Collects rows in satirlar, then compares them pairwise in bildirim_denetle, which opens nothing
 * for reading or writing itself and returns at the first conflict. It sees only the rows added
 * before the call, so every input and output has to be declared first.
 */
#include "girdi_cikti.h"

#include <cstdlib>

#include "anahtar_yeri.h"
#include "sistem.h"

void Bildirim::girdi(std::string_view ad, const std::string& yol) {
    if (!yol.empty()) satirlar.push_back({Yon::girdi, std::string(ad), yol});
}

void Bildirim::gizli_girdi(std::string_view ad, const std::string& yol) {
    if (!yol.empty()) satirlar.push_back({Yon::girdi, std::string(ad), yol, true});
}

void Bildirim::cikti(std::string_view ad, const std::string& yol) {
    if (!yol.empty()) satirlar.push_back({Yon::cikti, std::string(ad), yol});
}

// Turns one key location into the rows for what reaching it will read; a token can add several, an
// agent at most one.
void Bildirim::anahtar_yeri(std::string_view secenek, std::string_view deger) {
    AnahtarYeri yer;
    if (anahtar_yeri_coz(deger, yer)) return;
    switch (yer.tur) {
        case YerTuru::dosya:
            gizli_girdi(secenek, yer.dosya);
            return;
        case YerTuru::ajan:
            // An unset variable adds no row, and girdi drops an empty one.
            if (const char* soket = std::getenv("SSH_AUTH_SOCK")) girdi("SSH_AUTH_SOCK", soket);
            return;
        case YerTuru::pkcs11:
            break;
    }
    if (const std::string* kaynak = yer.pkcs11.bul("pin-source"))
        gizli_girdi("pin-source", pin_dosyasi(*kaynak));
    if (const std::string* yol = yer.pkcs11.bul("module-path")) girdi("module-path", *yol);
    std::string kayitli;
    // A name that adli_modul cannot resolve adds no row.
    if (const std::string* ad = yer.pkcs11.bul("module-name"); ad && !adli_modul(*ad, kayitli))
        girdi("module-name", kayitli);
}

Hata bildirim_denetle(const Bildirim& bildirim) {
    const auto& s = bildirim.satirlar;
    for (const Akis& c : s)
        if (c.yon == Yon::cikti && standart_akis(c.yol) == 0)
            return c.ad + " " + c.yol + ": standart girdiye yazilmaz";
    for (const Akis& c : s) {
        if (c.yon != Yon::cikti) continue;
        // Both tests are needed: ayni_dosya compares files, ayni_akis streams.
        for (const Akis& g : s)
            if (g.yon == Yon::girdi && (ayni_dosya(c.yol, g.yol) || ayni_akis(c.yol, g.yol)))
                return c.ad + " " + c.yol + ": " + g.ad +
                       " ile ayni dosya; girdinin ustune yazilmaz";
    }
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i].yon != Yon::girdi) continue;
        // Starting at i + 1 tests each pair once and names the later row as the one refused. Two
        // inputs from the same regular file pass here, since each can be read from its start.
        for (std::size_t j = i + 1; j < s.size(); ++j)
            if (s[j].yon == Yon::girdi && ayni_akis(s[i].yol, s[j].yol))
                return s[j].ad + " " + s[j].yol + ": " + s[i].ad +
                       " ile ayni akis; bir akis tek girdiye okunur";
    }
    for (const Akis& g : s) {
        if (!g.gizli) continue;
        // This runs over all rows, not just later ones, because the secret may be declared after
        // the input it clashes with. The address test skips only the row itself, so two secret
        // rows naming one file are refused too.
        for (const Akis& d : s)
            if (&d != &g && d.yon == Yon::girdi && ayni_dosya(g.yol, d.yol))
                return d.ad + " " + d.yol + ": " + g.ad +
                       " ile ayni dosya; gizli bir girdi baska bir girdi olarak okunmaz";
    }
    return {};
}
