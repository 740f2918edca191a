// Reading a file or stream in pieces, and telling whether it changed meanwhile.

#include "temel.h"

#include <algorithm>
#include <cstring>

#include "sistem.h"

namespace {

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

// A pipe whose writer has gone ends like a file.
bool okumanin_sonu(DWORD hata) {
    return hata == ERROR_BROKEN_PIPE || hata == ERROR_HANDLE_EOF;
}

Hata parca_oku(OkunanDosya& dosya, const SayfaTamponu& tampon, std::size_t& okunan) {
    DWORD n = 0;
    const auto istek = static_cast<DWORD>(std::min(tampon.boyut(), kEnBuyukParca));
    if (!::ReadFile(reinterpret_cast<HANDLE>(dosya.tutamak), tampon.veri(), istek, &n, nullptr)) {
        const DWORD e = ::GetLastError();
        if (!okumanin_sonu(e)) return dosya_hatasi("read", dosya.yol, e);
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
