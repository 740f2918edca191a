// The option parser over any argument vector: it never crashes, and every outcome is the options
// set, a request for the usage listing, or one of its five parse errors, naming what it met.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "imzala_secenekleri.h"
#include "metin.h"
#include "ortak.h"

namespace {

// The input's bytes split at NUL: each piece an argument, as the kernel hands them over.
std::vector<std::string> argumanlari_ayir(std::string_view veri) {
    std::vector<std::string> argumanlar;
    for (;;) {
        std::size_t nul = veri.find('\0');
        argumanlar.emplace_back(veri.substr(0, nul));
        if (nul == std::string_view::npos) return argumanlar;
        veri.remove_prefix(nul + 1);
    }
}

bool arguman_var(const std::vector<std::string>& argumanlar, std::string_view aranan) {
    for (const std::string& a : argumanlar)
        if (a == aranan) return true;
    return false;
}

// A text option holds its default or a value that stood on the command line, whole or after "=".
bool komut_satirindan(const std::vector<std::string>& argumanlar, const std::string& deger) {
    for (const std::string& a : argumanlar)
        if (a == deger || a.ends_with("=" + deger)) return true;
    return false;
}

bool sonu_ile(std::string_view mesaj, std::string_view onek, std::string& kalan) {
    if (!mesaj.starts_with(onek)) return false;
    kalan = mesaj.substr(onek.size());
    return true;
}

// After a successful parse nothing is left: the last argument is an option, the value of a text
// option before it, or a final "--".
bool son_arguman_alindi(const std::vector<std::string>& argumanlar) {
    const std::string& son = argumanlar.back();
    if (son.size() >= 2 && son[0] == '-') return true;
    if (argumanlar.size() < 2) return false;
    const std::string& onceki = argumanlar[argumanlar.size() - 2];
    return onceki.starts_with("-") && onceki.find('=') == std::string::npos &&
           onceki.find("acilis") == std::string::npos;
}

const Secenek* tanimli(std::span<const Secenek> secenekler, std::string_view ad) {
    for (const Secenek& s : secenekler)
        if (s.ad == ad) return &s;
    return nullptr;
}

bool mantik_yazimi(std::string_view deger) {
    for (std::string_view d :
         {"1", "t", "T", "TRUE", "true", "True", "0", "f", "F", "FALSE", "false", "False"})
        if (deger == d) return true;
    return false;
}

// The word named is an argument; the hint comes only for a boolean value just after the bare
// boolean, and names that value.
bool artan_dogru(std::string_view kalan, const std::vector<std::string>& argumanlar) {
    for (std::size_t i = 0; i < argumanlar.size(); ++i) {
        const std::string& a = argumanlar[i];
        if (!kalan.starts_with(tirnakla(a))) continue;
        const std::string_view ipucu = kalan.substr(tirnakla(a).size());
        if (ipucu.empty()) return true;
        const bool mantiktan_sonra =
            i > 0 && (argumanlar[i - 1] == "-acilis" || argumanlar[i - 1] == "--acilis");
        if (mantiktan_sonra && mantik_yazimi(a) &&
            ipucu == " (a boolean value is joined: write -acilis=" + a + ")")
            return true;
    }
    return false;
}

void hatayi_denetle(const std::string& mesaj, std::span<const Secenek> secenekler,
                    const std::vector<std::string>& argumanlar) {
    std::string kalan;
    if (sonu_ile(mesaj, "unexpected argument: ", kalan)) {
        gerekli(artan_dogru(kalan, argumanlar), "artan arguman bir argumani adlandirir");
    } else if (sonu_ile(mesaj, "bad flag syntax: ", kalan)) {
        gerekli(arguman_var(argumanlar, kalan), "bad flag syntax bir argumani adlandirir");
    } else if (sonu_ile(mesaj, "flag provided but not defined: -", kalan)) {
        gerekli(!tanimli(secenekler, kalan) && kalan != "h" && kalan != "help",
                "tanimsiz denen secenek tanimsizdir");
        gerekli(!kalan.empty() && kalan.find('=') == std::string::npos,
                "tanimsiz secenegin adi bos degil ve = icermez");
    } else if (sonu_ile(mesaj, "flag needs an argument: -", kalan)) {
        const Secenek* s = tanimli(secenekler, kalan);
        gerekli(s && s->metin, "deger isteyen secenek bir metin secenegidir");
        gerekli(argumanlar.back() == "-" + kalan || argumanlar.back() == "--" + kalan,
                "deger eksikligi yalniz son argumanda olur");
    } else {
        gerekli(mesaj.starts_with("invalid boolean value \"") &&
                    mesaj.ends_with("\" for -acilis: parse error"),
                "hata dort ayrim hatasindan biridir");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* veri, std::size_t boyut) {
    const std::vector<std::string> argumanlar =
        argumanlari_ayir({reinterpret_cast<const char*>(veri), boyut});
    Secenekler s;
    const auto secenekler = imzala_secenekleri(s);
    const AyrimSonucu sonuc = ayristir(secenekler, argumanlar);

    switch (sonuc.durum) {
        case Ayrim::tamam:
            gerekli(sonuc.mesaj.empty(), "basarili ayrimin mesaji yoktur");
            for (const std::string* alan :
                 {&s.uret, &s.key, &s.eklenti, &s.dosya, &s.cikti, &s.aciklama})
                gerekli(alan->empty() || komut_satirindan(argumanlar, *alan),
                        "metin secenegi komut satirindan gelir");
            gerekli(s.surum == kVarsayilanSurum || komut_satirindan(argumanlar, s.surum),
                    "surum varsayilandir ya da komut satirindan gelir");
            gerekli(son_arguman_alindi(argumanlar), "secenekler bir arguman artirmaz");
            break;
        case Ayrim::yardim:
            gerekli(sonuc.mesaj.empty(), "yardim isteginin mesaji yoktur");
            break;
        case Ayrim::hata:
            hatayi_denetle(sonuc.mesaj, secenekler, argumanlar);
            break;
    }
    gerekli(kullanim(argumanlar.front(), secenekler).starts_with("Usage of "),
            "kullanim listesi basligiyla baslar");
    return 0;
}
