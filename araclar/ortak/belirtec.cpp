#include "belirtec.h"

#include <p11-kit/pkcs11.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

#include "dosya.h"
#include "metin.h"

struct BelirtecDurumu {
    Modul modul;
    CK_FUNCTION_LIST* f = nullptr;
    bool baslatildi = false;
    CK_SLOT_ID yuva = 0;
    bool giris_gerekir = false;
    bool korumali_yol = false;  // a PIN pad or the token's own prompt
    std::string pin;
    Pkcs11Adresi adres;
};

namespace {

// A PIN file holds a line; anything longer is not one.
constexpr std::size_t kEnBuyukPinDosyasi = 256;
// What an Ed25519 public key's attributes may take: the DER of a 32-byte octet string, the
// curve's OID or its printable name.
constexpr CK_ULONG kEnBuyukNitelik = 64;

const CK_BYTE kEd25519Oid[] = {0x06, 0x03, 0x2b, 0x65, 0x70};
const CK_BYTE kEd25519Adi[] = {0x13, 0x0c, 'e', 'd', 'w', 'a', 'r',
                               'd',  's',  '2', '5', '5', '1', '9'};

Hata ck_hatasi(const char* islem, CK_RV rv) {
    const char* ad = nullptr;
    switch (rv) {
        case CKR_PIN_INCORRECT:
            return "pkcs11: PIN yanlis (bir kez denendi; token yanlis denemeleri sayar)";
        case CKR_PIN_LOCKED:
            return "pkcs11: token kilitli: PIN cok kez yanlis girilmis";
        case CKR_TOKEN_NOT_PRESENT:
            ad = "CKR_TOKEN_NOT_PRESENT";
            break;
        case CKR_DEVICE_REMOVED:
            ad = "CKR_DEVICE_REMOVED";
            break;
        case CKR_KEY_TYPE_INCONSISTENT:
            ad = "CKR_KEY_TYPE_INCONSISTENT";
            break;
        case CKR_MECHANISM_INVALID:
            ad = "CKR_MECHANISM_INVALID";
            break;
        case CKR_USER_NOT_LOGGED_IN:
            ad = "CKR_USER_NOT_LOGGED_IN";
            break;
        case CKR_TEMPLATE_INCONSISTENT:
            ad = "CKR_TEMPLATE_INCONSISTENT";
            break;
        case CKR_ATTRIBUTE_VALUE_INVALID:
            ad = "CKR_ATTRIBUTE_VALUE_INVALID";
            break;
        default:
            break;
    }
    std::string metin = std::string("pkcs11: ") + islem + ": ";
    if (ad) return metin + ad;
    char sayi[20];
    const auto son = std::to_chars(sayi, sayi + sizeof sayi, rv, 16).ptr;
    return metin + "hata 0x" + std::string(sayi, son);
}

// A fixed-width, space-padded field of a token's info against the URI's value.
bool alan_uyar(const Pkcs11Adresi& a, const char* ad, const CK_UTF8CHAR* alan, std::size_t boy) {
    const std::string* istenen = a.bul(ad);
    if (istenen == nullptr) return true;
    std::string_view deger(reinterpret_cast<const char*>(alan), boy);
    while (!deger.empty() && deger.back() == ' ') deger.remove_suffix(1);
    return deger == *istenen;
}

bool belirtec_uyar(const Pkcs11Adresi& a, CK_SLOT_ID yuva, const CK_TOKEN_INFO& t) {
    if (const std::string* id = a.bul("slot-id"); id && *id != std::to_string(yuva)) return false;
    return alan_uyar(a, "token", t.label, sizeof t.label) &&
           alan_uyar(a, "manufacturer", t.manufacturerID, sizeof t.manufacturerID) &&
           alan_uyar(a, "serial", t.serialNumber, sizeof t.serialNumber) &&
           alan_uyar(a, "model", t.model, sizeof t.model);
}

// The module initialized in this run, for the exit handler.
BelirtecDurumu* acik_modul = nullptr;

void sonlandir(BelirtecDurumu& d) {
    metni_sil(d.pin);
    if (d.baslatildi) d.f->C_Finalize(nullptr);
    d.baslatildi = false;
    if (acik_modul == &d) acik_modul = nullptr;
}

void cikista_sonlandir() {
    if (acik_modul != nullptr) sonlandir(*acik_modul);
}

Hata modulu_yukle(BelirtecDurumu& d) {
    std::string yol;
    if (const std::string* p = d.adres.bul("module-path"))
        yol = *p;
    else if (const std::string* ad = d.adres.bul("module-name"))
        if (Hata h = adli_modul(*ad, yol)) return h;
    void* islev = nullptr;
    if (Hata h = modul_yukle(yol, d.modul, islev)) return h;
    CK_C_GetFunctionList al = nullptr;
    static_assert(sizeof al == sizeof islev);
    std::memcpy(&al, &islev, sizeof al);
    if (CK_RV rv = al(&d.f); rv != CKR_OK || d.f == nullptr)
        return ck_hatasi("C_GetFunctionList", rv);
    CK_C_INITIALIZE_ARGS ayar{};
    ayar.flags = CKF_OS_LOCKING_OK;
    if (CK_RV rv = d.f->C_Initialize(&ayar); rv != CKR_OK) return ck_hatasi("C_Initialize", rv);
    d.baslatildi = true;
    // A module (and the crypto library it loaded) registers its own exit handlers as it loads;
    // C_Finalize must come before them, so its handler is registered after them.
    acik_modul = &d;
    std::atexit(cikista_sonlandir);
    return {};
}

Hata belirteci_bul(BelirtecDurumu& d) {
    CK_ULONG sayi = 0;
    if (CK_RV rv = d.f->C_GetSlotList(CK_TRUE, nullptr, &sayi); rv != CKR_OK)
        return ck_hatasi("C_GetSlotList", rv);
    std::vector<CK_SLOT_ID> yuvalar(std::min<CK_ULONG>(sayi, 1024));
    sayi = yuvalar.size();
    if (CK_RV rv = d.f->C_GetSlotList(CK_TRUE, yuvalar.data(), &sayi); rv != CKR_OK)
        return ck_hatasi("C_GetSlotList", rv);
    yuvalar.resize(std::min<CK_ULONG>(sayi, yuvalar.size()));
    std::size_t bulunan = 0;
    for (CK_SLOT_ID y : yuvalar) {
        CK_TOKEN_INFO t{};
        // A slot with a token never initialized (SoftHSM always offers one) holds no key.
        if (d.f->C_GetTokenInfo(y, &t) != CKR_OK || !(t.flags & CKF_TOKEN_INITIALIZED) ||
            !belirtec_uyar(d.adres, y, t))
            continue;
        ++bulunan;
        d.yuva = y;
        d.giris_gerekir = (t.flags & CKF_LOGIN_REQUIRED) != 0;
        d.korumali_yol = (t.flags & CKF_PROTECTED_AUTHENTICATION_PATH) != 0;
        if (t.flags & CKF_USER_PIN_LOCKED)
            return "pkcs11: token kilitli: PIN cok kez yanlis girilmis";
    }
    if (bulunan == 0) return "pkcs11: adresin tarif ettigi token yok";
    if (bulunan > 1)
        return "pkcs11: adres birden cok token tarif ediyor; token= ya da serial= ekleyin";
    return {};
}

// The PIN from the URI, a file it names, the environment, or the terminal, in that order. Only
// its line end is taken off: a PIN may hold spaces.
Hata pin_kaynagi(BelirtecDurumu& d) {
    if (const std::string* deger = d.adres.bul("pin-value")) {
        d.pin = *deger;
        return {};
    }
    if (const std::string* kaynak = d.adres.bul("pin-source")) {
        const std::string yol = kaynak->starts_with("file:") ? kaynak->substr(5) : *kaynak;
        Hata h = dosya_oku(yol, d.pin, kEnBuyukPinDosyasi, "PIN dosyasi");
        if (h) return h;
        // Its first line: what follows (a note, a second PIN) would make a wrong one.
        const std::size_t satir_sonu = std::min(d.pin.find('\n'), d.pin.size());
        bellegi_sil(d.pin.data() + satir_sonu, d.pin.size() - satir_sonu);
        d.pin.resize(satir_sonu);
        if (!d.pin.empty() && d.pin.back() == '\r') d.pin.pop_back();
        if (d.pin.empty()) return "pkcs11: PIN dosyasinin ilk satiri bos: " + yol;
        return {};
    }
    if (const char* ortam = std::getenv(kPinDegiskeni); ortam && *ortam) {
        d.pin = ortam;
        return {};
    }
    return terminalden_gizli_oku("PIN: ", d.pin);
}

// A PIN is a short line: a longer value (a file given by mistake) is refused before the token
// sees it and counts it as a wrong try.
Hata pini_al(BelirtecDurumu& d) {
    if (!d.giris_gerekir || d.korumali_yol) return {};
    if (Hata h = pin_kaynagi(d)) return h;
    if (d.pin.size() > kEnBuyukPinDosyasi) return "pkcs11: PIN fazla uzun";
    return {};
}

// A session with the ending signals held: opened, logged in, and on every way out logged out
// and closed before the signals are let through.
class Oturum {
  public:
    explicit Oturum(BelirtecDurumu& d) : d_(d) { sonlandiranlari_beklet(); }
    ~Oturum() {
        if (giris_) d_.f->C_Logout(oturum_);
        if (acik_) d_.f->C_CloseSession(oturum_);
        sonlandiranlari_birak();
    }
    Oturum(const Oturum&) = delete;
    Oturum& operator=(const Oturum&) = delete;

