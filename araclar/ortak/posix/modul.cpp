// Loading a PKCS#11 module, and finding the ones p11-kit registers.
#include <dlfcn.h>
#include <link.h>
#include <sys/auxv.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "metin.h"
#include "sistem.h"

namespace {

// Debian's p11-kit: the library is also the proxy module that reaches every registered module.
constexpr const char* kP11KitVekili = "libp11-kit.so.0";
constexpr const char* kP11KitModulDizini = "/usr/lib/x86_64-linux-gnu/pkcs11/";
constexpr const char* kP11KitKayitlari[] = {"/etc/pkcs11/modules/", "/usr/share/p11-kit/modules/"};

// Tools linked statically carry their own C library, and a module built against the shared one
// cannot be loaded into them. Such a program has no interpreter in its program headers.
bool statik_bagli() {
    // The auxiliary vector gives the headers' address as an integer.
    const auto* baslik = reinterpret_cast<const ElfW(Phdr)*>(  // NOLINT(performance-no-int-to-ptr)
        ::getauxval(AT_PHDR));
    const unsigned long sayi = ::getauxval(AT_PHNUM);
    for (unsigned long i = 0; baslik != nullptr && i < sayi; ++i)
        if (baslik[i].p_type == PT_INTERP) return false;
    return true;
}

std::string modul_satiri(const std::string& dosya) {
    std::ifstream f(dosya);
    for (std::string satir; std::getline(f, satir);)
        if (satir.starts_with("module:")) return std::string(kirp(satir.substr(7)));
    return {};
}

}  // namespace

Hata adli_modul(const std::string& ad, std::string& yol) {
    if (ad.empty() || ad.find('/') != std::string::npos || ad.starts_with("."))
        return "pkcs11: modul adi gecersiz: " + ad;
    for (const char* dizin : kP11KitKayitlari) {
        const std::string modul = modul_satiri(dizin + ad + ".module");
        if (modul.empty()) continue;
        yol = modul.starts_with("/") ? modul : kP11KitModulDizini + modul;
        return {};
    }
    return "pkcs11: p11-kit'te kayitli modul yok: " + ad;
}

// A module the proxy is kept from (p11-kit's own trust module) is not one of its modules. As
// p11-kit does, a user's own registrations count, but not root's.
std::vector<std::string> kayitli_moduller() {
    std::vector<std::string> dizinler(std::begin(kP11KitKayitlari), std::end(kP11KitKayitlari));
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    const char* ev = std::getenv("HOME");
    if (::getuid() != 0 && xdg != nullptr && *xdg != '\0')
        dizinler.push_back(std::string(xdg) + "/pkcs11/modules/");
    else if (::getuid() != 0 && ev != nullptr && *ev != '\0')
        dizinler.push_back(std::string(ev) + "/.config/pkcs11/modules/");
    std::vector<std::string> adlar;
    for (const std::string& dizin : dizinler) {
        std::error_code hata;
        for (const auto& g : std::filesystem::directory_iterator(dizin, hata)) {
            if (g.path().extension() != ".module") continue;
            std::ifstream f(g.path());
            bool modul = false, kapali = false;
            for (std::string satir; std::getline(f, satir);) {
                modul = modul || (satir.starts_with("module:") && !kirp(satir.substr(7)).empty());
                kapali = kapali || (satir.starts_with("disable-in:") &&
                                    satir.find("p11-kit-proxy") != std::string::npos);
            }
            const std::string ad = g.path().stem().string();
            if (modul && !kapali && std::find(adlar.begin(), adlar.end(), ad) == adlar.end())
                adlar.push_back(ad);
        }
    }
    std::sort(adlar.begin(), adlar.end());
    return adlar;
}

Hata modul_yukle(const std::string& yol, Modul& modul, void*& islev) {
    if (statik_bagli())
        return "pkcs11: bu statik derleme PKCS#11 modulu yukleyemez; Debian paketindeki imzala "
               "ve dogrula yukler";
    const std::string ad = yol.empty() ? kP11KitVekili : yol;
    modul.tutamak = ::dlopen(ad.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (modul.tutamak == nullptr) {
        const char* neden_metni = ::dlerror();
        return "pkcs11: modul yuklenemedi: " + ad + ": " + (neden_metni ? neden_metni : "?");
    }
    islev = ::dlsym(modul.tutamak, "C_GetFunctionList");
    if (islev == nullptr) {
        modul_birak(modul);
        return "pkcs11: modulde C_GetFunctionList yok: " + ad;
    }
    return {};
}

// The module stays mapped: what it registered to run at exit (its crypto library's clean-up, say)
// would otherwise point nowhere when the run ends.
void modul_birak(Modul& modul) {
    modul.tutamak = nullptr;
}
