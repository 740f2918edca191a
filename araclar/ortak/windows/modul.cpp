// Loading a PKCS#11 module's DLL.

#include "temel.h"

#include <cstring>

#include "sistem.h"

Hata adli_modul(const std::string& ad, std::string&) {
    return "pkcs11: module-name=" + ad +
           " yalniz Linux'ta (p11-kit) bulunur; Windows'ta module-path= DLL'i adlandirir";
}

std::vector<std::string> kayitli_moduller() {
    return {};
}

Hata modul_yukle(const std::string& yol, Modul& modul, void*& islev) {
    if (yol.empty())
        return "pkcs11: Windows'ta adreste module-path= (PKCS#11 DLL'inin yolu) gerekli";
    // A relative path is made full from the current folder, as any other path of the tools is:
    // the loader refuses one beside LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR, and a bare name would
    // otherwise be looked for along the DLL search order. The DLL's own folder is searched for
    // what it needs; the working folder never is.
    std::wstring ad = sistem_yolu(yol);
    const bool tam_yol = ad.starts_with(L"\\\\") ||
                         (ad.size() >= 3 && ad[1] == L':' && (ad[2] == L'\\' || ad[2] == L'/'));
    if (!tam_yol) {
        std::wstring tam(MAX_PATH, L'\0');
        const DWORD n =
            ::GetFullPathNameW(ad.c_str(), static_cast<DWORD>(tam.size()), tam.data(), nullptr);
        if (n == 0 || n >= tam.size())
            return "pkcs11: modul yuklenemedi: " + yol + ": yol tam yola cevrilemedi";
        ad.assign(tam.data(), n);
    }
    HMODULE h = ::LoadLibraryExW(
        ad.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    if (h == nullptr) {
        const DWORD hata = ::GetLastError();
        return "pkcs11: modul yuklenemedi: " + yol + (tam_yol ? "" : " (" + utf8_metni(ad) + ")") +
               ": " + neden(hata);
    }
    modul.tutamak = h;
    FARPROC p = ::GetProcAddress(h, "C_GetFunctionList");
    if (p == nullptr) {
        modul_birak(modul);
        return "pkcs11: modulde C_GetFunctionList yok: " + yol;
    }
    static_assert(sizeof p == sizeof islev);
    std::memcpy(&islev, &p, sizeof p);
    return {};
}

// The DLL stays loaded: what it registered to run at exit would otherwise point nowhere.
void modul_birak(Modul& modul) {
    modul.tutamak = nullptr;
}
