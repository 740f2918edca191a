// The process: set-up before anything is written, memory running out, the ending signals,
// randomness and wiping secrets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "hata.h"

// Process set-up before anything is written: no core dump for the whole run; binary streams; a
// closed pipe or a file-size limit fails a write instead of killing us; running out of memory
// ends the run with a "hata:" line; any signal that would end the process removes a temporary
// file of dosya_yaz first, then ends it as the signal would.
void konsol_hazirla();

// The end of a run that memory ran out in: "hata: bellek yetersiz", status 1, after the wipes that
// the tools registered with atexit. Allocates nothing.
[[noreturn]] void bellek_yetersiz();

// Whether the process may still open one more file, with the system's reason when not.
Hata tanimlayici_alinabilir();

// The command line as UTF-8 texts, program path first.
std::vector<std::string> argumanlar(int argc, char** argv);

// Bytes from the operating system's cryptographically secure random source.
Hata rastgele_doldur(std::uint8_t* tampon, std::size_t boyut);

// Keeps the pages of a secret that is held for a while (a PIN across token calls) out of swap,
// where they can be: a system that refuses (a limit on locked memory) leaves them as they are.
void bellegi_kilitle(const void* p, std::size_t boyut);
// Wipes a secret; the compiler may not drop it as a dead store.
void bellegi_sil(void* p, std::size_t boyut);
// Wipes a secret held in a string and empties it.
inline void metni_sil(std::string& metin) {
    bellegi_sil(metin.data(), metin.size());
    metin.clear();
}

// Holds back the signals that end the process while a token session is open, so that the
// session is closed before any of them ends the run; the held signal then takes effect. The hold
// is bounded: a second such signal, or 5 seconds after the first, ends the run at once, so that a
// module that never returns from a call cannot keep it.
void sonlandiranlari_beklet();
void sonlandiranlari_birak();
// Whether a signal is being held.
bool sonlandiran_bekliyor();
