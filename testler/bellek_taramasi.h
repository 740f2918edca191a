// What both command-line suites look for in their tool's memory and resources: the out-of-memory
// sweep, pieces of a secret in a memory dump, core dumps and the dumpable state.
#pragma once

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>
#include <tuple>
#include <vector>

#include "calistirici.h"

// Runs the tool under address-space limits from the least in which it starts at all (below it
// the C library's start-up fails before any of the tool's code runs) to 8 MiB above, in 64 KiB
// steps. Every run either succeeds without a word on standard error or ends with status 1 and
// "hata: bellek yetersiz", never by a signal; and the sweep must see both, or it proved nothing.
// baslar tells whether the tool gets as far as its usage listing within a limit; calistir runs
// the cases under test within one.
inline void bellek_taramasi(
    const std::function<bool(rlim_t)>& baslar,
    const std::function<std::vector<calistirici::Sonuc>(rlim_t)>& calistir) {
    constexpr rlim_t kAdim = rlim_t{64} << 10;
    rlim_t baslangic = rlim_t{1} << 20;
    while (!baslar(baslangic)) baslangic += kAdim;
    // The C library's own start-up needs a little more for a longer command line.
    baslangic += 2 * kAdim;
    bool yetmedi = false, yetti = false;
    for (rlim_t sinir = baslangic; sinir <= baslangic + (rlim_t{8} << 20); sinir += kAdim) {
        SCOPED_TRACE(sinir);
        for (const calistirici::Sonuc& s : calistir(sinir)) {
            if (s.durum == 0) {
                yetti = true;
                EXPECT_EQ(s.hata, "");
            } else {
                yetmedi = true;
                EXPECT_EQ(s.durum, 1);
                EXPECT_EQ(s.hata, "hata: bellek yetersiz\n");
            }
        }
    }
    EXPECT_TRUE(yetmedi) << "no limit was tight enough to fail a run";
    EXPECT_TRUE(yetti) << "no limit was loose enough for a run to succeed";
}

// Whether memory holds any run of uzunluk bytes of sir: a secret left behind in pieces, or half
// overwritten by a later allocation, is still a leak.
inline bool parcasi_var(const std::string& bellek, const std::string& sir,
                        std::size_t uzunluk = 16) {
    for (std::size_t i = 0; i + uzunluk <= sir.size(); ++i)
        if (bellek.find(sir.substr(i, uzunluk)) != std::string::npos) return true;
    return false;
}

// Ed25519's expanded secret key, whichever library derives it from the seed: SHA-512 of the seed,
// its first half clamped into the secret scalar, its second half the prefix that every
// signature's nonce is hashed from. Either one signs as well as the seed does.
struct GenisAnahtar {
    std::string skaler, onek;
};

inline GenisAnahtar genis_anahtar(const std::string& tohum) {
    std::string ozet(64, '\0');
    unsigned int boyut = 0;
    EXPECT_EQ(EVP_Digest(tohum.data(), tohum.size(), reinterpret_cast<unsigned char*>(ozet.data()),
                         &boyut, EVP_sha512(), nullptr),
              1);
    ozet[0] = static_cast<char>(ozet[0] & 0xF8);
    ozet[31] = static_cast<char>((ozet[31] & 0x7F) | 0x40);
    return {ozet.substr(0, 32), ozet.substr(32)};
}

// Where the expanded key is whole in libsodium's memory: the scalar multiplication by the base
// point (deriving the public key, the secret-key buffer holds scalar and prefix; it is first
// reached there), and the multiply-add that ends a signature (its own copy, clamped). A control
// dump at each shows that the search below finds what it looks for.
inline const std::vector<std::string> kGenisAnahtarKullanimda = {"ge25519_scalarmult_base",
                                                                 "sc25519_muladd"};

inline bool genis_parcasi_var(const std::string& bellek, const GenisAnahtar& g) {
    return parcasi_var(bellek, g.skaler) || parcasi_var(bellek, g.onek);
}

// gdb commands that dump memory at the first stop of each function in yerler, in turn, into
// "<prefix>N.core", and let the run go on to its end.
inline std::vector<std::string> kullanimda_dokumler(const std::vector<std::string>& yerler,
                                                    const std::string& onek) {
    std::vector<std::string> k;
    for (std::size_t i = 0; i < yerler.size(); ++i) {
        k.insert(k.end(), {"break " + yerler[i], i == 0 ? "run" : "continue",
                           "gcore " + onek + std::to_string(i) + ".core", "delete"});
    }
    k.push_back("continue");
    return k;
}

