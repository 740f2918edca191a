#include "dosya.h"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "kripto.h"
#include "metin.h"
#include "sistem.h"

namespace {

// Large sequential reads keep the digest, not the reading, the cost of signing a big plugin.
constexpr std::size_t kParca = 1 << 20;
// Below this a second thread costs more to start than the copies it would hide.
constexpr std::uint64_t kOkuyucuIcinEnAz = std::uint64_t{16} << 20;
// A reading thread's pieces are smaller: each is still in the cache the two cores share when the
// other one hashes it.
constexpr std::size_t kOkuyucuParcasi = 256 << 10;

Hata tek_iplikle_ozetle(OkunanDosya& dosya, Sha256& sha) {
    const SayfaTamponu tampon(kParca);
    std::size_t okunan = 0;
    Hata h;
    while (!(h = parca_oku(dosya, tampon, okunan)) && okunan > 0)
        sha256_ekle(sha, tampon.veri(), okunan);
    return h;
}

// The kernel's copy out of the page cache takes a tenth of the time the digest does: a thread
// of its own reads each piece into one buffer while this one hashes the other, so that on a
// second core the copy costs no time. The reader is one piece ahead at most; it stops after the
// piece that ends the file or fails, which this thread takes last. Where no thread can be
// started (a limit on processes or on memory), the file is read here.
Hata iki_iplikle_ozetle(OkunanDosya& dosya, Sha256& sha) {
    struct Parca {
        SayfaTamponu tampon{kOkuyucuParcasi};
        std::size_t okunan = 0;
        Hata hata;
        bool dolu = false;
    };
    Parca parcalar[2];
    std::mutex kilit;
    std::condition_variable degisti;
    const auto oku = [&] {
        for (int i = 0;; i ^= 1) {
            Parca& p = parcalar[i];
            std::unique_lock<std::mutex> k(kilit);
            degisti.wait(k, [&] { return !p.dolu; });
            k.unlock();
            std::size_t okunan = 0;
            Hata hata = parca_oku(dosya, p.tampon, okunan);
            const bool son = hata || okunan == 0;
            k.lock();
            p.okunan = okunan;
            p.hata = std::move(hata);
            p.dolu = true;
            k.unlock();
            degisti.notify_one();
            if (son) return;
        }
    };
    std::thread okuyucu;
    try {
        okuyucu = std::thread(oku);
    } catch (const std::system_error&) {
        return tek_iplikle_ozetle(dosya, sha);
    }
    Hata h;
    for (int i = 0;; i ^= 1) {
        Parca& p = parcalar[i];
        std::unique_lock<std::mutex> k(kilit);
        degisti.wait(k, [&] { return p.dolu; });
        k.unlock();
        if (p.hata || p.okunan == 0) {
            h = std::move(p.hata);
            break;
        }
        sha256_ekle(sha, p.tampon.veri(), p.okunan);
        k.lock();
        p.dolu = false;
        k.unlock();
        degisti.notify_one();
    }
    okuyucu.join();
    return h;
}

}  // namespace

Hata dosya_oku(const std::string& yol, std::string& icerik, std::size_t en_cok,
               std::string_view ne) {
    OkunanDosya dosya;
    if (Hata h = okumaya_ac(yol, dosya)) return h;
    Hata h;
    std::size_t okunan = 0;
    const SayfaTamponu tampon(kSayfa);
    // The size test lets a file of exactly en_cok bytes through: with a limit of 100, 100 bytes
    // lead to one more read that finds the end, while 101 stop the loop.
    while (icerik.size() <= en_cok && !(h = parca_oku(dosya, tampon, okunan)) && okunan > 0) {
        if (icerik.size() + okunan > icerik.capacity()) {
            std::string buyuk;
            buyuk.reserve(2 * (icerik.size() + okunan));
            buyuk.append(icerik);
            // Growing by hand lets the old buffer be wiped before it is freed, which append's own
            // reallocation would not do.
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

Hata dosya_ozeti(const std::string& yol, std::string& ozet) {
    OkunanDosya dosya;
    if (Hata h = okumaya_ac(yol, dosya)) return h;
    Sha256 sha;
    Hata h = sha256_baslat(sha);
    if (!h) {
        const bool buyuk =
            okuyucu_iplik_oder() && dosya.ilk.duz && dosya.ilk.boyut >= kOkuyucuIcinEnAz;
        h = buyuk ? iki_iplikle_ozetle(dosya, sha) : tek_iplikle_ozetle(dosya, sha);
        Ozet sonuc = sha256_bitir(sha);
        if (!h) ozet = onaltilik(sonuc.data(), sonuc.size());
    }
    kapat(dosya);
    return h;
}
