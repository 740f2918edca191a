// Windows side of the platform unit. Inside the tool every path and text is UTF-8; it becomes
// UTF-16 only at the system's door, and the command line arrives from the system as UTF-16.
// Everything goes through the Win32 calls themselves, so that nothing between the tool and the
// system translates line ends or code pages.
#include "sistem_windows.h"
// clang-format off: these need the declarations of windows.h first.
#include <bcrypt.h>
#include <shellapi.h>
// clang-format on

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <new>
#include <optional>

#include "sistem.h"

namespace {

// One WriteFile or ReadFile moves at most a DWORD's worth; stay well below it.
constexpr std::size_t kEnBuyukParca = std::size_t{1} << 30;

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
std::string utf8_metni(std::wstring_view genis_metin) {
    std::string metin;
    metin.reserve(genis_metin.size());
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
    return metin;
}

namespace {

std::string utf8(const wchar_t* p, std::size_t n) {
    return utf8_metni(std::wstring_view(p, n));
}

// The length of the sequence that starts with this lead byte, 0 for a byte that starts none.
std::size_t dizi_uzunlugu(unsigned char bas) {
    if (bas < 0x80) return 1;
    if (bas >= 0xC2 && bas <= 0xDF) return 2;
    if (bas >= 0xE0 && bas <= 0xEF) return 3;
    if (bas >= 0xF0 && bas <= 0xF4) return 4;
    return 0;
}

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

// Others may keep a file open, write it or rename it meanwhile, as a POSIX open allows.
constexpr DWORD kHepsiPaylasilir = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// An empty path names a file that does not exist, as on POSIX, rather than an invalid name.
HANDLE ac(const std::string& yol, DWORD erisim, DWORD paylasim, DWORD kip, DWORD bayraklar,
          SECURITY_ATTRIBUTES* nitelik = nullptr) {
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

}  // namespace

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

namespace {

enum class Hedef { yok, dosya, dizin, aygit };

// What a name stands for now. A device name (CON, PRN, AUX, NUL, COM1, LPT1 ...) names the
// device in any folder and with any extension; the console may refuse an open without access,
// so a device is known by its name, not by opening it.
Hedef hedef_turu(const std::string& yol) {
    if (aygit_adi_mi(yol)) return Hedef::aygit;
    HANDLE h = ac(yol, 0, kHepsiPaylasilir, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    if (h == INVALID_HANDLE_VALUE) return Hedef::yok;
    Hedef tur = Hedef::aygit;
    BY_HANDLE_FILE_INFORMATION bilgi{};
    if (::GetFileType(h) == FILE_TYPE_DISK)
        tur = ::GetFileInformationByHandle(h, &bilgi) &&
                      (bilgi.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                  ? Hedef::dizin
                  : Hedef::dosya;
    ::CloseHandle(h);
    return tur;
}

// GetConsoleMode needs read access, which the console's CON name cannot be opened with; an empty
// console write succeeds on a console only.
bool konsol_tutamagi(HANDLE h) {
    DWORD bos = 0;
    return ::GetFileType(h) == FILE_TYPE_CHAR && ::WriteConsoleW(h, L"", 0, &bos, nullptr);
}

// The plain write, for targets that cannot be replaced by renaming (devices, pipes). A console
// gets the text as UTF-16, as standard output does.
Hata dogrudan_yaz(const std::string& yol, std::string_view icerik, DWORD kip) {
    HANDLE h =
        ac(yol, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, kip, FILE_ATTRIBUTE_NORMAL);
    if (h == INVALID_HANDLE_VALUE) return dosya_hatasi("open", yol, ::GetLastError());
    const bool yazildi = konsol_tutamagi(h) ? konsola_yaz(h, icerik) : hepsini_yaz(h, icerik);
    if (!yazildi) {
        DWORD e = ::GetLastError();
        ::CloseHandle(h);
        return dosya_hatasi("write", yol, e);
    }
    if (!::CloseHandle(h)) return dosya_hatasi("close", yol, ::GetLastError());
    return {};
}

// A file on a disk, not a folder or a device: who it is and how much it holds.
struct DiskDosyasi {
    FILE_ID_INFO kimlik{};
    LONGLONG boyut = 0;
};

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

// Windows has no names for the standard streams; the ones POSIX systems give them name them here
// too, so that one command line reads a piped secret or writes a document to a pipe on both
// systems, and none of them is ever taken for a file in a \dev folder of the current drive.
constexpr std::string_view kStandartGirdi = "/dev/stdin";
constexpr DWORD kStandartAkislar[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};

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
// write, also when the writer sets the write time back.
DosyaIzi dosya_izi(HANDLE h) {
    DiskDosyasi d;
    FILE_BASIC_INFO zaman{};
    if (!disk_dosyasi(h, d) ||
        !::GetFileInformationByHandleEx(h, FileBasicInfo, &zaman, sizeof zaman))
        return {};
    DosyaIzi iz{.duz = true,
                .aygit = d.kimlik.VolumeSerialNumber,
                .dugum = {},
                .boyut = static_cast<std::uint64_t>(d.boyut),
                .yazma = zaman.LastWriteTime.QuadPart,
                .degisim = zaman.ChangeTime.QuadPart};
    static_assert(sizeof iz.dugum == sizeof d.kimlik.FileId);
    std::memcpy(iz.dugum, &d.kimlik.FileId, sizeof iz.dugum);
    return iz;
}

// Whether some handle may write the file, or a view maps it writable: a second handle of ours
// that shares no writes is refused then. Stores through a mapped view move no time the file
// keeps, so only this tells such a writer. It is closed at once; a writer that opens in that
// instant is refused, as it is by any reader that does not share writes.
enum class Yazan { yok, var, bilinmez };
Yazan yazan_yoklamasi(HANDLE h) {
    HANDLE ikinci = ::ReOpenFile(h, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, 0);
    if (ikinci != INVALID_HANDLE_VALUE) {
        ::CloseHandle(ikinci);
        return Yazan::yok;
    }
    return ::GetLastError() == ERROR_SHARING_VIOLATION ? Yazan::var : Yazan::bilinmez;
}

bool tek_surum_okundu(const OkunanDosya& dosya) {
    if (!dosya.ilk.duz) return true;
    const HANDLE h = reinterpret_cast<HANDLE>(dosya.tutamak);
    DiskDosyasi simdi, yoldaki;
    const DosyaIzi son = dosya_izi(h);
    return son == dosya.ilk && dosya.toplam == son.boyut && disk_dosyasi(h, simdi) &&
           disk_dosyasi(dosya.yol, yoldaki) && ayni_kimlik(simdi.kimlik, yoldaki.kimlik) &&
           (!dosya.yoklanir || yazan_yoklamasi(h) == Yazan::yok);
}

// Whether yol opens the console's screen (CONOUT$, or CON for writing).
bool konsol_mu(const std::string& yol) {
    HANDLE h = ac(yol, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, 0);
    if (h == INVALID_HANDLE_VALUE) return false;
    const bool konsol = konsol_tutamagi(h);
    ::CloseHandle(h);
    return konsol;
}

// The temporary file of a write under way, for the console handler to remove, and its handle
// while that is open. Its creation, its closing and its rename or removal hold the lock, so the
// handler never races them.
SRWLOCK gecici_kilidi = SRWLOCK_INIT;
std::wstring silinecek;
HANDLE silinecek_tutamak = INVALID_HANDLE_VALUE;

// A file that cannot be removed must still hold nothing: its bytes are overwritten with zeros and
// flushed, so that the clusters it gives back do not keep them either, then it is cut to nothing.
// The writes name their offsets, as another thread may be writing through the same handle.
void icerigi_sil(HANDLE h) {
    static const char sifirlar[4096] = {};
    LARGE_INTEGER boyut{};
    if (::GetFileSizeEx(h, &boyut)) {
        for (LONGLONG konum = 0; konum < boyut.QuadPart;) {
            OVERLAPPED yer{};
            yer.Offset = static_cast<DWORD>(konum);
            yer.OffsetHigh = static_cast<DWORD>(konum >> 32);
            const auto parca = static_cast<DWORD>(
                std::min<LONGLONG>(boyut.QuadPart - konum, static_cast<LONGLONG>(sizeof sifirlar)));
            DWORD yazilan = 0;
            if (!::WriteFile(h, sifirlar, parca, &yazilan, &yer) || yazilan == 0) break;
            konum += yazilan;
        }
    }
    ::FlushFileBuffers(h);
    FILE_END_OF_FILE_INFO son{};
    ::SetFileInformationByHandle(h, FileEndOfFileInfo, &son, sizeof son);
}

// A failed write's temporary file: first its content, through its handle while that is open,
// otherwise through its name reopened; then its name, which a folder that forbids removing keeps.
// Called with the lock held.
void gecici_sil(const std::wstring& yol, HANDLE acik) {
    HANDLE h = acik;
    if (h == INVALID_HANDLE_VALUE)
        h = ::CreateFileW(yol.c_str(), GENERIC_WRITE, kHepsiPaylasilir, nullptr, OPEN_EXISTING,
                          FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        icerigi_sil(h);
        if (h != acik) ::CloseHandle(h);
    }
    ::DeleteFileW(yol.c_str());
}

// Held by the main thread while a token session is open; see sonlandiranlari_beklet.
SRWLOCK oturum_kilidi = SRWLOCK_INIT;

// Ctrl-C, Ctrl-Break and closing the console end the process once the handlers have run. The
// lock is never given back: the process is ending, and a rename must not follow the removal.
BOOL WINAPI konsol_olayi(DWORD olay) {
    if (olay == CTRL_C_EVENT || olay == CTRL_BREAK_EVENT || olay == CTRL_CLOSE_EVENT) {
        // A token session open on the main thread is closed before the process ends.
        ::AcquireSRWLockExclusive(&oturum_kilidi);
        ::AcquireSRWLockExclusive(&gecici_kilidi);
        if (!silinecek.empty()) gecici_sil(silinecek, silinecek_tutamak);
    }
    return FALSE;
}

// The longest file name the system's file systems take, in UTF-16 units.
constexpr std::size_t kAdSiniri = 255;

// The first bytes of a file name that make at most sinir UTF-16 units, cut between characters.
std::string_view kisalt(std::string_view ad, std::size_t sinir) {
    std::size_t i = 0, birim = 0;
    while (i < ad.size()) {
        std::size_t n = 1;
        const std::optional<char32_t> kod = kod_oku(ad, i, n);
        const std::size_t gerek = kod && *kod >= 0x10000 ? 2 : 1;
        if (birim + gerek > sinir) break;
        birim += gerek;
        i += kod ? n : 1;
    }
    return ad.substr(0, i);
}

// What a plain open would report for a new file at yol, found without making one: a missing
// folder, a name the system refuses, a name longer than any file system takes. Some systems say
// only "not found" for an over-long name; that is then what is reported.
DWORD acilis_engeli(const std::string& yol, const std::string& ad) {
    HANDLE h = ac(yol, 0, kHepsiPaylasilir, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    if (h != INVALID_HANDLE_VALUE) {
        ::CloseHandle(h);
        return 0;
    }
    const DWORD e = ::GetLastError();
    if (e != ERROR_FILE_NOT_FOUND) return e;
    return genis(ad).size() > kAdSiniri ? e : 0;
}

// Creates a new file beside yol with an unused name, open to no one else until it is renamed;
// only its removal is shared, so that the console handler can remove it while it is open.
// A secret gets its owner-only access list here, at creation, so that there is no moment in
// which the directory's inherited list applies to it; the rename keeps the list.
Hata gecici_olustur(const std::string& yol, Izin izin, std::string& gecici, HANDLE& h) {
    GizliErisim gizli;
    SECURITY_ATTRIBUTES* nitelik = nullptr;
    if (izin == Izin::gizli) {
        if (DWORD e = gizli_erisim_hazirla(gizli)) return dosya_hatasi("open", yol, e);
        nitelik = &gizli.nitelik;
    }
    const std::string dizin = dizini(yol);
    const std::string ad = yol.substr(dizin.size());
    if (DWORD e = acilis_engeli(yol, ad)) return dosya_hatasi("open", yol, e);
    // Shortened so that the added dot and suffix never push a long name past the name limit.
    const std::string taban(kisalt(ad, 200));
    for (int deneme = 0; deneme < 100; ++deneme) {
        std::string yeni;
        if (Hata hata = gecici_ad(taban, yeni)) return hata;
        gecici = dizin + yeni;
        ::AcquireSRWLockExclusive(&gecici_kilidi);
        h = ac(gecici, GENERIC_WRITE, FILE_SHARE_DELETE, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
               nitelik);
        DWORD e = ::GetLastError();
        if (h != INVALID_HANDLE_VALUE) {
            silinecek = sistem_yolu(gecici);
            silinecek_tutamak = h;
        }
        ::ReleaseSRWLockExclusive(&gecici_kilidi);
        if (h != INVALID_HANDLE_VALUE) return {};
        if (e != ERROR_FILE_EXISTS && e != ERROR_ALREADY_EXISTS)
            return dosya_hatasi("open", yol, e);
    }
    return dosya_hatasi("open", yol, ERROR_FILE_EXISTS);
}

// An empty file found at the start counts as no file, for every run that found it: each locks it
// whole and waits its turn, the first takes its place, and the others find a key there instead.
// Windows enforces the lock on writers too, so the file stays empty while it is checked. The wait
// is made before the new file exists, so that a run ended while it waits leaves nothing behind.
class BosDosya {
  public:
    BosDosya() = default;
    ~BosDosya() {
        if (h_ != INVALID_HANDLE_VALUE) ::CloseHandle(h_);
    }
    BosDosya(const BosDosya&) = delete;
    BosDosya& operator=(const BosDosya&) = delete;

    // What is at the name now, locked. Nothing there leaves the name to a move that does not
    // replace. Where the file system has no locks, the checks of yerine_gec still hold. A lock
    // that another program keeps past kKilitSuresi fails the run.
    Hata kilitle(const std::string& yol) {
        h_ =
            ac(yol, GENERIC_WRITE | DELETE, kHepsiPaylasilir, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
        const auto son = std::chrono::steady_clock::now() + kKilitSuresi;
        for (OVERLAPPED yer{}; h_ != INVALID_HANDLE_VALUE; yer = {}) {
            if (::LockFileEx(h_, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                             MAXDWORD, &yer) ||
                ::GetLastError() != ERROR_LOCK_VIOLATION)
                return {};
            if (baskasi_geldi(yol)) return dosya_hatasi("open", yol, ERROR_FILE_EXISTS);
            if (std::chrono::steady_clock::now() >= son) return kilitli_tutuluyor(yol);
            ::Sleep(static_cast<DWORD>(kKilitAraligi.count()));
        }
        return {};
    }
    bool var() const { return h_ != INVALID_HANDLE_VALUE; }

    // An open file cannot be replaced by a move: the empty one steps aside under a name of its
    // own, the new one takes the name with a move that does not replace, and the empty one goes.
    // Should that move fail, the empty file goes back to its name.
    bool yerine_gec(const std::string& yol, const std::wstring& gecici, DWORD& e) const {
        DiskDosyasi bos, yoldaki, kenardaki;
        std::string ad;
        if (!disk_dosyasi(h_, bos) || bos.boyut != 0 || !disk_dosyasi(yol, yoldaki) ||
            !ayni_kimlik(bos.kimlik, yoldaki.kimlik)) {
            e = ERROR_FILE_EXISTS;
            return false;
        }
        const std::string dizin = dizini(yol);
        if (gecici_ad(std::string(kisalt(yol.substr(dizin.size()), 200)), ad)) {
            e = ERROR_FILE_EXISTS;
            return false;
        }
        const std::wstring hedef = sistem_yolu(yol), kenar = sistem_yolu(dizin + ad);
        if (!::MoveFileExW(hedef.c_str(), kenar.c_str(), MOVEFILE_WRITE_THROUGH)) {
            e = ::GetLastError();
            return false;
        }
        // The name may have been given to another file between the check and the move.
        if (!disk_dosyasi(dizin + ad, kenardaki) || !ayni_kimlik(bos.kimlik, kenardaki.kimlik)) {
            ::MoveFileExW(kenar.c_str(), hedef.c_str(), MOVEFILE_WRITE_THROUGH);
            e = ERROR_FILE_EXISTS;
            return false;
        }
        const bool yerinde = ::MoveFileExW(gecici.c_str(), hedef.c_str(), MOVEFILE_WRITE_THROUGH);
        e = ::GetLastError();
        if (!yerinde && ::MoveFileExW(kenar.c_str(), hedef.c_str(), MOVEFILE_WRITE_THROUGH))
            return false;
        // By its new name: wine would remove a file deleted through a handle by the name it was
        // opened under, which is the new key's now.
        ::DeleteFileW(kenar.c_str());
        return yerinde;
    }

  private:
    // Whether the file locked is no longer the empty one at the name: another run's key has taken
    // its place, or a writer filled it, so that waiting longer is for nothing. A name missing for
    // a moment (another run's empty file stepping aside) is no answer yet.
    bool baskasi_geldi(const std::string& yol) const {
        DiskDosyasi bos, yoldaki;
        if (!disk_dosyasi(h_, bos)) return false;
        return bos.boyut != 0 ||
               (disk_dosyasi(yol, yoldaki) && !ayni_kimlik(bos.kimlik, yoldaki.kimlik));
    }

    HANDLE h_ = INVALID_HANDLE_VALUE;
};

// Standard input as a handle of its own, which the read closes. A file redirected in is read from
// its start, as a POSIX system reopens /dev/stdin: it is then one version, checked as a file named
// by its path, whatever the caller read of it before. Its position is shared with the caller's
// handle and ends at the end, as a pipe's reader consumes the pipe. (A new open of the file
// through the handle is not what wine can make of a file that the host redirected in.) A pipe or
// the console is the stream itself.
HANDLE standart_girdiyi_ac() {
    HANDLE girdi = ::GetStdHandle(STD_INPUT_HANDLE);
    HANDLE kopya = INVALID_HANDLE_VALUE;
    if (girdi == nullptr || girdi == INVALID_HANDLE_VALUE) {
        ::SetLastError(ERROR_INVALID_HANDLE);
        return INVALID_HANDLE_VALUE;
    }
    if (!::DuplicateHandle(::GetCurrentProcess(), girdi, ::GetCurrentProcess(), &kopya, 0, FALSE,
                           DUPLICATE_SAME_ACCESS))
        return INVALID_HANDLE_VALUE;
    DiskDosyasi d;
    if (disk_dosyasi(kopya, d) &&
        !::SetFilePointerEx(kopya, LARGE_INTEGER{}, nullptr, FILE_BEGIN)) {
        const DWORD e = ::GetLastError();
        ::CloseHandle(kopya);
        ::SetLastError(e);
        return INVALID_HANDLE_VALUE;
    }
    return kopya;
}

}  // namespace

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

DWORD gizli_erisim_hazirla(GizliErisim& e) {
    HANDLE jeton = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &jeton)) return ::GetLastError();
    DWORD boyut = 0;
    ::GetTokenInformation(jeton, TokenUser, nullptr, 0, &boyut);
    e.kullanici.assign(boyut, 0);
    const bool alindi =
        boyut > 0 && ::GetTokenInformation(jeton, TokenUser, e.kullanici.data(), boyut, &boyut);
    const DWORD hata = alindi ? 0 : ::GetLastError();
    ::CloseHandle(jeton);
    if (!alindi) return hata;

    PSID kim = reinterpret_cast<TOKEN_USER*>(e.kullanici.data())->User.Sid;
    const DWORD liste_boyutu =
        sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + ::GetLengthSid(kim);
    e.liste.assign(liste_boyutu, 0);
    auto* liste = reinterpret_cast<ACL*>(e.liste.data());
    // Protected: nothing the directory's list would pass on is added to this one.
    if (!::InitializeAcl(liste, liste_boyutu, ACL_REVISION) ||
        !::AddAccessAllowedAce(liste, ACL_REVISION, FILE_ALL_ACCESS, kim) ||
        !::InitializeSecurityDescriptor(&e.tanim, SECURITY_DESCRIPTOR_REVISION) ||
        !::SetSecurityDescriptorDacl(&e.tanim, TRUE, liste, FALSE) ||
        !::SetSecurityDescriptorControl(&e.tanim, SE_DACL_PROTECTED, SE_DACL_PROTECTED))
        return ::GetLastError();
    e.nitelik.nLength = sizeof e.nitelik;
    e.nitelik.lpSecurityDescriptor = &e.tanim;
    e.nitelik.bInheritHandle = FALSE;
    return 0;
}

// Nothing can be allocated to report this: the line is a constant in plain bytes (a console shows
// ASCII alike), and exit runs the wipes that the tools registered.
void bellek_yetersiz() {
    std::set_new_handler(nullptr);
    static constexpr auto kSatir = sabit_hata("bellek yetersiz\n");
    hepsini_yaz(::GetStdHandle(STD_ERROR_HANDLE), {kSatir.data(), kSatir.size()});
    std::exit(1);
}

// Windows has no limit on handles that libgcrypt's start could meet.
Hata tanimlayici_alinabilir() {
    return {};
}

void konsol_hazirla() {
    // A missing drive or a device fault comes back as an error text, never as a dialog box. A
    // crash does not go to Windows Error Reporting, whose report could carry the process's memory.
    ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX | SEM_NOGPFAULTERRORBOX);
    // Should anything ever write through the C runtime, LF must stay LF.
    ::_setmode(_fileno(stdout), _O_BINARY);
    ::_setmode(_fileno(stderr), _O_BINARY);
    std::set_new_handler(bellek_yetersiz);
    ::SetConsoleCtrlHandler(konsol_olayi, TRUE);
}

// The C runtime's argv is in the ANSI code page and has had wildcards expanded: the wide
// command line is the one the user typed.
std::vector<std::string> argumanlar(int argc, char** argv) {
    int n = 0;
    wchar_t** genis_args = ::CommandLineToArgvW(::GetCommandLineW(), &n);
    if (!genis_args) return {argv, argv + argc};
    std::vector<std::string> args;
    for (int i = 0; i < n; ++i) args.push_back(utf8(genis_args[i], std::wcslen(genis_args[i])));
    ::LocalFree(genis_args);
    return args;
}

Hata standart_ciktiya_yaz(std::string_view metin) {
    if (!akisa_yaz(STD_OUTPUT_HANDLE, metin))
        return dosya_hatasi("write", "/dev/stdout", ::GetLastError());
    return {};
}

void standart_hataya_yaz(std::string_view metin) {
    akisa_yaz(STD_ERROR_HANDLE, metin);
}

Hata okumaya_ac(const std::string& yol, OkunanDosya& dosya) {
    // A directory opens too and fails at the first read, where a POSIX system refuses it.
    HANDLE h = yol == kStandartGirdi ? standart_girdiyi_ac()
                                     : ac(yol, GENERIC_READ, kHepsiPaylasilir, OPEN_EXISTING,
                                          FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_BACKUP_SEMANTICS);
    if (h == INVALID_HANDLE_VALUE) return dosya_hatasi("open", yol, ::GetLastError());
    dosya.tutamak = reinterpret_cast<std::intptr_t>(h);
    dosya.yol = yol;
    dosya.ilk = dosya_izi(h);
    dosya.toplam = 0;
    dosya.yoklanir = false;
    if (!dosya.ilk.duz) return {};
    const Yazan yazan = yazan_yoklamasi(h);
    if (yazan == Yazan::var) {
        kapat(dosya);
        return okurken_degisti(yol);
    }
    dosya.yoklanir = yazan == Yazan::yok;
    return {};
}

Hata parca_oku(OkunanDosya& dosya, const SayfaTamponu& tampon, std::size_t& okunan) {
    DWORD n = 0;
    const auto istek = static_cast<DWORD>(std::min(tampon.boyut(), kEnBuyukParca));
    if (!::ReadFile(reinterpret_cast<HANDLE>(dosya.tutamak), tampon.veri(), istek, &n, nullptr)) {
        const DWORD e = ::GetLastError();
        // A pipe whose writer has gone ends like a file.
        if (e != ERROR_BROKEN_PIPE && e != ERROR_HANDLE_EOF)
            return dosya_hatasi("read", dosya.yol, e);
        n = 0;
    }
    okunan = n;
    dosya.toplam += n;
    if (n == 0 && !tek_surum_okundu(dosya)) return okurken_degisti(dosya.yol);
    return {};
}

void kapat(OkunanDosya& dosya) {
    if (dosya.tutamak != -1) ::CloseHandle(reinterpret_cast<HANDLE>(dosya.tutamak));
    dosya.tutamak = -1;
}

namespace {

// A standard stream is written as it is open, as a POSIX system writes it through its name.
// Standard input is there to be read: nothing is written to it, not even where its handle could
// take it (a console).
Hata standart_akisa_yaz(const std::string& yol, int akis, std::string_view icerik) {
    if (akis == 0) return dosya_hatasi("open", yol, ERROR_ACCESS_DENIED);
    if (!akisa_yaz(kStandartAkislar[akis], icerik))
        return dosya_hatasi("write", yol, ::GetLastError());
    return {};
}

// Whether two standard handles reach one place: the console, or one file.
bool ayni_akis(DWORD a, DWORD b) {
    HANDLE ha = ::GetStdHandle(a), hb = ::GetStdHandle(b);
    if (ha == nullptr || ha == INVALID_HANDLE_VALUE || hb == nullptr || hb == INVALID_HANDLE_VALUE)
        return false;
    DWORD kip = 0;
    if (ha == hb || (::GetConsoleMode(ha, &kip) && ::GetConsoleMode(hb, &kip))) return true;
    DiskDosyasi da, db;
    return disk_dosyasi(ha, da) && disk_dosyasi(hb, db) && ayni_kimlik(da.kimlik, db.kimlik);
}

}  // namespace

// Windows keeps no permission bits, and files stay writable. A secret gets an access list of
// its owner alone; who may read any other new file follows the list inherited from its
// directory.
Hata dosya_yaz(const std::string& yol, std::string_view icerik, Izin izin, Varolan varolan) {
    if (const int akis = standart_akis_adi(yol); akis >= 0)
        return standart_akisa_yaz(yol, akis, icerik);
    Hedef tur = hedef_turu(yol);
    if (tur == Hedef::aygit) return dogrudan_yaz(yol, icerik, OPEN_EXISTING);
    if (yol.empty() || yol.ends_with('/') || yol.ends_with('\\'))
        return dogrudan_yaz(yol, icerik, CREATE_ALWAYS);
    if (tur != Hedef::yok) {
        // Refuse exactly where the plain write would: a directory, a read-only file, or a file
        // that another program holds without sharing.
        // A file gone meanwhile (another run's empty file, stepping aside) leaves a new name.
        HANDLE h = ac(yol, GENERIC_WRITE, kHepsiPaylasilir, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
        const DWORD e = ::GetLastError();
        if (h == INVALID_HANDLE_VALUE && e != ERROR_FILE_NOT_FOUND)
            return dosya_hatasi("open", yol, e);
        if (h == INVALID_HANDLE_VALUE)
            tur = Hedef::yok;
        else
            ::CloseHandle(h);
        if (varolan == Varolan::korunur && dolu_dosya(yol))
            return dosya_hatasi("open", yol, ERROR_FILE_EXISTS);
    }
    // Without the replacing flag the move fails on any file that has come to be there meanwhile.
    const bool yerine_konur = varolan == Varolan::yenilenir;
    const DWORD tasima = MOVEFILE_WRITE_THROUGH | (yerine_konur ? MOVEFILE_REPLACE_EXISTING : 0);
    BosDosya bos;
    if (!yerine_konur && tur != Hedef::yok)
        if (Hata hata = bos.kilitle(yol)) return hata;

    std::string gecici;
    HANDLE h = INVALID_HANDLE_VALUE;
    if (Hata hata = gecici_olustur(yol, izin, gecici, h)) return hata;
    const char* islem = "write";
    bool tamam = hepsini_yaz(h, icerik);
    if (tamam && !::FlushFileBuffers(h)) {
        tamam = false;
        islem = "fsync";
    }
    DWORD e = ::GetLastError();
    const std::wstring genis_gecici = sistem_yolu(gecici);
    const std::wstring genis_yol = sistem_yolu(yol);
    ::AcquireSRWLockExclusive(&gecici_kilidi);
    // A failed write keeps its handle until the file is wiped through it.
    if (tamam) {
        silinecek_tutamak = INVALID_HANDLE_VALUE;
        if (!::CloseHandle(h)) {
            tamam = false;
            e = ::GetLastError();
            islem = "close";
        }
    }
    if (tamam && bos.var() && !bos.yerine_gec(yol, genis_gecici, e)) {
        tamam = false;
        islem = "rename";
    } else if (tamam && !bos.var() &&
               !::MoveFileExW(genis_gecici.c_str(), genis_yol.c_str(), tasima)) {
        tamam = false;
        e = ::GetLastError();
        islem = "rename";
    }
    if (!tamam) gecici_sil(genis_gecici, silinecek_tutamak);
    if (silinecek_tutamak != INVALID_HANDLE_VALUE) ::CloseHandle(silinecek_tutamak);
    silinecek_tutamak = INVALID_HANDLE_VALUE;
    silinecek.clear();
    ::ReleaseSRWLockExclusive(&gecici_kilidi);
    if (!tamam) return dosya_hatasi(islem, yol, e);
    return {};
}

bool dolu_dosya(const std::string& yol) {
    DiskDosyasi d;
    return standart_akis_adi(yol) < 0 && disk_dosyasi(yol, d) && d.boyut > 0;
}

bool ayni_dosya(const std::string& a, const std::string& b) {
    DiskDosyasi da, db;
    return disk_dosyasi(a, da) && disk_dosyasi(b, db) && ayni_kimlik(da.kimlik, db.kimlik);
}

// Windows has no names for a process's own descriptors; standard output is the console, or a
// file known by its identity.
bool standart_ciktiya_gider(const std::string& yol) {
    if (const int akis = standart_akis_adi(yol); akis >= 0)
        return akis > 0 && ayni_akis(kStandartAkislar[akis], STD_OUTPUT_HANDLE);
    HANDLE cikti = ::GetStdHandle(STD_OUTPUT_HANDLE);
    if (cikti == nullptr || cikti == INVALID_HANDLE_VALUE) return false;
    DWORD kip = 0;
    if (::GetConsoleMode(cikti, &kip)) return konsol_mu(yol);
    DiskDosyasi hedef, akis;
    return disk_dosyasi(cikti, akis) && disk_dosyasi(yol, hedef) &&
           ayni_kimlik(hedef.kimlik, akis.kimlik);
}

int standart_akis(const std::string& yol) {
    return standart_akis_adi(yol);
}

Hata rastgele_doldur(std::uint8_t* tampon, std::size_t boyut) {
    while (boyut > 0) {
        const auto parca = static_cast<ULONG>(std::min(boyut, kEnBuyukParca));
        NTSTATUS durum = ::BCryptGenRandom(nullptr, tampon, parca, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
        if (durum < 0) {
            char kod[16];
            std::snprintf(kod, sizeof kod, "0x%08lx", static_cast<unsigned long>(durum));
            return std::string("BCryptGenRandom: NTSTATUS ") + kod;
        }
        tampon += parca;
        boyut -= parca;
    }
    return {};
}

void bellegi_sil(void* p, std::size_t boyut) {
    ::SecureZeroMemory(p, boyut);
}

namespace {

constexpr const wchar_t* kOpenSshBorusu = L"\\\\.\\pipe\\openssh-ssh-agent";

std::string ajan_yolu(std::wstring& genis_yol) {
    const DWORD n = ::GetEnvironmentVariableW(L"SSH_AUTH_SOCK", nullptr, 0);
    if (n > 1 && n < 32768) {
        genis_yol.assign(n, L'\0');
        const DWORD m = ::GetEnvironmentVariableW(L"SSH_AUTH_SOCK", genis_yol.data(), n);
        genis_yol.resize(m < n ? m : 0);
    }
    if (genis_yol.empty()) genis_yol = kOpenSshBorusu;
    return utf8_metni(genis_yol);
}

DWORD kalan_ms(const AjanBaglantisi& b) {
    const auto kalan = std::chrono::duration_cast<std::chrono::milliseconds>(
        b.son_an - std::chrono::steady_clock::now());
    return kalan.count() <= 0 ? 0 : static_cast<DWORD>(kalan.count());
}

Hata sure_doldu() {
    return "ssh-agent " + std::to_string(kAjanSuresi.count()) + " saniyede cevap vermedi";
}

// One overlapped read or write of the pipe, waited for no longer than the connection's time.
Hata boru_islemi(AjanBaglantisi& b, bool yaz, std::uint8_t* tampon, DWORD boyut, DWORD& aktarilan) {
    HANDLE h = reinterpret_cast<HANDLE>(b.tutamak);
    OVERLAPPED o{};
    o.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (o.hEvent == nullptr) return "ssh-agent: " + neden(::GetLastError());
    const BOOL tamam = yaz ? ::WriteFile(h, tampon, boyut, nullptr, &o)
                           : ::ReadFile(h, tampon, boyut, nullptr, &o);
    DWORD kod = tamam ? ERROR_SUCCESS : ::GetLastError();
    if (!tamam && kod == ERROR_IO_PENDING &&
        ::WaitForSingleObject(o.hEvent, kalan_ms(b)) != WAIT_OBJECT_0) {
        ::CancelIoEx(h, &o);
        ::GetOverlappedResult(h, &o, &aktarilan, TRUE);
        ::CloseHandle(o.hEvent);
        return sure_doldu();
    }
    // An operation that failed at once was never started: its event is never set, and waiting
    // for its result would wait for ever.
    if (tamam || kod == ERROR_IO_PENDING)
        kod = ::GetOverlappedResult(h, &o, &aktarilan, TRUE) ? ERROR_SUCCESS : ::GetLastError();
    ::CloseHandle(o.hEvent);
    const bool kapandi =
        kod == ERROR_BROKEN_PIPE || kod == ERROR_PIPE_NOT_CONNECTED || kod == ERROR_NO_DATA;
    if (kapandi || (kod == ERROR_SUCCESS && aktarilan == 0 && boyut > 0))
        return "ssh-agent baglantiyi cevap bitmeden kapatti";
    if (kod != ERROR_SUCCESS) return "ssh-agent: " + neden(kod);
    return {};
}

}  // namespace

Hata ajana_baglan(AjanBaglantisi& baglanti) {
    std::wstring genis_yol;
    const std::string yol = ajan_yolu(genis_yol);
    baglanti.son_an = std::chrono::steady_clock::now() + kAjanSuresi;
    for (;;) {
        HANDLE h = ::CreateFileW(genis_yol.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            baglanti.tutamak = reinterpret_cast<std::intptr_t>(h);
            return {};
        }
        const DWORD kod = ::GetLastError();
        if (kod != ERROR_PIPE_BUSY) return "ssh-agent: " + *dosya_hatasi("open", yol, kod);
        const DWORD kalan = kalan_ms(baglanti);
        if (kalan == 0 || !::WaitNamedPipeW(genis_yol.c_str(), kalan)) return sure_doldu();
    }
}

Hata ajana_yaz(AjanBaglantisi& baglanti, std::string_view ileti) {
    baglanti.son_an = std::chrono::steady_clock::now() + kAjanSuresi;
    std::string kopya(ileti);
    std::size_t yazilan = 0;
    while (yazilan < kopya.size()) {
        DWORD n = 0;
        const auto parca = static_cast<DWORD>(std::min(kopya.size() - yazilan, kEnBuyukParca));
        if (Hata h = boru_islemi(baglanti, true,
                                 reinterpret_cast<std::uint8_t*>(kopya.data()) + yazilan, parca, n))
            return h;
        yazilan += n;
    }
    return {};
}

Hata ajandan_oku(AjanBaglantisi& baglanti, std::uint8_t* tampon, std::size_t boyut) {
    while (boyut > 0) {
        DWORD n = 0;
        const auto parca = static_cast<DWORD>(std::min(boyut, kEnBuyukParca));
        if (Hata h = boru_islemi(baglanti, false, tampon, parca, n)) return h;
        tampon += n;
        boyut -= n;
    }
    return {};
}

void kapat(AjanBaglantisi& baglanti) {
    if (baglanti.tutamak != -1) ::CloseHandle(reinterpret_cast<HANDLE>(baglanti.tutamak));
    baglanti.tutamak = -1;
}

Hata adli_modul(const std::string& ad, std::string&) {
    return "pkcs11: module-name=" + ad +
           " yalniz Linux'ta (p11-kit) bulunur; Windows'ta module-path= DLL'i adlandirir";
}

Hata modul_yukle(const std::string& yol, Modul& modul, void*& islev) {
    if (yol.empty())
        return "pkcs11: Windows'ta adreste module-path= (PKCS#11 DLL'inin yolu) gerekli";
    // The DLL's own folder is searched for what it needs; the working folder never is.
    HMODULE h =
        ::LoadLibraryExW(sistem_yolu(yol).c_str(), nullptr,
                         LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    if (h == nullptr) return "pkcs11: modul yuklenemedi: " + yol + ": " + neden(::GetLastError());
    modul.tutamak = h;
    FARPROC p = ::GetProcAddress(h, "C_GetFunctionList");
    if (p == nullptr) {
        modul_birak(modul);
        return "pkcs11: modulde C_GetFunctionList yok: " + yol;
    }
    static_assert(sizeof p == sizeof islev);
    std::memcpy(&islev, &p, sizeof p);
    return {};
}

// The DLL stays loaded: what it registered to run at exit would otherwise point nowhere.
void modul_birak(Modul& modul) {
    modul.tutamak = nullptr;
}

void sonlandiranlari_beklet() {
    ::AcquireSRWLockExclusive(&oturum_kilidi);
}

void sonlandiranlari_birak() {
    ::ReleaseSRWLockExclusive(&oturum_kilidi);
}

Hata terminalden_gizli_oku(std::string_view soru, std::string& cevap) {
    HANDLE girdi = ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
    if (girdi == INVALID_HANDLE_VALUE) return "PIN icin konsol yok: " + neden(::GetLastError());
    DWORD kip = 0;
    if (!::GetConsoleMode(girdi, &kip)) {
        ::CloseHandle(girdi);
        return "PIN icin konsol yok: " + neden(::GetLastError());
    }
    // Echo goes off before the prompt shows, so that a PIN typed the moment it shows is not echoed.
    ::SetConsoleMode(girdi, (kip & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) | ENABLE_LINE_INPUT);
    standart_hataya_yaz(soru);
    wchar_t tampon[258];
    DWORD okunan = 0;
    const BOOL tamam = ::ReadConsoleW(girdi, tampon, 257, &okunan, nullptr);
    ::SetConsoleMode(girdi, kip);
    ::CloseHandle(girdi);
    standart_hataya_yaz("\n");
    Hata h;
    if (!tamam) h = "PIN okunamadi: " + neden(::GetLastError());
    while (okunan > 0 && (tampon[okunan - 1] == L'\n' || tampon[okunan - 1] == L'\r')) --okunan;
    if (!h && okunan > 256) h = "PIN fazla uzun";
    // No PIN would cost one of the token's few tries.
    if (!h && okunan == 0) h = "PIN girilmedi";
    if (!h) cevap = utf8_metni(std::wstring_view(tampon, okunan));
    bellegi_sil(tampon, sizeof tampon);
    return h;
}

bool standart_cikti_terminal() {
    DWORD kip = 0;
    return ::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &kip) != 0;
}
