// A PKCS#11 module for the tests, as the stand-in agent is one for the agent: its slots, tokens,
// keys and misbehaviour come from the file SAHTE_BELIRTEC names, and each call it gets is
// appended to the log that file names, so that a case can see what the tool asked of it. One
// source for the Linux module and the Windows DLL; it signs with libsodium's Ed25519.
//
// The file, one setting per line:
//   yuva ID                   a slot; the lines up to the next "yuva" describe its token
//   etiket|uretici|seri|model TEXT   the token's fields (the rest of the line)
//   pin TEXT                  the user PIN; none: no login needed
//   baslatilmamis | kilitli   a token never initialized, or one whose PIN is locked
//   anahtar YUVA ETIKET ID TOHUM [her_imzada_giris] [nokta=HEX] [egri=HEX] [tur=N]
//           [yalan=buyuyen|bilinmez] [yalniz_acik]
//                             a key pair: ID and TOHUM in hex ("-" for no id); the options
//                             ask a PIN for each signature, replace what the token reports,
//                             misreport the length of every attribute read, or leave the
//                             public key alone (its private key deleted, or a certificate's)
//   davranis durust|baska_anahtar|bozuk|boy N   how C_Sign answers
//   gecikme_giris MS / gecikme_imza MS           a slow token
//   gunluk PATH               where each call is logged
//   hata CALL CODE            CALL (C_Sign, C_Login...) fails with CODE (hex or decimal)
//   korumali                  (in a slot) a PIN pad: C_Login takes no PIN
// C_GenerateKeyPair appends its pair to the file as an "anahtar" line, so later runs find it.
#include <p11-kit/pkcs11.h>
#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Anahtar {
    CK_SLOT_ID yuva = 0;
    std::string etiket, id, tohum, acik;
    bool her_imzada_giris = false;
    bool yalniz_acik = false;
    std::string nokta, egri, tur;  // the attributes as reported
    std::string yalan;             // "buyuyen": a value longer than it said; "bilinmez": no length
};

struct Yuva {
    CK_SLOT_ID id = 0;
    std::string etiket, uretici, seri, model, pin;
    bool pinli = false, baslatilmamis = false, kilitli = false, korumali = false;
};

struct Durum {
    std::string dosya, gunluk, davranis = "durust";
    std::size_t boy = 64;
    int gecikme_giris = 0, gecikme_imza = 0;
    std::vector<Yuva> yuvalar;
    std::vector<Anahtar> anahtarlar;
    std::map<std::string, CK_RV> hatalar;
    bool baslatildi = false;
    // One session at a time is all the tool opens.
    CK_SLOT_ID oturum_yuvasi = 0;
    bool oturum = false, giris = false;
    std::vector<CK_OBJECT_HANDLE> bulunan;
    CK_OBJECT_HANDLE imza_anahtari = 0;
    bool imza_suruyor = false, baglam_girisi = false;
};
Durum d;

void yaz(const std::string& satir) {
    if (d.gunluk.empty()) return;
    std::ofstream f(d.gunluk, std::ios::app | std::ios::binary);
    f << satir << "\n";
}

std::string hex_coz(const std::string& h) {
    std::string s;
    if (h == "-") return s;
    for (std::size_t i = 0; i + 1 < h.size(); i += 2)
        s.push_back(static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16)));
    return s;
}

std::string hex(const std::string& s) {
    static const char kHane[] = "0123456789abcdef";
    std::string h;
    for (unsigned char c : s) h += {kHane[c >> 4], kHane[c & 15]};
    return h.empty() ? "-" : h;
}

std::string acik_anahtar(const std::string& tohum) {
    unsigned char acik[crypto_sign_PUBLICKEYBYTES], ozel[crypto_sign_SECRETKEYBYTES];
    crypto_sign_seed_keypair(acik, ozel, reinterpret_cast<const unsigned char*>(tohum.data()));
    return std::string(reinterpret_cast<char*>(acik), sizeof acik);
}