// The tool (komut) run under gdb with these commands from the directory in ayar; nothing when
// gdb is missing or may not trace here (a container without ptrace). A breakpoint may name a
// function of a library loaded later (libgcrypt in a sanitizer build).
inline std::optional<calistirici::Sonuc> gdb_altinda(const std::vector<std::string>& komut,
                                                     const std::vector<std::string>& komutlar,
                                                     const std::vector<std::string>& args,
                                                     const calistirici::Ayar& ayar) {
    std::vector<std::string> onek =
        calistirici::izleyerek({"gdb", "-nx", "-q", "-batch", "-ex", "set startup-with-shell off",
                                "-ex", "set confirm off", "-ex", "set breakpoint pending on"});
    for (const std::string& k : komutlar) {
        onek.push_back("-ex");
        onek.push_back(k);
    }
    onek.push_back("--args");
    onek.insert(onek.end(), komut.begin(), komut.end());
    calistirici::Sonuc s = calistirici::calistir(onek, args, ayar);
    if (s.durum == 127 || s.hata.find("ptrace:") != std::string::npos) return std::nullopt;
    return s;
}

// The "hata:" lines among what gdb and the tool wrote to standard error together.
inline std::vector<std::string> hata_satirlari(const std::string& metin) {
    std::vector<std::string> satirlar;
    std::istringstream ss(metin);
    for (std::string satir; std::getline(ss, satir);)
        if (satir.starts_with("hata:")) satirlar.push_back(satir);
    return satirlar;
}

// A sanitized build's operator new is ASan's own, which a breakpoint on malloc does not see (and
// which cannot fail softly): there a place may have no malloc after it whose failure ends the
// run, only the C library's (stdio's buffers), which it gets by without.
#ifdef __SANITIZE_ADDRESS__
inline constexpr bool kAsanOperatorNew = true;
#else
inline constexpr bool kAsanOperatorNew = false;
#endif

// Fails the Nth allocation after the first stop at yer, for N along 0, 1, 2, 3, 5, 8, 13, ...
// until a run gets through because fewer than N are left. malloc fails as it really does, on a
// request no allocator can serve. Each failed run ends with "hata: bellek yetersiz" and status 1,
// and the sweep must see a failed run and then the one that gets through; sonra runs after each
// run with whether it got through, to look at what it left and clear it. False when gdb is
// missing or may not trace here.
inline bool ayirma_taramasi(const std::vector<std::string>& komut, const std::string& yer,
                            const std::vector<std::string>& args, const calistirici::Ayar& ayar,
                            const std::function<void(bool)>& sonra) {
    bool basarisiz = false, gecti = false;
    for (int onceki = 0, kacinci = 0; !gecti && kacinci < 10000;
         std::tie(onceki, kacinci) = std::pair(kacinci, kacinci + std::max(onceki, 1))) {
        SCOPED_TRACE(::testing::Message() << "allocation " << kacinci << " after " << yer);
        std::optional<calistirici::Sonuc> s = gdb_altinda(
            komut,
            {"break " + yer, "run", "break malloc", "ignore 2 " + std::to_string(kacinci),
             "continue", "set $rdi = -1", "delete", "continue"},
            args, ayar);
        if (!s) return false;
        gecti = s->cikti.find("exited normally") != std::string::npos;
        if (!gecti) {
            basarisiz = true;
            EXPECT_EQ(hata_satirlari(s->hata), std::vector<std::string>{"hata: bellek yetersiz"})
                << s->hata;
            EXPECT_NE(s->cikti.find("exited with code 01"), std::string::npos) << s->cikti;
        }
        sonra(gecti);
    }
    EXPECT_TRUE(basarisiz || kAsanOperatorNew) << "no allocation was made to fail after " << yer;
    EXPECT_TRUE(gecti) << "no run got through after " << yer;
    return true;
}

// Runs the tool with each argument list under descriptor limits from 3 up. At 3 libgcrypt would
// find no descriptor to open as it starts and abort the process: the run fails with one line
// instead. From there up every run either works or fails with one "hata:" line, never by a
// signal. hazirla runs before each run. False when prlimit is missing.
inline bool tanimlayici_siniri_taramasi(const std::vector<std::string>& komut,
                                        const std::vector<std::vector<std::string>>& isler,
                                        const calistirici::Ayar& ayar,
                                        const std::function<void()>& hazirla) {
    if (calistirici::calistir({"prlimit", "--nofile=64", "--", "true"}, {}).durum != 0)
        return false;
    for (int sinir = 3; sinir <= 8; ++sinir) {
        for (const std::vector<std::string>& args : isler) {
            SCOPED_TRACE(::testing::Message()
                         << "ulimit -n " << sinir << " " << ::testing::PrintToString(args));
            hazirla();
            std::vector<std::string> onek = {"prlimit", "--nofile=" + std::to_string(sinir), "--"};
            onek.insert(onek.end(), komut.begin(), komut.end());
            calistirici::Sonuc s = calistirici::calistir(onek, args, ayar);
            // A dynamically linked build (a sanitizer build) may not get past the loader.
            if (s.durum == 127 &&
                s.hata.find("error while loading shared libraries") != std::string::npos)
                continue;
            if (sinir == 3) {
                EXPECT_EQ(s.hata, "hata: libgcrypt baslatilamadi: Too many open files\n");
            }
            if (s.durum == 0) {
                EXPECT_EQ(s.hata, "");
            } else {
                EXPECT_EQ(s.durum, 1);
                EXPECT_TRUE(s.hata.starts_with("hata: ") && s.hata.ends_with("\n") &&
                            s.hata.find('\n') == s.hata.size() - 1)
                    << s.hata;
            }
        }
    }
    return true;
}

