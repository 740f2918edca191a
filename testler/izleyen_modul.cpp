// A PKCS#11 module for the token cases, over SoftHSM2: each call that a PIN or a signature passes
// through is noted, one line each, in the file IZLEYEN_MODUL_KAYIT names ("C_Login 2 4": the user
// type and the PIN's length); the call IZLEYEN_MODUL_DURDUR names never returns, as a network
// HSM's that stopped answering; IZLEYEN_MODUL_YUVA=yok shows no slot at all, as a module whose
// reader is not plugged in.
#include <dlfcn.h>
#include <p11-kit/pkcs11.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

CK_FUNCTION_LIST* asil = nullptr;
CK_FUNCTION_LIST liste;

bool ortam(const char* ad, const char* deger) {
    const char* d = std::getenv(ad);
    return d != nullptr && std::strcmp(d, deger) == 0;
}

void kaydet(const std::string& satir) {
    const char* yol = std::getenv("IZLEYEN_MODUL_KAYIT");
    if (yol == nullptr) return;
    if (FILE* f = std::fopen(yol, "a")) {
        std::fputs((satir + "\n").c_str(), f);
        std::fclose(f);
    }
}

// Signals that are caught interrupt the wait, and it goes on.
void durabilir(const char* cagri) {
    if (!ortam("IZLEYEN_MODUL_DURDUR", cagri)) return;
    for (;;) ::pause();
}

CK_RV yuvalar(CK_BBOOL takili, CK_SLOT_ID_PTR liste_, CK_ULONG_PTR sayi) {
    if (!ortam("IZLEYEN_MODUL_YUVA", "yok")) return asil->C_GetSlotList(takili, liste_, sayi);
    *sayi = 0;
    return CKR_OK;
}

CK_RV giris(CK_SESSION_HANDLE o, CK_USER_TYPE kim, CK_UTF8CHAR_PTR pin, CK_ULONG boy) {
    kaydet("C_Login " + std::to_string(kim) + " " + std::to_string(boy));
    durabilir("C_Login");
    return asil->C_Login(o, kim, pin, boy);
}

CK_RV imza_baslat(CK_SESSION_HANDLE o, CK_MECHANISM_PTR m, CK_OBJECT_HANDLE anahtar) {
    kaydet("C_SignInit");
    return asil->C_SignInit(o, m, anahtar);
}

CK_RV imzala(CK_SESSION_HANDLE o, CK_BYTE_PTR veri, CK_ULONG boy, CK_BYTE_PTR imza,
             CK_ULONG_PTR imza_boyu) {
    kaydet("C_Sign");
    durabilir("C_Sign");
    return asil->C_Sign(o, veri, boy, imza, imza_boyu);
}

}  // namespace

extern "C" CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR sonuc) {
    if (asil == nullptr) {
        void* h = ::dlopen(IZLEYEN_MODUL_ASIL, RTLD_NOW | RTLD_LOCAL);
        auto al =
            h ? reinterpret_cast<CK_C_GetFunctionList>(::dlsym(h, "C_GetFunctionList")) : nullptr;
        if (al == nullptr || al(&asil) != CKR_OK) return CKR_GENERAL_ERROR;
        liste = *asil;
        liste.C_GetSlotList = yuvalar;
        liste.C_Login = giris;
        liste.C_SignInit = imza_baslat;
        liste.C_Sign = imzala;
    }
    *sonuc = &liste;
    return CKR_OK;
}
