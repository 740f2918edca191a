// The fixture of imzala's command-line cases: starts the built tool (IMZALA_KOMUT) in a fresh
// directory per case, with RFC 8032's first key in k.key, and checks its standard output,
// standard error, exit status and files byte for byte. The expected signatures and digests come
// from OpenSSL. With IMZALA_WINDOWS set, the Windows build runs under wine, and the cases that
// only POSIX systems can show are skipped with their reason.
#pragma once

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "bellek_taramasi.h"
#include "calistirici.h"
#include "izleme.h"
#include "kahin.h"
#include "kullanim_metni.h"

namespace fs = std::filesystem;
using calistirici::Ayar;
using calistirici::Cikti;
using calistirici::Sonuc;

using calistirici::windows_mu;

#define WINDOWSTA_ATLA(neden) \
    if (!windows_mu()) {      \
    } else                    \
        GTEST_SKIP() << neden

// RFC 8032's first test key: any fixed seed would do, a published one is easy to check by hand.
inline const std::string kTohum =
    kahin::hex_coz("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
inline const std::string kAcik =
    kahin::hex_coz("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");

inline std::string manifest_yuku(const std::string& eklenti, const std::string& surum,
                                 const std::string& icerik, bool acilis) {
    return "kelvor-eklenti-v2\n" + eklenti + "\n" + surum + "\n" + kahin::sha256_hex(icerik) +
           "\n" + (acilis ? "1" : "0");
}

// The manifest the host expects; eklenti_json and surum_json are the values as JSON strings.
inline std::string beklenen_manifest(const std::string& eklenti, const std::string& eklenti_json,
                                     const std::string& surum, const std::string& surum_json,
                                     const std::string& icerik, bool acilis) {
    const std::string imza =
        kahin::base64(kahin::imza(kTohum, manifest_yuku(eklenti, surum, icerik, acilis)));
    return "{\n  \"anahtar\": " + eklenti_json + ",\n  \"surum\": " + surum_json +
           ",\n  \"sha256\": \"" + kahin::sha256_hex(icerik) + "\",\n  \"imza\": \"" + imza +
           "\",\n  \"bicim\": \"v2\",\n  \"acilis\": " + (acilis ? "true" : "false") + "\n}";
}

inline std::string beklenen_aciklama(const std::string& eklenti, const std::string& icerik) {
    const std::string ozet = kahin::sha256_hex(icerik);
    const std::string imza =
        kahin::base64(kahin::imza(kTohum, "kelvor-aciklama-v1\n" + eklenti + "\n" + ozet));
    return "{\n  \"imza\": \"" + imza + "\",\n  \"ozet\": \"" + ozet + "\"\n}";
}

class Imzala : public ::testing::Test {
  protected:
    void SetUp() override {
        komut = calistirici::komut("IMZALA_KOMUT");
        ASSERT_FALSE(komut.empty()) << "IMZALA_KOMUT names the tool to test";
        const auto* bilgi = ::testing::UnitTest::GetInstance()->current_test_info();
        dizin = fs::temp_directory_path() / ("imzala-cli-" + std::to_string(::getpid()) + "-" +
                                             bilgi->test_suite_name() + "-" + bilgi->name());
        fs::remove_all(dizin);
        fs::create_directories(dizin);
        yaz("k.key", kahin::base64(kTohum));
    }
    void TearDown() override { fs::remove_all(dizin); }

    Sonuc imzala(const std::vector<std::string>& args, Ayar ayar = {}) {
        ayar.dizin = dizin.string();
        return calistirici::calistir(komut, args, ayar);
    }
    void yaz(const std::string& ad, const std::string& icerik) {
        calistirici::yaz(dizin / ad, icerik);
    }
    std::string oku(const std::string& ad) { return calistirici::oku(dizin / ad); }
    bool var(const std::string& ad) { return fs::exists(fs::symlink_status(dizin / ad)); }
    fs::perms izin(const std::string& ad) {
        return fs::status(dizin / ad).permissions() & fs::perms::mask;
    }
    std::vector<std::string> dosyalar() {
        std::vector<std::string> adlar;
        for (const auto& g : fs::directory_iterator(dizin)) adlar.push_back(g.path().filename());
        std::sort(adlar.begin(), adlar.end());
        return adlar;
    }
    // The access list of a file, as Windows reads it back (SDDL), from a Windows program under
    // wine.
    std::string erisim_listesi(const std::string& ad) {
        const std::vector<std::string> yoklama = calistirici::komut("IMZALA_YOKLAMA_KOMUT");
        if (yoklama.empty()) {
            ADD_FAILURE() << "IMZALA_YOKLAMA_KOMUT names the Windows reader of access lists";
            return {};
        }
        const Sonuc s = calistirici::calistir(yoklama, {"erisim", ad}, {.dizin = dizin.string()});
        EXPECT_EQ(s.durum, 0) << s.hata;
        return s.cikti;
    }
    // A seed is for its owner's eyes only. Windows has no permission bits: wine maps a file's
    // access list onto the host's bits, and the list itself is read back through Windows.
    void yalniz_sahibi_bekle(const std::string& ad) {
        if (!windows_mu()) {
            EXPECT_EQ(izin(ad), fs::perms::owner_read | fs::perms::owner_write);
            return;
        }
        EXPECT_EQ(izin(ad) & fs::perms::others_all, fs::perms::none);
        const std::string liste = erisim_listesi(ad);
        EXPECT_TRUE(liste.starts_with("D:")) << liste;
        // Everyone, the local Users group, every signed-in user.
        for (const char* kimse : {";WD)", ";BU)", ";AU)"})
            EXPECT_EQ(liste.find(kimse), std::string::npos) << liste;
    }
    // The first line of a "hata:" report. The system's own reasons differ between systems,
    // so on Windows only the part before the reason is compared.
    void hata_bekle(const Sonuc& s, const std::string& bas, const std::string& neden) {
        EXPECT_EQ(s.durum, 1);
        EXPECT_EQ(s.cikti, "");
        if (windows_mu()) {
            EXPECT_TRUE(s.hata.starts_with(bas) && s.hata.ends_with("\n") &&
                        s.hata.size() > bas.size() + 1)
                << s.hata;
        } else {
            EXPECT_EQ(s.hata, bas + neden + "\n");
        }
    }
    // A parse error: its message, then the usage listing headed by the program as started.
    void kullanim_bekle(const Sonuc& s, int durum, const std::string& mesaj) {
        EXPECT_EQ(s.durum, durum);
        EXPECT_EQ(s.cikti, "");
        const std::string baslik = "Usage of " + komut.back() + ":\n";
        if (windows_mu()) {
            ASSERT_TRUE(s.hata.starts_with(mesaj + "Usage of ")) << s.hata;
            EXPECT_TRUE(s.hata.ends_with(":\n" + kKullanimGovdesi)) << s.hata;
        } else {
            EXPECT_EQ(s.hata, mesaj + baslik + kKullanimGovdesi);
        }
    }

    // The tool run under gdb with these commands, from the case's directory; nothing when gdb is
    // missing or may not trace here (a container without ptrace).
    std::optional<Sonuc> gdb_ile(const std::vector<std::string>& komutlar,
                                 const std::vector<std::string>& args, Ayar ayar = {}) {
        std::vector<std::string> onek = calistirici::izleyerek(
            {"gdb", "-nx", "-q", "-batch", "-ex", "set startup-with-shell off"});
        for (const std::string& k : komutlar) {
            onek.push_back("-ex");
            onek.push_back(k);
        }
        onek.push_back("--args");
        onek.insert(onek.end(), komut.begin(), komut.end());
        ayar.dizin = dizin.string();
        Sonuc s = calistirici::calistir(onek, args, ayar);
        if (s.durum == 127 || s.hata.find("ptrace:") != std::string::npos) return std::nullopt;
        return s;
    }

    // The control for the searches for the expanded key: a run of its own (args, ayar) dumped
    // where the library holds that key whole, while deriving the public key and, when the run
    // signs (imzalar), while signing; each dump holds pieces of both halves of the key made
    // from the seed in anahtar_dosyasi (amid white space, or as -uret leaves it). A key file that
    // -uret wrote is removed again, for the run under test.
    void genis_anahtar_kullanimda_bulunur(const std::vector<std::string>& args,
                                          const std::string& anahtar_dosyasi, bool imzalar,
                                          Ayar ayar = {}) {
        for (int i = 0; i < 2; ++i) fs::remove(dizin / ("genis" + std::to_string(i) + ".core"));
        std::optional<Sonuc> s =
            gdb_ile(kullanimda_dokumler(kGenisAnahtarKullanimda, "genis"), args, ayar);
        if (!s) return;
        std::string metin;
        for (char c : oku(anahtar_dosyasi))
            if (!std::isspace(static_cast<unsigned char>(c))) metin += c;
        ASSERT_EQ(metin.size(), 44u) << s->cikti << s->hata;
        const GenisAnahtar g = genis_anahtar(kahin::base64_coz(metin));
        for (int i = 0; i < (imzalar ? 2 : 1); ++i) {
            SCOPED_TRACE(kGenisAnahtarKullanimda[i]);
            const std::string bellek = oku("genis" + std::to_string(i) + ".core");
            ASSERT_FALSE(bellek.empty()) << s->cikti << s->hata;
            EXPECT_TRUE(parcasi_var(bellek, g.skaler));
            EXPECT_TRUE(parcasi_var(bellek, g.onek));
        }
        if (args[0] == "-uret") fs::remove(dizin / args[1]);
    }

    // For Ayar::basladiginda: sends sinyal to the child the moment a temporary file appears in the
    // case's directory, or gives up when the child ends first. The watch is set before the start.
    std::function<void(pid_t)> gecici_gorununce(int sinyal, bool& gonderildi) {
        gonderildi = false;
        const int izleyici = ::inotify_init1(IN_CLOEXEC);
        if (izleyici >= 0) ::inotify_add_watch(izleyici, dizin.c_str(), IN_CREATE);
        return [izleyici, sinyal, &gonderildi](pid_t pid) {
            const int surec = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
            pollfd bekle[2] = {{izleyici, POLLIN, 0}, {surec, POLLIN, 0}};
            alignas(inotify_event) char tampon[4096];
            while (!gonderildi && izleyici >= 0) {
                if (::poll(bekle, 2, -1) < 0) continue;
                if (!(bekle[0].revents & POLLIN)) break;
                const ssize_t n = ::read(izleyici, tampon, sizeof tampon);
                if (n <= 0) break;
                for (char* p = tampon; p < tampon + n;) {
                    const auto* olay = reinterpret_cast<const inotify_event*>(p);
                    if (olay->len > 0 && std::string_view(olay->name).ends_with(".tmp")) {
                        ::kill(pid, sinyal);
                        gonderildi = true;
                    }
                    p += sizeof(inotify_event) + olay->len;
                }
            }
            if (surec >= 0) ::close(surec);
            if (izleyici >= 0) ::close(izleyici);
        };
    }

    // A -uret run on ortak.key that found another's key there at its last step: it failed as at
    // a key that was there from the start, and left that key and nothing else.
    void baskasinin_anahtari_korundu(const Sonuc& s, const std::string& baskasi) {
        EXPECT_EQ(s.durum, 1);
        EXPECT_EQ(s.cikti, "");
        EXPECT_EQ(s.hata, "hata: -uret ortak.key: dosya zaten var; var olan anahtar korundu\n");
        EXPECT_EQ(oku("ortak.key"), baskasi);
        EXPECT_EQ(dosyalar(), (std::vector<std::string>{"k.key", "ortak.key"}));
    }

    // A -uret run that made its key at ad: status 0, a seed there, and its public key printed.
    void anahtar_yapildi(const Sonuc& s, const std::string& ad) {
        EXPECT_EQ(s.durum, 0) << s.hata;
        const std::string tohum = kahin::base64_coz(oku(ad));
        ASSERT_EQ(tohum.size(), 32u);
        EXPECT_EQ(s.cikti, kahin::base64(kahin::acik_anahtar(tohum)) + "\n");
    }

    // Whether the tool gets as far as its usage listing within this much address space.
    bool sinirla_baslar(rlim_t sinir) {
        return imzala({"-h"}, {.bellek_siniri = sinir}).durum == 0;
    }

    std::vector<std::string> komut;
    fs::path dizin;
};

// This suite is built with the flags of the tool it runs: a sanitized suite runs a sanitized tool.
using calistirici::kSanitizerDerlemesi;

using calistirici::izleyerek;

// Far more than the tool needs; a sanitizer build, which reserves terabytes of shadow memory at
// start, cannot start within it.
inline constexpr rlim_t kSanitizerSiniri = rlim_t{64} << 20;
inline constexpr const char* kSinirsizBaslamaz =
    "the tool cannot start within an address-space limit (a sanitizer build)";

#define GDB_YOKSA_ATLA(sonuc) \
    if (!(sonuc)) GTEST_SKIP() << "gdb is missing or may not trace processes here"
