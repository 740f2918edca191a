// Files, console and randomness: the only unit that knows which operating system it runs on.
// Paths and texts are UTF-8 on every system. Every error text names the operation and the path
// exactly as given ("open x.key: No such file or directory"), with the system's own reason.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "hata.h"
#include "tampon.h"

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

// Standard output, every byte or an error ("write /dev/stdout: ...").
Hata standart_ciktiya_yaz(std::string_view metin);
// Whether standard output is a terminal (a console on Windows): what is written there is on the
// screen and in its scrollback.
bool standart_cikti_terminal();
// Standard error; its own failure has nowhere to be reported.
void standart_hataya_yaz(std::string_view metin);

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
// Whether the two names are one regular file, whatever names or links lead to it.
bool ayni_dosya(const std::string& a, const std::string& b);
// Whether writing to yol would reach what standard output reaches: the same file, pipe or
// terminal, by what it is rather than by its name.
bool standart_ciktiya_gider(const std::string& yol);
// Which standard stream yol names: 0 (input), 1 (output), 2 (error), or -1 for none. The names
// /dev/stdin, /dev/stdout and /dev/stderr name them on every system, never a file on the current
// drive; on Linux so does any name that leads through links to one of those descriptors
// (/dev/fd/2, /proc/self/fd/0).
int standart_akis(const std::string& yol);
// The spelled names alone, for both platform units.
int standart_akis_adi(const std::string& yol);

// Bytes from the operating system's cryptographically secure random source.
Hata rastgele_doldur(std::uint8_t* tampon, std::size_t boyut);

// A name for dosya_yaz's new file beside the target: ".TABAN.<12 random hex digits>.tmp", so
// that it is hidden, tells whose it is, and is unlikely to meet another run's.
Hata gecici_ad(const std::string& taban, std::string& ad);

// Wipes a secret; the compiler may not drop it as a dead store.
void bellegi_sil(void* p, std::size_t boyut);
// Wipes a secret held in a string and empties it.
inline void metni_sil(std::string& metin) {
    bellegi_sil(metin.data(), metin.size());
    metin.clear();
}

// A connection to an ssh-agent: the socket SSH_AUTH_SOCK names, on Windows the named pipe it
// names or else OpenSSH's own. Every request (its write and the reply's reads) ends by the time
// limit, counted from the request, as is the connection: an agent that stops answering cannot
// hold a run, and a run that takes long between requests is not cut off.
struct AjanBaglantisi {
    std::intptr_t tutamak = -1;
    std::chrono::steady_clock::time_point son_an{};
};
inline constexpr std::chrono::seconds kAjanSuresi{15};
Hata ajana_baglan(AjanBaglantisi& baglanti);
Hata ajana_yaz(AjanBaglantisi& baglanti, std::string_view ileti);
// Exactly boyut bytes, or an error: the connection closed, the time limit passed.
Hata ajandan_oku(AjanBaglantisi& baglanti, std::uint8_t* tampon, std::size_t boyut);
void kapat(AjanBaglantisi& baglanti);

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

// Holds back the signals that end the process while a token session is open, so that the
// session is closed before any of them ends the run; the held signal then takes effect.
void sonlandiranlari_beklet();
void sonlandiranlari_birak();

// A line typed on the controlling terminal without echo, for a PIN: an error when there is no
// terminal. The caller wipes the text.
Hata terminalden_gizli_oku(std::string_view soru, std::string& cevap);
