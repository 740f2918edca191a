/*
 * Sends each call to a key file, an agent or a token according to yer.tur, which imzaci_ac or
 * belirtecte_uret sets, so one of them has to come first. A key file is loaded at the open and
 * later calls use the copy in anahtar. For an agent, one connection carries both the key list and
 * the signature request, and the key chosen stays in ajan_acik between them. Token work is passed
 * on to the belirtec functions.
 */
#include "imzaci.h"

#include <algorithm>

#include "ajan_iletisi.h"
#include "metin.h"

namespace {

// One request and its reply: ajan_cevabi_oku pulls the bytes it wants through the lambda and
// leaves the body in govde. A failed write returns first, as there would be no reply to wait for.
Hata ajan_istegi(AjanBaglantisi& b, std::string_view istek, std::string& govde) {
    if (Hata h = ajana_yaz(b, istek)) return h;
    return ajan_cevabi_oku([&](std::uint8_t* t, std::size_t n) { return ajandan_oku(b, t, n); },
                           govde);
}

std::string acik_metni(const AcikAnahtar& acik) {
    return base64(acik.data(), acik.size());
}

// An agent's comment as a message shows it: quoted, every byte visible, and cut short, for it is
// whatever the agent says.
std::string yorum_gosterimi(std::string_view yorum) {
    // A comment of 60 bytes is shown whole and one of 61 is cut. The dots stand outside the
    // quotes, so they can't be taken for the agent's text.
    constexpr std::size_t kEnFazla = 60;
    if (yorum.size() <= kEnFazla) return tirnakla(yorum);
    return tirnakla(utf8_kes(yorum, kEnFazla)) + "...";
}

// The keys to choose from, each in the form ssh-agent: takes, with the agent's comment. A list
// longer than anyone reads in one line is cut, with the count of the rest.
std::string adaylar(const AjanKimlikleri& k) {
    // Entry i of yorumlar has to belong to entry i of ed25519. With 20 keys, 16 are listed and "
    // ve 4 anahtar daha" follows.
    constexpr std::size_t kEnFazla = 16;
    std::string liste;
    for (std::size_t i = 0; i < k.ed25519.size() && i < kEnFazla; ++i)
        liste +=
            (i == 0 ? "" : ", ") + acik_metni(k.ed25519[i]) + " " + yorum_gosterimi(k.yorumlar[i]);
    if (k.ed25519.size() > kEnFazla)
        liste += " ve " + std::to_string(k.ed25519.size() - kEnFazla) + " anahtar daha";
    return liste;
}

// A sentence fragment: the callers put in front of it where the key was looked for.
std::string ed25519_yok(const AjanKimlikleri& k) {
    return "Ed25519 anahtar yok (" + std::to_string(k.diger) + " baska turde anahtar var)";
}

// A key named in the location has to be among the agent's; without a name the agent must hold
// exactly one Ed25519 key, so that no key is picked by its order in the list. acik is written only
// on success.
Hata ajan_anahtari_sec(const AjanKimlikleri& k, const AnahtarYeri& yer, AcikAnahtar& acik) {
    if (yer.ajan_acik) {
        // What the agent holds instead is named: the key loaded is often the wrong one.
        if (std::find(k.ed25519.begin(), k.ed25519.end(), *yer.ajan_acik) == k.ed25519.end())
            return "ssh-agent'ta bu Ed25519 anahtar yok: " + acik_metni(*yer.ajan_acik) + "; " +
                   (k.ed25519.empty() ? "ajanda " + ed25519_yok(k) : "ajandakiler: " + adaylar(k));
        acik = *yer.ajan_acik;
        return {};
    }
    if (k.ed25519.empty()) return "ssh-agent'ta " + ed25519_yok(k);
    if (k.ed25519.size() > 1)
        return "ssh-agent'ta " + std::to_string(k.ed25519.size()) +
               " Ed25519 anahtar var: ssh-agent:ACIK_ANAHTAR ile birini secin: " + adaylar(k);
    acik = k.ed25519[0];
    return {};
}

// The connection stays open for ajanla_imzala, and after an error too: imzaci_kapat closes it.
Hata ajani_ac(Imzaci& i) {
    if (Hata h = ajana_baglan(i.ajan)) return h;
    std::string govde;
    if (Hata h = ajan_istegi(i.ajan, kimlik_istegi(), govde)) return h;
    AjanKimlikleri k;
    if (Hata h = kimlik_cevabi_coz(govde, k)) return h;
    return ajan_anahtari_sec(k, i.yer, i.ajan_acik);
}

// ajan_acik goes into the request and into the check of the reply, so ajani_ac must have chosen it
// before.
Hata ajanla_imzala(Imzaci& i, std::string_view yuk, Imza& imza) {
    std::string istek, govde;
    if (Hata h = imza_istegi(i.ajan_acik, yuk, istek)) return h;
    if (Hata h = ajan_istegi(i.ajan, istek, govde)) return h;
    if (Hata h = imza_cevabi_coz(govde, imza)) return h;
    // An agent that signs with another key, or not at all, must not give a document that
    // verifies nowhere.
    if (!imza_dogru(i.ajan_acik, yuk, imza))
        return "ssh-agent'in imzasi acik anahtariyla dogrulanmiyor";
    return {};
}

}  // namespace

