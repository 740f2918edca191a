// The standard streams, and what a name leads to: a stream, standard output, the same file.
#pragma once

#include <string>
#include <string_view>

#include "hata.h"

// Standard output, every byte or an error ("write /dev/stdout: ...").
Hata standart_ciktiya_yaz(std::string_view metin);
// Whether standard output is a terminal (a console on Windows): what is written there is on the
// screen and in its scrollback.
bool standart_cikti_terminal();
// Standard error; its own failure has nowhere to be reported.
void standart_hataya_yaz(std::string_view metin);

// Whether the two names are one regular file, whatever names or links lead to it.
bool ayni_dosya(const std::string& a, const std::string& b);
// Whether the two names are one stream that reading takes from: one standard stream by any of its
// names, one pipe or socket, one terminal. Devices that give the same bytes to every reader
// (/dev/null, /dev/zero) are none.
bool ayni_akis(const std::string& a, const std::string& b);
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
