// Writing a file as one step: all of it or nothing, never a half-written key or document.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "hata.h"

// How a written file may be read by others.
enum class Izin {
    gizli,  // owner only (0600; on Windows an access list of the owner alone, inheriting
            // nothing), also when it replaces a file that others could read
    acik,   // 0644 when new; an existing file keeps its bits
};

// What becomes of a file that is already at the target.
enum class Varolan {
    yenilenir,  // replaced
    korunur,    // kept: the write fails and changes nothing. The last step cannot replace, so of
                // two runs racing for one new name, one fails. An empty file found at the start
                // counts as none and is replaced, with the same guarantee: of runs racing for it,
                // one takes its place, and a file filled meanwhile is kept. It is locked before
                // the new file is made; another program's lock fails the write (kKilitSuresi).
};

// How long a write waits for the lock on an empty file it is to take the place of, trying again
// every kKilitAraligi: far longer than any run of this tool holds it, so that only another
// program's lock (flock(1) around the run, say) outlasts it.
inline constexpr std::chrono::milliseconds kKilitSuresi{5000};
inline constexpr std::chrono::milliseconds kKilitAraligi{10};
// "lock PATH: ...": the report of both platform units for an empty file that another program
// keeps locked past kKilitSuresi.
Hata kilitli_tutuluyor(const std::string& yol);

// Replaces the file at yol with icerik as one step: the content goes to a new file beside the
// target, reaches the disk, then takes the target's name. On failure the old file is untouched
// and nothing new is left behind; what a plain open would refuse is refused before anything is
// made. Devices and pipes are written directly; a name for one of the process's own open
// descriptors (/dev/stdout, /dev/fd/3) is written to that descriptor as it is open, so that a
// file it appends to keeps its content.
Hata dosya_yaz(const std::string& yol, std::string_view icerik, Izin izin,
               Varolan varolan = Varolan::yenilenir);
// Whether yol names, through its links, a regular file that holds something and that dosya_yaz
// with Varolan::korunur keeps. One of the process's own descriptors is no such file.
bool dolu_dosya(const std::string& yol);

// A name for dosya_yaz's new file beside the target: ".TABAN.<12 random hex digits>.tmp", so
// that it is hidden, tells whose it is, and is unlikely to meet another run's.
Hata gecici_ad(const std::string& taban, std::string& ad);
