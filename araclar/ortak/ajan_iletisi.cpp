#include "ajan_iletisi.h"

#include <algorithm>

namespace {

// Message numbers of the ssh-agent protocol.
constexpr std::uint8_t kBasarisiz = 5;
constexpr std::uint8_t kKimlikIstegi = 11;
constexpr std::uint8_t kKimlikCevabi = 12;
constexpr std::uint8_t kImzaIstegi = 13;
constexpr std::uint8_t kImzaCevabi = 14;

constexpr std::string_view kEd25519 = "ssh-ed25519";

void sayi_ekle(std::string& s, std::uint32_t n) {
    for (int kaydir = 24; kaydir >= 0; kaydir -= 8) s.push_back(static_cast<char>(n >> kaydir));
}

void dizi_ekle(std::string& s, std::string_view dizi) {
    sayi_ekle(s, static_cast<std::uint32_t>(dizi.size()));
    s.append(dizi);
}

std::string cerceve(const std::string& govde) {
    std::string s;
    sayi_ekle(s, static_cast<std::uint32_t>(govde.size()));
    return s + govde;
}

std::string_view baytlar(const std::array<std::uint8_t, 32>& a) {
    return {reinterpret_cast<const char*>(a.data()), a.size()};
}

std::string anahtar_blobu(const AcikAnahtar& acik) {
    std::string blob;
    dizi_ekle(blob, kEd25519);
    dizi_ekle(blob, baytlar(acik));
    return blob;
}

// A reader over a reply's body that never reads past it.
struct Okuyucu {
    std::string_view kalan;

    bool sayi(std::uint32_t& n) {
        if (kalan.size() < 4) return false;
        n = 0;
        for (int i = 0; i < 4; ++i) n = n << 8 | static_cast<std::uint8_t>(kalan[i]);
        kalan.remove_prefix(4);
        return true;
    }
    bool dizi(std::string_view& d) {
        std::uint32_t n = 0;
        if (!sayi(n) || n > kalan.size()) return false;
        d = kalan.substr(0, n);
        kalan.remove_prefix(n);
        return true;
    }
};

Hata bozuk(const std::string& ne) {
    return "ssh-agent cevabi bozuk: " + ne;
}

// The message number, with the agent's refusal said as such.
Hata ileti_turu(std::string_view govde, std::uint8_t beklenen, Okuyucu& o) {
    if (govde.empty()) return bozuk("bos ileti");
    const auto tur = static_cast<std::uint8_t>(govde[0]);
    if (tur == kBasarisiz) return "ssh-agent istegi reddetti";
    if (tur != beklenen) return bozuk("beklenmeyen ileti turu " + std::to_string(tur));
    o.kalan = govde.substr(1);
    return {};
}

// An Ed25519 key blob: exactly the type name and 32 bytes. Anything else is another kind of key.
bool ed25519_blobu(std::string_view blob, AcikAnahtar& acik) {
    Okuyucu o{blob};
    std::string_view tur, anahtar;
    if (!o.dizi(tur) || tur != kEd25519 || !o.dizi(anahtar) || anahtar.size() != acik.size() ||
        !o.kalan.empty())
        return false;
    std::copy(anahtar.begin(), anahtar.end(), acik.begin());
    return true;
}

}  // namespace

std::string kimlik_istegi() {
    return cerceve(std::string(1, static_cast<char>(kKimlikIstegi)));
}

Hata imza_istegi(const AcikAnahtar& acik, std::string_view yuk, std::string& istek) {
    std::string govde(1, static_cast<char>(kImzaIstegi));
    dizi_ekle(govde, anahtar_blobu(acik));
    if (yuk.size() > kEnBuyukAjanIletisi - govde.size() - 8)
        return "imzalanacak veri ssh-agent icin fazla uzun: " + std::to_string(yuk.size()) +
               " bayt";
    dizi_ekle(govde, yuk);
    sayi_ekle(govde, 0);  // no flags: plain Ed25519 over the payload
    istek = cerceve(govde);
    return {};
}

Hata ajan_cevabi_oku(const AjanOkuma& oku, std::string& govde) {
    std::uint8_t uzunluk[4];
    if (Hata h = oku(uzunluk, sizeof uzunluk)) return h;
    std::uint32_t n = 0;
    for (std::uint8_t b : uzunluk) n = n << 8 | b;
    if (n == 0) return bozuk("bos ileti");
    if (n > kEnBuyukAjanIletisi) return bozuk("ileti uzunlugu " + std::to_string(n) + " bayt");
    govde.assign(n, '\0');
    return oku(reinterpret_cast<std::uint8_t*>(govde.data()), n);
}

Hata kimlik_cevabi_coz(std::string_view govde, AjanKimlikleri& kimlikler) {
    kimlikler = {};
    Okuyucu o;
    if (Hata h = ileti_turu(govde, kKimlikCevabi, o)) return h;
    std::uint32_t sayi = 0;
    if (!o.sayi(sayi)) return bozuk("anahtar sayisi eksik");
    // Each key takes two lengths at least: a count beyond that is a lie, read no further.
    if (sayi > o.kalan.size() / 8) return bozuk("anahtar sayisi " + std::to_string(sayi));
    for (std::uint32_t i = 0; i < sayi; ++i) {
        std::string_view blob, yorum;
        if (!o.dizi(blob) || !o.dizi(yorum)) return bozuk("anahtar listesi kesik");
        AcikAnahtar acik;
        if (ed25519_blobu(blob, acik))
            kimlikler.ed25519.push_back(acik);
        else
            ++kimlikler.diger;
    }
    if (!o.kalan.empty()) return bozuk("anahtar listesinden sonra fazla bayt");
    return {};
}

Hata imza_cevabi_coz(std::string_view govde, Imza& imza) {
    Okuyucu o;
    if (Hata h = ileti_turu(govde, kImzaCevabi, o)) return h;
    std::string_view blob, tur, imza_baytlari;
    if (!o.dizi(blob) || !o.kalan.empty()) return bozuk("imza eksik ya da fazlasi var");
    Okuyucu i{blob};
    if (!i.dizi(tur) || tur != kEd25519) return bozuk("imza Ed25519 degil");
    if (!i.dizi(imza_baytlari) || imza_baytlari.size() != imza.size() || !i.kalan.empty())
        return bozuk("imza 64 bayt degil");
    std::copy(imza_baytlari.begin(), imza_baytlari.end(), imza.begin());
    return {};
}
