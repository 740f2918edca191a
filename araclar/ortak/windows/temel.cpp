// What the Windows platform units share.
#include "temel.h"

#include <algorithm>
#include <cstring>

#include "sistem.h"

namespace {

void utf8_ekle(std::string& metin, char32_t kod) {
    if (kod < 0x80) {
        metin += static_cast<char>(kod);
    } else if (kod < 0x800) {
        metin += static_cast<char>(0xC0 | (kod >> 6));
        metin += static_cast<char>(0x80 | (kod & 0x3F));
    } else if (kod < 0x10000) {
        metin += static_cast<char>(0xE0 | (kod >> 12));
        metin += static_cast<char>(0x80 | ((kod >> 6) & 0x3F));
        metin += static_cast<char>(0x80 | (kod & 0x3F));
    } else {
        metin += static_cast<char>(0xF0 | (kod >> 18));
        metin += static_cast<char>(0x80 | ((kod >> 12) & 0x3F));
        metin += static_cast<char>(0x80 | ((kod >> 6) & 0x3F));
        metin += static_cast<char>(0x80 | (kod & 0x3F));
    }
}

}  // namespace

// Decoded by hand rather than by WideCharToMultiByte, which would turn an unpaired surrogate
// into U+FFFD: a file name may hold one, and it must reach the system again as it was.
void utf8e_cevir(std::wstring_view genis_metin, std::string& metin) {
    for (std::size_t i = 0; i < genis_metin.size(); ++i) {
        char32_t kod = static_cast<char16_t>(genis_metin[i]);
        const bool yuksek = kod >= 0xD800 && kod <= 0xDBFF;
        const char32_t sonraki =
            i + 1 < genis_metin.size() ? static_cast<char16_t>(genis_metin[i + 1]) : 0;
        if (yuksek && sonraki >= 0xDC00 && sonraki <= 0xDFFF) {
            kod = 0x10000 + ((kod - 0xD800) << 10) + (sonraki - 0xDC00);
            ++i;
        }
        utf8_ekle(metin, kod);
    }
}

std::string utf8_metni(std::wstring_view genis_metin) {
    std::string metin;
    metin.reserve(genis_metin.size());
    utf8e_cevir(genis_metin, metin);
    return metin;
}

std::string utf8(const wchar_t* p, std::size_t n) {
    return utf8_metni(std::wstring_view(p, n));
}

namespace {

// The length of the sequence that starts with this lead byte, 0 for a byte that starts none.
std::size_t dizi_uzunlugu(unsigned char bas) {
    if (bas < 0x80) return 1;
    if (bas >= 0xC2 && bas <= 0xDF) return 2;
    if (bas >= 0xE0 && bas <= 0xEF) return 3;
    if (bas >= 0xF0 && bas <= 0xF4) return 4;
    return 0;
}

}  // namespace

// The code point of the sequence at metin[i], or nothing when the bytes there are no sequence
// (overlong, beyond U+10FFFF, cut short). An encoded surrogate is taken, so that what utf8_metni
// made of an unpaired one turns back into it.
std::optional<char32_t> kod_oku(std::string_view metin, std::size_t i, std::size_t& n) {
    const auto bas = static_cast<unsigned char>(metin[i]);
    n = dizi_uzunlugu(bas);
    if (n == 0 || i + n > metin.size()) return std::nullopt;
    if (n == 1) return bas;
    char32_t kod = bas & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) {
        const auto b = static_cast<unsigned char>(metin[i + k]);
        if ((b & 0xC0) != 0x80) return std::nullopt;
        kod = (kod << 6) | (b & 0x3F);
    }
    constexpr char32_t kEnKucuk[] = {0, 0, 0x80, 0x800, 0x10000};
    if (kod < kEnKucuk[n] || kod > 0x10FFFF) return std::nullopt;
    return kod;
}

