// The command line: single-dash long options, their parse rules and the usage listing.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "hata.h"

// One declared option: a text option writes metin, the boolean one mantik. The default is what
// the field holds before parsing; the usage listing shows it when it is not empty. verildi, when
// set, is made true by the option's presence, so that an empty value can be told from none.
struct Secenek {
    std::string_view ad;
    std::string_view yardim;
    std::string* metin = nullptr;
    bool* mantik = nullptr;
    std::string_view varsayilan = {};
    bool* verildi = nullptr;
};

enum class Ayrim {
    tamam,   // options set; the run goes on
    yardim,  // -h or -help: the usage listing alone, status 0
    hata,    // the message, then the usage listing, status 2
};

struct AyrimSonucu {
    Ayrim durum = Ayrim::tamam;
    std::string mesaj;
};

// Reads the arguments after the program name into the declared options' fields. Options end at
// the first argument that is not one, at "-", and after "--"; any argument left there is an
// error, so a final "--" alone is the only thing that may follow the options.
AyrimSonucu ayristir(std::span<const Secenek> secenekler, std::span<const std::string> argumanlar);

// The usage listing, headed by the program path as it was started, options in byte order.
std::string kullanim(std::string_view program, std::span<const Secenek> secenekler);

// Parses a tool's command line, program path first. When the run ends here it returns the exit
// status: 0 after the usage listing that -h or -help asked for, 2 after a parse error's message
// and the listing, both written to standard error.
std::optional<int> komut_satiri(std::span<const Secenek> secenekler,
                                std::span<const std::string> argumanlar);

// A command line that names no job: the message, when there is one, and the usage listing on
// standard error, and the exit status 2 that a parse error gets.
int komut_satiri_hatasi(std::string_view mesaj, std::string_view program,
                        std::span<const Secenek> secenekler);

// A value a signed payload holds and a JSON document carries must be valid UTF-8: JSON keeps
// U+FFFD in place of any other byte, and the payload could never be rebuilt from the document.
// "-AD degeri gecerli UTF-8 degil: bayt N", N the offset of the first byte that is not UTF-8.
Hata utf8_degeri(std::string_view secenek, std::string_view deger);
