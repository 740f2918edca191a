#include "openssh_anahtari.h"

#include <cstdint>

#include "ajan_iletisi.h"
#include "metin.h"
#include "sistem.h"

namespace {

constexpr std::string_view kSihir{"openssh-key-v1\0", 15};
constexpr std::string_view kBas = "-----BEGIN OPENSSH PRIVATE KEY-----\n";
constexpr std::string_view kSon = "-----END OPENSSH PRIVATE KEY-----\n";
// ssh-keygen's line length; the cipher "none" pads the private part to this block size.
constexpr std::size_t kSatir = 70;
constexpr std::size_t kBlok = 8;

std::string_view baytlar(const std::uint8_t* p, std::size_t n) {
    return {reinterpret_cast<const char*>(p), n};
}

}  // namespace

Hata openssh_ozel_anahtari(const ImzaAnahtari& anahtar, std::string_view yorum,
                           std::string& metin) {
    metin.clear();
    // The two equal numbers that tell a right passphrase from a wrong one; with no cipher they
    // only have to be equal, and random they say nothing of the key.
    std::uint32_t denetim = 0;
    if (Hata h = rastgele_doldur(reinterpret_cast<std::uint8_t*>(&denetim), sizeof denetim))
        return h;
    const std::string blob = ed25519_blobu(anahtar.acik);
    const std::size_t ozel_boyu = 8 + (4 + 11) + (4 + 32) + (4 + 64) + (4 + yorum.size());
    const std::size_t dolgu = (kBlok - ozel_boyu % kBlok) % kBlok;
    // The one buffer that holds the seed is given its final size up front, so that no
    // reallocation leaves a copy behind, and the seed goes into it a byte at a time: a block copy
    // would leave it in the vector registers that the end of the run still shows.
    std::string govde;
    govde.reserve(kSihir.size() + 2 * (4 + 4) + 4 + 4 + (4 + blob.size()) + 4 + ozel_boyu + dolgu);
    govde.append(kSihir);
    ssh_dizisi_ekle(govde, "none");
    ssh_dizisi_ekle(govde, "none");
    ssh_dizisi_ekle(govde, "");
    ssh_sayisi_ekle(govde, 1);
    ssh_dizisi_ekle(govde, blob);
    ssh_sayisi_ekle(govde, static_cast<std::uint32_t>(ozel_boyu + dolgu));
    ssh_sayisi_ekle(govde, denetim);
    ssh_sayisi_ekle(govde, denetim);
    ssh_dizisi_ekle(govde, "ssh-ed25519");
    ssh_dizisi_ekle(govde, baytlar(anahtar.acik.data(), anahtar.acik.size()));
    ssh_sayisi_ekle(govde, 64);
    for (std::uint8_t b : anahtar.tohum) govde.push_back(static_cast<char>(b));
    govde.append(baytlar(anahtar.acik.data(), anahtar.acik.size()));
    ssh_dizisi_ekle(govde, yorum);
    for (std::size_t i = 1; i <= dolgu; ++i) govde.push_back(static_cast<char>(i));

    std::string b64 = base64(reinterpret_cast<const std::uint8_t*>(govde.data()), govde.size());
    metni_sil(govde);
    metin.reserve(kBas.size() + b64.size() + b64.size() / kSatir + 1 + kSon.size());
    metin.append(kBas);
    for (std::size_t i = 0; i < b64.size(); i += kSatir) {
        metin.append(b64, i, kSatir);
        metin.push_back('\n');
    }
    metin.append(kSon);
    metni_sil(b64);
    return {};
}
