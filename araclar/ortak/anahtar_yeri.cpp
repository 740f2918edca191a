#include "anahtar_yeri.h"

#include <algorithm>
#include <array>

#include "ajan_iletisi.h"
#include "metin.h"

namespace {

constexpr std::string_view kPkcs11 = "pkcs11:";
constexpr std::string_view kAjan = "ssh-agent:";

// The attributes RFC 7512 defines, and the query attributes it and p11-kit use. An unknown name
// is refused rather than ignored: "objct=" must not match every key of a token.
constexpr std::array<std::string_view, 13> kYolNitelikleri = {"token",
                                                              "manufacturer",
                                                              "serial",
                                                              "model",
                                                              "library-manufacturer",
                                                              "library-version",
                                                              "library-description",
                                                              "object",
                                                              "type",
                                                              "id",
                                                              "slot-manufacturer",
                                                              "slot-description",
                                                              "slot-id"};
constexpr std::array<std::string_view, 4> kSorguNitelikleri = {"pin-source", "pin-value",
                                                               "module-name", "module-path"};

int onaltilik(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

template <std::size_t N>
bool icinde(const std::array<std::string_view, N>& adlar, std::string_view ad) {
    return std::find(adlar.begin(), adlar.end(), ad) != adlar.end();
}

}  // namespace

// Each at most 255, as CK_VERSION holds them.
bool kutuphane_surumu(const std::string& metin, unsigned& ana, unsigned& alt) {
    const std::size_t nokta = std::min(metin.find('.'), metin.size());
    auto sayi = [](std::string_view p, unsigned& n) {
        if (p.empty() || p.size() > 3) return false;
        n = 0;
        for (char c : p) {
            if (c < '0' || c > '9') return false;
            n = n * 10 + static_cast<unsigned>(c - '0');
        }
        return n <= 255;
    };
    alt = 0;
    const std::string_view m(metin);
    return sayi(m.substr(0, nokta), ana) && (nokta == m.size() || sayi(m.substr(nokta + 1), alt));
}

namespace {

// Values that could match nothing, or something other than what was meant, are refused by name:
// every key the tools reach is a private key with its public key beside it.
Hata deger_gecerli(const std::string& ad, const std::string& deger) {
    unsigned ana = 0, alt = 0;
    if (ad == "library-version" && !kutuphane_surumu(deger, ana, alt))
        return "pkcs11 adresi gecersiz: library-version " + tirnakla(deger) +
               ": surum M ya da M.m olmali";
    if (ad == "type" && deger != "private")
        return "pkcs11 adresi gecersiz: type=" + deger +
               ": anahtar ozel anahtariyla secilir; yalniz type=private verilebilir";
    return {};
}

Hata nitelik_ekle(std::string_view parca, bool sorgu, Pkcs11Adresi& adres) {
    const std::size_t esit = parca.find('=');
    if (esit == std::string_view::npos)
        return "pkcs11 adresi gecersiz: " + tirnakla(std::string(parca)) + " ad=deger degil";
    const std::string ad(parca.substr(0, esit));
    if (!(sorgu ? icinde(kSorguNitelikleri, ad) : icinde(kYolNitelikleri, ad)))
        return "pkcs11 adresi gecersiz: bilinmeyen nitelik " + tirnakla(ad);
    std::string deger;
    if (Hata h = yuzde_coz(parca.substr(esit + 1), deger, ad == "id"))
        return "pkcs11 adresi gecersiz: " + ad + ": " + *h;
    if (Hata h = deger_gecerli(ad, deger)) return h;
    if (!adres.nitelikler.emplace(ad, std::move(deger)).second)
        return "pkcs11 adresi gecersiz: " + ad + " iki kez verildi";
    return {};
}

Hata nitelikleri_ekle(std::string_view metin, char ayirici, bool sorgu, Pkcs11Adresi& adres) {
    while (!metin.empty()) {
        const std::size_t son = std::min(metin.find(ayirici), metin.size());
        if (son > 0)
            if (Hata h = nitelik_ekle(metin.substr(0, son), sorgu, adres)) return h;
        metin.remove_prefix(std::min(son + 1, metin.size()));
    }
    return {};
}

Hata pkcs11_coz(std::string_view metin, Pkcs11Adresi& adres) {
    const std::size_t soru = std::min(metin.find('?'), metin.size());
    if (Hata h = nitelikleri_ekle(metin.substr(0, soru), ';', false, adres)) return h;
    if (soru < metin.size())
        if (Hata h = nitelikleri_ekle(metin.substr(soru + 1), '&', true, adres)) return h;
    // Without a module named, the one loaded is p11-kit's proxy, which describes itself and none
    // of the modules behind it.
    if (adres.bul("module-path") || adres.bul("module-name")) return {};
    for (const char* ad : {"library-manufacturer", "library-description", "library-version"})
        if (adres.bul(ad))
            return std::string("pkcs11 adresi gecersiz: ") + ad +
                   " module-path ya da module-name ile verilir; p11-kit'in vekili kendini tarif "
                   "eder";
    return {};
}

// The text as a message may show it: short and printable as given, otherwise quoted and cut, so
// that a pasted file of any size or bytes still makes one short line.
std::string gosterim(std::string_view metin) {
    constexpr std::size_t kEnFazla = 100;
    const bool duz = std::all_of(metin.begin(), metin.end(),
                                 [](char c) { return c > ' ' && c < 0x7f && c != '"'; });
    if (duz && metin.size() <= kEnFazla) return std::string(metin);
    if (metin.size() <= kEnFazla) return tirnakla(metin);
    return tirnakla(utf8_kes(metin, kEnFazla)) + "... (" + std::to_string(metin.size()) + " bayt)";
}

// A key's Base64 as OpenSSH and the tools write it: the 32 bytes (44 characters), or the whole
// blob ("AAAAC3NzaC1lZDI1NTE5AAAAI..."), told apart by what they decode to.
Hata acik_metni_coz(std::string_view metin, bool yalniz_blob, AcikAnahtar& acik) {
    std::string bayt;
    if (Hata h = base64_coz(metin, bayt)) return h;
    if (!yalniz_blob && bayt.size() == acik.size()) {
        std::copy(bayt.begin(), bayt.end(), acik.begin());
        return {};
    }
    // A blob starts with its type name's length, far below 2^24: anything else is neither form.
    if (yalniz_blob || (bayt.size() > 4 && bayt[0] == '\0')) return ed25519_blobu_coz(bayt, acik);
    return "acik anahtar uzunlugu gecersiz: " + std::to_string(bayt.size());
}

// ssh-agent:PUB takes the public key in any form OpenSSH shows it in, beside the 44 characters
// the tools print: the line ssh-add -L prints and a .pub file holds ("ssh-ed25519 BLOB comment",
// the comment ignored), and the blob alone. White space around it is a pasted line's end.
Hata ajan_coz(std::string_view metin, AnahtarYeri& yer) {
    if (metin.empty()) return {};
    const std::string_view kirpik = kirp(metin);
    auto hata = [&](const std::string& neden) -> Hata {
        return "ssh-agent:" + gosterim(metin) + ": " + neden;
    };
    if (kirpik.empty()) return hata("acik anahtar bos; ajanin tek anahtari icin ssh-agent:");
    if (kirpik.find_first_of("\r\n") != std::string_view::npos)
        return hata(
            "birden cok satir: tek anahtarin satiri verilmeli (ssh-add -L her anahtari "
            "bir satira yazar)");
    // The line: the type, the blob, then a comment, separated by spaces or tabs. No Base64 holds
    // a "-", which every type name does: a text with one and nothing after it is a line cut
    // short.
    const std::size_t bosluk = kirpik.find_first_of(" \t");
    const bool satir =
        bosluk != std::string_view::npos || kirpik.find('-') != std::string_view::npos;
    AcikAnahtar acik{};
    if (!satir) {
        if (Hata h = acik_metni_coz(kirpik, false, acik)) return hata(*h);
    } else {
        const std::string_view tur = kirpik.substr(0, bosluk);
        std::string_view gerisi = kirpik.substr(std::min(bosluk, kirpik.size()));
        gerisi.remove_prefix(std::min(gerisi.find_first_not_of(" \t"), gerisi.size()));
        const std::string_view blob = gerisi.substr(0, gerisi.find_first_of(" \t"));
        if (tur != "ssh-ed25519")
            return hata("anahtar turu " + tirnakla(tur) + " desteklenmiyor: yalniz ssh-ed25519");
        if (blob.empty()) return hata("anahtar satirinda turden sonra blob yok");
        if (Hata h = acik_metni_coz(blob, true, acik)) return hata(*h);
    }
    yer.ajan_acik = acik;
    return {};
}

}  // namespace

const std::string* Pkcs11Adresi::bul(const std::string& ad) const {
    const auto i = nitelikler.find(ad);
    return i == nitelikler.end() ? nullptr : &i->second;
}

std::string pin_dosyasi(const std::string& kaynak) {
    return kaynak.starts_with("file:") ? kaynak.substr(5) : kaynak;
}

Hata yuzde_coz(std::string_view metin, std::string& cikti, bool bayt_dizisi) {
    cikti.clear();
    for (std::size_t i = 0; i < metin.size(); ++i) {
        char c = metin[i];
        if (c == '%') {
            const bool iki_hane = i + 2 < metin.size();
            const int yuksek = iki_hane ? onaltilik(metin[i + 1]) : -1;
            const int alcak = iki_hane ? onaltilik(metin[i + 2]) : -1;
            if (yuksek < 0 || alcak < 0)
                return "yuzde kodlamasi gecersiz: " + std::to_string(i) + ". baytta";
            c = static_cast<char>(yuksek * 16 + alcak);
            i += 2;
        }
        if (c == '\0' && !bayt_dizisi) return "yuzde kodlamasi gecersiz: NUL bayt";
        cikti.push_back(c);
    }
    return {};
}

Hata anahtar_yeri_coz(std::string_view metin, AnahtarYeri& yer) {
    yer = AnahtarYeri{};
    if (metin.starts_with(kPkcs11)) {
        yer.tur = YerTuru::pkcs11;
        return pkcs11_coz(metin.substr(kPkcs11.size()), yer.pkcs11);
    }
    if (metin.starts_with(kAjan)) {
        yer.tur = YerTuru::ajan;
        return ajan_coz(metin.substr(kAjan.size()), yer);
    }
    yer.dosya = std::string(metin);
    return {};
}