    Hata ac(bool yazilir) {
        CK_FLAGS bayrak = CKF_SERIAL_SESSION | (yazilir ? CKF_RW_SESSION : 0);
        if (CK_RV rv = d_.f->C_OpenSession(d_.yuva, bayrak, nullptr, nullptr, &oturum_);
            rv != CKR_OK)
            return ck_hatasi("C_OpenSession", rv);
        acik_ = true;
        if (!d_.giris_gerekir) return {};
        // Tried once: a token counts wrong PINs and locks after a few.
        CK_RV rv =
            d_.f->C_Login(oturum_, CKU_USER,
                          d_.korumali_yol ? nullptr : reinterpret_cast<CK_UTF8CHAR*>(d_.pin.data()),
                          d_.korumali_yol ? 0 : static_cast<CK_ULONG>(d_.pin.size()));
        metni_sil(d_.pin);
        d_.giris_gerekir = false;
        if (rv == CKR_USER_ALREADY_LOGGED_IN) return {};
        if (rv != CKR_OK) return ck_hatasi("C_Login", rv);
        giris_ = true;
        return {};
    }
    CK_SESSION_HANDLE tutamak() const { return oturum_; }

  private:
    BelirtecDurumu& d_;
    CK_SESSION_HANDLE oturum_ = 0;
    bool acik_ = false;
    bool giris_ = false;
};

struct Sablon {
    std::vector<CK_ATTRIBUTE> nitelikler;
    std::deque<std::string>
        degerler;  // the bytes the attributes point into: a deque never moves them

