// dogrula: checks a manifest or a store description signature the way the host will, before a
// plugin is published, checks that a key file belongs to the host's public key, prints the
// public key of an existing key file, and checks a downloaded release file against the release's
// signed list of digests. The exit status is the answer: 0 verified, 1 with one
// "hata: " line saying what does not match, 2 for a wrong command line or one that leaves out
// what its job needs.
#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "anahtar.h"
#include "dogrulama.h"
#include "dosya.h"
#include "girdi_cikti.h"
#include "imzaci.h"
#include "metin.h"
#include "openssh_anahtari.h"
#include "secenekler.h"
#include "sistem.h"

namespace {

// Every option records its presence: a release script's variable that came out empty must fail
// where it was given, not turn the run into another job.
struct DogrulaSecenekleri {
    std::string acik;
    std::string key;
    std::string manifest;
    std::string dosya;
    std::string imza;
    std::string aciklama;
    std::string eklenti;
    std::string ozetler;
    std::string ozet_imzasi;
    std::string indirilen;
    std::string yazilacak;
    bool acik_verildi = false;
    bool key_verildi = false;
    bool manifest_verildi = false;
    bool dosya_verildi = false;
    bool imza_verildi = false;
    bool aciklama_verildi = false;
    bool eklenti_verildi = false;
    bool ozetler_verildi = false;
    bool ozet_imzasi_verildi = false;
    bool indirilen_verildi = false;
    bool yazilacak_verildi = false;
    bool openssh = false;
    bool openssh_verildi = false;
};

// The plugin key a release's list of digests is signed under.
constexpr const char* kSurumEklentisi = "imzala-surum";

std::array<Secenek, 12> dogrula_secenekleri(DogrulaSecenekleri& s) {
    return {{
        {"acik",
         "acik anahtar: anahtar uretiminin yazdigi 44 karakterlik base64 metin",
         &s.acik,
         nullptr,
         {},
         &s.acik_verildi},
        {"key",
         "ozel anahtar dosyasi (base64 seed), pkcs11:... ya da ssh-agent:[ACIK]: tek basina "
         "verilirse acik anahtarini yazar, -acik ile verilirse acik anahtarinin o oldugunu "
         "denetler",
         &s.key,
         nullptr,
         {},
         &s.key_verildi},
        {"manifest",
         "manifest.json yolu: manifesti -dosya ile dogrular",
         &s.manifest,
         nullptr,
         {},
         &s.manifest_verildi},
        {"dosya", "plugin.exe yolu", &s.dosya, nullptr, {}, &s.dosya_verildi},
        {"imza",
         "aciklama.imza.json yolu: magaza aciklamasinin imzasini -aciklama ile dogrular",
         &s.imza,
         nullptr,
         {},
         &s.imza_verildi},
        {"aciklama", "aciklama.json yolu", &s.aciklama, nullptr, {}, &s.aciklama_verildi},
        {"eklenti",
         "eklenti anahtari: her iki belgenin denetimi icin gerekli (bos anahtar -eklenti= ile); "
         "manifestteki anahtar bu olmali",
         &s.eklenti,
         nullptr,
         {},
         &s.eklenti_verildi},
        // The download check's own options: with -acik, and nothing else.
        {"ozetler",
         "SHA256SUMS yolu: surumun ozet listesi; -ozet-imzasi ve -indirilen ile, indirilen dosyayi "
         "imzali listeye gore dogrular",
         &s.ozetler,
         nullptr,
         {},
         &s.ozetler_verildi},
        {"ozet-imzasi",
         "SHA256SUMS.imza.json yolu: ozet listesinin imzasi",
         &s.ozet_imzasi,
         nullptr,
         {},
         &s.ozet_imzasi_verildi},
        {"indirilen",
         "indirilen dosyanin listedeki adi, bulundugu klasorde",
         &s.indirilen,
         nullptr,
         {},
         &s.indirilen_verildi},
        // The key check's own: what the job will write once the key is found right.
        {"yazilacak",
         "-key ile: imzalamanin yazacagi yol; anahtar yerinin okudugu bir dosyaysa (PIN dosyasi, "
         "modul) hicbir sey okunmadan reddedilir; -acik olmadan anahtara ulasilmaz",
         &s.yazilacak,
         nullptr,
         {},
         &s.yazilacak_verildi},
        // The key file's key for an agent, outside the checks.
        {"openssh",
         "-key ile verilen anahtar dosyasini OpenSSH ozel anahtari olarak standart ciktiya yazar, "
         "ssh-add icin (dogrula -key anahtar.key -openssh | ssh-add -); cikti terminal olamaz; "
         "-acik ile once anahtari denetler",
         nullptr,
         &s.openssh,
         {},
         &s.openssh_verildi},
    }};
}

// The checks of a document, each asked for by its document's option, and every option each one
// reads. An option given that the check asked for does not read was meant for another, and the
// run would answer a question nobody asked; two documents at once, likewise. A new check is one
// more row: the rules below need nothing else.
struct Denetim {
    std::string_view ad;
    std::string_view belge;
    std::array<std::string_view, 6> secenekler;
};
constexpr Denetim kDenetimler[] = {
    {"manifest denetimi", "manifest", {"manifest", "dosya", "acik", "key", "eklenti"}},
    {"aciklama denetimi", "imza", {"imza", "aciklama", "acik", "key", "eklenti"}},
    {"indirme denetimi", "ozetler", {"ozetler", "ozet-imzasi", "indirilen", "acik"}},
};

bool verildi(std::span<const Secenek> tablo, std::string_view ad) {
    for (const Secenek& s : tablo)
        if (s.ad == ad) return s.verildi != nullptr && *s.verildi;
    return false;
}

// The check the command line asks for, none when it names no document; a message when it names
// two.
std::string denetim_sec(std::span<const Secenek> tablo, const Denetim*& secilen) {
    secilen = nullptr;
    for (const Denetim& d : kDenetimler) {
        if (!verildi(tablo, d.belge)) continue;
        if (secilen != nullptr)
            return "-" + std::string(secilen->belge) + " ve -" + std::string(d.belge) +
                   " birlikte verildi: her calisma tek belgeyi dogrular";
        secilen = &d;
    }
    return {};
}

// The first option given that the check does not read, named, or nothing.
std::string yabanci_secenek(std::span<const Secenek> tablo, const Denetim& denetim) {
    for (const Secenek& s : tablo) {
        if (s.verildi == nullptr || !*s.verildi) continue;
        const auto& okunan = denetim.secenekler;
        if (std::find(okunan.begin(), okunan.end(), s.ad) == okunan.end())
            return "-" + std::string(s.ad) + " " + std::string(denetim.ad) + "nde kullanilmaz";
    }
    return {};
}

// Only the plugin key can be empty on purpose; an empty path or key is a value that went missing.
// Once this holds, a given option is one whose value is not empty.
Hata bos_deger(const DogrulaSecenekleri& s) {
    struct Bos {
        const char* secenek;
        bool bos;
        const char* gereken;
    };
    const Bos durumlar[] = {
        {"-acik", s.acik_verildi && s.acik.empty(), "acik anahtar metni"},
        {"-key", s.key_verildi && s.key.empty(), "anahtar dosyasinin yolu"},
        {"-manifest", s.manifest_verildi && s.manifest.empty(), "manifestin yolu"},
        {"-dosya", s.dosya_verildi && s.dosya.empty(), "eklenti dosyasinin yolu"},
        {"-imza", s.imza_verildi && s.imza.empty(), "aciklama imzasinin yolu"},
        {"-aciklama", s.aciklama_verildi && s.aciklama.empty(), "aciklama dosyasinin yolu"},
        {"-ozetler", s.ozetler_verildi && s.ozetler.empty(), "ozet listesinin yolu"},
        {"-ozet-imzasi", s.ozet_imzasi_verildi && s.ozet_imzasi.empty(), "liste imzasinin yolu"},
        {"-indirilen", s.indirilen_verildi && s.indirilen.empty(), "indirilen dosyanin adi"},
        {"-yazilacak", s.yazilacak_verildi && s.yazilacak.empty(), "yazilacak dosyanin yolu"},
    };
    for (const Bos& d : durumlar)
        if (d.bos) return std::string(d.secenek) + " degeri bos: " + d.gereken + " gerekli";
    return {};
}

// What a key location gave: its public key, where it was, and whether the token asks for the PIN
// at each signature.
struct AnahtarBilgisi {
    AcikAnahtar acik{};
    YerTuru tur = YerTuru::dosya;
    bool her_imzada_pin = false;
};

// The key location: a key file, a token's object or an agent's key. The seed is needed only for
// the public key it gives; it is wiped at once, as the agent's connection and the token's module
// are closed. The key derived from a seed meets the same checks as one typed in: the check must
// not abort on it either.
Hata anahtar_dosyasindan(const std::string& yol, AnahtarBilgisi& bilgi) {
    Imzaci imzaci;
    Hata h = imzaci_ac(yol, imzaci);
    if (!h) h = imzaci_acik_anahtari(imzaci, bilgi.acik);
    bilgi.tur = imzaci.yer.tur;
    bilgi.her_imzada_pin = imzaci_her_imzada_pin(imzaci);
    imzaci_kapat(imzaci);
    if (h) return h;
    return acik_anahtar_gecerli(bilgi.acik);
}

// Whose public key it is, for the message that it is not the one expected.
std::string_view kimin(YerTuru tur) {
    switch (tur) {
        case YerTuru::pkcs11:
            return "token'daki anahtarin";
        case YerTuru::ajan:
            return "ssh-agent'taki anahtarin";
        case YerTuru::dosya:
            break;
    }
    return "anahtar dosyasinin";
}

// A document is checked with the key the host holds, its printed text; a key file alone serves
// the author who still has it. Given beside -acik, the key file must give that key, so that one
// run checks both.
Hata acik_anahtari_al(const DogrulaSecenekleri& s, AcikAnahtar& acik,
                      AnahtarBilgisi* bilgi = nullptr) {
    AnahtarBilgisi yerel;
    AnahtarBilgisi& b = bilgi ? *bilgi : yerel;
    if (s.acik.empty()) {
        Hata h = anahtar_dosyasindan(s.key, b);
        acik = b.acik;
        return h;
    }
    if (Hata h = acik_anahtar_coz(s.acik, acik)) return h;
    if (s.key.empty()) return {};
    if (Hata h = anahtar_dosyasindan(s.key, b)) return h;
    return acik_anahtar_ayni(b.acik, acik, kimin(b.tur));
}

// A plugin key that is not UTF-8 is none a host can read from a manifest: no answer about it
// would hold for the host.
void eklenti_utf8(const DogrulaSecenekleri& s) {
    kontrol(utf8_degeri("-eklenti", s.eklenti));
}

// What a check has once its inputs are read: the key, the document and the signed file's digest.
template <class Belge>
struct Okunan {
    AcikAnahtar acik;
    Belge belge;
    std::string ozet;
};

// Both checks read their inputs in one order, so that of several faults the same one is reported.
template <class Belge>
Okunan<Belge> girdileri_oku(const DogrulaSecenekleri& s, const std::string& belge_yolu,
                            Hata (*coz)(std::string_view, Belge&), const std::string& dosya_yolu) {
    eklenti_utf8(s);
    Okunan<Belge> o;
    kontrol(acik_anahtari_al(s, o.acik));
    std::string metin;
    kontrol(belge_oku(belge_yolu, metin));
    kontrol(coz(metin, o.belge));
    kontrol(dosya_ozeti(dosya_yolu, o.ozet));
    return o;
}

void manifest_denetle(const DogrulaSecenekleri& s) {
    const Okunan<manifest> o = girdileri_oku(s, s.manifest, manifest_oku, s.dosya);
    const manifest& m = o.belge;
    kontrol(manifest_dogrula(m, o.ozet, o.acik));
    if (m.Anahtar != s.eklenti)
        kontrol("eklenti anahtari uyusmuyor: manifestte " + tirnakla(m.Anahtar) + ", beklenen " +
                tirnakla(s.eklenti));
    (void)standart_ciktiya_yaz("manifest dogru: eklenti " + tirnakla(m.Anahtar) + ", surum " +
                               tirnakla(m.Surum) + ", acilis " + (m.Acilis ? "evet" : "hayir") +
                               "\n");
}

// The description payload holds the plugin key, which may be empty: -eklenti= checks a description
// signed for the empty key.
void aciklama_denetle(const DogrulaSecenekleri& s) {
    const Okunan<aciklama_imzasi> o = girdileri_oku(s, s.imza, aciklama_imzasi_oku, s.aciklama);
    kontrol(aciklama_dogrula(o.belge, s.eklenti, o.ozet, o.acik));
    (void)standart_ciktiya_yaz("aciklama imzasi dogru: eklenti " + tirnakla(s.eklenti) + "\n");
}

// The step before signing: whether the secret a job holds is the one the host's key belongs to.
// A key that asks for the PIN at each signature has had that login made too: the line says so,
// as each signature will ask again.
void anahtari_denetle(const DogrulaSecenekleri& s) {
    AcikAnahtar acik;
    AnahtarBilgisi bilgi;
    kontrol(acik_anahtari_al(s, acik, &bilgi));
    (void)standart_ciktiya_yaz(
        "anahtar dogru: acik anahtar " + base64(acik.data(), acik.size()) +
        (bilgi.her_imzada_pin ? "; token her imzada PIN ister, imzanin girisi PIN'i kabul etti"
                              : "") +
        "\n");
}

void acik_anahtari_yaz(const DogrulaSecenekleri& s) {
    Imzaci imzaci;
    AcikAnahtar acik;
    Hata h = imzaci_ac(s.key, imzaci);
    if (!h) h = imzaci_acik_anahtari(imzaci, acik);
    imzaci_kapat(imzaci);
    kontrol(h);
    kontrol(standart_ciktiya_yaz(base64(acik.data(), acik.size()) + "\n"));
}

bool hicbiri_verilmedi(const DogrulaSecenekleri& s) {
    return !s.acik_verildi && !s.key_verildi && !s.manifest_verildi && !s.dosya_verildi &&
           !s.imza_verildi && !s.aciklama_verildi && !s.eklenti_verildi && !s.ozetler_verildi &&
           !s.ozet_imzasi_verildi && !s.indirilen_verildi && !s.yazilacak_verildi &&
           !s.openssh_verildi;
}

// The download check: the signature over the list, then the named file against its line. A list
// whose signature fails is not read further, and no file is called right before all of it holds.
bool indirme_denetimi(const DogrulaSecenekleri& s) {
    return s.ozetler_verildi || s.ozet_imzasi_verildi || s.indirilen_verildi;
}

// It needs the published key as text: a key file is the owners', never a downloader's. Another
// check's option is refused by the table of checks before this.
std::string indirme_eksik(const DogrulaSecenekleri& s) {
    std::string eksikler;
    auto ekle = [&](bool var, const char* secenek) {
        if (!var) eksikler += std::string(eksikler.empty() ? "" : ", ") + secenek;
    };
    ekle(!s.acik.empty(), "-acik");
    ekle(!s.ozetler.empty(), "-ozetler");
    ekle(!s.ozet_imzasi.empty(), "-ozet-imzasi");
    ekle(!s.indirilen.empty(), "-indirilen");
    if (!eksikler.empty())
        return "eksik secenek: " + eksikler +
               " (indirme denetimi icin -acik, -ozetler, -ozet-imzasi ve -indirilen gerekli)";
    return {};
}

const OzetSatiri* listedeki(const std::vector<OzetSatiri>& satirlar, const std::string& ad) {
    for (const OzetSatiri& satir : satirlar)
        if (satir.ad == ad) return &satir;
    return nullptr;
}

void indirileni_denetle(const DogrulaSecenekleri& s) {
    AcikAnahtar acik;
    kontrol(acik_anahtar_coz(s.acik, acik));
    std::string metin;
    kontrol(belge_oku(s.ozet_imzasi, metin));
    aciklama_imzasi imza;
    kontrol(aciklama_imzasi_oku(metin, imza));
    // The list is read once: the bytes whose signature holds are the bytes read for the digests.
    std::string liste;
    kontrol(belge_oku(s.ozetler, liste));
    std::string liste_ozeti;
    kontrol(metin_ozeti(liste, liste_ozeti));
    kontrol(ozet_listesi_dogrula(imza, kSurumEklentisi, s.ozetler, liste_ozeti, acik));
    std::vector<OzetSatiri> satirlar;
    kontrol(ozet_listesi_oku(liste, satirlar));
    const OzetSatiri* satir = listedeki(satirlar, s.indirilen);
    if (!satir)
        kontrol(tirnakla(s.indirilen) + " " + tirnakla(s.ozetler) +
                " listesinde yok: surumun dosyasi degil ya da baska adla kaydedilmis (dosyayi "
                "listedeki adiyla, bulundugu klasorde verin)");
    std::string ozet;
    kontrol(dosya_ozeti(s.indirilen, ozet));
    if (ozet != satir->ozet)
        kontrol("ozet uyusmuyor: " + tirnakla(s.indirilen) + " dosyasinin ozeti " + ozet + ", " +
                tirnakla(s.ozetler) + " listesinde " + satir->ozet +
                " (dosya bozuk ya da degistirilmis)");
    (void)standart_ciktiya_yaz("indirilen dosya dogru: " + tirnakla(s.indirilen) + ", imzali " +
                               tirnakla(s.ozetler) + " listesinde\n");
}

// A check left without what it needs would answer another question: without -eklenti a manifest
// passes for any plugin key, which the host never allows. All that is missing is named at once,
// so that one fix of a release script's line is enough. Empty when the job has what it needs.
std::string eksik(const DogrulaSecenekleri& s, const char* is, const char* yol_secenegi,
                  bool yol_var) {
    std::string eksikler;
    auto ekle = [&](bool var, const char* secenek) {
        if (!var) eksikler += std::string(eksikler.empty() ? "" : ", ") + secenek;
    };
    ekle(!s.acik.empty() || !s.key.empty(), "-acik");
    ekle(yol_var, yol_secenegi);
    ekle(s.eklenti_verildi, "-eklenti");
    if (eksikler.empty()) return {};
    std::string mesaj = "eksik secenek: " + eksikler + " (" + is + " icin -acik ya da -key, " +
                        yol_secenegi + " ve -eklenti gerekli";
    if (!s.eklenti_verildi) mesaj += "; bos eklenti anahtari icin -eklenti=";
    return mesaj + ")";
}

// Without a document the run prints a key file's public key, or checks it against -acik; any
// other option was meant for a document that went missing.
std::string belgesiz_eksik(const DogrulaSecenekleri& s) {
    if (!s.dosya.empty() || !s.aciklama.empty() || s.eklenti_verildi)
        return "eksik secenek: -manifest ya da -imza (-dosya, -aciklama ve -eklenti bir belgenin "
               "denetimi icindir)";
    if (s.key.empty())
        return "eksik secenek: -manifest, -imza ya da -key (-acik ile bir belge ya da bir anahtar "
               "dosyasi denetlenir)";
    return {};
}

// Everything a check reads, before any of it is opened: options another check reads are refused
// before this, so every option given is read.
Bildirim dogrulama_bildirimi(const DogrulaSecenekleri& s) {
    Bildirim b;
    b.anahtar_yeri("-key", s.key);
    b.girdi("-manifest", s.manifest);
    b.girdi("-dosya", s.dosya);
    b.girdi("-imza", s.imza);
    b.girdi("-aciklama", s.aciklama);
    b.girdi("-ozet-imzasi", s.ozet_imzasi);
    b.girdi("-ozetler", s.ozetler);
    b.girdi("-indirilen", s.indirilen);
    b.cikti("-yazilacak", s.yazilacak);
    return b;
}

// The key file's key as OpenSSH's private key file on standard output, for "| ssh-add -": the
// seed goes from this process to the agent through a pipe and onto no disk. A terminal is
// refused before the key is read, for the seed would stay on the screen and in its scrollback.
// A token's or an agent's key never leaves it, and is refused as such. With -acik, the key must
// be the host's first, so that the agent gets the key the host trusts.
void openssh_yaz(const DogrulaSecenekleri& s) {
    AnahtarYeri yer;
    kontrol(anahtar_yeri_coz(s.key, yer));
    if (yer.tur != YerTuru::dosya)
        kontrol("-openssh yalniz bir anahtar dosyasini yazar: " + tirnakla(s.key) +
                " bir belirtecin ya da ajanin anahtari; anahtari orada kalir");
    if (standart_cikti_terminal())
        kontrol(
            "-openssh: standart cikti bir terminal: gizli anahtar ekrana yazilmaz; ssh-add'e "
            "verin: dogrula -key " +
            s.key + " -openssh | ssh-add -");
    AcikAnahtar beklenen{};
    if (!s.acik.empty()) kontrol(acik_anahtar_coz(s.acik, beklenen));
    ImzaAnahtari anahtar;
    std::string metin;
    Hata h = anahtar_yukle(yer.dosya, anahtar);
    if (!h && !s.acik.empty()) h = acik_anahtar_ayni(anahtar.acik, beklenen);
    if (!h) h = openssh_ozel_anahtari(anahtar, "imzala " + yer.dosya, metin);
    anahtari_sil(anahtar);
    if (!h) h = standart_ciktiya_yaz(metin);
    metni_sil(metin);
    kontrol(h);
}

// -openssh takes -key, and -acik to check it: any other option was meant for something else.
std::string openssh_eksik(const DogrulaSecenekleri& s) {
    if (!s.dosya.empty() || !s.aciklama.empty() || s.eklenti_verildi) return belgesiz_eksik(s);
    if (s.yazilacak_verildi) return "-yazilacak -openssh ile kullanilmaz: -openssh yalniz yazar";
    if (s.key.empty())
        return "eksik secenek: -key (-openssh, -key ile verilen anahtar dosyasini yazar)";
    return {};
}

// What the job the command line asks for still needs, named; empty when it has it all.
std::string eksik_secenekler(const DogrulaSecenekleri& s) {
    if (indirme_denetimi(s)) return indirme_eksik(s);
    if (s.openssh) return openssh_eksik(s);
    if (!s.manifest.empty()) return eksik(s, "manifest denetimi", "-dosya", !s.dosya.empty());
    if (!s.imza.empty()) return eksik(s, "aciklama denetimi", "-aciklama", !s.aciklama.empty());
    return belgesiz_eksik(s);
}

void isi_yap(const DogrulaSecenekleri& s) {
    if (indirme_denetimi(s))
        indirileni_denetle(s);
    else if (s.openssh)
        openssh_yaz(s);
    else if (!s.manifest.empty())
        manifest_denetle(s);
    else if (!s.imza.empty())
        aciklama_denetle(s);
    else if (!s.acik.empty())
        anahtari_denetle(s);
    else
        acik_anahtari_yaz(s);
}

}  // namespace

