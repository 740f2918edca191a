// imzala: makes Ed25519 key pairs, signs plugins into manifests and store descriptions into
// signature documents. Each run does one job; every step that can fail is checked by kontrol
// right where it returns.
#include <cstdlib>
#include <span>

#include "anahtar.h"
#include "belge.h"
#include "dosya.h"
#include "girdi_cikti.h"
#include "imzaci.h"
#include "imzala_secenekleri.h"
#include "metin.h"
#include "sistem.h"

namespace {

// The signing key lives here rather than on a stack, so that every way out through exit wipes it
// (or closes the agent's connection, or finalizes the token's module): a failure after it is
// loaded, or memory running out, as well as the end of a run.
Imzaci imzaci;
ImzaAnahtari anahtar;
// The Base64 seed of -uret, for the same reason.
std::string tohum;

void anahtari_birak() {
    imzaci_kapat(imzaci);
    anahtari_sil(anahtar);
    bellegi_sil(tohum.data(), tohum.size());
}

// The seed and the public key line are two texts; in one stream neither could be read back.
Hata ayri_akislar(const std::string& yol) {
    if (!standart_ciktiya_gider(yol)) return {};
    return "-uret " + yol + ": tohum, acik anahtarin yazildigi standart ciktiya yazilmaz";
}

// Standard input is read, never written: a terminal would show what went there, and anything
// else would lose it.
Hata girdiye_yazilmaz(std::string_view secenek, const std::string& yol) {
    if (standart_akis(yol) != 0) return {};
    return std::string(secenek) + " " + yol + ": standart girdiye yazilmaz";
}

// A seed is kept in a file; on standard error it would be shown or lost among the messages.
Hata tohum_akisa(const std::string& yol) {
    if (Hata h = girdiye_yazilmaz("-uret", yol)) return h;
    if (standart_akis(yol) < 0) return {};
    return "-uret " + yol +
           ": tohum standart bir akisa yazilmaz; anahtar dosyasinin yolu verilmeli";
}

// A seed the host trusts cannot be made again: a key file that holds something is kept.
Hata var_olan_anahtar(const std::string& yol) {
    if (!dolu_dosya(yol)) return {};
    return "-uret " + yol + ": dosya zaten var; var olan anahtar korundu";
}

// Another run may have put its key at the same new name meanwhile: the last step does not replace
// it, and the failure is reported as if that key had been there from the start.
Hata tohumu_yaz(const std::string& yol, std::string_view metin) {
    Hata yazim = dosya_yaz(yol, metin, Izin::gizli, Varolan::korunur);
    if (!yazim) return {};
    if (Hata var = var_olan_anahtar(yol)) return var;
    return yazim;
}

// Everything a signing run reads and writes, before any of it is opened.
Bildirim imzalama_bildirimi(const Secenekler& s) {
    Bildirim b;
    b.anahtar_yeri("-key", s.key);
    if (s.aciklama.empty())
        b.girdi("-dosya", s.dosya);
    else
        b.girdi("-aciklama", s.aciklama);
    b.cikti("-cikti", s.cikti);
    return b;
}

// A key made on a token stays there; only its public key is printed.
void belirtecte_anahtar_uret(const AnahtarYeri& yer) {
    AcikAnahtar acik;
    kontrol(belirtecte_uret(yer, imzaci, acik));
    imzaci_kapat(imzaci);
    kontrol(standart_ciktiya_yaz(base64(acik.data(), acik.size()) + "\n"));
}

void anahtar_uret(const Secenekler& s) {
    AnahtarYeri yer;
    kontrol(anahtar_yeri_coz(s.uret, yer));
    if (yer.tur == YerTuru::ajan)
        kontrol(
            "-uret ssh-agent: reddedildi: ajanin anahtarlari baska yerden gelir; yalniz ajanda "
            "yasayan bir anahtar ajanla birlikte kaybolur");
    Bildirim b;
    if (yer.tur == YerTuru::pkcs11) {
        b.anahtar_yeri("-uret", s.uret);
        kontrol(bildirim_denetle(b));
        return belirtecte_anahtar_uret(yer);
    }
    kontrol(ayri_akislar(s.uret));
    b.cikti("-uret", s.uret);
    kontrol(bildirim_denetle(b));
    kontrol(tohum_akisa(s.uret));
    kontrol(var_olan_anahtar(s.uret));
    kontrol(anahtar_olustur(anahtar));
    tohum = tohum_metni(anahtar);
    const std::string satir = acik_anahtar_satiri(anahtar);
    anahtari_sil(anahtar);
    Hata yazim = tohumu_yaz(s.uret, tohum);
    bellegi_sil(tohum.data(), tohum.size());
    kontrol(yazim);
    // The seed is on disk now: a public key the user never saw could not be shown again.
    kontrol(standart_ciktiya_yaz(satir));
}

// A document sent to standard output is read back from there: the confirmation goes beside it,
// never into it. Asked before the write, which may put a new file where standard output's was.
// The document is written by then; a lost confirmation line changes nothing.
void onayla(bool belge_ciktida, const std::string& satir) {
    if (belge_ciktida)
        standart_hataya_yaz(satir);
    else
        (void)standart_ciktiya_yaz(satir);
}

// The description payload holds the plugin key but not the version.
Hata degerler_utf8(const Secenekler& s) {
    if (Hata h = utf8_degeri("-eklenti", s.eklenti)) return h;
    if (!s.aciklama.empty()) return {};
    return utf8_degeri("-surum", s.surum);
}

void manifest_imzala(const Secenekler& s) {
    // The digest and the signature are filled in below, as they are made.
    manifest m{
        .Anahtar = s.eklenti, .Surum = s.surum, .Sha256 = {}, .Imza = {}, .Acilis = s.acilis};
    kontrol(dosya_ozeti(s.dosya, m.Sha256));
    Hata imzalama = imzaci_imza_metni(imzaci, m.yuk(), m.Imza);
    imzaci_kapat(imzaci);
    kontrol(imzalama);
    const bool ciktida = standart_ciktiya_gider(s.cikti);
    kontrol(dosya_yaz(s.cikti, m.json(), Izin::acik));
    onayla(ciktida, "manifest yazildi: " + s.cikti + "\n");
}

void aciklama_imzala(const Secenekler& s) {
    aciklama_imzasi a;
    kontrol(dosya_ozeti(s.aciklama, a.Ozet));
    Hata imzalama = imzaci_imza_metni(imzaci, a.yuk(s.eklenti), a.Imza);
    imzaci_kapat(imzaci);
    kontrol(imzalama);
    const bool ciktida = standart_ciktiya_gider(s.cikti);
    kontrol(dosya_yaz(s.cikti, a.json(), Izin::acik));
    onayla(ciktida, "aciklama imzasi yazildi: " + s.cikti + "\n");
}

}  // namespace

int main(int argc, char** argv) {
    konsol_hazirla();
    Secenekler s;
    if (std::optional<int> durum = komut_satiri(imzala_secenekleri(s), argumanlar(argc, argv)))
        return *durum;

    kontrol(kripto_baslat());
    std::atexit(anahtari_birak);
    if (!s.uret.empty()) {
        anahtar_uret(s);
        return 0;
    }
    kontrol(degerler_utf8(s));
    kontrol(bildirim_denetle(imzalama_bildirimi(s)));
    kontrol(imzaci_ac(s.key, imzaci));
    if (!s.aciklama.empty())
        aciklama_imzala(s);
    else
        manifest_imzala(s);
    return 0;
}