Anahtar anahtar_oku(std::istringstream& satir) {
    Anahtar a;
    std::string id, tohum;
    satir >> a.yuva >> a.etiket >> id >> tohum;
    a.id = hex_coz(id);
    a.tohum = hex_coz(tohum);
    a.acik = acik_anahtar(a.tohum);
    a.nokta = std::string("\x04\x20", 2) + a.acik;
    a.egri = std::string("\x06\x03\x2b\x65\x70", 5);
    const CK_KEY_TYPE tur = CKK_EC_EDWARDS;
    a.tur = std::string(reinterpret_cast<const char*>(&tur), sizeof tur);
    for (std::string s; satir >> s;) {
        if (s == "her_imzada_giris") a.her_imzada_giris = true;
        if (s == "yalniz_acik") a.yalniz_acik = true;
        if (s.starts_with("nokta=")) a.nokta = hex_coz(s.substr(6));
        if (s.starts_with("egri=")) a.egri = hex_coz(s.substr(5));
        if (s.starts_with("yalan=")) a.yalan = s.substr(6);
        if (s.starts_with("tur=")) {
            const CK_KEY_TYPE k = std::stoul(s.substr(4), nullptr, 0);
            a.tur = std::string(reinterpret_cast<const char*>(&k), sizeof k);
        }
    }
    return a;
}

bool ayarlari_oku() {
    const char* dosya = std::getenv("SAHTE_BELIRTEC");
    if (dosya == nullptr) return false;
    d = Durum{};
    d.dosya = dosya;
    std::ifstream f(d.dosya);
    if (!f) return false;
    for (std::string metin; std::getline(f, metin);) {
        if (!metin.empty() && metin.back() == '\r') metin.pop_back();
        std::istringstream satir(metin);
        std::string ad;
        satir >> ad;
        const std::size_t bosluk = metin.find(' ');
        const std::string geri = bosluk == std::string::npos ? "" : metin.substr(bosluk + 1);
        if (ad == "yuva") {
            d.yuvalar.emplace_back();
            satir >> d.yuvalar.back().id;
        } else if (ad == "anahtar") {
            d.anahtarlar.push_back(anahtar_oku(satir));
        } else if (ad == "davranis") {
            satir >> d.davranis;
            if (d.davranis == "boy") satir >> d.boy;
        } else if (ad == "gecikme_giris") {
            satir >> d.gecikme_giris;
        } else if (ad == "gecikme_imza") {
            satir >> d.gecikme_imza;
        } else if (ad == "hata") {
            std::string islem, kod;
            satir >> islem >> kod;
            d.hatalar[islem] = std::stoul(kod, nullptr, 0);
        } else if (ad == "gunluk") {
            d.gunluk = geri;
        } else if (!d.yuvalar.empty()) {
            Yuva& y = d.yuvalar.back();
            if (ad == "etiket") y.etiket = geri;
            if (ad == "uretici") y.uretici = geri;
            if (ad == "seri") y.seri = geri;
            if (ad == "model") y.model = geri;
            if (ad == "pin") y.pin = geri, y.pinli = true;
            if (ad == "baslatilmamis") y.baslatilmamis = true;
            if (ad == "kilitli") y.kilitli = true;
            if (ad == "korumali") y.korumali = true;
        }
    }
    return true;
}

Yuva* yuva(CK_SLOT_ID id) {
    for (Yuva& y : d.yuvalar)
        if (y.id == id) return &y;
    return nullptr;
}

void alan(unsigned char* hedef, std::size_t boy, const std::string& deger) {
    std::memset(hedef, ' ', boy);
    std::memcpy(hedef, deger.data(), std::min(boy, deger.size()));
}

// Object handles: the private key of anahtarlar[i] is 2i+1, its public key 2i+2.
Anahtar* nesne(CK_OBJECT_HANDLE h, bool& ozel) {
    if (h == 0 || h > 2 * d.anahtarlar.size()) return nullptr;
    ozel = h % 2 == 1;
    return &d.anahtarlar[(h - 1) / 2];
}