    void ekle(CK_ATTRIBUTE_TYPE tur, std::string deger) {
        degerler.push_back(std::move(deger));
        nitelikler.push_back(
            {tur, degerler.back().data(), static_cast<CK_ULONG>(degerler.back().size())});
    }
    template <class T>
    void ekle_deger(CK_ATTRIBUTE_TYPE tur, T deger) {
        ekle(tur, std::string(reinterpret_cast<const char*>(&deger), sizeof deger));
    }
};

// The object's label and id, as the URI gives them.
void kimlik_ekle(const Pkcs11Adresi& a, Sablon& s) {
    if (const std::string* ad = a.bul("object")) s.ekle(CKA_LABEL, *ad);
    if (const std::string* id = a.bul("id")) s.ekle(CKA_ID, *id);
}

Hata nesneleri_bul(BelirtecDurumu& d, CK_SESSION_HANDLE o, Sablon& s,
                   std::vector<CK_OBJECT_HANDLE>& bulunan) {
    if (CK_RV rv = d.f->C_FindObjectsInit(o, s.nitelikler.data(),
                                          static_cast<CK_ULONG>(s.nitelikler.size()));
        rv != CKR_OK)
        return ck_hatasi("C_FindObjectsInit", rv);
    CK_OBJECT_HANDLE tutamaklar[2];
    CK_ULONG sayi = 0;
    CK_RV rv = d.f->C_FindObjects(o, tutamaklar, 2, &sayi);
    d.f->C_FindObjectsFinal(o);
    if (rv != CKR_OK) return ck_hatasi("C_FindObjects", rv);
    bulunan.assign(tutamaklar, tutamaklar + std::min<CK_ULONG>(sayi, 2));
    return {};
}

Hata tek_nesne(BelirtecDurumu& d, CK_SESSION_HANDLE o, CK_OBJECT_CLASS sinif, const char* ne,
               CK_OBJECT_HANDLE& nesne) {
    if (!d.adres.bul("object") && !d.adres.bul("id"))
        return "pkcs11: adreste object= ya da id= yok: hangi anahtar oldugu belli degil";
    Sablon s;
    s.ekle_deger(CKA_CLASS, sinif);
    kimlik_ekle(d.adres, s);
    std::vector<CK_OBJECT_HANDLE> bulunan;
    if (Hata h = nesneleri_bul(d, o, s, bulunan)) return h;
    if (bulunan.empty()) return std::string("pkcs11: token'da adresin tarif ettigi ") + ne + " yok";
    if (bulunan.size() > 1) return std::string("pkcs11: adres birden cok ") + ne + " tarif ediyor";
    nesne = bulunan[0];
    return {};
}

// One attribute's value, its length asked first and checked before it is read.
Hata nitelik_oku(BelirtecDurumu& d, CK_SESSION_HANDLE o, CK_OBJECT_HANDLE n, CK_ATTRIBUTE_TYPE tur,
                 std::string& deger) {
    CK_ATTRIBUTE a{tur, nullptr, 0};
    if (CK_RV rv = d.f->C_GetAttributeValue(o, n, &a, 1); rv != CKR_OK)
        return ck_hatasi("C_GetAttributeValue", rv);
    if (a.ulValueLen == CK_UNAVAILABLE_INFORMATION || a.ulValueLen > kEnBuyukNitelik)
        return "pkcs11: anahtar Ed25519 degil";
    deger.assign(a.ulValueLen, '\0');
    a.pValue = deger.data();
    if (CK_RV rv = d.f->C_GetAttributeValue(o, n, &a, 1); rv != CKR_OK)
        return ck_hatasi("C_GetAttributeValue", rv);
    if (a.ulValueLen > deger.size()) return "pkcs11: token nitelik uzunlugunu tutarsiz bildirdi";
    deger.resize(a.ulValueLen);
    return {};
}

bool ed25519_egrisi(const std::string& p) {
    auto esit = [&](const auto& dizi) {
        return p.size() == sizeof dizi && std::memcmp(p.data(), dizi, sizeof dizi) == 0;
    };
    return esit(kEd25519Oid) || esit(kEd25519Adi);
}

Hata anahtar_turu(BelirtecDurumu& d, CK_SESSION_HANDLE o, CK_OBJECT_HANDLE n) {
    std::string tur, egri;
    if (Hata h = nitelik_oku(d, o, n, CKA_KEY_TYPE, tur)) return h;
    CK_KEY_TYPE k = 0;
    if (tur.size() != sizeof k) return "pkcs11: anahtar Ed25519 degil";
    std::memcpy(&k, tur.data(), sizeof k);
    if (k != CKK_EC_EDWARDS) return "pkcs11: anahtar Ed25519 degil";
    if (Hata h = nitelik_oku(d, o, n, CKA_EC_PARAMS, egri)) return h;
    if (!ed25519_egrisi(egri)) return "pkcs11: anahtar Ed25519 degil (Ed448 ya da baska egri)";
    return {};
}

// CKA_EC_POINT: the DER octet string PKCS#11 3.0 asks for, or the bare 32 bytes some tokens give.
Hata acik_nokta(BelirtecDurumu& d, CK_SESSION_HANDLE o, CK_OBJECT_HANDLE n, AcikAnahtar& acik) {
    if (Hata h = anahtar_turu(d, o, n)) return h;
    std::string nokta;
    if (Hata h = nitelik_oku(d, o, n, CKA_EC_POINT, nokta)) return h;
    std::string_view v = nokta;
    if (v.size() == acik.size() + 2 && v[0] == 0x04 && v[1] == static_cast<char>(acik.size()))
        v.remove_prefix(2);
    if (v.size() != acik.size()) return "pkcs11: acik anahtar 32 bayt degil";
    std::copy(v.begin(), v.end(), acik.begin());
    return acik_anahtar_denetle(acik).has_value() ? Hata("pkcs11: token'in acik anahtari gecersiz")
                                                  : Hata();
}

Hata oturumda_acik(BelirtecDurumu& d, CK_SESSION_HANDLE o, AcikAnahtar& acik) {
    CK_OBJECT_HANDLE ozel = 0, genel = 0;
    if (Hata h = tek_nesne(d, o, CKO_PRIVATE_KEY, "ozel anahtar", ozel)) return h;
    if (Hata h = anahtar_turu(d, o, ozel)) return h;
    if (Hata h = tek_nesne(d, o, CKO_PUBLIC_KEY, "acik anahtar", genel)) return h;
    return acik_nokta(d, o, genel, acik);
}

}  // namespace

