/*
 * Reads files piece by piece through one loop shape: open, call parca_oku until it fails or yields
 * zero bytes, close. An error after the open is kept in h instead of returned at once, so that the
 * closing still happens. The two readers that hand content back wipe the piece buffer before
 * closing, since it still holds the last bytes read.
 */
#include "dosya.h"

#include <algorithm>

#include "kripto.h"
#include "metin.h"
#include "sistem.h"

namespace {

// Large sequential reads keep the digest, not the reading, the cost of signing a big plugin.
constexpr std::size_t kParca = 1 << 20;

}  // namespace

// Bytes are appended to what icerik already holds, and the limit counts those too.
Hata dosya_oku(const std::string& yol, std::string& icerik, std::size_t en_cok,
               std::string_view ne) {
    OkunanDosya dosya;
    if (Hata h = okumaya_ac(yol, dosya)) return h;
    Hata h;
    std::size_t okunan = 0;
    const SayfaTamponu tampon(kSayfa);
    // The test is <= so that content of exactly en_cok bytes goes round once more and meets the
    // end of the file; the limit is overrun by one piece at most.
    while (icerik.size() <= en_cok && !(h = parca_oku(dosya, tampon, okunan)) && okunan > 0) {
        // Growth is done by hand because append would free the old block with its bytes still in
        // it. Holding 4096 bytes with 4096 more read, a full string moves to a reserve of 16384.
        if (icerik.size() + okunan > icerik.capacity()) {
            std::string buyuk;
            buyuk.reserve(2 * (icerik.size() + okunan));
            buyuk.append(icerik);
            // This has to precede the swap, after which icerik names the new block and the old one
            // is freed with buyuk.
            bellegi_sil(icerik.data(), icerik.size());
            icerik.swap(buyuk);
        }
        icerik.append(reinterpret_cast<const char*>(tampon.veri()), okunan);
    }
    bellegi_sil(tampon.veri(), tampon.boyut());
    kapat(dosya);
    if (!h && icerik.size() > en_cok)
        h = yol + " cok buyuk: " + std::string(ne) + " en cok " + std::to_string(en_cok) +
            " bayt olur";
    return h;
}

Hata ilk_satiri_oku(const std::string& yol, std::string& satir, std::size_t en_cok) {
    OkunanDosya dosya;
    if (Hata h = okumaya_ac(yol, dosya)) return h;
    Hata h;
    // Room for all of it from the start: a growing string would leave copies behind.
    satir.clear();
    satir.reserve(en_cok + 1);
    const SayfaTamponu tampon(kSayfa);
    for (std::size_t okunan = 0; satir.size() <= en_cok;) {
        if ((h = parca_oku(dosya, tampon, okunan)) || okunan == 0) break;
        const std::string_view parca(reinterpret_cast<const char*>(tampon.veri()), okunan);
        // Without an LF find gives npos, which min turns into the piece's size: the line goes on
        // in the next piece.
        const std::size_t son = std::min(parca.find('\n'), parca.size());
        // With en_cok 8, 6 bytes held and an LF at 5, min(5, 3) takes 3 and satir ends at 9 bytes,
        // over the limit. The loop condition keeps the subtraction from wrapping.
        satir.append(parca.substr(0, std::min(son, en_cok + 1 - satir.size())));
        if (son < parca.size()) break;
    }
    bellegi_sil(tampon.veri(), tampon.boyut());
    kapat(dosya);
    if (h) metni_sil(satir);
    return h;
}

Hata dosya_ozeti(const std::string& yol, std::string& ozet) {
    OkunanDosya dosya;
    if (Hata h = okumaya_ac(yol, dosya)) return h;
    Sha256 sha;
    Hata h = sha256_baslat(sha);
    if (!h) {
        const SayfaTamponu tampon(kParca);
        std::size_t okunan = 0;
        while (!(h = parca_oku(dosya, tampon, okunan)) && okunan > 0)
            sha256_ekle(sha, tampon.veri(), okunan);
        // The digest is finished even after a read error, but ozet changes only on success.
        Ozet sonuc = sha256_bitir(sha);
        if (!h) ozet = onaltilik(sonuc.data(), sonuc.size());
    }
    kapat(dosya);
    return h;
}
