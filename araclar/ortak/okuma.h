// Reading a file or stream in pieces, as one version of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "hata.h"
#include "tampon.h"

// What shows that a file changed: which file it is, its size, the times of its last write and of
// its last change of any kind, as the system keeps them. Only a regular file on a disk has a
// record that means this; anything else (a pipe, a device, a file of /proc) is read as a stream.
struct DosyaIzi {
    bool duz = false;
    std::uint64_t aygit = 0;
    std::uint64_t dugum[2] = {};
    std::uint64_t boyut = 0;
    std::int64_t yazma = 0;
    std::int64_t degisim = 0;
    bool operator==(const DosyaIzi&) const = default;
};

// A file open for sequential reading.
struct OkunanDosya {
    std::intptr_t tutamak = -1;
    std::string yol;
    DosyaIzi ilk;              // as it was opened
    std::uint64_t toplam = 0;  // bytes read so far
    bool yoklanir = false;     // whether the system could tell, at the open, that nobody wrote it
};
Hata okumaya_ac(const std::string& yol, OkunanDosya& dosya);
// One read of up to the buffer's size, always into its start, so that every address the system
// is handed is a page's; a pipe or a terminal may give less than that before its end, and
// okunan == 0 marks the end of the file. A regular file is read as one version, the one its path
// names at the end: if it changed while read (its size, times or identity differ from the
// open's, or the bytes read are not its size), if another program holds it open for writing or
// mapped writable, at the open or at the end, where the system can tell, or if the path names
// another file by then, the open or the end is an error instead (okurken_degisti).
Hata parca_oku(OkunanDosya& dosya, const SayfaTamponu& tampon, std::size_t& okunan);
void kapat(OkunanDosya& dosya);
// "PATH okunurken degisti; ...": the report of both platform units for a file read in pieces
// while it was being written or replaced.
Hata okurken_degisti(const std::string& yol);
