// imzala's command line: its option fields and their table, beside its main.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "secenekler.h"

inline constexpr std::string_view kVarsayilanSurum = "1.0.0";

struct Secenekler {
    std::string uret;
    std::string key;
    std::string eklenti;
    std::string surum{kVarsayilanSurum};
    std::string dosya;
    std::string cikti;
    std::string aciklama;
    bool acilis = false;
};

// The eight options in the order of declaration, bound to the fields of s.
std::array<Secenek, 8> imzala_secenekleri(Secenekler& s);
