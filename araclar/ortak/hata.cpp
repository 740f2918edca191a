/*
 * Shows a Hata as text: quoted for test output, or as the line after which kontrol ends the
 * process.
 */
#include "hata.h"

#include <cstdlib>
#include <ostream>

#include "sistem.h"

void PrintTo(const Hata& hata, std::ostream* akis) {
    if (hata)
        *akis << '"' << *hata << '"';
    else
        *akis << "(hata yok)";
}

void kontrol(const Hata& hata) {
    if (!hata) return;
    standart_hataya_yaz(std::string(kHataOnEki) + *hata + "\n");
    std::exit(1);
}
