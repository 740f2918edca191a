#include "belirtec.h"

#include <p11-kit/pkcs11.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <thread>
#include <utility>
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
    bool pin_alindi = false;
    bool her_imzada_pin = false;  // the key asks for the PIN again before each signature
    std::string etiket;           // the token's label, for the prompt
    std::string pin;
    Pkcs11Adresi adres;
};

namespace {

// The longest PIN taken, from any source: a longer value (a file given by mistake) is no PIN,
// and the token would count it as a wrong try.
constexpr std::size_t kEnBuyukPin = 256;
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
        case CKR_PIN_LEN_RANGE:
            ad = "CKR_PIN_LEN_RANGE (PIN'in uzunlugu token'in kabul ettigi aralikta degil)";
            break;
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

bool belirtec_uyar(const Pkcs11Adresi& a, CK_SLOT_ID yuva, const CK_SLOT_INFO& y,
                   const CK_TOKEN_INFO& t) {
    if (const std::string* id = a.bul("slot-id"); id && *id != std::to_string(yuva)) return false;
    return alan_uyar(a, "slot-description", y.slotDescription, sizeof y.slotDescription) &&
           alan_uyar(a, "slot-manufacturer", y.manufacturerID, sizeof y.manufacturerID) &&
           alan_uyar(a, "token", t.label, sizeof t.label) &&
           alan_uyar(a, "manufacturer", t.manufacturerID, sizeof t.manufacturerID) &&
           alan_uyar(a, "serial", t.serialNumber, sizeof t.serialNumber) &&
           alan_uyar(a, "model", t.model, sizeof t.model);
}

// The module initialized in this run, for the exit handler.
BelirtecDurumu* acik_modul = nullptr;

// The module's own attributes: a module that is not the one described has no token the URI
// describes either.
Hata modul_uyar(BelirtecDurumu& d) {
    const Pkcs11Adresi& a = d.adres;
    if (!a.bul("library-manufacturer") && !a.bul("library-description") &&
        !a.bul("library-version"))
        return {};
    CK_INFO bilgi{};
    if (CK_RV rv = d.f->C_GetInfo(&bilgi); rv != CKR_OK) return ck_hatasi("C_GetInfo", rv);
    const char* uymayan = nullptr;
    if (!alan_uyar(a, "library-manufacturer", bilgi.manufacturerID, sizeof bilgi.manufacturerID))
        uymayan = "library-manufacturer";
    else if (!alan_uyar(a, "library-description", bilgi.libraryDescription,
                        sizeof bilgi.libraryDescription))
        uymayan = "library-description";
    unsigned ana = 0, alt = 0;
    if (const std::string* s = a.bul("library-version");
        !uymayan && s && kutuphane_surumu(*s, ana, alt) &&
        (bilgi.libraryVersion.major != ana || bilgi.libraryVersion.minor != alt))
        uymayan = "library-version";
    if (uymayan == nullptr) return {};
    return std::string("pkcs11: modul adresin tarif ettigi modul degil: ") + uymayan + " uymuyor";
}

void sonlandir(BelirtecDurumu& d) {
    metni_sil(d.pin);
    if (d.baslatildi) d.f->C_Finalize(nullptr);
    d.baslatildi = false;
    if (acik_modul == &d) acik_modul = nullptr;
}

void cikista_sonlandir() {
    if (acik_modul != nullptr) sonlandir(*acik_modul);
}

// The first function the tools call that the module's list leaves empty, or none. A module
// must give every entry, if only to say it does not support it; a call through an empty one
// would end the run on a null pointer.
const char* eksik_islev(const CK_FUNCTION_LIST& f) {
    const std::pair<bool, const char*> islevler[] = {
        {f.C_Initialize == nullptr, "C_Initialize"},
        {f.C_Finalize == nullptr, "C_Finalize"},
        {f.C_GetInfo == nullptr, "C_GetInfo"},
        {f.C_GetSlotList == nullptr, "C_GetSlotList"},
        {f.C_GetSlotInfo == nullptr, "C_GetSlotInfo"},
        {f.C_GetTokenInfo == nullptr, "C_GetTokenInfo"},
        {f.C_OpenSession == nullptr, "C_OpenSession"},
        {f.C_CloseSession == nullptr, "C_CloseSession"},
        {f.C_Login == nullptr, "C_Login"},
        {f.C_Logout == nullptr, "C_Logout"},
        {f.C_FindObjectsInit == nullptr, "C_FindObjectsInit"},
        {f.C_FindObjects == nullptr, "C_FindObjects"},
        {f.C_FindObjectsFinal == nullptr, "C_FindObjectsFinal"},
        {f.C_GetAttributeValue == nullptr, "C_GetAttributeValue"},
        {f.C_SignInit == nullptr, "C_SignInit"},
        {f.C_Sign == nullptr, "C_Sign"},
        {f.C_GenerateKeyPair == nullptr, "C_GenerateKeyPair"},
        {f.C_DestroyObject == nullptr, "C_DestroyObject"},
    };
    for (const auto& [bos, ad] : islevler)
        if (bos) return ad;
    return nullptr;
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
    if (const char* eksik = eksik_islev(*d.f))
        return std::string("pkcs11: modulde ") + eksik + " yok";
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

// The module the URI names, for a message: its path, or p11-kit's registered ones.
std::string modul_adi(const BelirtecDurumu& d) {
    if (const std::string* p = d.adres.bul("module-path")) return "modul " + *p;
    if (const std::string* ad = d.adres.bul("module-name")) return "modul " + *ad;
    std::string adlar;
    for (const std::string& ad : kayitli_moduller()) adlar += (adlar.empty() ? "" : ", ") + ad;
    if (adlar.empty()) return "p11-kit'in modulleri";
    return "p11-kit'te kayitli moduller (" + adlar + ")";
}

// Why no token was found, as the user has to act on it: no module at all, a module with no
// reader or no token in it, tokens never initialized, or tokens under other labels (named).
Hata bulunamadi(const BelirtecDurumu& d, CK_ULONG yuva_sayisi, std::size_t takili,
                const std::vector<std::string>& etiketler) {
    if (yuva_sayisi == 0 && !d.adres.bul("module-path") && !d.adres.bul("module-name") &&
        kayitli_moduller().empty())
        return "pkcs11: p11-kit'te kayitli modul yok: token'in modulu (softhsm2, ykcs11, "
               "opensc-pkcs11...) kurulmali ya da adreste module-path= verilmeli";
    if (takili == 0)
        return "pkcs11: " + modul_adi(d) + " hicbir yuvada token gormuyor: token takili mi?";
    if (etiketler.empty())
        return "pkcs11: " + modul_adi(d) + " yalniz ilklendirilmemis token goruyor";
    std::string liste;
    for (const std::string& e : etiketler) liste += (liste.empty() ? "" : ", ") + tirnakla(e);
    return "pkcs11: adresin tarif ettigi token yok; takili token'lar: " + liste;
}

std::string alan_metni(const CK_UTF8CHAR* alan, std::size_t boy) {
    std::string_view deger(reinterpret_cast<const char*>(alan), boy);
    while (!deger.empty() && deger.back() == ' ') deger.remove_suffix(1);
    return std::string(deger);
}

Hata belirteci_bul(BelirtecDurumu& d) {
    CK_ULONG tum = 0;
    if (CK_RV rv = d.f->C_GetSlotList(CK_FALSE, nullptr, &tum); rv != CKR_OK)
        return ck_hatasi("C_GetSlotList", rv);
    CK_ULONG sayi = 0;
    if (CK_RV rv = d.f->C_GetSlotList(CK_TRUE, nullptr, &sayi); rv != CKR_OK)
        return ck_hatasi("C_GetSlotList", rv);
    std::vector<CK_SLOT_ID> yuvalar(std::min<CK_ULONG>(sayi, 1024));
    sayi = yuvalar.size();
    if (CK_RV rv = d.f->C_GetSlotList(CK_TRUE, yuvalar.data(), &sayi); rv != CKR_OK)
        return ck_hatasi("C_GetSlotList", rv);
    yuvalar.resize(std::min<CK_ULONG>(sayi, yuvalar.size()));
    std::size_t bulunan = 0;
    std::vector<std::string> etiketler;
    CK_RV bilgi_hatasi = CKR_OK;
    for (CK_SLOT_ID y : yuvalar) {
        CK_TOKEN_INFO t{};
        if (CK_RV rv = d.f->C_GetTokenInfo(y, &t); rv != CKR_OK) {
            bilgi_hatasi = rv;
            continue;
        }
        // A slot with a token never initialized (SoftHSM always offers one) holds no key.
        if (!(t.flags & CKF_TOKEN_INITIALIZED)) continue;
        if (etiketler.size() < 16) etiketler.push_back(alan_metni(t.label, sizeof t.label));
        CK_SLOT_INFO bilgi{};
        if (d.f->C_GetSlotInfo(y, &bilgi) != CKR_OK || !belirtec_uyar(d.adres, y, bilgi, t))
            continue;
        ++bulunan;
        d.yuva = y;
        d.etiket = alan_metni(t.label, sizeof t.label);
        d.giris_gerekir = (t.flags & CKF_LOGIN_REQUIRED) != 0;
        d.korumali_yol = (t.flags & CKF_PROTECTED_AUTHENTICATION_PATH) != 0;
        if (t.flags & CKF_USER_PIN_LOCKED)
            return "pkcs11: token kilitli: PIN cok kez yanlis girilmis";
    }
    // A token that could not say what it is may have been the one: its failure is the reason.
    if (bulunan == 0 && bilgi_hatasi != CKR_OK) return ck_hatasi("C_GetTokenInfo", bilgi_hatasi);
    if (bulunan == 0) return bulunamadi(d, tum, yuvalar.size(), etiketler);
    if (bulunan > 1)
        return "pkcs11: adres birden cok token tarif ediyor; token= ya da serial= ekleyin";
    return {};
}

// The PIN from the URI, a file it names, the environment, or the terminal, in that order. Only
// its line end is taken off: a PIN may hold spaces.
Hata pin_kaynagi(BelirtecDurumu& d) {
    if (const std::string* deger = d.adres.bul("pin-value")) {
        // A variable that came out empty in a script's URI would be a wrong try.
        if (deger->empty()) return "pkcs11: adresteki pin-value bos";
        d.pin = *deger;
        return {};
    }
    if (const std::string* kaynak = d.adres.bul("pin-source")) {
        const std::string yol = pin_dosyasi(*kaynak);
        // Its first line alone, with room for a CR: what follows (a note, the SO PIN) would make
        // a wrong one, and is never kept.
        if (Hata h = ilk_satiri_oku(yol, d.pin, kEnBuyukPin + 1)) return h;
        if (!d.pin.empty() && d.pin.back() == '\r') d.pin.pop_back();
        if (d.pin.empty()) return "pkcs11: PIN dosyasinin ilk satiri bos: " + yol;
        return {};
    }
    if (const char* ortam = std::getenv(kPinDegiskeni); ortam && *ortam) {
        d.pin = ortam;
        return {};
    }
    return terminalden_gizli_oku(
        tirnakla(d.etiket) + " token'i icin PIN: ", d.pin,
        std::string("; PIN'i adreste pin-source=file:YOL ya da ") + kPinDegiskeni + " verir");
}

// A PIN is a short line: a longer value is refused before the token sees it and counts it as a
// wrong try. Taken once, when the token first needs it.
Hata pini_al(BelirtecDurumu& d) {
    if (d.korumali_yol || d.pin_alindi) return {};
    if (Hata h = pin_kaynagi(d)) {
        metni_sil(d.pin);
        return h;
    }
    d.pin_alindi = true;
    if (d.pin.size() > kEnBuyukPin) {
        metni_sil(d.pin);
        return "pkcs11: PIN fazla uzun";
    }
    // Held across the token's calls, for a second login maybe: out of swap meanwhile.
    bellegi_kilitle(d.pin.data(), d.pin.capacity());
    return {};
}

// A session with the ending signals held: opened, logged in, and on every way out logged out
// and closed before the signals are let through. The PIN goes with it at the latest.
class Oturum {
  public:
    explicit Oturum(BelirtecDurumu& d) : d_(d) { sonlandiranlari_beklet(); }
    ~Oturum() {
        metni_sil(d_.pin);
        if (giris_) d_.f->C_Logout(oturum_);
        if (acik_) d_.f->C_CloseSession(oturum_);
        sonlandiranlari_birak();
    }
    Oturum(const Oturum&) = delete;
    Oturum& operator=(const Oturum&) = delete;

    // The PIN stays for a key that asks for it again at its signature; the caller wipes it once
    // it knows the key does not.
    Hata ac(bool yazilir) {
        CK_FLAGS bayrak = CKF_SERIAL_SESSION | (yazilir ? CKF_RW_SESSION : 0);
        if (CK_RV rv = d_.f->C_OpenSession(d_.yuva, bayrak, nullptr, nullptr, &oturum_);
            rv != CKR_OK)
            return ck_hatasi("C_OpenSession", rv);
        acik_ = true;
        if (!d_.giris_gerekir) return {};
        // Tried once: a token counts wrong PINs and locks after a few.
        CK_RV rv = giris(CKU_USER);
        d_.giris_gerekir = false;
        if (rv == CKR_USER_ALREADY_LOGGED_IN) return {};
        if (rv != CKR_OK) {
            metni_sil(d_.pin);
            return ck_hatasi("C_Login", rv);
        }
        giris_ = true;
        return {};
    }
    // The login between C_SignInit and C_Sign that a key with CKA_ALWAYS_AUTHENTICATE needs, with
    // the PIN of the first, taken now if the token needed none before. The PIN goes with it.
    Hata baglam_girisi() {
        Hata h = pini_al(d_);
        const CK_RV rv = h ? CKR_OK : giris(CKU_CONTEXT_SPECIFIC);
        metni_sil(d_.pin);
        if (h) return h;
        if (rv != CKR_OK) return ck_hatasi("C_Login", rv);
        return {};
    }
    CK_SESSION_HANDLE tutamak() const { return oturum_; }

  private:
    CK_RV giris(CK_USER_TYPE kim) {
        return d_.f->C_Login(
            oturum_, kim, d_.korumali_yol ? nullptr : reinterpret_cast<CK_UTF8CHAR*>(d_.pin.data()),
            d_.korumali_yol ? 0 : static_cast<CK_ULONG>(d_.pin.size()));
    }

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
    // Three tell a key pair from a pair and something more.
    CK_OBJECT_HANDLE tutamaklar[3];
    CK_ULONG sayi = 0;
    CK_RV rv = d.f->C_FindObjects(o, tutamaklar, 3, &sayi);
    d.f->C_FindObjectsFinal(o);
    if (rv != CKR_OK) return ck_hatasi("C_FindObjects", rv);
    bulunan.assign(tutamaklar, tutamaklar + std::min<CK_ULONG>(sayi, 3));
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

// The private key and its public key, checked to be Ed25519.
Hata oturumda_acik(BelirtecDurumu& d, CK_SESSION_HANDLE o, CK_OBJECT_HANDLE& ozel,
                   AcikAnahtar& acik) {
    CK_OBJECT_HANDLE genel = 0;
    if (Hata h = tek_nesne(d, o, CKO_PRIVATE_KEY, "ozel anahtar", ozel)) return h;
    if (Hata h = anahtar_turu(d, o, ozel)) return h;
    if (Hata h = tek_nesne(d, o, CKO_PUBLIC_KEY, "acik anahtar", genel)) return h;
    return acik_nokta(d, o, genel, acik);
}

// CKA_ALWAYS_AUTHENTICATE: a PIV signature slot's, a smart card's or an ID card's signature key
// wants the PIN once more for each signature. A module that does not know the attribute has no
// such key.
bool her_imzada_pin_ister(BelirtecDurumu& d, CK_SESSION_HANDLE o, CK_OBJECT_HANDLE n) {
    CK_BBOOL deger = CK_FALSE;
    CK_ATTRIBUTE a{CKA_ALWAYS_AUTHENTICATE, &deger, sizeof deger};
    return d.f->C_GetAttributeValue(o, n, &a, 1) == CKR_OK && a.ulValueLen == sizeof deger &&
           deger == CK_TRUE;
}

// C_SignInit on the key, and the login it then needs; the PIN is gone by its end either way.
Hata imzaya_basla(BelirtecDurumu& d, Oturum& o, CK_OBJECT_HANDLE ozel) {
    d.her_imzada_pin = her_imzada_pin_ister(d, o.tutamak(), ozel);
    if (!d.her_imzada_pin) metni_sil(d.pin);
    CK_MECHANISM m{CKM_EDDSA, nullptr, 0};
    if (CK_RV rv = d.f->C_SignInit(o.tutamak(), &m, ozel); rv != CKR_OK)
        return ck_hatasi("C_SignInit", rv);
    if (d.her_imzada_pin) return o.baglam_girisi();
    return {};
}

}  // namespace

Hata belirtec_ac(const Pkcs11Adresi& adres, Belirtec& belirtec) {
    belirtec.durum = new BelirtecDurumu;
    belirtec.durum->adres = adres;
    if (Hata h = modulu_yukle(*belirtec.durum)) return h;
    if (Hata h = modul_uyar(*belirtec.durum)) return h;
    if (Hata h = belirteci_bul(*belirtec.durum)) return h;
    if (!belirtec.durum->giris_gerekir) return {};
    return pini_al(*belirtec.durum);
}

// A key that asks for the PIN at each signature is checked as far as its signature would go: the
// signature's login is made, and the session closed before anything is signed.
Hata belirtec_acik(Belirtec& belirtec, AcikAnahtar& acik) {
    BelirtecDurumu& d = *belirtec.durum;
    Oturum o(d);
    if (Hata h = o.ac(false)) return h;
    CK_OBJECT_HANDLE ozel = 0;
    if (Hata h = oturumda_acik(d, o.tutamak(), ozel, acik)) return h;
    if (!her_imzada_pin_ister(d, o.tutamak(), ozel)) return {};
    return imzaya_basla(d, o, ozel);
}

bool belirtec_her_imzada_pin(const Belirtec& belirtec) {
    return belirtec.durum != nullptr && belirtec.durum->her_imzada_pin;
}

Hata belirtec_imzala(Belirtec& belirtec, std::string_view yuk, Imza& imza) {
    BelirtecDurumu& d = *belirtec.durum;
    Oturum o(d);
    if (Hata h = o.ac(false)) return h;
    AcikAnahtar acik;
    CK_OBJECT_HANDLE ozel = 0;
    if (Hata h = oturumda_acik(d, o.tutamak(), ozel, acik)) return h;
    // A payload is a few hundred bytes; the check keeps a 32-bit CK_ULONG from cutting one short.
    if (yuk.size() > 0xffffffffu) return "pkcs11: imzalanacak veri fazla uzun";
    if (Hata h = imzaya_basla(d, o, ozel)) return h;
    CK_ULONG boy = imza.size();
    std::string veri(yuk);
    CK_RV rv = d.f->C_Sign(o.tutamak(), reinterpret_cast<CK_BYTE*>(veri.data()),
                           static_cast<CK_ULONG>(veri.size()), imza.data(), &boy);
    if (rv != CKR_OK) return ck_hatasi("C_Sign", rv);
    if (boy != imza.size() || !imza_dogru(acik, yuk, imza))
        return "pkcs11: token'in imzasi acik anahtariyla dogrulanmiyor";
    return {};
}

namespace {

// Any object under the label or the id, whatever its class; at most 3 are counted.
Hata adi_tasiyanlar(BelirtecDurumu& d, CK_SESSION_HANDLE o, const char* nitelik,
                    std::vector<CK_OBJECT_HANDLE>& bulunan) {
    bulunan.clear();
    const std::string* deger = d.adres.bul(nitelik);
    if (!deger) return {};
    Sablon s;
    s.ekle(std::string_view(nitelik) == "object" ? CKA_LABEL : CKA_ID, *deger);
    return nesneleri_bul(d, o, s, bulunan);
}

Hata var_olan_nesne(const char* nitelik) {
    return std::string("-uret: token'da bu ") +
           (std::string_view(nitelik) == "object" ? "adla" : "id ile") +
           " bir nesne zaten var; var olan anahtar korundu";
}

// Whether the label and the id are free, or else the refusal.
Hata ad_bos(BelirtecDurumu& d, CK_SESSION_HANDLE o) {
    for (const char* nitelik : {"object", "id"}) {
        std::vector<CK_OBJECT_HANDLE> bulunan;
        if (Hata h = adi_tasiyanlar(d, o, nitelik, bulunan)) return h;
        if (!bulunan.empty()) return var_olan_nesne(nitelik);
    }
    return {};
}

// Whether the pair just made is alone under its label and id. Runs started together each find
// the name free and each make a pair: every run looks again once its own pair is there, and one
// that sees anything else under the name takes its pair back. A run that kept its pair looked
// after making it, and so did every later one, which then saw it: of runs on one token, one at
// most keeps a pair, and the URI then selects that one.
Hata yalniz_mi(BelirtecDurumu& d, CK_SESSION_HANDLE o, bool& yalniz) {
    yalniz = true;
    for (const char* nitelik : {"object", "id"}) {
        std::vector<CK_OBJECT_HANDLE> bulunan;
        if (Hata h = adi_tasiyanlar(d, o, nitelik, bulunan)) return h;
        if (d.adres.bul(nitelik) && bulunan.size() != 2) yalniz = false;
    }
    return {};
}

Hata cifti_sil(BelirtecDurumu& d, CK_SESSION_HANDLE o, CK_OBJECT_HANDLE g, CK_OBJECT_HANDLE z) {
    CK_RV rz = d.f->C_DestroyObject(o, z);
    CK_RV rg = d.f->C_DestroyObject(o, g);
    if (rz != CKR_OK) return ck_hatasi("C_DestroyObject", rz);
    if (rg != CKR_OK) return ck_hatasi("C_DestroyObject", rg);
    return {};
}

Hata cift_uret(BelirtecDurumu& d, CK_SESSION_HANDLE o, CK_OBJECT_HANDLE& g, CK_OBJECT_HANDLE& z) {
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
    if (CK_RV rv = d.f->C_GenerateKeyPair(
            o, &m, genel.nitelikler.data(), static_cast<CK_ULONG>(genel.nitelikler.size()),
            ozel.nitelikler.data(), static_cast<CK_ULONG>(ozel.nitelikler.size()), &g, &z);
        rv != CKR_OK)
        return ck_hatasi("C_GenerateKeyPair", rv);
    return {};
}

// Runs that all took their pairs back try again after a random pause, so that one of them
// usually keeps its pair; the pause is short beside a token's key generation.
constexpr int kUretmeDenemesi = 8;

void bekle_rastgele() {
    std::uint8_t r[1] = {};
    (void)rastgele_doldur(r, sizeof r);
    std::this_thread::sleep_for(std::chrono::milliseconds(5 + r[0]));
}

}  // namespace

Hata belirtec_uret(Belirtec& belirtec, AcikAnahtar& acik) {
    BelirtecDurumu& d = *belirtec.durum;
    // An empty name is a script's unset variable: the key would have none to be found by.
    if (const std::string* ad = d.adres.bul("object"); !ad || ad->empty())
        return "pkcs11: -uret icin adreste object= (anahtarin adi) gerekli";
    Oturum o(d);
    if (Hata h = o.ac(true)) return h;
    metni_sil(d.pin);
    for (int deneme = 0;; ++deneme) {
        // A key is never replaced.
        if (Hata h = ad_bos(d, o.tutamak())) return h;
        CK_OBJECT_HANDLE g = 0, z = 0;
        if (Hata h = cift_uret(d, o.tutamak(), g, z)) return h;
        bool yalniz = false;
        Hata h = yalniz_mi(d, o.tutamak(), yalniz);
        if (!h && yalniz) return acik_nokta(d, o.tutamak(), g, acik);
        if (Hata silme = cifti_sil(d, o.tutamak(), g, z)) return silme;
        if (h) return h;
        if (deneme + 1 == kUretmeDenemesi) return var_olan_nesne("object");
        bekle_rastgele();
    }
}

void belirtec_kapat(Belirtec& belirtec) {
    BelirtecDurumu* d = belirtec.durum;
    belirtec.durum = nullptr;
    if (d == nullptr) return;
    sonlandir(*d);
    modul_birak(d->modul);
    delete d;
}
