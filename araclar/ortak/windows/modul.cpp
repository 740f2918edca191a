// Loading a PKCS#11 module's DLL.

#include "temel.h"

#include <cstring>

#include "sistem.h"

Hata adli_modul(const std::string& ad, std::string&) {
    return "pkcs11: module-name=" + ad +
           " yalniz Linux'ta (p11-kit) bulunur; Windows'ta module-path= DLL'i adlandirir";
}

Hata modul_yukle(const std::string& yol, Modul& modul, void*& islev) {
    if (yol.empty())
        return "pkcs11: Windows'ta adreste module-path= (PKCS#11 DLL'inin yolu) gerekli";
    // The DLL's own folder is searched for what it needs; the working folder never is.
    HMODULE h =
        ::LoadLibraryExW(sistem_yolu(yol).c_str(), nullptr,
                         LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    if (h == nullptr) return "pkcs11: modul yuklenemedi: " + yol + ": " + neden(::GetLastError());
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
