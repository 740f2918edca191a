// Whole files read into memory and the digest of a file however large.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "hata.h"

// A whole file of at most en_cok bytes. A longer one is refused as soon as en_cok is passed,
// before memory grows with it ("PATH cok buyuk: NE en cok N bayt olur", ne naming what the file
// should have been). A buffer outgrown on the way is wiped, so that a secret read this way leaves
// no copy behind; on a refusal icerik may hold part of the file, and the caller wipes it.
Hata dosya_oku(const std::string& yol, std::string& icerik, std::size_t en_cok,
               std::string_view ne);
// A file's first line, without its LF, read no further than its end: the rest of the file (a
// second secret below it) never reaches memory but for the one piece read, which is wiped. More
// than en_cok bytes of line are not read: satir then holds en_cok + 1 bytes, for the caller to
// refuse. On an error satir is wiped.
Hata ilk_satiri_oku(const std::string& yol, std::string& satir, std::size_t en_cok);
// The SHA-256 of a file, read in fixed-size pieces however large the file is.
Hata dosya_ozeti(const std::string& yol, std::string& ozet);
