// Writing a file as one step, and removing what a failed write leaves.

#include "temel.h"

#include <algorithm>
#include <chrono>
#include <optional>

#include "sistem.h"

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

// A standard stream is written as it is open, as a POSIX system writes it through its name.
// Standard input is there to be read: nothing is written to it, not even where its handle could
// take it (a console).
Hata standart_akisa_yaz(const std::string& yol, int akis, std::string_view icerik) {
    if (akis == 0) return dosya_hatasi("open", yol, ERROR_ACCESS_DENIED);
    if (!akisa_yaz(kStandartAkislar[akis], icerik))
        return dosya_hatasi("write", yol, ::GetLastError());
    return {};
}

}  // namespace

void yarim_yaziyi_sil() {
    ::AcquireSRWLockExclusive(&gecici_kilidi);
    if (!silinecek.empty()) gecici_sil(silinecek, silinecek_tutamak);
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