bool nitelik(CK_OBJECT_HANDLE h, CK_ATTRIBUTE_TYPE tur, std::string& deger) {
    bool ozel = false;
    const Anahtar* a = nesne(h, ozel);
    if (a == nullptr) return false;
    auto sayi = [&](CK_ULONG n) {
        deger.assign(reinterpret_cast<const char*>(&n), sizeof n);
        return true;
    };
    auto mantik = [&](bool b) {
        deger.assign(1, b ? CK_TRUE : CK_FALSE);
        return true;
    };
    switch (tur) {
        case CKA_CLASS:
            return sayi(ozel ? CKO_PRIVATE_KEY : CKO_PUBLIC_KEY);
        case CKA_KEY_TYPE:
            deger = a->tur;
            return true;
        case CKA_LABEL:
            deger = a->etiket;
            return true;
        case CKA_ID:
            deger = a->id;
            return true;
        case CKA_EC_PARAMS:
            deger = a->egri;
            return true;
        case CKA_EC_POINT:
            if (ozel) return false;
            deger = a->nokta;
            return true;
        case CKA_TOKEN:
            return mantik(true);
        case CKA_SIGN:
        case CKA_PRIVATE:
        case CKA_SENSITIVE:
            if (!ozel) return false;
            return mantik(true);
        case CKA_ALWAYS_AUTHENTICATE:
            if (!ozel) return false;
            return mantik(a->her_imzada_giris);
        default:
            return false;
    }
}

std::string sablondan(const CK_ATTRIBUTE* sablon, CK_ULONG n, CK_ATTRIBUTE_TYPE tur) {
    for (CK_ULONG i = 0; i < n; ++i)
        if (sablon[i].type == tur)
            return std::string(static_cast<const char*>(sablon[i].pValue), sablon[i].ulValueLen);
    return {};
}

// The failure the settings ask of this call, or CKR_OK.
CK_RV zorla(const char* islem) {
    const auto h = d.hatalar.find(islem);
    return h == d.hatalar.end() ? CKR_OK : h->second;
}

void uyu(int ms) {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

CK_FUNCTION_LIST liste{};

}  // namespace