int main(int argc, char** argv) {
    konsol_hazirla();
    DogrulaSecenekleri s;
    const std::vector<std::string> args = argumanlar(argc, argv);
    const std::string program = args.empty() ? std::string() : args[0];
    if (std::optional<int> durum = komut_satiri(dogrula_secenekleri(s), args)) return *durum;
    if (hicbiri_verilmedi(s)) return komut_satiri_hatasi("", program, dogrula_secenekleri(s));

    kontrol(bos_deger(s));
    const Denetim* denetim = nullptr;
    if (const std::string mesaj = denetim_sec(dogrula_secenekleri(s), denetim); !mesaj.empty())
        return komut_satiri_hatasi(mesaj, program, dogrula_secenekleri(s));
    if (denetim != nullptr)
        if (const std::string mesaj = yabanci_secenek(dogrula_secenekleri(s), *denetim);
            !mesaj.empty())
            return komut_satiri_hatasi(mesaj, program, dogrula_secenekleri(s));
    if (const std::string mesaj = eksik_secenekler(s); !mesaj.empty())
        return komut_satiri_hatasi(mesaj, program, dogrula_secenekleri(s));
    kontrol(bildirim_denetle(dogrulama_bildirimi(s)));
    // Without a public key to check the key against, the question was only that one: nothing of
    // the location is reached. Every other job refuses -yazilacak before this.
    if (!s.yazilacak.empty() && s.acik.empty()) {
        kontrol(standart_ciktiya_yaz("yazilabilir: " + s.yazilacak + "\n"));
        return 0;
    }
    kontrol(kripto_baslat());
    isi_yap(s);
    return 0;
}
