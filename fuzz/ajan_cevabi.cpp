// The ssh-agent reply reader and its two parsers, fed what a hostile agent may send: no input
// crashes them, none makes the reader ask for more than one reply's bytes or hold more than the
// limit, and whatever parses says what the bytes said. The same bytes as an ssh-agent:PUB text
// pasted by a user: no input crashes its reader, and a key it reads is read again from every
// form OpenSSH prints it in.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "ajan_iletisi.h"
#include "anahtar_yeri.h"
#include "metin.h"
#include "ortak.h"

namespace {

std::string sayi(std::uint32_t n) {
    return {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
            static_cast<char>(n)};
}
std::string dizi(std::string_view s) {
    return sayi(static_cast<std::uint32_t>(s.size())) + std::string(s);
}

// The list of keys parsed, written again as an agent would: it parses to the same keys.
void kimlikler_geri_gelir(const AjanKimlikleri& k) {
    std::string govde = std::string(1, '\x0c') + sayi(static_cast<std::uint32_t>(k.ed25519.size()));
    for (const AcikAnahtar& a : k.ed25519)
        govde += dizi(dizi("ssh-ed25519") +
                      dizi(std::string_view(reinterpret_cast<const char*>(a.data()), a.size()))) +
                 dizi("");
    AjanKimlikleri tekrar;
    gerekli(!kimlik_cevabi_coz(govde, tekrar), "yeniden yazilan liste cozulur");
    gerekli(tekrar.ed25519 == k.ed25519 && tekrar.diger == 0, "ayni anahtarlar geri gelir");
}

void ajan_yeri(std::string_view metin) {
    AnahtarYeri yer;
    if (anahtar_yeri_coz("ssh-agent:" + std::string(metin), yer) || !yer.ajan_acik) return;
    const AcikAnahtar a = *yer.ajan_acik;
    const std::string blob = ed25519_blobu(a);
    const std::string blob64 =
        base64(reinterpret_cast<const std::uint8_t*>(blob.data()), blob.size());
    for (const std::string& bicim :
         {base64(a.data(), a.size()), blob64, "ssh-ed25519 " + blob64 + " yorum"}) {
        AnahtarYeri tekrar;
        gerekli(!anahtar_yeri_coz("ssh-agent:" + bicim, tekrar) && tekrar.ajan_acik == a,
                "okunan anahtar her bicimden geri gelir");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* veri, std::size_t boyut) {
    ajan_yeri(std::string_view(reinterpret_cast<const char*>(veri), boyut));
    std::size_t konum = 0;
    auto oku = [&](std::uint8_t* t, std::size_t n) -> Hata {
        gerekli(n <= 4 + kEnBuyukAjanIletisi, "okuyucu siniri asan bir uzunluk istemez");
        if (n > boyut - konum) return "kesik";
        std::memcpy(t, veri + konum, n);
        konum += n;
        return {};
    };
    std::string govde;
    if (Hata h = ajan_cevabi_oku(oku, govde)) return 0;
    gerekli(govde.size() <= kEnBuyukAjanIletisi, "govde sinirin icindedir");
    gerekli(konum == 4 + govde.size(), "okuyucu tek bir cevabin baytlarini okur");
    gerekli(std::memcmp(govde.data(), veri + 4, govde.size()) == 0, "govde okunan baytlardir");

    AjanKimlikleri k;
    if (!kimlik_cevabi_coz(govde, k)) {
        gerekli(k.ed25519.size() * 51 <= govde.size(), "her Ed25519 anahtari cevapta yer tutar");
        gerekli(k.yorumlar.size() == k.ed25519.size(), "her anahtarin yorumu vardir");
        for (std::size_t i = 0; i < k.ed25519.size(); ++i)
            gerekli(std::count(k.ed25519.begin(), k.ed25519.end(), k.ed25519[i]) == 1,
                    "bir anahtar bir kez sayilir");
        kimlikler_geri_gelir(k);
    }
    Imza imza;
    if (!imza_cevabi_coz(govde, imza))
        gerekli(govde.size() == 1 + 4 + 4 + 11 + 4 + 64, "imza cevabi tam olcusundedir");
    return 0;
}
