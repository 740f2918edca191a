// The process: its set-up, the console's ending events, memory running out, randomness and
// wiping.

#include "temel.h"
// clang-format off: these need the declarations of windows.h first.
#include <bcrypt.h>
#include <shellapi.h>
// clang-format on
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <new>

#include "sistem.h"

namespace {

// Held by the main thread while a token session is open; see sonlandiranlari_beklet.
SRWLOCK oturum_kilidi = SRWLOCK_INIT;
std::atomic<bool> oturumda{false};
// The console events that came, each on a thread of its own.
std::atomic<int> konsol_olaylari{0};
constexpr ULONGLONG kOturumSiniri = 5000;  // ms

// Ctrl-C, Ctrl-Break and closing the console end the process once the handlers have run. The
// lock is never given back: the process is ending, and a rename must not follow the removal.
// A token session open on the main thread is closed first, within a bound: a second event, or
// kOturumSiniri after the first, ends the process at once, since a module that never returns
// would otherwise keep it.
BOOL WINAPI konsol_olayi(DWORD olay) {
    if (olay == CTRL_C_EVENT || olay == CTRL_BREAK_EVENT || olay == CTRL_CLOSE_EVENT) {
        const bool ilk = konsol_olaylari.fetch_add(1) == 0;
        const ULONGLONG son = ::GetTickCount64() + kOturumSiniri;
        bool kapandi = false;
        while (ilk && !(kapandi = ::TryAcquireSRWLockExclusive(&oturum_kilidi)) &&
               ::GetTickCount64() < son && konsol_olaylari.load() == 1)
            ::Sleep(10);
        istemi_geri_ver();
        yarim_yaziyi_sil();
        // The main thread may be inside the module: nothing of it runs again, not even the
        // module's detach.
        if (!kapandi) ::TerminateProcess(::GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
    }
    return FALSE;
}

}  // namespace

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

void bellegi_kilitle(const void* p, std::size_t boyut) {
    if (boyut > 0) (void)::VirtualLock(const_cast<void*>(p), boyut);
}

void bellegi_sil(void* p, std::size_t boyut) {
    ::SecureZeroMemory(p, boyut);
}

void sonlandiranlari_beklet() {
    ::AcquireSRWLockExclusive(&oturum_kilidi);
    oturumda = true;
}

void sonlandiranlari_birak() {
    oturumda = false;
    ::ReleaseSRWLockExclusive(&oturum_kilidi);
}

bool sonlandiran_bekliyor() {
    return konsol_olaylari.load() != 0;
}

bool oturum_acik() {
    return oturumda.load();
}