Hata belirtec_ac(const Pkcs11Adresi& adres, Belirtec& belirtec) {
    belirtec.durum = new BelirtecDurumu;
    belirtec.durum->adres = adres;
    if (Hata h = modulu_yukle(*belirtec.durum)) return h;
    if (Hata h = belirteci_bul(*belirtec.durum)) return h;
    return pini_al(*belirtec.durum);
}

Hata belirtec_acik(Belirtec& belirtec, AcikAnahtar& acik) {
    BelirtecDurumu& d = *belirtec.durum;
    Oturum o(d);
    if (Hata h = o.ac(false)) return h;
    return oturumda_acik(d, o.tutamak(), acik);
}

Hata belirtec_imzala(Belirtec& belirtec, std::string_view yuk, Imza& imza) {
    BelirtecDurumu& d = *belirtec.durum;
    Oturum o(d);
    if (Hata h = o.ac(false)) return h;
    AcikAnahtar acik;
    if (Hata h = oturumda_acik(d, o.tutamak(), acik)) return h;
    CK_OBJECT_HANDLE ozel = 0;
    if (Hata h = tek_nesne(d, o.tutamak(), CKO_PRIVATE_KEY, "ozel anahtar", ozel)) return h;
    CK_MECHANISM m{CKM_EDDSA, nullptr, 0};
    if (CK_RV rv = d.f->C_SignInit(o.tutamak(), &m, ozel); rv != CKR_OK)
        return ck_hatasi("C_SignInit", rv);
    CK_ULONG boy = imza.size();
    // A payload is a few hundred bytes; the check keeps a 32-bit CK_ULONG from cutting one short.
    if (yuk.size() > 0xffffffffu) return "pkcs11: imzalanacak veri fazla uzun";
    std::string veri(yuk);
    CK_RV rv = d.f->C_Sign(o.tutamak(), reinterpret_cast<CK_BYTE*>(veri.data()),
                           static_cast<CK_ULONG>(veri.size()), imza.data(), &boy);
    if (rv != CKR_OK) return ck_hatasi("C_Sign", rv);
    if (boy != imza.size() || !imza_dogru(acik, yuk, imza))
        return "pkcs11: token'in imzasi acik anahtariyla dogrulanmiyor";
    return {};
}