// An error undoes nothing here; what was already opened is left to imzaci_kapat.
Hata imzaci_ac(const std::string& yer, Imzaci& imzaci) {
    if (Hata h = anahtar_yeri_coz(yer, imzaci.yer)) return h;
    switch (imzaci.yer.tur) {
        case YerTuru::dosya:
            return anahtar_yukle(imzaci.yer.dosya, imzaci.anahtar);
        case YerTuru::ajan:
            return ajani_ac(imzaci);
        case YerTuru::pkcs11:
            return belirtec_ac(imzaci.yer.pkcs11, imzaci.belirtec);
    }
    return "anahtar yeri bilinmiyor";
}

// A file or an agent answers from what the open stored, while a token is asked again on each call
// and can fail.
Hata imzaci_acik_anahtari(Imzaci& imzaci, AcikAnahtar& acik) {
    switch (imzaci.yer.tur) {
        case YerTuru::dosya:
            acik = imzaci.anahtar.acik;
            return {};
        case YerTuru::ajan:
            acik = imzaci.ajan_acik;
            return {};
        case YerTuru::pkcs11:
            return belirtec_acik(imzaci.belirtec, acik);
    }
    return "anahtar yeri bilinmiyor";
}

bool imzaci_her_imzada_pin(const Imzaci& imzaci) {
    return imzaci.yer.tur == YerTuru::pkcs11 && belirtec_her_imzada_pin(imzaci.belirtec);
}

Hata imzaci_imza_metni(Imzaci& imzaci, std::string_view yuk, std::string& metin) {
    // This returns early because imza_metni writes the text itself; the other two give raw bytes,
    // encoded below: 64 bytes make 22 groups of 4, the 88 characters.
    if (imzaci.yer.tur == YerTuru::dosya)
        return imza_metni(imzaci.anahtar.tohum, imzaci.anahtar.acik, yuk, metin);
    Imza imza{};
    // Whatever is neither a file nor an agent goes to the token here, so a new YerTuru needs its
    // own branch.
    Hata h = imzaci.yer.tur == YerTuru::ajan ? ajanla_imzala(imzaci, yuk, imza)
                                             : belirtec_imzala(imzaci.belirtec, yuk, imza);
    if (!h) metin = base64(imza.data(), imza.size());
    return h;
}

// All three are closed whatever yer.tur says, so this also serves after an open that failed
// halfway.
void imzaci_kapat(Imzaci& imzaci) {
    anahtari_sil(imzaci.anahtar);
    kapat(imzaci.ajan);
    belirtec_kapat(imzaci.belirtec);
}

// The location comes already parsed and its tur is not checked here, so the caller must pass a
// pkcs11 one. Storing it lets later calls on imzaci find the token branch.
Hata belirtecte_uret(const AnahtarYeri& yer, Imzaci& imzaci, AcikAnahtar& acik) {
    imzaci.yer = yer;
    if (Hata h = belirtec_ac(yer.pkcs11, imzaci.belirtec)) return h;
    return belirtec_uret(imzaci.belirtec, acik);
}
