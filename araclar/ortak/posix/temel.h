// What the POSIX platform units share: the error texts, whole writes, the ending signals, and
// where a name leads through its links.
#pragma once

#include <signal.h>
#include <sys/stat.h>

#include <string>
#include <string_view>

#include "hata.h"

// The system's text for errno hata_no, and "open PATH: text".
std::string neden(int hata_no);
Hata dosya_hatasi(std::string_view islem, const std::string& yol, int hata_no);

// Writes every byte, resuming after short writes and signals; false leaves errno set.
bool hepsini_yaz(int fd, std::string_view metin);

// The folder part of a path, with its slash; empty for a bare name.
std::string dizini(const std::string& yol);

// The signals that end the process and that the platform units catch or hold back.
sigset_t sonlandiranlar();

// Holds the ending signals back while a temporary file comes or goes, so that none arrives
// between the file's creation or removal and the handler learning of it.
class SinyalBeklet {
  public:
    SinyalBeklet() {
        const sigset_t k = sonlandiranlar();
        ::sigprocmask(SIG_BLOCK, &k, &eski_);
    }
    ~SinyalBeklet() { ::sigprocmask(SIG_SETMASK, &eski_, nullptr); }
    SinyalBeklet(const SinyalBeklet&) = delete;
    SinyalBeklet& operator=(const SinyalBeklet&) = delete;

  private:
    sigset_t eski_;
};

// Where a chain of links ends up for a write.
struct Varis {
    enum class Tur {
        ad,           // son: the name a plain open would write through
        tanimlayici,  // numara: one of the process's own open descriptors
        cekirdek,     // another link of /proc: opened as given
    };
    Tur tur = Tur::ad;
    std::string son;
    int numara = -1;
};

// Follows a chain of symbolic links to the name that a plain open would write through, so that
// the replacement lands there and the links stay. A dangling link yields its missing target.
Hata baglantilari_coz(const std::string& yol, Varis& varis);

// Gives the PIN prompt's terminal its settings back, if a prompt has echo off. Only
// async-signal-safe calls: the handler of an ending signal calls it.
void istemi_geri_ver();

// Removes the temporary file of a write under way, if any. Only async-signal-safe calls: the
// handler of an ending signal calls it.
void yarim_yaziyi_sil();