extern "C" {

CK_RV C_Initialize(void*) {
    if (d.baslatildi) return CKR_CRYPTOKI_ALREADY_INITIALIZED;
    if (sodium_init() < 0 || !ayarlari_oku()) return CKR_GENERAL_ERROR;
    d.baslatildi = true;
    yaz("C_Initialize");
    return CKR_OK;
}

CK_RV C_Finalize(void*) {
    yaz("C_Finalize");
    d.baslatildi = false;
    return CKR_OK;
}

CK_RV C_GetInfo(CK_INFO* bilgi) {
    *bilgi = CK_INFO{};
    bilgi->cryptokiVersion = {2, 40};
    alan(bilgi->manufacturerID, sizeof bilgi->manufacturerID, "imzala testleri");
    alan(bilgi->libraryDescription, sizeof bilgi->libraryDescription, "sahte belirtec");
    return CKR_OK;
}

CK_RV C_GetSlotList(CK_BBOOL, CK_SLOT_ID* liste_, CK_ULONG* sayi) {
    if (!d.baslatildi) return CKR_CRYPTOKI_NOT_INITIALIZED;
    if (CK_RV rv = zorla("C_GetSlotList"); rv != CKR_OK) return rv;
    const CK_ULONG n = d.yuvalar.size();
    if (liste_ != nullptr) {
        if (*sayi < n) {
            *sayi = n;
            return CKR_BUFFER_TOO_SMALL;
        }
        for (CK_ULONG i = 0; i < n; ++i) liste_[i] = d.yuvalar[i].id;
    }
    *sayi = n;
    return CKR_OK;
}

CK_RV C_GetSlotInfo(CK_SLOT_ID id, CK_SLOT_INFO* bilgi) {
    if (yuva(id) == nullptr) return CKR_SLOT_ID_INVALID;
    *bilgi = CK_SLOT_INFO{};
    alan(bilgi->slotDescription, sizeof bilgi->slotDescription, "sahte yuva");
    alan(bilgi->manufacturerID, sizeof bilgi->manufacturerID, "imzala testleri");
    bilgi->flags = CKF_TOKEN_PRESENT;
    return CKR_OK;
}

CK_RV C_GetTokenInfo(CK_SLOT_ID id, CK_TOKEN_INFO* bilgi) {
    const Yuva* y = yuva(id);
    if (y == nullptr) return CKR_SLOT_ID_INVALID;
    *bilgi = CK_TOKEN_INFO{};
    alan(bilgi->label, sizeof bilgi->label, y->etiket);
    alan(bilgi->manufacturerID, sizeof bilgi->manufacturerID, y->uretici);
    alan(bilgi->model, sizeof bilgi->model, y->model);
    alan(bilgi->serialNumber, sizeof bilgi->serialNumber, y->seri);
    bilgi->flags = CKF_RNG | (y->baslatilmamis ? 0 : CKF_TOKEN_INITIALIZED) |
                   (y->pinli ? CKF_LOGIN_REQUIRED | CKF_USER_PIN_INITIALIZED : 0) |
                   (y->kilitli ? CKF_USER_PIN_LOCKED : 0) |
                   (y->korumali ? CKF_PROTECTED_AUTHENTICATION_PATH : 0);
    bilgi->ulMaxPinLen = 256;
    bilgi->ulMinPinLen = 1;
    // A failure that still fills the answer in, as a careless module's may.
    return zorla("C_GetTokenInfo");
}

CK_RV C_OpenSession(CK_SLOT_ID id, CK_FLAGS, void*, CK_NOTIFY, CK_SESSION_HANDLE* oturum) {
    yaz("C_OpenSession " + std::to_string(id));
    if (yuva(id) == nullptr) return CKR_SLOT_ID_INVALID;
    if (CK_RV rv = zorla("C_OpenSession"); rv != CKR_OK) return rv;
    d.oturum = true;
    d.oturum_yuvasi = id;
    *oturum = 1;
    return CKR_OK;
}

CK_RV C_CloseSession(CK_SESSION_HANDLE) {
    yaz("C_CloseSession");
    d.oturum = false;
    d.giris = false;
    return CKR_OK;
}

CK_RV C_Login(CK_SESSION_HANDLE, CK_USER_TYPE kim, CK_UTF8CHAR* pin, CK_ULONG boy) {
    const Yuva* y = yuva(d.oturum_yuvasi);
    // A PIN pad takes none from the caller.
    const bool dogru =
        y != nullptr &&
        (y->korumali ? pin == nullptr
                     : std::string(reinterpret_cast<const char*>(pin), pin ? boy : 0) == y->pin);
    yaz(std::string("C_Login ") +
        (kim == CKU_CONTEXT_SPECIFIC ? "CKU_CONTEXT_SPECIFIC"
         : kim == CKU_USER           ? "CKU_USER"
                                     : "?") +
        (dogru ? " dogru" : " yanlis"));
    uyu(d.gecikme_giris);
    if (CK_RV rv = zorla("C_Login"); rv != CKR_OK) {
        d.giris = rv == CKR_USER_ALREADY_LOGGED_IN;
        return rv;
    }
    if (y != nullptr && y->kilitli) return CKR_PIN_LOCKED;
    if (kim == CKU_CONTEXT_SPECIFIC) {
        if (!d.imza_suruyor) return CKR_OPERATION_NOT_INITIALIZED;
        if (!dogru) return CKR_PIN_INCORRECT;
        d.baglam_girisi = true;
        return CKR_OK;
    }
    if (kim != CKU_USER) return CKR_USER_TYPE_INVALID;
    if (d.giris) return CKR_USER_ALREADY_LOGGED_IN;
    if (!dogru) return CKR_PIN_INCORRECT;
    d.giris = true;
    return CKR_OK;
}

CK_RV C_Logout(CK_SESSION_HANDLE) {
    yaz("C_Logout");
    if (!d.giris) return CKR_USER_NOT_LOGGED_IN;
    d.giris = false;
    return CKR_OK;
}

CK_RV C_FindObjectsInit(CK_SESSION_HANDLE, CK_ATTRIBUTE* sablon, CK_ULONG n) {
    if (CK_RV rv = zorla("C_FindObjectsInit"); rv != CKR_OK) return rv;
    d.bulunan.clear();
    for (CK_OBJECT_HANDLE h = 1; h <= 2 * d.anahtarlar.size(); ++h) {
        if (d.anahtarlar[(h - 1) / 2].yuva != d.oturum_yuvasi) continue;
        if (h % 2 == 1 && d.anahtarlar[(h - 1) / 2].yalniz_acik) continue;
        bool uyar = true;
        for (CK_ULONG i = 0; i < n && uyar; ++i) {
            std::string deger;
            uyar = nitelik(h, sablon[i].type, deger) &&
                   deger == std::string(static_cast<const char*>(sablon[i].pValue),
                                        sablon[i].ulValueLen);
        }
        if (uyar) d.bulunan.push_back(h);
    }
    return CKR_OK;
}

CK_RV C_FindObjects(CK_SESSION_HANDLE, CK_OBJECT_HANDLE* nesneler, CK_ULONG en_cok,
                    CK_ULONG* sayi) {
    *sayi = 0;
    while (*sayi < en_cok && !d.bulunan.empty()) {
        nesneler[(*sayi)++] = d.bulunan.front();
        d.bulunan.erase(d.bulunan.begin());
    }
    return CKR_OK;
}

CK_RV C_FindObjectsFinal(CK_SESSION_HANDLE) {
    d.bulunan.clear();
    return CKR_OK;
}

CK_RV C_GetAttributeValue(CK_SESSION_HANDLE, CK_OBJECT_HANDLE h, CK_ATTRIBUTE* nitelikler,
                          CK_ULONG n) {
    CK_RV rv = CKR_OK;
    for (CK_ULONG i = 0; i < n; ++i) {
        std::string deger;
        CK_ATTRIBUTE& a = nitelikler[i];
        if (!nitelik(h, a.type, deger)) {
            a.ulValueLen = CK_UNAVAILABLE_INFORMATION;
            rv = CKR_ATTRIBUTE_TYPE_INVALID;
        } else if (bool ozel = false; nesne(h, ozel)->yalan == "bilinmez") {
            a.ulValueLen = CK_UNAVAILABLE_INFORMATION;
        } else if (a.pValue == nullptr) {
            a.ulValueLen = deger.size();
        } else if (a.ulValueLen < deger.size()) {
            a.ulValueLen = CK_UNAVAILABLE_INFORMATION;
            rv = CKR_BUFFER_TOO_SMALL;
        } else {
            std::memcpy(a.pValue, deger.data(), deger.size());
            bool ozel = false;
            a.ulValueLen = deger.size() + (nesne(h, ozel)->yalan == "buyuyen" ? 1 : 0);
        }
    }
    return rv;
}

CK_RV C_SignInit(CK_SESSION_HANDLE, CK_MECHANISM* m, CK_OBJECT_HANDLE h) {
    yaz("C_SignInit");
    if (CK_RV rv = zorla("C_SignInit"); rv != CKR_OK) return rv;
    bool ozel = false;
    if (m->mechanism != CKM_EDDSA) return CKR_MECHANISM_INVALID;
    if (nesne(h, ozel) == nullptr || !ozel) return CKR_KEY_HANDLE_INVALID;
    d.imza_anahtari = h;
    d.imza_suruyor = true;
    d.baglam_girisi = false;
    return CKR_OK;
}

// The signature the behaviour asks for: another key's, one with a byte changed, or the right one
// said to be of another length; never more bytes than the caller's buffer holds.
CK_RV C_Sign(CK_SESSION_HANDLE, CK_BYTE* veri, CK_ULONG veri_boyu, CK_BYTE* imza,
             CK_ULONG* imza_boyu) {
    // Logged before the wait, so that a case can act while the token is busy.
    yaz("C_Sign");
    uyu(d.gecikme_imza);
    if (CK_RV rv = zorla("C_Sign"); rv != CKR_OK) return rv;
    if (!d.imza_suruyor) return CKR_OPERATION_NOT_INITIALIZED;
    bool ozel = false;
    const Anahtar& a = *nesne(d.imza_anahtari, ozel);
    const std::size_t boy = d.davranis == "boy" ? d.boy : 64;
    if (imza == nullptr) {
        *imza_boyu = boy;
        return CKR_OK;
    }
    d.imza_suruyor = false;
    if (a.her_imzada_giris && !d.baglam_girisi) return CKR_USER_NOT_LOGGED_IN;
    const Yuva* y = yuva(a.yuva);
    if (y != nullptr && y->pinli && !d.giris) return CKR_USER_NOT_LOGGED_IN;
    const std::string tohum = d.davranis == "baska_anahtar" ? std::string(32, '\x42') : a.tohum;
    unsigned char acik[crypto_sign_PUBLICKEYBYTES], gizli[crypto_sign_SECRETKEYBYTES];
    crypto_sign_seed_keypair(acik, gizli, reinterpret_cast<const unsigned char*>(tohum.data()));
    unsigned char tam[80] = {};
    crypto_sign_detached(tam, nullptr, veri, veri_boyu, gizli);
    sodium_memzero(gizli, sizeof gizli);
    if (d.davranis == "bozuk") tam[17] ^= 0x01;
    std::memcpy(imza, tam, std::min({boy, static_cast<std::size_t>(*imza_boyu), sizeof tam}));
    *imza_boyu = boy;
    return CKR_OK;
}

CK_RV C_GenerateKeyPair(CK_SESSION_HANDLE, CK_MECHANISM* m, CK_ATTRIBUTE* genel, CK_ULONG genel_n,
                        CK_ATTRIBUTE* ozel, CK_ULONG ozel_n, CK_OBJECT_HANDLE* genel_h,
                        CK_OBJECT_HANDLE* ozel_h) {
    yaz("C_GenerateKeyPair");
    if (CK_RV rv = zorla("C_GenerateKeyPair"); rv != CKR_OK) return rv;
    if (m->mechanism != CKM_EC_EDWARDS_KEY_PAIR_GEN) return CKR_MECHANISM_INVALID;
    const Yuva* y = yuva(d.oturum_yuvasi);
    if (y != nullptr && y->pinli && !d.giris) return CKR_USER_NOT_LOGGED_IN;
    std::string tohum(32, '\0');
    randombytes_buf(tohum.data(), tohum.size());
    const std::string satir = "anahtar " + std::to_string(d.oturum_yuvasi) + " " +
                              sablondan(ozel, ozel_n, CKA_LABEL) + " " +
                              hex(sablondan(genel, genel_n, CKA_ID)) + " " + hex(tohum);
    std::istringstream okunan(satir.substr(8));
    d.anahtarlar.push_back(anahtar_oku(okunan));
    std::ofstream(d.dosya, std::ios::app | std::ios::binary) << satir << "\n";
    *ozel_h = 2 * d.anahtarlar.size() - 1;
    *genel_h = 2 * d.anahtarlar.size();
    return CKR_OK;
}

// The pair stays in the settings file: what the cases look for is that it was asked.
CK_RV C_DestroyObject(CK_SESSION_HANDLE, CK_OBJECT_HANDLE h) {
    yaz("C_DestroyObject");
    if (CK_RV rv = zorla("C_DestroyObject"); rv != CKR_OK) return rv;
    bool ozel = false;
    return nesne(h, ozel) == nullptr ? CKR_OBJECT_HANDLE_INVALID : CKR_OK;
}

CK_RV C_GetFunctionList(CK_FUNCTION_LIST** f) {
    liste.version = {2, 40};
    liste.C_Initialize = C_Initialize;
    liste.C_Finalize = C_Finalize;
    liste.C_GetInfo = C_GetInfo;
    liste.C_GetFunctionList = C_GetFunctionList;
    liste.C_GetSlotList = C_GetSlotList;
    liste.C_GetSlotInfo = C_GetSlotInfo;
    liste.C_GetTokenInfo = C_GetTokenInfo;
    liste.C_OpenSession = C_OpenSession;
    liste.C_CloseSession = C_CloseSession;
    liste.C_Login = C_Login;
    liste.C_Logout = C_Logout;
    liste.C_FindObjectsInit = C_FindObjectsInit;
    liste.C_FindObjects = C_FindObjects;
    liste.C_FindObjectsFinal = C_FindObjectsFinal;
    liste.C_GetAttributeValue = C_GetAttributeValue;
    liste.C_SignInit = C_SignInit;
    liste.C_Sign = C_Sign;
    liste.C_GenerateKeyPair = C_GenerateKeyPair;
    liste.C_DestroyObject = C_DestroyObject;
    // "eksik NAME" in the settings: the list leaves that entry empty, as a careless module may.
    const char* dosya = std::getenv("SAHTE_BELIRTEC");
    std::ifstream g(dosya ? dosya : "");
    for (std::string metin; std::getline(g, metin);) {
        std::istringstream satir(metin);
        std::string ad, islev;
        if (!(satir >> ad >> islev) || ad != "eksik") continue;
        if (islev == "C_Sign") liste.C_Sign = nullptr;
        if (islev == "C_GetSlotInfo") liste.C_GetSlotInfo = nullptr;
        if (islev == "C_Logout") liste.C_Logout = nullptr;
        if (islev == "C_DestroyObject") liste.C_DestroyObject = nullptr;
    }
    *f = &liste;
    return CKR_OK;
}

}  // extern "C"