// Each byte that starts no sequence becomes U+FFFD, as MultiByteToWideChar makes it.
std::wstring genis(std::string_view metin) {
    std::wstring sonuc;
    sonuc.reserve(metin.size());
    for (std::size_t i = 0; i < metin.size();) {
        std::size_t n = 1;
        const std::optional<char32_t> kod = kod_oku(metin, i, n);
        if (!kod) {
            sonuc += L'\xFFFD';
            ++i;
            continue;
        }
        if (*kod >= 0x10000) {
            sonuc += static_cast<wchar_t>(0xD800 + ((*kod - 0x10000) >> 10));
            sonuc += static_cast<wchar_t>(0xDC00 + ((*kod - 0x10000) & 0x3FF));
        } else {
            sonuc += static_cast<wchar_t>(*kod);
        }
        i += n;
    }
    return sonuc;
}

std::string neden(DWORD kod) {
    wchar_t* tampon = nullptr;
    DWORD n = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, kod, 0, reinterpret_cast<LPWSTR>(&tampon), 0, nullptr);
    // The system's texts end in CR LF, which would split the one-line report.
    while (n > 0 && (tampon[n - 1] == L'\r' || tampon[n - 1] == L'\n' || tampon[n - 1] == L' '))
        --n;
    std::string metin = n > 0 ? utf8(tampon, n) : "Windows error " + std::to_string(kod);
    ::LocalFree(tampon);
    return metin;
}

Hata dosya_hatasi(std::string_view islem, const std::string& yol, DWORD kod) {
    return std::string(islem) + " " + yol + ": " + neden(kod);
}

