// Loading a PKCS#11 module.
#pragma once

#include <string>
#include <vector>

#include "hata.h"

// A PKCS#11 module loaded into the process. With no path, the system's own way to every
// registered module (p11-kit's proxy on Linux); on Windows a path is needed. islev is its
// C_GetFunctionList.
struct Modul {
    void* tutamak = nullptr;
};
Hata modul_yukle(const std::string& yol, Modul& modul, void*& islev);
void modul_birak(Modul& modul);
// The path of a module p11-kit registers under this name ("softhsm2"), or an error.
Hata adli_modul(const std::string& ad, std::string& yol);
// The names of the modules p11-kit's proxy loads; none on Windows.
std::vector<std::string> kayitli_moduller();