// libgcrypt's error code for memory that ran out, as its calls return it: the library as the
// source (1 << 24) and ENOMEM among the system's codes (GPG_ERR_SYSTEM_ERROR | 86).
constexpr unsigned kGcryptBellekYok = (1u << 24) | (1u << 15) | 86u;

// What the run showed of the dumps it could leave, seen from outside while it was held.
struct DokumDurumu {
    bool tutuldu = false;         // the tool opened the pipe and was held there
    std::string cekirdek_siniri;  // its "Max core file size" limits, soft and hard
    uid_t proc_sahibi = 0;        // the owner of its /proc entries: root for a process not dumpable
};

// For Ayar::basladiginda: waits until the tool opens the pipe at fifo to read it, the run then
// held there with its secret loaded; reads its limits and the owner of its /proc entries, then
// sends SIGQUIT, whose default action is to dump core.
inline std::function<void(pid_t)> borudan_okurken_cekirdek(const std::string& fifo,
                                                           DokumDurumu& durum) {
    return [fifo, &durum](pid_t pid) {
        const std::string proc = "/proc/" + std::to_string(pid);
        int yazan = -1;
        const auto son = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // Without a reader the open fails at once; a tool that ended early is never waited for.
        while (yazan < 0 && std::chrono::steady_clock::now() < son) {
            yazan = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (yazan < 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (yazan < 0) return;
        durum.tutuldu = true;
        struct stat st {};
        if (::stat((proc + "/status").c_str(), &st) == 0) durum.proc_sahibi = st.st_uid;
        std::istringstream sinirlar(calistirici::oku(proc + "/limits"));
        for (std::string satir; std::getline(sinirlar, satir);) {
            if (!satir.starts_with("Max core file size")) continue;
            std::istringstream ss(satir.substr(18));
            std::string yumusak, sert;
            ss >> yumusak >> sert;
            durum.cekirdek_siniri = yumusak + " " + sert;
        }
        ::kill(pid, SIGQUIT);
        ::close(yazan);
    };
}

// Where this machine's kernel writes a core: a plain file name in the process's directory, or
// nothing when cores go to a program or to a folder of their own.
inline std::optional<std::string> cekirdek_adi() {
    std::string kalip = calistirici::oku("/proc/sys/kernel/core_pattern");
    while (!kalip.empty() && kalip.back() == '\n') kalip.pop_back();
    if (kalip.empty() || kalip.find_first_of("|/") != std::string::npos) return std::nullopt;
    return kalip;
}

// Held while it reads the pipe "boru" in dizin (args name it), the tool shows from outside a core
// limit of 0 and /proc entries owned by root, as only a process that is not dumpable has them;
// SIGQUIT then ends it, and where this machine would write a core into the process's directory,
// none is there. A root test runs the tool as another user: a dumpable process's /proc entries
// are its own user's, so only then does their owner tell the two states apart.
inline void dokum_birakmaz(const std::vector<std::string>& komut,
                           const std::filesystem::path& dizin,
                           const std::vector<std::string>& args) {
    namespace fs = std::filesystem;
    const std::optional<uid_t> baskasi =
        ::geteuid() == 0 ? std::optional<uid_t>(65534) : std::nullopt;
    fs::permissions(dizin, fs::perms::all);
    fs::permissions(dizin / "k.key", fs::perms::owner_read | fs::perms::others_read);
    ASSERT_EQ(::mkfifo((dizin / "boru").c_str(), 0666), 0);
    auto adlar = [&] {
        std::vector<std::string> a;
        for (const auto& g : fs::directory_iterator(dizin)) a.push_back(g.path().filename());
        std::sort(a.begin(), a.end());
        return a;
    };
    const std::vector<std::string> once = adlar();
    std::vector<std::string> onek = {"prlimit", "--core=unlimited", "--"};
    onek.insert(onek.end(), komut.begin(), komut.end());
    DokumDurumu d;
    calistirici::Sonuc s = calistirici::calistir(
        onek, args,
        {.dizin = dizin.string(),
         .kullanici = baskasi,
         .basladiginda = borudan_okurken_cekirdek((dizin / "boru").string(), d)});
    if (s.durum == 127) GTEST_SKIP() << "prlimit is missing";
    ASSERT_TRUE(d.tutuldu) << s.hata;
    EXPECT_EQ(s.durum, 128 + SIGQUIT) << s.hata;
    EXPECT_EQ(d.cekirdek_siniri, "0 0");
    EXPECT_EQ(d.proc_sahibi, 0u);
    if (cekirdek_adi()) {
        EXPECT_EQ(adlar(), once);
    }
}