// An empty path names a file that does not exist, as on POSIX, rather than an invalid name.
HANDLE ac(const std::string& yol, DWORD erisim, DWORD paylasim, DWORD kip, DWORD bayraklar,
          SECURITY_ATTRIBUTES* nitelik) {
    if (yol.empty()) {
        ::SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    return ::CreateFileW(sistem_yolu(yol).c_str(), erisim, paylasim, nitelik, kip, bayraklar,
                         nullptr);
}

// Writes every byte, resuming after short writes; false leaves the reason in GetLastError.
bool hepsini_yaz(HANDLE h, std::string_view metin) {
    while (!metin.empty()) {
        DWORD yazilan = 0;
        const auto istek = static_cast<DWORD>(std::min(metin.size(), kEnBuyukParca));
        if (!::WriteFile(h, metin.data(), istek, &yazilan, nullptr)) return false;
        metin.remove_prefix(yazilan);
    }
    return true;
}

// A console shows UTF-16 text; bytes written to it would be read in its legacy code page.
bool konsola_yaz(HANDLE h, std::string_view metin) {
    const std::wstring genis_metin = genis(metin);
    std::wstring_view kalan = genis_metin;
    while (!kalan.empty()) {
        DWORD yazilan = 0;
        const auto istek = static_cast<DWORD>(std::min(kalan.size(), std::size_t{1} << 15));
        if (!::WriteConsoleW(h, kalan.data(), istek, &yazilan, nullptr)) return false;
        kalan.remove_prefix(yazilan);
    }
    return true;
}

// Files and pipes get the bytes as they are.
bool akisa_yaz(DWORD akis, std::string_view metin) {
    HANDLE h = ::GetStdHandle(akis);
    DWORD kip = 0;
    if (h != nullptr && h != INVALID_HANDLE_VALUE && ::GetConsoleMode(h, &kip))
        return konsola_yaz(h, metin);
    return hepsini_yaz(h, metin);
}

// Windows separates with either slash, and "C:x" is x in drive C's current directory.
std::string dizini(const std::string& yol) {
    std::size_t bolu = yol.find_last_of("/\\");
    if (bolu != std::string::npos) return yol.substr(0, bolu + 1);
    if (yol.size() >= 2 && yol[1] == ':') return yol.substr(0, 2);
    return {};
}

bool aygit_adi_mi(const std::string& yol) {
    const std::wstring verilen = genis(yol);
    // The console's own two names are devices only as the whole name, as CreateFileW takes them.
    if (::CompareStringOrdinal(verilen.c_str(), -1, L"CONIN$", -1, TRUE) == CSTR_EQUAL ||
        ::CompareStringOrdinal(verilen.c_str(), -1, L"CONOUT$", -1, TRUE) == CSTR_EQUAL)
        return true;
    // In the literal form, CON is a file like any other.
    if (verilen.empty() || verilen.starts_with(L"\\\\?\\")) return false;
    // In the device form, in either slash, the name after "\\.\" is one of these or something
    // else (a volume, a pipe), which is left to what opening it shows.
    std::wstring egik = verilen.substr(0, 4);
    std::replace(egik.begin(), egik.end(), L'/', L'\\');
    if (egik == L"\\\\.\\") {
        const std::wstring_view ad = std::wstring_view(verilen).substr(4);
        return !ad.empty() && ad.find_first_of(L"/\\") == std::wstring_view::npos &&
               aygit_adi_mi(utf8_metni(ad));
    }
    // The system resolves any other device name to "\\.\NAME", whatever folder is in front.
    wchar_t tam[16];
    const DWORD n = ::GetFullPathNameW(verilen.c_str(), 16, tam, nullptr);
    if (n == 0 || n >= 16) return false;
    const std::wstring_view sonuc(tam, n);
    return sonuc.starts_with(L"\\\\.\\") && sonuc.find(L'\\', 4) == std::wstring_view::npos;
}

bool konsol_tutamagi(HANDLE h) {
    DWORD bos = 0;
    return ::GetFileType(h) == FILE_TYPE_CHAR && ::WriteConsoleW(h, L"", 0, &bos, nullptr);
}

// The plain write, for targets that cannot be replaced by renaming (devices, pipes). A console

bool disk_dosyasi(HANDLE h, DiskDosyasi& d) {
    FILE_STANDARD_INFO bilgi{};
    if (::GetFileType(h) != FILE_TYPE_DISK ||
        !::GetFileInformationByHandleEx(h, FileStandardInfo, &bilgi, sizeof bilgi) ||
        bilgi.Directory ||
        !::GetFileInformationByHandleEx(h, FileIdInfo, &d.kimlik, sizeof d.kimlik))
        return false;
    d.boyut = bilgi.EndOfFile.QuadPart;
    return true;
}

bool disk_dosyasi(const std::string& yol, DiskDosyasi& d) {
    if (const int akis = standart_akis_adi(yol); akis >= 0)
        return disk_dosyasi(::GetStdHandle(kStandartAkislar[akis]), d);
    HANDLE h = ac(yol, 0, kHepsiPaylasilir, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    if (h == INVALID_HANDLE_VALUE) return false;
    const bool dosya = disk_dosyasi(h, d);
    ::CloseHandle(h);
    return dosya;
}

// One file whatever names lead to it: its volume and its identity there. Wine cannot name the
// volume of a standard handle that it was handed by the host and gives 0; the identity decides.
bool ayni_kimlik(const FILE_ID_INFO& a, const FILE_ID_INFO& b) {
    const bool cilt = a.VolumeSerialNumber == b.VolumeSerialNumber || a.VolumeSerialNumber == 0 ||
                      b.VolumeSerialNumber == 0;
    return cilt && std::memcmp(&a.FileId, &b.FileId, sizeof a.FileId) == 0;
}

// The file is opened sharing writes and renames, as a POSIX open would: another program may
// still write or replace it, and what it does is seen here. The change time moves with every

// A full path shorter than this goes to the system as given, so that everything that worked
// before behaves as before; the margin keeps clear of the shorter limit on directory paths.
constexpr std::size_t kKisaYol = MAX_PATH - 12;

std::wstring sistem_yolu(const std::string& yol) {
    std::wstring verilen = genis(yol);
    // A path given in the literal form already is the user's to spell: nothing is resolved in it.
    if (verilen.starts_with(L"\\\\?\\")) return verilen;
    DWORD n = ::GetFullPathNameW(verilen.c_str(), 0, nullptr, nullptr);
    if (n == 0) return verilen;
    std::wstring tam(n, L'\0');
    n = ::GetFullPathNameW(verilen.c_str(), n, tam.data(), nullptr);
    if (n == 0 || n >= tam.size()) return verilen;
    tam.resize(n);
    if (tam.size() < kKisaYol) return verilen;
    // The prefixed form is taken literally: no "..", no "/", no relative part, which the full
    // path has already resolved. Device paths need no prefix.
    if (tam.starts_with(L"\\\\.\\")) return tam;
    if (tam.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + tam.substr(2);
    return L"\\\\?\\" + tam;
}
