// What the Windows platform units share: UTF-16 at the system's door, the error texts, opening
// and whole writes, and which file a handle or a name is.
#pragma once

#include "sistem_windows.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "hata.h"

// One WriteFile or ReadFile moves at most a DWORD's worth; stay well below it.
inline constexpr std::size_t kEnBuyukParca = std::size_t{1} << 30;

std::string utf8(const wchar_t* p, std::size_t n);
// utf8_metni's form appended to metin, which the caller has made room in.
void utf8e_cevir(std::wstring_view genis_metin, std::string& metin);
// The code point of the sequence at metin[i], n its length in bytes, or nothing when the bytes
// there are no sequence (overlong, beyond U+10FFFF, cut short).
std::optional<char32_t> kod_oku(std::string_view metin, std::size_t i, std::size_t& n);
std::wstring genis(std::string_view metin);

// The system's text for an error code, and "open PATH: text".
std::string neden(DWORD kod);
Hata dosya_hatasi(std::string_view islem, const std::string& yol, DWORD kod);

// Others may keep a file open, write it or rename it meanwhile, as a POSIX open allows.
inline constexpr DWORD kHepsiPaylasilir = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// An empty path names a file that does not exist, as on POSIX, rather than an invalid name.
HANDLE ac(const std::string& yol, DWORD erisim, DWORD paylasim, DWORD kip, DWORD bayraklar,
          SECURITY_ATTRIBUTES* nitelik = nullptr);

// Writes every byte, resuming after short writes; false leaves the reason in GetLastError.
bool hepsini_yaz(HANDLE h, std::string_view metin);
// A console shows UTF-16 text; bytes written to it would be read in its legacy code page.
bool konsola_yaz(HANDLE h, std::string_view metin);
// A standard stream: a console gets text, files and pipes the bytes as they are.
bool akisa_yaz(DWORD akis, std::string_view metin);
// GetConsoleMode needs read access, which the console's CON name cannot be opened with; an empty
// console write succeeds on a console only.
bool konsol_tutamagi(HANDLE h);

// Windows separates with either slash, and "C:x" is x in drive C's current directory.
std::string dizini(const std::string& yol);

// A file on a disk, not a folder or a device: who it is and how much it holds.
struct DiskDosyasi {
    FILE_ID_INFO kimlik{};
    LONGLONG boyut = 0;
};
bool disk_dosyasi(HANDLE h, DiskDosyasi& d);
// By name; the names of the standard streams stand for their handles.
bool disk_dosyasi(const std::string& yol, DiskDosyasi& d);
// One file whatever names lead to it: its volume and its identity there. Wine cannot name the
// volume of a standard handle that it was handed by the host and gives 0; the identity decides.
bool ayni_kimlik(const FILE_ID_INFO& a, const FILE_ID_INFO& b);

// Windows has no names for the standard streams; the ones POSIX systems give them name them here
// too, so that one command line reads a piped secret or writes a document to a pipe on both
// systems, and none of them is ever taken for a file in a \dev folder of the current drive.
inline constexpr std::string_view kStandartGirdi = "/dev/stdin";
inline constexpr DWORD kStandartAkislar[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};

// Removes the temporary file of a write under way, if any, and keeps any other from being
// renamed into place: the console handler calls it as the process ends.
void yarim_yaziyi_sil();

// Gives the PIN prompt's console its mode back, if a prompt has echo off; called by the handler
// of the console's ending events.
void istemi_geri_ver();
// Whether the main thread holds a token session open.
bool oturum_acik();
