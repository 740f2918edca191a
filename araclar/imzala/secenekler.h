// The command line: eight single-dash long options, their parse rules and the usage listing.
#pragma once

#include <span>
#include <string>
#include <string_view>

struct Secenekler {
    std::string uret;
    std::string key;
    std::string eklenti;
    std::string surum = "1.0.0";
    std::string dosya;
    std::string cikti;
    std::string aciklama;
    bool acilis = false;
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

// Reads the arguments after the program name into secenekler.
AyrimSonucu ayristir(std::span<const std::string> argumanlar, Secenekler& secenekler);

// The usage listing, headed by the program path as it was started.
std::string kullanim(std::string_view program);

// A value in double quotes with every byte visible: \" \\ \a \b \f \n \r \t \v, \xNN for other
// controls and for bytes that are not valid UTF-8, \uNNNN (\UNNNNNNNN) for other characters that
// do not print.
std::string tirnakla(std::string_view metin);
