// What a run reads and writes, declared before anything is opened: every file and stream, with
// the option or URI attribute that named it. The promises about inputs and outputs are checks over
// this list alone, so that a new way in keeps them by adding its row.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "hata.h"

enum class Yon { girdi, cikti };

struct Akis {
    Yon yon = Yon::girdi;
    std::string ad;  // "-key", "pin-source", "-cikti": as the user wrote it
    std::string yol;
    bool gizli = false;  // a secret: a key file, a PIN file
};

struct Bildirim {
    std::vector<Akis> satirlar;

    // An empty path is an option not given, and adds no row.
    void girdi(std::string_view ad, const std::string& yol);
    void cikti(std::string_view ad, const std::string& yol);
    // An input that holds a secret, whose digest a document must never carry.
    void gizli_girdi(std::string_view ad, const std::string& yol);
    // What a -key or -uret value reads: a key file; a token's PIN file and its module, by path or
    // by the name p11-kit registers it under; an agent's socket. A value that does not parse adds
    // nothing: reaching the key refuses it before anything is read.
    void anahtar_yeri(std::string_view secenek, std::string_view deger);
};

// The first broken promise, as one message, or none: no output is standard input; no output is
// the same file, pipe or socket as any input, by any name or link; no two inputs are one stream
// (standard input by any of its names, one pipe, one terminal), which the first would read to its
// end and leave the second nothing of, or the rest of itself; no secret input is another input
// too, which would put the digest of a key file or of a PIN, found from it in moments, in a
// published document.
Hata bildirim_denetle(const Bildirim& bildirim);
