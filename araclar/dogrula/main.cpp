// dogrula: checks a manifest or a store description signature the way the host will, before a
// plugin is published, and prints the public key of an existing key file. The exit status is
// the answer: 0 verified, 1 with one "hata: " line saying what does not match, 2 for a wrong
// command line.
#include <array>
#include <span>

#include "anahtar.h"
#include "dogrulama.h"
#include "dosya.h"
#include "metin.h"
#include "secenekler.h"
#include "sistem.h"

namespace {

struct DogrulaSecenekleri {
    std::string acik;
    std::string key;
    std::string manifest;
    std::string dosya;
    std::string imza;
    std::string aciklama;
    std::string eklenti;
    bool eklenti_verildi = false;
};

std::array<Secenek, 7> dogrula_secenekleri(DogrulaSecenekleri& s) {
    return {{
        {"acik", "acik anahtar: anahtar uretiminin yazdigi 44 karakterlik base64 metin", &s.acik},
        {"key",
         "ozel anahtar dosyasi (base64 seed): acik anahtar ondan turetilir; tek basina verilirse "
         "acik anahtari yazar",
         &s.key},
        {"manifest", "manifest.json yolu: manifesti -dosya ile dogrular", &s.manifest},
        {"dosya", "plugin.exe yolu", &s.dosya},
        {"imza", "aciklama.imza.json yolu: magaza aciklamasinin imzasini -aciklama ile dogrular",
         &s.imza},
        {"aciklama", "aciklama.json yolu", &s.aciklama},
        {"eklenti",
         "eklenti anahtari: aciklama imzasi icin gerekli (bos anahtar -eklenti= ile); manifestle "
         "verilirse karsilastirilir",
         &s.eklenti,
         nullptr,
         {},
         &s.eklenti_verildi},
    }};
}

// The seed is needed only for the public key it gives; it is wiped at once. The key derived
// from a seed meets the same checks as one typed in: the check must not abort on it either.
Hata anahtar_dosyasindan(const std::string& yol, AcikAnahtar& acik) {
    ImzaAnahtari anahtar;
    Hata h = anahtar_yukle(yol, anahtar);
    if (!h) acik = anahtar.acik;
    anahtari_sil(anahtar);
    if (h) return h;
    return acik_anahtar_gecerli(acik);
}

// The key the host holds is the printed text; a key file serves the author who still has it.
// Both at once could disagree, and a check must not quietly pick one.
Hata acik_anahtari_al(const DogrulaSecenekleri& s, AcikAnahtar& acik) {
    if (!s.acik.empty() && !s.key.empty())
        return "acik anahtar iki kez verildi: -acik ya da -key, yalniz biri";
    if (!s.acik.empty()) return acik_anahtar_coz(s.acik, acik);
    if (s.key.empty()) return "acik anahtar verilmedi: -acik ya da -key gerekli";
    return anahtar_dosyasindan(s.key, acik);
}

// A plugin key that is not UTF-8 is none a host can read from a manifest: no answer about it
// would hold for the host.
void eklenti_utf8(const DogrulaSecenekleri& s) {
    if (s.eklenti_verildi) kontrol(utf8_degeri("-eklenti", s.eklenti));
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
    if (s.eklenti_verildi && m.Anahtar != s.eklenti)
        kontrol("eklenti anahtari uyusmuyor: manifestte " + tirnakla(m.Anahtar) + ", beklenen " +
                tirnakla(s.eklenti));
    (void)standart_ciktiya_yaz("manifest dogru: eklenti " + tirnakla(m.Anahtar) + ", surum " +
                               tirnakla(m.Surum) + ", acilis " + (m.Acilis ? "evet" : "hayir") +
                               "\n");
}

// The description payload holds the plugin key, and an empty key is one a description can be
// signed for: so the option must be given, but its value may be empty.
void aciklama_denetle(const DogrulaSecenekleri& s) {
    if (!s.eklenti_verildi)
        kontrol(
            "eklenti anahtari verilmedi: aciklama imzasi icin -eklenti gerekli (bos anahtar "
            "icin -eklenti=)");
    const Okunan<aciklama_imzasi> o = girdileri_oku(s, s.imza, aciklama_imzasi_oku, s.aciklama);
    kontrol(aciklama_dogrula(o.belge, s.eklenti, o.ozet, o.acik));
    (void)standart_ciktiya_yaz("aciklama imzasi dogru: eklenti " + tirnakla(s.eklenti) + "\n");
}

// A release script whose document path came out empty must not pass by printing a key.
void acik_anahtari_yaz(const DogrulaSecenekleri& s) {
    if (!s.acik.empty() || !s.dosya.empty() || !s.aciklama.empty() || s.eklenti_verildi)
        kontrol("dogrulanacak belge verilmedi: -manifest ya da -imza gerekli");
    ImzaAnahtari anahtar;
    kontrol(anahtar_yukle(s.key, anahtar));
    const std::string satir = acik_anahtar_satiri(anahtar);
    anahtari_sil(anahtar);
    kontrol(standart_ciktiya_yaz(satir));
}

}  // namespace

int main(int argc, char** argv) {
    konsol_hazirla();
    DogrulaSecenekleri s;
    if (std::optional<int> durum = komut_satiri(dogrula_secenekleri(s), argumanlar(argc, argv)))
        return *durum;

    kontrol(kripto_baslat());
    if (!s.manifest.empty() && !s.imza.empty())
        kontrol("-manifest ve -imza birlikte verildi: her calisma tek belgeyi dogrular");
    if (!s.manifest.empty())
        manifest_denetle(s);
    else if (!s.imza.empty())
        aciklama_denetle(s);
    else
        acik_anahtari_yaz(s);
    return 0;
}