Hata belirtec_uret(Belirtec& belirtec, AcikAnahtar& acik) {
    BelirtecDurumu& d = *belirtec.durum;
    if (!d.adres.bul("object")) return "pkcs11: -uret icin adreste object= (anahtarin adi) gerekli";
    Oturum o(d);
    if (Hata h = o.ac(true)) return h;
    // Any object under the label or the id, whatever its class: a key is never replaced.
    for (const char* nitelik : {"object", "id"}) {
        if (!d.adres.bul(nitelik)) continue;
        Sablon s;
        if (std::string_view(nitelik) == "object")
            s.ekle(CKA_LABEL, *d.adres.bul("object"));
        else
            s.ekle(CKA_ID, *d.adres.bul("id"));
        std::vector<CK_OBJECT_HANDLE> bulunan;
        if (Hata h = nesneleri_bul(d, o.tutamak(), s, bulunan)) return h;
        if (!bulunan.empty())
            return std::string("-uret: token'da bu ") +
                   (s.nitelikler[0].type == CKA_LABEL ? "adla" : "id ile") +
                   " bir nesne zaten var; var olan anahtar korundu";
    }
    const CK_BBOOL evet = CK_TRUE, hayir = CK_FALSE;
    Sablon genel, ozel;
    genel.ekle_deger(CKA_TOKEN, evet);
    genel.ekle_deger(CKA_VERIFY, evet);
    genel.ekle(CKA_EC_PARAMS,
               std::string(reinterpret_cast<const char*>(kEd25519Oid), sizeof kEd25519Oid));
    kimlik_ekle(d.adres, genel);
    ozel.ekle_deger(CKA_TOKEN, evet);
    ozel.ekle_deger(CKA_PRIVATE, evet);
    ozel.ekle_deger(CKA_SENSITIVE, evet);
    ozel.ekle_deger(CKA_EXTRACTABLE, hayir);
    ozel.ekle_deger(CKA_SIGN, evet);
    kimlik_ekle(d.adres, ozel);
    CK_MECHANISM m{CKM_EC_EDWARDS_KEY_PAIR_GEN, nullptr, 0};
    CK_OBJECT_HANDLE g = 0, z = 0;
    if (CK_RV rv = d.f->C_GenerateKeyPair(o.tutamak(), &m, genel.nitelikler.data(),
                                          static_cast<CK_ULONG>(genel.nitelikler.size()),
                                          ozel.nitelikler.data(),
                                          static_cast<CK_ULONG>(ozel.nitelikler.size()), &g, &z);
        rv != CKR_OK)
        return ck_hatasi("C_GenerateKeyPair", rv);
    return acik_nokta(d, o.tutamak(), g, acik);
}

void belirtec_kapat(Belirtec& belirtec) {
    BelirtecDurumu* d = belirtec.durum;
    belirtec.durum = nullptr;
    if (d == nullptr) return;
    sonlandir(*d);
    modul_birak(d->modul);
    delete d;
}
