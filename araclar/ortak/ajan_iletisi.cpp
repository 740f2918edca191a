#include "ajan_iletisi.h"

#include <algorithm>

#include "metin.h"

namespace {

// Message numbers of the ssh-agent protocol.
constexpr std::uint8_t kBasarisiz = 5;
constexpr std::uint8_t kKimlikIstegi = 11;
constexpr std::uint8_t kKimlikCevabi = 12;
constexpr std::uint8_t kImzaIstegi = 13;
constexpr std::uint8_t kImzaCevabi = 14;

constexpr std::string_view kEd25519 = "ssh-ed25519";

std::string cerceve(const std::string& govde) {
    std::string s;
    ssh_sayisi_ekle(s, static_cast<std::uint32_t>(govde.size()));
    return s + govde;
}

std::string_view baytlar(const std::array<std::uint8_t, 32>& a) {
    return {reinterpret_cast<const char*>(a.data()), a.size()};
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

}  // namespace

void ssh_sayisi_ekle(std::string& s, std::uint32_t n) {
    for (int kaydir = 24; kaydir >= 0; kaydir -= 8) s.push_back(static_cast<char>(n >> kaydir));
}

void ssh_dizisi_ekle(std::string& s, std::string_view dizi) {
    ssh_sayisi_ekle(s, static_cast<std::uint32_t>(dizi.size()));
    s.append(dizi);
}

std::string ed25519_blobu(const AcikAnahtar& acik) {
    std::string blob;
    ssh_dizisi_ekle(blob, kEd25519);
    ssh_dizisi_ekle(blob, baytlar(acik));
    return blob;
}

Hata ed25519_blobu_coz(std::string_view blob, AcikAnahtar& acik) {
    Okuyucu o{blob};
    std::string_view tur, anahtar;
    if (!o.dizi(tur)) return "anahtar blobu bozuk: tur adi kesik";
    if (tur.empty()) return "anahtar blobu bozuk: tur adi bos";
    if (tur != kEd25519)
        return "anahtar turu " + tirnakla(tur) + " desteklenmiyor: yalniz ssh-ed25519";
    if (!o.dizi(anahtar)) return "anahtar blobu bozuk: anahtar kesik";
    if (anahtar.size() != acik.size())
        return "anahtar blobu bozuk: anahtar " + std::to_string(anahtar.size()) +
               " bayt, 32 olmali";
    if (!o.kalan.empty())
        return "anahtar blobu bozuk: anahtardan sonra " + std::to_string(o.kalan.size()) +
               " bayt fazla";
    std::copy(anahtar.begin(), anahtar.end(), acik.begin());
    return {};
}

std::string kimlik_istegi() {
    return cerceve(std::string(1, static_cast<char>(kKimlikIstegi)));
}

Hata imza_istegi(const AcikAnahtar& acik, std::string_view yuk, std::string& istek) {
    std::string govde(1, static_cast<char>(kImzaIstegi));
    ssh_dizisi_ekle(govde, ed25519_blobu(acik));
    if (yuk.size() > kEnBuyukAjanIletisi - govde.size() - 8)
        return "imzalanacak veri ssh-agent icin fazla uzun: " + std::to_string(yuk.size()) +
               " bayt";
    ssh_dizisi_ekle(govde, yuk);
    ssh_sayisi_ekle(govde, 0);  // no flags: plain Ed25519 over the payload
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
        if (ed25519_blobu_coz(blob, acik)) {
            ++kimlikler.diger;
            continue;
        }
        // An agent may list one key twice (from a file and from a card, say): still one key.
        if (std::find(kimlikler.ed25519.begin(), kimlikler.ed25519.end(), acik) !=
            kimlikler.ed25519.end())
            continue;
        kimlikler.ed25519.push_back(acik);
        kimlikler.yorumlar.emplace_back(yorum);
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
