// The command-line suite: starts the built tool (IMZALA_KOMUT) in a fresh directory per case and
// checks its standard output, standard error, exit status and files byte for byte. The expected
// signatures and digests come from OpenSSL. With IMZALA_WINDOWS set, the Windows build runs
// under wine, and the cases that only POSIX systems can show are skipped with their reason.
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

namespace {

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
const std::string kTohum =
    kahin::hex_coz("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
const std::string kAcik =
    kahin::hex_coz("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");

std::string manifest_yuku(const std::string& eklenti, const std::string& surum,
                          const std::string& icerik, bool acilis) {
    return "kelvor-eklenti-v2\n" + eklenti + "\n" + surum + "\n" + kahin::sha256_hex(icerik) +
           "\n" + (acilis ? "1" : "0");
}

// The manifest the host expects; eklenti_json and surum_json are the values as JSON strings.
std::string beklenen_manifest(const std::string& eklenti, const std::string& eklenti_json,
                              const std::string& surum, const std::string& surum_json,
                              const std::string& icerik, bool acilis) {
    const std::string imza =
        kahin::base64(kahin::imza(kTohum, manifest_yuku(eklenti, surum, icerik, acilis)));
    return "{\n  \"anahtar\": " + eklenti_json + ",\n  \"surum\": " + surum_json +
           ",\n  \"sha256\": \"" + kahin::sha256_hex(icerik) + "\",\n  \"imza\": \"" + imza +
           "\",\n  \"bicim\": \"v2\",\n  \"acilis\": " + (acilis ? "true" : "false") + "\n}";
}

std::string beklenen_aciklama(const std::string& eklenti, const std::string& icerik) {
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
constexpr rlim_t kSanitizerSiniri = rlim_t{64} << 20;
constexpr const char* kSinirsizBaslamaz =
    "the tool cannot start within an address-space limit (a sanitizer build)";

#define GDB_YOKSA_ATLA(sonuc) \
    if (!(sonuc)) GTEST_SKIP() << "gdb is missing or may not trace processes here"

TEST_F(Imzala, KeyGenerationWritesTheSeedAndPrintsItsPublicKey) {
    Sonuc s = imzala({"-uret", "yeni.key"}, {.umask_degeri = 022});
    ASSERT_EQ(s.durum, 0) << s.hata;
    EXPECT_EQ(s.hata, "");
    const std::string tohum = oku("yeni.key");
    ASSERT_EQ(tohum.size(), 44u);
    EXPECT_EQ(tohum.find_first_of("=\r\n"), 43u);
    EXPECT_EQ(s.cikti, kahin::base64(kahin::acik_anahtar(kahin::base64_coz(tohum))) + "\n");
    yalniz_sahibi_bekle("yeni.key");

    // The same path again keeps the seed the host already trusts.
    Sonuc ikinci = imzala({"-uret", "yeni.key"});
    EXPECT_EQ(ikinci.durum, 1);
    EXPECT_EQ(ikinci.cikti, "");
    EXPECT_EQ(ikinci.hata, "hata: -uret yeni.key: dosya zaten var; var olan anahtar korundu\n");
    EXPECT_EQ(oku("yeni.key"), tohum);
}

// An empty file, as mktemp leaves one, is the one existing file a seed takes the place of.
TEST_F(Imzala, KeyGenerationLeavesAReplacedSeedFileOwnerOnly) {
    yaz("eski.key", "");
    fs::permissions(dizin / "eski.key", fs::perms(0666));
    // What the old file let everyone do must not carry over to the new one.
    if (windows_mu()) {
        ASSERT_NE(erisim_listesi("eski.key").find(";WD)"), std::string::npos);
    }
    ASSERT_EQ(imzala({"-uret", "eski.key"}, {.umask_degeri = 0}).durum, 0);
    EXPECT_EQ(oku("eski.key").size(), 44u);
    yalniz_sahibi_bekle("eski.key");
}

TEST_F(Imzala, KeyGenerationRunsAloneWhateverElseIsGiven) {
    yaz("d.json", "{}");
    Sonuc s = imzala({"-aciklama", "d.json", "-uret", "a.key", "-key", "yok.key", "-cikti",
                      "c.json", "-dosya", "yok.exe"});
    ASSERT_EQ(s.durum, 0) << s.hata;
    EXPECT_EQ(s.cikti.size(), 45u);
    EXPECT_EQ(dosyalar(), (std::vector<std::string>{"a.key", "d.json", "k.key"}));
}

TEST_F(Imzala, KeyGenerationFailsWhenTheSeedCannotBeWritten) {
    hata_bekle(imzala({"-uret", "yok/a.key"}),
               "hata: open yok/a.key: ", "No such file or directory");
    EXPECT_FALSE(var("yok"));
}

// A seed whose public key the user never saw is lost: the run must say it failed.
TEST_F(Imzala, KeyGenerationFailsWhenThePublicKeyCannotBePrinted) {
    hata_bekle(imzala({"-uret", "a.key"}, {.cikti = Cikti::dosya, .cikti_dosyasi = "/dev/full"}),
               "hata: write /dev/stdout: ", "No space left on device");
    hata_bekle(imzala({"-uret", "b.key"}, {.cikti = Cikti::kapali}),
               "hata: write /dev/stdout: ", "Broken pipe");
}

TEST_F(Imzala, GeneratedKeySignsWhatItsPublicKeyVerifies) {
    Sonuc uretim = imzala({"-uret", "yeni.key"});
    ASSERT_EQ(uretim.durum, 0);
    const std::string acik = kahin::base64_coz(uretim.cikti.substr(0, 44));
    const std::string eklenti = "ornek", icerik = "MZ\x90\x00eklenti";
    yaz("p.exe", icerik);
    ASSERT_EQ(
        imzala({"-key", "yeni.key", "-eklenti", eklenti, "-dosya", "p.exe", "-cikti", "m.json"})
            .durum,
        0);
    const std::string manifest = oku("m.json");
    const std::size_t imza_basi = manifest.find("\"imza\": \"") + 9;
    const std::string imza = kahin::base64_coz(manifest.substr(imza_basi, 88));
    EXPECT_TRUE(kahin::dogru(acik, manifest_yuku(eklenti, "1.0.0", icerik, false), imza));

    yaz("d.json", "{\"ad\": \"ornek\"}");
    ASSERT_EQ(imzala({"-key", "yeni.key", "-eklenti", eklenti, "-aciklama", "d.json", "-cikti",
                      "d.imza.json"})
                  .durum,
              0);
    const std::string belge = oku("d.imza.json");
    const std::string ozet = kahin::sha256_hex("{\"ad\": \"ornek\"}");
    EXPECT_TRUE(kahin::dogru(acik, "kelvor-aciklama-v1\nornek\n" + ozet,
                             kahin::base64_coz(belge.substr(13, 88))));
}

TEST_F(Imzala, ManifestIsExactToTheByte) {
    const std::string icerik = std::string("MZ\0\x01\xff plugin", 12);
    yaz("p.exe", icerik);
    Sonuc s = imzala({"-key", "k.key", "-eklenti", "örnek<&>", "-surum", "1.2.0-ş", "-acilis",
                      "-dosya", "p.exe", "-cikti", "m.json"},
                     {.umask_degeri = 022});
    ASSERT_EQ(s.durum, 0) << s.hata;
    EXPECT_EQ(s.hata, "");
    EXPECT_EQ(s.cikti, "manifest yazildi: m.json\n");
    EXPECT_EQ(oku("m.json"), beklenen_manifest("örnek<&>", "\"örnek\\u003c\\u0026\\u003e\"",
                                               "1.2.0-ş", "\"1.2.0-ş\"", icerik, true));
    // A document is for the host to read: on Windows it keeps the list the directory passes on.
    EXPECT_EQ(izin("m.json"), fs::perms(0644));
}

TEST_F(Imzala, ManifestDefaultsAndAnEmptyPlugin) {
    yaz("bos.exe", "");
    Sonuc s = imzala({"--cikti=m.json", "-key=k.key", "-dosya", "bos.exe"});
    ASSERT_EQ(s.durum, 0) << s.hata;
    EXPECT_EQ(oku("m.json"), beklenen_manifest("", "\"\"", "1.0.0", "\"1.0.0\"", "", false));
}

// One key, three spellings of its file: the manifests must be the same bytes.
TEST_F(Imzala, ManifestIsTheSameForEveryFormOfTheKeyFile) {
    yaz("p.exe", "eklenti");
    const std::string tohum = kahin::base64(kTohum);
    const std::string uzun = kahin::base64(kTohum + kAcik);
    yaz("lf.key", tohum + "\n");
    yaz("crlf.key", std::string(" ").append(tohum, 0, 10) + "\r\n" + tohum.substr(10) + "\r\n");
    yaz("uzun.key", uzun.substr(0, 64) + "\n" + uzun.substr(64) + "\n");
    const std::string beklenen =
        beklenen_manifest("ornek", "\"ornek\"", "2.0", "\"2.0\"", "eklenti", false);
    for (const char* anahtar : {"k.key", "k.key", "lf.key", "crlf.key", "uzun.key"}) {
        SCOPED_TRACE(anahtar);
        fs::remove(dizin / "m.json");
        Sonuc s = imzala({"-key", anahtar, "-eklenti", "ornek", "-surum", "2.0", "-dosya", "p.exe",
                          "-cikti", "m.json"});
        ASSERT_EQ(s.durum, 0) << s.hata;
        EXPECT_EQ(oku("m.json"), beklenen);
    }
}

TEST_F(Imzala, BadKeyFilesFailBeforeAnythingIsWritten) {
    yaz("p.exe", "eklenti");
    yaz("d.json", "{}");
    const std::string tohum = kahin::base64(kTohum);
    const std::string baska_acik =
        kahin::hex_coz("3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c");
    const std::pair<std::string, std::string> durumlar[] = {
        {"\xef\xbb\xbf" + tohum, "illegal base64 data at input byte 0"},
        {tohum.substr(0, 43), "illegal base64 data at input byte 40"},
        {"", "anahtar uzunlugu gecersiz: 0"},
        {" \r\n\t", "anahtar uzunlugu gecersiz: 0"},
        {kahin::base64(std::string(48, 'x')), "anahtar uzunlugu gecersiz: 48"},
        {kahin::base64(kTohum + baska_acik), "anahtar gecersiz: acik anahtar tohumla uyusmuyor"},
    };
    for (const auto& [metin, hata] : durumlar) {
        SCOPED_TRACE(hata);
        yaz("kotu.key", metin);
        for (const char* kip : {"-dosya", "-aciklama"}) {
            Sonuc s = imzala(
                {"-key", "kotu.key", kip, kip[1] == 'd' ? "p.exe" : "d.json", "-cikti", "m.json"});
            EXPECT_EQ(s.durum, 1);
            EXPECT_EQ(s.cikti, "");
            EXPECT_EQ(s.hata, "hata: " + hata + "\n");
            EXPECT_FALSE(var("m.json"));
        }
    }
}

TEST_F(Imzala, DescriptionIsExactToTheByte) {
    const std::string icerik = "{\"baslik\": \"Örnek\"}\n";
    yaz("d.json", icerik);
    Sonuc s = imzala(
        {"-key", "k.key", "-eklenti", "ornek", "-aciklama", "d.json", "-cikti", "d.imza.json"});
    ASSERT_EQ(s.durum, 0) << s.hata;
    EXPECT_EQ(s.hata, "");
    EXPECT_EQ(s.cikti, "aciklama imzasi yazildi: d.imza.json\n");
    EXPECT_EQ(oku("d.imza.json"), beklenen_aciklama("ornek", icerik));

    // Version, flag and plugin path are not part of a description: they change nothing.
    Sonuc yine = imzala({"-key", "k.key", "-eklenti", "ornek", "-surum", "9", "-acilis", "-dosya",
                         "yok.exe", "-aciklama", "d.json", "-cikti", "d2.json"});
    ASSERT_EQ(yine.durum, 0) << yine.hata;
    EXPECT_EQ(oku("d2.json"), oku("d.imza.json"));

    // Its digest is the one a manifest of the same file carries.
    ASSERT_EQ(imzala({"-key", "k.key", "-dosya", "d.json", "-cikti", "m.json"}).durum, 0);
    const std::string ozet = kahin::sha256_hex(icerik);
    EXPECT_NE(oku("m.json").find("\"sha256\": \"" + ozet + "\""), std::string::npos);
    EXPECT_NE(oku("d.imza.json").find("\"ozet\": \"" + ozet + "\""), std::string::npos);
}

TEST_F(Imzala, DescriptionWithoutPluginKey) {
    yaz("d.json", "");
    Sonuc s = imzala({"-key", "k.key", "-aciklama", "d.json", "-cikti", "d.imza.json"});
    ASSERT_EQ(s.durum, 0) << s.hata;
    EXPECT_EQ(oku("d.imza.json"), beklenen_aciklama("", ""));
}

struct DosyaHatasi {
    std::vector<std::string> args;
    std::string bas;
    std::string neden;
};

TEST_F(Imzala, FileErrorsNameTheOperationAndThePath) {
    yaz("p.exe", "eklenti");
    yaz("d.json", "{}");
    fs::create_directory(dizin / "klasor");
    const std::string yok = "No such file or directory";
    const DosyaHatasi durumlar[] = {
        {{}, "hata: open : ", yok},
        {{"-dosya", "yok.exe", "-key", "yok.key"}, "hata: open yok.key: ", yok},
        {{"-key", "k.key", "-dosya", "yok.exe", "-cikti", "m.json"}, "hata: open yok.exe: ", yok},
        {{"-key", "k.key", "-dosya", "klasor", "-cikti", "m.json"},
         "hata: read klasor: ",
         "Is a directory"},
        {{"-key", "klasor", "-dosya", "p.exe", "-cikti", "m.json"},
         "hata: read klasor: ",
         "Is a directory"},
        {{"-key", "k.key", "-dosya", "p.exe"}, "hata: open : ", yok},
        {{"-key", "k.key", "-dosya", "p.exe", "-cikti", "klasor"},
         "hata: open klasor: ",
         "Is a directory"},
        {{"-key", "k.key", "-dosya", "p.exe", "-cikti", "yok/m.json"},
         "hata: open yok/m.json: ",
         yok},
        {{"-key", "k.key", "-aciklama", "yok.json", "-cikti", "m.json"},
         "hata: open yok.json: ",
         yok},
        {{"-key", "k.key", "-aciklama", "d.json"}, "hata: open : ", yok},
        {{"-key", "k.key", "-aciklama=", "-dosya", "yok.exe", "-cikti", "m.json"},
         "hata: open yok.exe: ",
         yok},
    };
    for (const DosyaHatasi& d : durumlar) {
        SCOPED_TRACE(::testing::PrintToString(d.args));
        hata_bekle(imzala(d.args), d.bas, d.neden);
        EXPECT_EQ(dosyalar(), (std::vector<std::string>{"d.json", "k.key", "klasor", "p.exe"}));
    }
}

// Build trees nest deeply: every file may lie beyond Windows' old limit of 260 characters, named
// relative or absolute, and errors still name the path as it was given.
TEST_F(Imzala, PathsOfAnyLengthWork) {
    const std::string derin =
        std::string(100, 'a') + "/" + std::string(100, 'b') + "/" + std::string(100, 'c');
    fs::create_directories(dizin / derin);
    const std::string icerik = "MZ\x90 derin eklenti", aciklama = "{\"ad\": \"derin\"}";
    for (const std::string& kok : {derin, (dizin / derin).string()}) {
        SCOPED_TRACE(kok);
        const std::string y = kok + "/";
        const fs::path d = dizin / derin;
        calistirici::yaz(d / "k.key", kahin::base64(kTohum));
        calistirici::yaz(d / "p.exe", icerik);
        calistirici::yaz(d / "d.json", aciklama);
        calistirici::yaz(d / "m.json", "eski");

        Sonuc m = imzala({"-key", y + "k.key", "-eklenti", "ornek", "-dosya", y + "p.exe", "-cikti",
                          y + "m.json"});
        ASSERT_EQ(m.durum, 0) << m.hata;
        EXPECT_EQ(m.cikti, "manifest yazildi: " + y + "m.json\n");
        EXPECT_EQ(calistirici::oku(d / "m.json"),
                  beklenen_manifest("ornek", "\"ornek\"", "1.0.0", "\"1.0.0\"", icerik, false));

        Sonuc a = imzala({"-key", y + "k.key", "-eklenti", "ornek", "-aciklama", y + "d.json",
                          "-cikti", y + "d.imza.json"});
        ASSERT_EQ(a.durum, 0) << a.hata;
        EXPECT_EQ(calistirici::oku(d / "d.imza.json"), beklenen_aciklama("ornek", aciklama));

        Sonuc u = imzala({"-uret", y + "u.key"});
        ASSERT_EQ(u.durum, 0) << u.hata;
        EXPECT_EQ(calistirici::oku(d / "u.key").size(), 44u);
        yalniz_sahibi_bekle(derin + "/u.key");

        hata_bekle(imzala({"-key", y + "yok.key", "-dosya", y + "p.exe", "-cikti", y + "x.json"}),
                   "hata: open " + y + "yok.key: ", "No such file or directory");
        hata_bekle(imzala({"-key", y + "k.key", "-dosya", y + "p.exe", "-cikti", y + "yok/x.json"}),
                   "hata: open " + y + "yok/x.json: ", "No such file or directory");

        // Nothing else is left beside them, no temporary file either.
        std::vector<std::string> kalan;
        for (const auto& g : fs::directory_iterator(d)) kalan.push_back(g.path().filename());
        std::sort(kalan.begin(), kalan.end());
        EXPECT_EQ(kalan, (std::vector<std::string>{"d.imza.json", "d.json", "k.key", "m.json",
                                                   "p.exe", "u.key"}));
        for (const char* ad : {"d.imza.json", "m.json", "u.key"}) fs::remove(d / ad);
    }
}

using calistirici::terminalde;

// What a terminal shows as plain text: its control sequences and line ends removed.
std::string duz_metin(const std::string& ekran) {
    std::string metin;
    for (std::size_t i = 0; i < ekran.size(); ++i) {
        if (ekran.compare(i, 2, "\x1b[") == 0) {
            i += 2;
            while (i < ekran.size() && !(ekran[i] >= '@' && ekran[i] <= '~')) ++i;
        } else if (ekran.compare(i, 2, "\x1b]") == 0) {
            i = std::min(ekran.find('\a', i), ekran.size());
        } else if (ekran[i] != '\r' && ekran[i] != '\n') {
            metin += ekran[i];
        }
    }
    return metin;
}

// Windows' device names stand for the device in any folder, with any extension: the text goes
// to the device as it is, as to NUL. A rename there fails, and a temporary file beside a device
// has no place.
TEST_F(Imzala, DeviceNamesAreWrittenDirectly) {
    if (!windows_mu())
        GTEST_SKIP() << "CON, PRN, NUL and the like are device names only on Windows";
    yaz("p.exe", "eklenti");
    fs::create_directory(dizin / "klasor");
    for (const std::string ad : {"NUL", "nul.json", "klasor/Nul.txt"}) {
        SCOPED_TRACE(ad);
        Sonuc s;
        const auto yeni = olusanlar(dizin, [&] {
            s = imzala({"-key", "k.key", "-dosya", "p.exe", "-cikti", ad});
        });
        EXPECT_EQ(s.durum, 0);
        EXPECT_EQ(s.cikti, "manifest yazildi: " + ad + "\n");
        EXPECT_EQ(s.hata, "");
        EXPECT_EQ(yeni, std::vector<std::string>{});
    }
    // Here standard output is a pipe and no console exists, nor a printer: these fail as a plain
    // open of the device fails, without a temporary file, and are never renamed onto.
    for (const std::string ad :
         {"CON", "CONOUT$", "conout$", "con.json", "klasor/CON.txt", "LPT1", "prn", "lpt9.txt"}) {
        SCOPED_TRACE(ad);
        Sonuc s;
        const auto yeni = olusanlar(dizin, [&] {
            s = imzala({"-key", "k.key", "-dosya", "p.exe", "-cikti", ad});
        });
        if (s.durum == 0)
            EXPECT_EQ(s.cikti, "manifest yazildi: " + ad + "\n");
        else
            hata_bekle(s, "hata: open " + ad + ": ", "");
        EXPECT_EQ(yeni, std::vector<std::string>{});
        EXPECT_EQ(dosyalar(), (std::vector<std::string>{"k.key", "klasor", "p.exe"}));
    }
}

// With a console, its names show the manifest there, in UTF-16 as standard output is shown.
TEST_F(Imzala, TheConsoleByNameShowsTheManifest) {
    if (!windows_mu()) GTEST_SKIP() << "CON and CONOUT$ are device names only on Windows";
    yaz("p.exe", "eklenti");
    fs::create_directory(dizin / "klasor");
    const std::string manifest =
        beklenen_manifest("ağaç", "\"ağaç\"", "1.0.0", "\"1.0.0\"", "eklenti", false);
    std::string satirsiz;
    for (char c : manifest)
        if (c != '\n') satirsiz += c;
    for (const std::string ad : {"CON", "conout$", "klasor/Con.json"}) {
        SCOPED_TRACE(ad);
        Sonuc s;
        const auto yeni = olusanlar(dizin, [&] {
            s = terminalde(komut,
                           {"-key", "k.key", "-eklenti", "ağaç", "-dosya", "p.exe", "-cikti", ad},
                           dizin);
        });
        EXPECT_EQ(s.durum, 0) << s.cikti;
        EXPECT_EQ(duz_metin(s.cikti), satirsiz + "manifest yazildi: " + ad);
        EXPECT_EQ(yeni, std::vector<std::string>{});
    }
}

// The console is a terminal too: with standard output on it, the seed and the public key would
// run together on one screen, whichever of the console's names the seed is sent to. With
// standard output elsewhere, the console is a place like any device.
TEST_F(Imzala, TheSeedNeverGoesToTheConsoleStandardOutputIsOn) {
    if (!windows_mu()) GTEST_SKIP() << "CON and CONOUT$ are the console's names only on Windows";
    for (const std::string ad : {"CON", "CONOUT$", "con"}) {
        SCOPED_TRACE(ad);
        Sonuc s;
        const auto yeni = olusanlar(dizin, [&] { s = terminalde(komut, {"-uret", ad}, dizin); });
        EXPECT_EQ(s.durum, 1);
        EXPECT_EQ(
            duz_metin(s.cikti),
            "hata: -uret " + ad + ": tohum, acik anahtarin yazildigi standart ciktiya yazilmaz");
        EXPECT_EQ(yeni, std::vector<std::string>{});
        EXPECT_EQ(dosyalar(), std::vector<std::string>{"k.key"});
    }
    std::vector<std::string> yonlendirerek = {"sh", "-c", "exec \"$@\" > acik.txt", "sh"};
    yonlendirerek.insert(yonlendirerek.end(), komut.begin(), komut.end());
    Sonuc s = terminalde(yonlendirerek, {"-uret", "CON"}, dizin);
    ASSERT_EQ(s.durum, 0) << s.cikti;
    const std::string tohum = duz_metin(s.cikti);
    ASSERT_EQ(tohum.size(), 44u) << s.cikti;
    EXPECT_EQ(oku("acik.txt"), kahin::base64(kahin::acik_anahtar(kahin::base64_coz(tohum))) + "\n");
    EXPECT_EQ(dosyalar(), (std::vector<std::string>{"acik.txt", "k.key"}));
}

// A name near the 255-character limit gets a shorter temporary name beside it.
TEST_F(Imzala, NamesUpToTheLimitWork) {
    yaz("p.exe", "eklenti");
    const std::string manifest =
        beklenen_manifest("", "\"\"", "1.0.0", "\"1.0.0\"", "eklenti", false);
    std::vector<std::string> adlar;
    for (const std::size_t uzunluk : {237, 238, 250, 255})
        adlar.push_back(std::string(uzunluk - 5, 'm') + ".json");
    // A character of two UTF-16 units across the cut is kept whole or left out, never halved.
    adlar.push_back(std::string(199, 'm') + "\xf0\x9f\x98\x80.json");
    for (const std::string& ad : adlar) {
        SCOPED_TRACE(ad.size());
        std::string anahtar = ad;
        anahtar.front() = 'u';
        Sonuc s = imzala({"-key", "k.key", "-dosya", "p.exe", "-cikti", ad});
        ASSERT_EQ(s.durum, 0) << s.hata;
        EXPECT_EQ(oku(ad), manifest);
        Sonuc u = imzala({"-uret", anahtar});
        ASSERT_EQ(u.durum, 0) << u.hata;
        EXPECT_EQ(oku(anahtar).size(), 44u);
        EXPECT_EQ(dosyalar(), (std::vector<std::string>{"k.key", ad, "p.exe", anahtar}));
        fs::remove(dizin / ad);
        fs::remove(dizin / anahtar);
    }
}

// A name past the limit fails at once, as a plain open reports it, before any temporary file is
// made.
TEST_F(Imzala, ANameOverTheLimitFailsAtOnceAsAPlainOpenDoes) {
    yaz("p.exe", "eklenti");
    const std::string uzun = std::string(251, 'm') + ".json";
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-key", "k.key", "-dosya", "p.exe", "-cikti", uzun},
          std::vector<std::string>{"-uret", uzun}}) {
        SCOPED_TRACE(args.front());
        Sonuc s;
        const auto yeni = olusanlar(dizin, [&] { s = imzala(args); });
        hata_bekle(s, "hata: open " + uzun + ": ", "File name too long");
        EXPECT_EQ(yeni, std::vector<std::string>{});
    }
}

// A Windows command line is UTF-16, where a value may hold an unpaired surrogate: no UTF-8 text
// can stand for it, so a signed value holding one is refused where it starts, as invalid UTF-8
// is. Started through a Windows program, since a command line from Linux cannot carry one.
TEST_F(Imzala, AnUnpairedSurrogateInASignedValueIsRefused) {
    if (!windows_mu()) GTEST_SKIP() << "only a Windows command line can hold an unpaired surrogate";
    const std::vector<std::string> yoklama = calistirici::komut("IMZALA_YOKLAMA_KOMUT");
    ASSERT_FALSE(yoklama.empty()) << "IMZALA_YOKLAMA_KOMUT names the Windows starter";
    yaz("p.exe", "eklenti");
    yaz("d.json", "{}");
    auto windowsta = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {"calistir", komut.back()});
        return calistirici::calistir(yoklama, args, {.dizin = dizin.string()});
    };
    const std::pair<std::vector<std::string>, std::string> durumlar[] = {
        {{"-key", "k.key", "-eklenti", "ab\\uD800c", "-dosya", "p.exe", "-cikti", "m.json"},
         "hata: -eklenti degeri gecerli UTF-8 degil: bayt 2\n"},
        {{"-key", "k.key", "-eklenti", "ağ", "-surum", "1.\\uDC00", "-dosya", "p.exe", "-cikti",
          "m.json"},
         "hata: -surum degeri gecerli UTF-8 degil: bayt 2\n"},
        {{"-key", "k.key", "-eklenti", "ğ\\uDBFF", "-aciklama", "d.json", "-cikti", "m.json"},
         "hata: -eklenti degeri gecerli UTF-8 degil: bayt 2\n"},
        {{"-key", "k.key", "-eklenti", "\\uDE00\\uD83D", "-dosya", "p.exe", "-cikti", "m.json"},
         "hata: -eklenti degeri gecerli UTF-8 degil: bayt 0\n"},
    };
    for (const auto& [args, mesaj] : durumlar) {
        SCOPED_TRACE(mesaj);
        Sonuc s = windowsta(args);
        EXPECT_EQ(s.durum, 1);
        EXPECT_EQ(s.cikti, "");
        EXPECT_EQ(s.hata, mesaj);
        EXPECT_EQ(dosyalar(), (std::vector<std::string>{"d.json", "k.key", "p.exe"}));
    }
    // A pair is one character, in UTF-8 its four bytes.
    Sonuc s = windowsta(
        {"-key", "k.key", "-eklenti", "x\\uD83D\\uDE00", "-dosya", "p.exe", "-cikti", "m.json"});
    ASSERT_EQ(s.durum, 0) << s.hata;
    EXPECT_EQ(oku("m.json"), beklenen_manifest("x\xf0\x9f\x98\x80", "\"x\xf0\x9f\x98\x80\"",
                                               "1.0.0", "\"1.0.0\"", "eklenti", false));
}

TEST_F(Imzala, ParseErrorsPrintTheMessageAndTheUsage) {
    const std::pair<std::vector<std::string>, std::string> durumlar[] = {
        {{"-key", "k.key", "-eklenti"}, "flag needs an argument: -eklenti\n"},
        {{"-acilis=evet"}, "invalid boolean value \"evet\" for -acilis: parse error\n"},
        {{"-acilis=\t\"x\""}, "invalid boolean value \"\\t\\\"x\\\"\" for -acilis: parse error\n"},
        {{"-x", "-key", "k.key"}, "flag provided but not defined: -x\n"},
        {{"---cikti=m.json"}, "bad flag syntax: ---cikti=m.json\n"},
        {{"-=k.key"}, "bad flag syntax: -=k.key\n"},
    };
    for (const auto& [args, mesaj] : durumlar) {
        SCOPED_TRACE(mesaj);
        kullanim_bekle(imzala(args), 2, mesaj);
    }
    kullanim_bekle(imzala({"-h"}), 0, "");
    kullanim_bekle(imzala({"--help", "-x"}), 0, "");
    EXPECT_EQ(dosyalar(), std::vector<std::string>{"k.key"});
}

TEST_F(Imzala, InvalidUtf8InABooleanValueIsShownAsBytes) {
    WINDOWSTA_ATLA("a Windows command line is UTF-16 and cannot carry invalid UTF-8 bytes");
    kullanim_bekle(imzala({"-acilis=\xff\xc3"}), 2,
                   "invalid boolean value \"\\xff\\xc3\" for -acilis: parse error\n");
}

// JSON carries U+FFFD in place of a byte that is not UTF-8, so a payload signed with one could
// never be rebuilt from the document: such a value is refused before the key is read, anything
// signed or a file written. Control characters are UTF-8 and are signed as they are.
TEST_F(Imzala, ValuesThatAreNotUtf8AreRefusedBeforeSigning) {
    WINDOWSTA_ATLA("a Windows command line is UTF-16 and cannot carry invalid UTF-8 bytes");
    yaz("p.exe", "eklenti");
    yaz("d.json", "{}");
    yaz("m.json", "eski");
    auto manifest = [](std::vector<std::string> degerler) {
        degerler.insert(degerler.end(), {"-key", "k.key", "-dosya", "p.exe", "-cikti", "m.json"});
        return degerler;
    };
    auto aciklama = [](std::vector<std::string> degerler) {
        degerler.insert(degerler.end(),
                        {"-key", "k.key", "-aciklama", "d.json", "-cikti", "m.json"});
        return degerler;
    };
    const std::string eklenti = "hata: -eklenti degeri gecerli UTF-8 degil: bayt ";
    const std::string surum = "hata: -surum degeri gecerli UTF-8 degil: bayt ";
    const std::pair<std::vector<std::string>, std::string> durumlar[] = {
        {manifest({"-eklenti", "ornek\xff"}), eklenti + "5\n"},
        {manifest({"-surum", "1.0\xc3"}), surum + "3\n"},                          // cut short
        {manifest({"-eklenti", "a\xc0\xaf", "-surum", "\xff"}), eklenti + "1\n"},  // overlong
        {manifest({"-eklenti", "\xed\xa0\x80"}), eklenti + "0\n"},                 // a surrogate
        {manifest({"-surum", "1\xf4\x90\x80\x80"}), surum + "1\n"},  // beyond U+10FFFF
        {manifest({"-eklenti", "\xc5\x9f\x80"}), eklenti + "2\n"},   // a stray continuation
        {aciklama({"-eklenti", "ornek\xfe"}), eklenti + "5\n"},
        {{"-key", "yok.key", "-eklenti", "\xff", "-dosya", "p.exe", "-cikti", "m.json"},
         eklenti + "0\n"},
    };
    for (const auto& [args, hata] : durumlar) {
        SCOPED_TRACE(::testing::PrintToString(args));
        Sonuc s = imzala(args);
        EXPECT_EQ(s.durum, 1);
        EXPECT_EQ(s.cikti, "");
        EXPECT_EQ(s.hata, hata);
        EXPECT_EQ(oku("m.json"), "eski");
        EXPECT_EQ(dosyalar(), (std::vector<std::string>{"d.json", "k.key", "m.json", "p.exe"}));
    }
    // A description carries no version, so its -surum is nobody's concern.
    Sonuc s = imzala(aciklama({"-eklenti", "ornek", "-surum", "\xff"}));
    ASSERT_EQ(s.durum, 0) << s.hata;
    EXPECT_EQ(oku("m.json"), beklenen_aciklama("ornek", "{}"));
    s = imzala(manifest({"-eklenti", "a\x01\x7f\n", "-surum", "\t1\xc2\x85"}));
    ASSERT_EQ(s.durum, 0) << s.hata;
    EXPECT_EQ(oku("m.json"), beklenen_manifest("a\x01\x7f\n", "\"a\\u0001\x7f\\n\"", "\t1\xc2\x85",
                                               "\"\\t1\xc2\x85\"", "eklenti", false));
}

// Nothing is positional: a word left after the options was meant for one of them. The run stops
// before it reads or writes anything, even where the options alone would make a whole command.
TEST_F(Imzala, ArgumentsLeftAfterTheOptionsAreACommandLineError) {
    yaz("p.exe", "eklenti");
    yaz("m.json", "eski");
    const std::vector<std::string> tam = {"-key", "k.key", "-dosya", "p.exe", "-cikti", "m.json"};
    auto ile = [&tam](std::vector<std::string> ek) {
        ek.insert(ek.begin(), tam.begin(), tam.end());
        return ek;
    };
    const std::pair<std::vector<std::string>, std::string> durumlar[] = {
        {ile({"-acilis", "false"}),
         "unexpected argument: \"false\" (a boolean value is joined: write -acilis=false)\n"},
        {ile({"-acilis", "0", "-cikti", "n.json"}),
         "unexpected argument: \"0\" (a boolean value is joined: write -acilis=0)\n"},
        {ile({"--acilis", "True"}),
         "unexpected argument: \"True\" (a boolean value is joined: write -acilis=True)\n"},
        {ile({"dur", "-cikti", "n.json", "-x"}), "unexpected argument: \"dur\"\n"},
        {ile({"-"}), "unexpected argument: \"-\"\n"},
        {ile({"--", "-acilis"}), "unexpected argument: \"-acilis\"\n"},
        {{"-key", "k.key", "-dosya", "my", "p.exe", "-cikti", "m.json"},
         "unexpected argument: \"p.exe\"\n"},
        {{"-uret", "yeni.key", "fazla"}, "unexpected argument: \"fazla\"\n"},
    };
    for (const auto& [args, mesaj] : durumlar) {
        SCOPED_TRACE(::testing::PrintToString(args));
        kullanim_bekle(imzala(args), 2, mesaj);
        EXPECT_EQ(oku("m.json"), "eski");
        EXPECT_EQ(dosyalar(), (std::vector<std::string>{"k.key", "m.json", "p.exe"}));
    }
    // A final "--" alone leaves nothing over.
    Sonuc s = imzala(ile({"-acilis", "--"}));
    ASSERT_EQ(s.durum, 0) << s.hata;
    EXPECT_EQ(oku("m.json"), beklenen_manifest("", "\"\"", "1.0.0", "\"1.0.0\"", "eklenti", true));
}

TEST_F(Imzala, AnExistingManifestIsReplacedAndKeepsItsBits) {
    yaz("p.exe", "eklenti");
    yaz("m.json", std::string(5000, 'x'));
    if (!windows_mu()) fs::permissions(dizin / "m.json", fs::perms(0600));
    ASSERT_EQ(imzala({"-key", "k.key", "-dosya", "p.exe", "-cikti", "m.json"}).durum, 0);
    EXPECT_EQ(oku("m.json"), beklenen_manifest("", "\"\"", "1.0.0", "\"1.0.0\"", "eklenti", false));
    if (!windows_mu()) {
        EXPECT_EQ(izin("m.json"), fs::perms(0600));
    }
    EXPECT_EQ(dosyalar(), (std::vector<std::string>{"k.key", "m.json", "p.exe"}));
}

TEST_F(Imzala, NewDocumentsFollowTheUmask) {
    WINDOWSTA_ATLA("Windows files have no POSIX permission bits");
    yaz("p.exe", "eklenti");
    ASSERT_EQ(
        imzala({"-key", "k.key", "-dosya", "p.exe", "-cikti", "m.json"}, {.umask_degeri = 027})
            .durum,
        0);
    EXPECT_EQ(izin("m.json"), fs::perms(0640));
    ASSERT_EQ(imzala({"-uret", "a.key"}, {.umask_degeri = 077}).durum, 0);
    EXPECT_EQ(izin("a.key"), fs::perms(0600));
}

// A write that fails part-way must leave the old file exactly as it was, and no stray file.
TEST_F(Imzala, AFailedWriteLeavesTheOldFileWhole) {
    yaz("p.exe", "eklenti");
    const std::string eski_manifest = "{\n  \"eski\": true\n}";
    yaz("m.json", eski_manifest);
    yaz("d.imza.json", eski_manifest);
    yaz("d.json", "{}");
    const std::string eski_tohum = oku("k.key");
    yaz("bos.key", "");
    const std::vector<std::string> once = dosyalar();

    // The tool itself ignores the signal that a file-size limit sends, so the write fails.
    const Ayar sinirli{.dosya_siniri = 40, .xfsz_yok_sayilir = windows_mu()};
    hata_bekle(imzala({"-key", "k.key", "-dosya", "p.exe", "-cikti", "m.json"}, sinirli),
               "hata: write m.json: ", "File too large");
    hata_bekle(imzala({"-key", "k.key", "-aciklama", "d.json", "-cikti", "d.imza.json"}, sinirli),
               "hata: write d.imza.json: ", "File too large");
    hata_bekle(imzala({"-uret", "bos.key"}, {.dosya_siniri = 10, .xfsz_yok_sayilir = windows_mu()}),
               "hata: write bos.key: ", "File too large");
    EXPECT_EQ(oku("bos.key"), "");
    EXPECT_EQ(oku("m.json"), eski_manifest);
    EXPECT_EQ(oku("d.imza.json"), eski_manifest);
    EXPECT_EQ(oku("k.key"), eski_tohum);
    EXPECT_EQ(dosyalar(), once);
}

TEST_F(Imzala, ALinkedTargetIsReplacedWhereTheLinkPoints) {
    WINDOWSTA_ATLA("symbolic links need rights on Windows");
    yaz("p.exe", "eklenti");
    fs::create_directory(dizin / "gercek");
    yaz("gercek/m.json", "eski");
    fs::create_symlink("gercek/m.json", dizin / "m.json");
    fs::create_symlink("gercek/yeni.json", dizin / "yeni.json");  // dangling
    fs::create_symlink("m.json", dizin / "zincir.json");

    for (const char* hedef : {"m.json", "yeni.json", "zincir.json"}) {
        Sonuc s = imzala({"-key", "k.key", "-dosya", "p.exe", "-cikti", hedef});
        ASSERT_EQ(s.durum, 0) << s.hata;
        EXPECT_TRUE(fs::is_symlink(dizin / hedef));
    }
    const std::string beklenen =
        beklenen_manifest("", "\"\"", "1.0.0", "\"1.0.0\"", "eklenti", false);
    EXPECT_EQ(oku("gercek/m.json"), beklenen);
    EXPECT_EQ(oku("gercek/yeni.json"), beklenen);
    EXPECT_EQ(std::distance(fs::directory_iterator(dizin / "gercek"), fs::directory_iterator()), 2);
}

// In a sticky world-writable directory, as /tmp is, anyone may plant a link. The kernel follows
// one there only for its owner or the directory's owner; the tool, which follows links itself to
// replace the file they name, keeps the same rule. Users are ids that need no account.
TEST_F(Imzala, LinksInStickyWorldWritableDirectoriesAreFollowedOnlyWhereTheKernelWould) {
    WINDOWSTA_ATLA("symbolic links need rights on Windows");
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to own links as other users and run as them";
    constexpr uid_t kBen = 60001, kBaskasi = 60002;
    yaz("p.exe", "eklenti");
    const std::string manifest =
        beklenen_manifest("", "\"\"", "1.0.0", "\"1.0.0\"", "eklenti", false);
    struct Durum {
        uid_t calistiran;
        uid_t baglanti_sahibi;
        fs::perms dizin_izni;
        bool izlenir;
    };
    const fs::perms ortak = fs::perms(01777);
    const Durum durumlar[] = {
        {kBen, kBaskasi, ortak, false},
        {0, kBaskasi, ortak, false},
        {kBen, kBen, ortak, true},
        {kBen, 0, ortak, true},  // the directory's owner
        {kBen, kBaskasi, fs::perms(0777), true},
    };
    for (const Durum& d : durumlar) {
        for (const char* hedef : {"ortak/m.json", "zincir.json"}) {
            SCOPED_TRACE(::testing::Message()
                         << hedef << " run by " << d.calistiran << ", link owned by "
                         << d.baglanti_sahibi << ", directory " << std::oct
                         << static_cast<int>(d.dizin_izni));
            fs::remove_all(dizin / "ortak");
            fs::remove(dizin / "zincir.json");
            fs::create_directory(dizin / "ortak");
            fs::permissions(dizin / "ortak", d.dizin_izni);
            fs::create_symlink("hedef.json", dizin / "ortak/m.json");
            ASSERT_EQ(
                ::lchown((dizin / "ortak/m.json").c_str(), d.baglanti_sahibi, d.baglanti_sahibi),
                0);
            fs::create_symlink("ortak/m.json", dizin / "zincir.json");
            Sonuc s = imzala({"-key", "k.key", "-dosya", "p.exe", "-cikti", hedef},
                             {.kullanici = d.calistiran});
            if (d.izlenir) {
                EXPECT_EQ(s.durum, 0) << s.hata;
                EXPECT_EQ(oku("ortak/hedef.json"), manifest);
            } else {
                hata_bekle(s, "hata: open " + std::string(hedef) + ": ", "Permission denied");
                std::vector<std::string> kalan;
                for (const auto& g : fs::directory_iterator(dizin / "ortak"))
                    kalan.push_back(g.path().filename());
                EXPECT_EQ(kalan, std::vector<std::string>{"m.json"});
            }
            EXPECT_TRUE(fs::is_symlink(dizin / "ortak/m.json"));
        }
    }
}

// A key the host trusts is never replaced: not by name, not through a link, and the run stops
// before it makes a key at all. Devices still take the seed.
TEST_F(Imzala, KeyGenerationKeepsAKeyFileThatHoldsSomething) {
    const std::string eski = oku("k.key");
    std::vector<std::string> hedefler = {"k.key"};
    if (!windows_mu()) {
        fs::create_symlink("k.key", dizin / "baglanti.key");
        fs::create_symlink("baglanti.key", dizin / "zincir.key");
        hedefler.insert(hedefler.end(), {"baglanti.key", "zincir.key", (dizin / "k.key").string()});
    }
    const std::vector<std::string> once = dosyalar();
    for (const std::string& hedef : hedefler) {
        SCOPED_TRACE(hedef);
        Sonuc s;
        const auto yeni = olusanlar(dizin, [&] { s = imzala({"-uret", hedef}); });
        EXPECT_EQ(s.durum, 1);
        EXPECT_EQ(s.cikti, "");
        EXPECT_EQ(s.hata, "hata: -uret " + hedef + ": dosya zaten var; var olan anahtar korundu\n");
        EXPECT_EQ(oku("k.key"), eski);
        EXPECT_EQ(dosyalar(), once);
        EXPECT_EQ(yeni, std::vector<std::string>{});
    }
    const Sonuc aygit = imzala({"-uret", windows_mu() ? "NUL" : "/dev/null"});
    EXPECT_EQ(aygit.durum, 0) << aygit.hata;
    EXPECT_EQ(aygit.cikti.size(), 45u);
}

// Runs started together on one new name: the last step of each cannot replace, so one wins, the
// others say the key is kept, and the key on disk is the one whose public key was printed. Each
// run is held (by strace) at the sync before its last step, so that all of them have found the
// name free before any takes it. Also where the file system has no rename that refuses to replace
// (forced with strace too), so that the tool falls back on a second name for the new file.
// The same where the name holds an empty file (made by touch or mktemp), which counts as none:
// each run was held after finding it empty, and one key takes its place, with or without a rename
// that exchanges two files.
TEST_F(Imzala, RacingKeyGenerationsLeaveTheWinnersKey) {
    struct Yol {
        const char* ad;
        std::vector<std::string> onek;
    };
    std::vector<Yol> yollar = {{"as started", {}}};
    if (!windows_mu() && std::system("strace -V >/dev/null 2>&1") == 0) {
        const std::vector<std::string> bekle =
            izleyerek({"strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=fsync,renameat2",
                       "-e", "inject=fsync:delay_enter=300000"});
        yollar.push_back({"held before the last step", bekle});
        std::vector<std::string> yok = bekle;
        yok.insert(yok.end(), {"-e", "inject=renameat2:error=EINVAL"});
        yollar.push_back({"held, with no rename that refuses to replace", yok});
    }
    std::vector<std::pair<Yol, bool>> kosullar;
    for (const Yol& yol : yollar)
        for (const bool bos : {false, true}) kosullar.emplace_back(yol, bos);
    for (const auto& [yol, bos] : kosullar) {
        SCOPED_TRACE(std::string(yol.ad) + (bos ? ", on an empty file" : ", on a new name"));
        fs::remove(dizin / "ortak.key");
        if (bos) yaz("ortak.key", "");
        std::vector<std::string> onek = yol.onek;
        onek.insert(onek.end(), komut.begin(), komut.end());
        constexpr int kKosu = 8;
        std::vector<Sonuc> sonuclar(kKosu);
        std::vector<std::thread> kosular;
        for (Sonuc& sonuc : sonuclar)
            kosular.emplace_back([&] {
                sonuc =
                    calistirici::calistir(onek, {"-uret", "ortak.key"}, {.dizin = dizin.string()});
            });
        for (std::thread& k : kosular) k.join();
        int kazanan = 0;
        for (const Sonuc& s : sonuclar) {
            if (s.durum == 0) {
                ++kazanan;
                const std::string tohum = oku("ortak.key");
                ASSERT_EQ(tohum.size(), 44u);
                EXPECT_EQ(s.cikti,
                          kahin::base64(kahin::acik_anahtar(kahin::base64_coz(tohum))) + "\n");
            } else {
                EXPECT_EQ(s.durum, 1);
                EXPECT_EQ(s.cikti, "");
                EXPECT_EQ(s.hata,
                          "hata: -uret ortak.key: dosya zaten var; var olan anahtar korundu\n");
            }
        }
        EXPECT_EQ(kazanan, 1);
        EXPECT_EQ(dosyalar(), (std::vector<std::string>{"k.key", "ortak.key"}));
    }
}

// Another key made at the same name while the seed is being written: the run is held (strace) on
// entering the sync of its temporary file, and the other key is written then. The last step does
// not replace it, on either system. The same when the name held an empty file at the start, which
// the other key is written into.
TEST_F(Imzala, AKeyMadeWhileTheSeedIsWrittenIsKept) {
    if (std::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is missing";
    const std::string baskasi = "baskasinin anahtari";
    const fs::path hedef = dizin / "ortak.key";
    std::vector<std::string> hepsi =
        izleyerek({"strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=fsync", "-e",
                   "inject=fsync:delay_enter=1000000"});
    hepsi.insert(hepsi.end(), komut.begin(), komut.end());
    for (const bool bos : {false, true}) {
        SCOPED_TRACE(bos ? "on an empty file" : "on a new name");
        fs::remove(hedef);
        if (bos) yaz("ortak.key", "");
        bool yapildi = false;
        const auto araya_gir = [&](pid_t pid) {
            const int surec = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
            pollfd bitis{surec, POLLIN, 0};
            const auto gecici = [](pid_t tid, unsigned long fd) {
                std::error_code ec;
                const fs::path yol = fs::read_symlink(
                    "/proc/" + std::to_string(tid) + "/fd/" + std::to_string(fd), ec);
                const std::string ad = yol.filename().string();
                return ad.starts_with(".ortak.key.") && ad.ends_with(".tmp");
            };
            while (!calistirici::cagrida_duran(pid, SYS_fsync, gecici) &&
                   ::poll(&bitis, 1, 5) == 0) {
            }
            if (surec >= 0) ::close(surec);
            if (bitis.revents & POLLIN) return;
            calistirici::yaz(hedef, baskasi);
            yapildi = true;
        };
        Sonuc s = calistirici::calistir(hepsi, {"-uret", "ortak.key"},
                                        {.dizin = dizin.string(), .basladiginda = araya_gir});
        ASSERT_TRUE(yapildi) << "the run ended before it synced its temporary file";
        baskasinin_anahtari_korundu(s, baskasi);
    }
}

// A seed on a new name, where the rename that refuses to replace fails (strace's fault injection):
// a file system without it (EINVAL, ENOSYS, EOPNOTSUPP) gets a second name for the new file and
// the key, with nothing else left; a rename refused for what it is (EPERM, EACCES) is reported
// and not tried another way. Where names made cannot go again (unlinkat refused, as in an
// append-only folder behind a FUSE mount), nothing is made at the key's name, the step that failed
// is named, and every name the run made is empty; so too where only the temporary name cannot
// go once the key's name is made.
TEST_F(Imzala, ASecondNameIsMadeOnlyWhereTheFileSystemHasNoRenameThatRefusesToReplace) {
    WINDOWSTA_ATLA("strace injects failures into Linux system calls");
    if (std::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is missing";
    struct Durum {
        std::vector<std::string> arizalar;  // strace's injections
        std::string hata;                   // empty: the key is written
    };
    const Durum durumlar[] = {
        {{"renameat2:error=EINVAL"}, ""},
        {{"renameat2:error=ENOSYS"}, ""},
        {{"renameat2:error=EOPNOTSUPP"}, ""},
        {{"renameat2:error=EPERM"}, "hata: rename ortak.key: Operation not permitted\n"},
        {{"renameat2:error=EACCES"}, "hata: rename ortak.key: Permission denied\n"},
        {{"renameat2:error=EINVAL", "unlinkat:error=EPERM"},
         "hata: unlink ortak.key: Operation not permitted\n"},
        // The trial name goes, so the key gets its second name; then only the temporary name
        // stays (the folder changed under the run): the key's new name must go again.
        {{"renameat2:error=EINVAL", "unlinkat:error=EPERM:when=2"},
         "hata: unlink ortak.key: Operation not permitted\n"},
    };
    for (const Durum& d : durumlar) {
        std::vector<std::string> strace = {"strace", "-f", "-qq", "-o", "/dev/null"};
        std::string iz;
        for (const std::string& ariza : d.arizalar) {
            strace.insert(strace.end(), {"-e", "inject=" + ariza});
            iz += ariza + " ";
        }
        SCOPED_TRACE(iz);
        strace = izleyerek(strace);
        strace.insert(strace.end(), komut.begin(), komut.end());
        fs::remove(dizin / "ortak.key");
        Sonuc s;
        const auto yeni = olusanlar(dizin, [&] {
            s = calistirici::calistir(strace, {"-uret", "ortak.key"}, {.dizin = dizin.string()});
        });
        if (d.hata.empty()) {
            anahtar_yapildi(s, "ortak.key");
            EXPECT_EQ(dosyalar(), (std::vector<std::string>{"k.key", "ortak.key"}));
        } else {
            EXPECT_EQ(s.durum, 1);
            EXPECT_EQ(s.cikti, "");
            EXPECT_EQ(s.hata, d.hata);
            EXPECT_FALSE(var("ortak.key"));
        }
        for (const std::string& ad : yeni) {
            if (ad != "ortak.key" && var(ad)) {
                EXPECT_EQ(oku(ad), "") << ad << " still holds what was written";
                fs::remove(dizin / ad);
            }
        }
    }
    EXPECT_EQ(dosyalar(), (std::vector<std::string>{"k.key"}));
}

// An empty file filled by some writer at the very last step, while the run swaps its key in
// (held there by strace): what was swapped out is no longer empty, so it goes back, and the run
// fails as at a key that was there. (Where the file system has no exchange, the plain rename
// that takes its place keeps other runs out by the lock, but not such a writer.)
TEST_F(Imzala, AnEmptyFileFilledAtTheLastStepIsKept) {
    WINDOWSTA_ATLA("strace holds the native tool in its last step");
    if (std::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is missing";
    const std::string baskasi = "baskasinin anahtari";
    std::vector<std::string> hepsi =
        izleyerek({"strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=renameat2", "-e",
                   "inject=renameat2:delay_enter=1000000:when=1"});
    hepsi.insert(hepsi.end(), komut.begin(), komut.end());
    yaz("ortak.key", "");
    bool yapildi = false;
    const auto araya_gir = [&](pid_t pid) {
        const int surec = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
        pollfd bitis{surec, POLLIN, 0};
        const auto herhangi = [](pid_t, unsigned long) { return true; };
        while (!calistirici::cagrida_duran(pid, SYS_renameat2, herhangi) &&
               ::poll(&bitis, 1, 5) == 0) {
        }
        if (surec >= 0) ::close(surec);
        if (bitis.revents & POLLIN) return;
        const int fd = ::open((dizin / "ortak.key").c_str(), O_WRONLY | O_APPEND);
        yapildi = fd >= 0 && ::write(fd, baskasi.data(), baskasi.size()) ==
                                 static_cast<ssize_t>(baskasi.size());
        ::close(fd);
    };
    Sonuc s = calistirici::calistir(hepsi, {"-uret", "ortak.key"},
                                    {.dizin = dizin.string(), .basladiginda = araya_gir});
    ASSERT_TRUE(yapildi);
    baskasinin_anahtari_korundu(s, baskasi);
}

// A run under gdb, held at each end of its exchange until the test sends a word ("adim": on to the
// next stop, "son": on to the end) through a FIFO made for that stop alone, so that the test can
// open it only once the run stands there. gdb writes to the tool's streams too, so the tool's go
// to files; gdb ends with the tool's status.
constexpr const char* kSurucu = R"(import os
gdb.execute("catch syscall renameat2")
gdb.execute("run -uret ortak.key > surucu/%s.cikti 2> surucu/%s.hata" % (ad, ad))
adim = 0
while gdb.selected_inferior().pid:
    kapi = "surucu/%s.%d" % (ad, adim)
    adim += 1
    os.mkfifo(kapi)
    with open(kapi) as f:
        emir = f.read()
    os.remove(kapi)
    if emir == "son":
        gdb.execute("delete")
    gdb.execute("continue")
gdb.execute("quit $_exitcode")
)";

// Three runs on one empty file, each held at its last step, let go in the order that the exchange
// alone gets wrong: A swaps its key in, then B, then C; B sees A's key come out and swaps back
// (C's key goes out), then C sees B's key come out and swaps back. A's key is printed and B's is
// on the disk. The lock keeps B and C from their checks until A has finished: a run found waiting
// for it is left to go on by itself.
TEST_F(Imzala, ThreeRunsSwappingOnAnEmptyFileLeaveThePrintedKey) {
    WINDOWSTA_ATLA("gdb holds the native tool in its last step");
    yaz("ortak.key", "");
    fs::create_directory(dizin / "surucu");
    struct Kosu {
        std::string ad;
        std::atomic<pid_t> pid{0};
        std::atomic<bool> bitti{false};
        int adim = 0;
        std::optional<Sonuc> sonuc{};
        std::thread is{};
    };
    Kosu kosular[3] = {{"A"}, {"B"}, {"C"}};
    // Asleep, not stopped by gdb, which catches a system call by stopping the run at every one.
    const auto uyuyan = [](pid_t tid, unsigned long) {
        const std::string durum = calistirici::oku("/proc/" + std::to_string(tid) + "/stat");
        const std::size_t son = durum.rfind(") ");
        return son != std::string::npos && durum.compare(son + 2, 1, "S") == 0;
    };
    // The FIFO of run k's next stop, open for writing; -1 when the run waits for the lock or ended.
    const auto durunca = [&](Kosu& k) {
        const fs::path kapi = dizin / "surucu" / (k.ad + "." + std::to_string(k.adim));
        for (;;) {
            const int fd = ::open(kapi.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                ++k.adim;
                return fd;
            }
            if (k.bitti ||
                (k.pid && (calistirici::cagrida_duran(k.pid, SYS_flock, uyuyan) ||
                           calistirici::cagrida_duran(k.pid, SYS_clock_nanosleep, uyuyan))))
                return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    int kapilar[3];
    for (int i = 0; i < 3; ++i) {
        Kosu& k = kosular[i];
        calistirici::yaz(dizin / "surucu" / (k.ad + ".py"), kSurucu);
        k.is = std::thread([&] {
            k.sonuc = gdb_altinda(
                komut,
                {"set startup-with-shell on", "python ad = '" + k.ad + "'",
                 "source surucu/" + k.ad + ".py"},
                {}, {.dizin = dizin.string(), .basladiginda = [&](pid_t p) { k.pid = p; }});
            k.bitti = true;
        });
        kapilar[i] = durunca(k);
    }
    // Each word is sent once the run stands where the one before left it: at its next stop, or
    // after "son" at its end.
    for (const auto& [i, emir] :
         {std::pair{0, "adim"}, {1, "adim"}, {2, "adim"}, {1, "son"}, {2, "son"}, {0, "son"}}) {
        if (kapilar[i] < 0) continue;
        EXPECT_EQ(::write(kapilar[i], emir, std::strlen(emir)),
                  static_cast<ssize_t>(std::strlen(emir)));
        ::close(kapilar[i]);
        kapilar[i] = durunca(kosular[i]);
    }
    for (Kosu& k : kosular) k.is.join();
    for (Kosu& k : kosular) GDB_YOKSA_ATLA(k.sonuc);
    const std::string tohum = kahin::base64_coz(oku("ortak.key"));
    ASSERT_EQ(tohum.size(), 32u);
    int kazanan = 0;
    for (Kosu& k : kosular) {
        SCOPED_TRACE(k.ad + ": " + k.sonuc->cikti + k.sonuc->hata);
        const std::string cikti = oku("surucu/" + k.ad + ".cikti");
        if (k.sonuc->durum == 0) {
            ++kazanan;
            EXPECT_EQ(cikti, kahin::base64(kahin::acik_anahtar(tohum)) + "\n");
        } else {
            EXPECT_EQ(k.sonuc->durum, 1);
            EXPECT_EQ(cikti, "");
            EXPECT_EQ(oku("surucu/" + k.ad + ".hata"),
                      "hata: -uret ortak.key: dosya zaten var; var olan anahtar korundu\n");
        }
    }
    EXPECT_EQ(kazanan, 1);
    fs::remove_all(dizin / "surucu");
    EXPECT_EQ(dosyalar(), (std::vector<std::string>{"k.key", "ortak.key"}));
}

// A process and everything it started, ended with sinyal.
void agaci_sonlandir(pid_t pid, int sinyal) {
    std::error_code ec;
    for (fs::directory_iterator i("/proc/" + std::to_string(pid) + "/task", ec), son;
         !ec && i != son; i.increment(ec)) {
        std::istringstream cocuklar(calistirici::oku(i->path() / "children"));
        for (pid_t cocuk; cocuklar >> cocuk;) agaci_sonlandir(cocuk, sinyal);
    }
    ::kill(pid, sinyal);
}

// The processes whose command line names program and whose working folder is klasor: a Windows
// program under wine, which wine starts apart from the program that asked for it.
std::vector<pid_t> surecler(const std::string& program, const fs::path& klasor) {
    std::vector<pid_t> bulunan;
    std::error_code ec;
    for (fs::directory_iterator i("/proc", ec), son; !ec && i != son; i.increment(ec)) {
        const std::string ad = i->path().filename();
        if (ad.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code yok;
        std::string komut_satiri;
        // A process that ends while it is looked at can no longer be read: it is none of them.
        try {
            komut_satiri = calistirici::oku(i->path() / "cmdline");
        } catch (const std::ios_base::failure&) {
            continue;
        }
        if (komut_satiri.find(program) != std::string::npos &&
            fs::equivalent(fs::read_symlink(i->path() / "cwd", yok), klasor, yok))
            bulunan.push_back(std::stoi(ad));
    }
    return bulunan;
}

// Far past the tool's own wait for a lock: a run still going by then waits for ever.
constexpr int kAsimMs = 30000;

// The kinds of lock a program may hold on a file natively: flock(2), and the POSIX record locks
// of fcntl(2) and lockf(3), which the kernel keeps apart from flock's.
enum class KilitTuru { flock, fcntl, lockf };

bool kilit(int fd, KilitTuru tur, bool al) {
    switch (tur) {
        case KilitTuru::flock:
            return ::flock(fd, al ? LOCK_EX : LOCK_UN) == 0;
        case KilitTuru::fcntl: {
            struct flock kayit {};
            kayit.l_type = al ? F_WRLCK : F_UNLCK;
            kayit.l_whence = SEEK_SET;
            return ::fcntl(fd, F_SETLKW, &kayit) == 0;
        }
        case KilitTuru::lockf:
            return ::lockf(fd, al ? F_LOCK : F_ULOCK, 0) == 0;
    }
    return false;
}

// Runs the tool while another program holds ad locked, as the user's own tools lock a file:
// natively with a lock of the kind given, under wine LockFileEx from a Windows program. The holder
// lets go once the run has gone on for birakma_ms, or (when it is negative) holds on until the run
// ends: for flock natively that is flock(1) around the run, the usual idiom. basladiginda is
// called with the run's process once it is started, and a run that goes on past kAsimMs is ended
// and marked asildi.
Sonuc kilitliyken(const std::vector<std::string>& komut, const fs::path& dizin,
                  const std::string& ad, int birakma_ms, const std::vector<std::string>& args,
                  bool& asildi, const std::function<void(pid_t)>& basladiginda = {},
                  KilitTuru tur = KilitTuru::flock) {
    asildi = false;
    const auto bekle = [&](pid_t pid, int tutan) {
        if (basladiginda) basladiginda(pid);
        const int surec = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
        pollfd bitis{surec, POLLIN, 0};
        if (birakma_ms >= 0 && ::poll(&bitis, 1, birakma_ms) == 0 && tutan >= 0)
            kilit(tutan, tur, false);
        asildi = surec >= 0 && ::poll(&bitis, 1, kAsimMs) == 0;
        if (asildi) agaci_sonlandir(pid, SIGKILL);
        if (surec >= 0) ::close(surec);
    };
    if (windows_mu()) {
        std::vector<std::string> hepsi = {
            "kilitle", ad, std::to_string(birakma_ms < 0 ? 2 * kAsimMs : birakma_ms), komut.back()};
        hepsi.insert(hepsi.end(), args.begin(), args.end());
        return calistirici::calistir(
            calistirici::komut("IMZALA_YOKLAMA_KOMUT"), hepsi,
            {.dizin = dizin.string(), .basladiginda = [&](pid_t pid) { bekle(pid, -1); }});
    }
    if (birakma_ms < 0 && tur == KilitTuru::flock) {
        std::vector<std::string> flock = {"flock", ad};
        flock.insert(flock.end(), komut.begin(), komut.end());
        return calistirici::calistir(
            flock, args,
            {.dizin = dizin.string(), .basladiginda = [&](pid_t pid) { bekle(pid, -1); }});
    }
    const int tutan = ::open((dizin / ad).c_str(), O_RDWR | O_CLOEXEC);
    EXPECT_TRUE(kilit(tutan, tur, true));
    Sonuc s = calistirici::calistir(
        komut, args,
        {.dizin = dizin.string(), .basladiginda = [&](pid_t pid) { bekle(pid, tutan); }});
    ::close(tutan);
    return s;
}

// An empty key file that another program keeps locked: the run waits for it a few seconds at
// most, then fails with one line and leaves the file as it was, without having made anything; a
// holder that lets go within that time lets the run take the file's place.
TEST_F(Imzala, AnEmptyKeyFileLockedByAnotherProgramIsWaitedForOnlyAWhile) {
    if (windows_mu() && calistirici::komut("IMZALA_YOKLAMA_KOMUT").empty())
        GTEST_SKIP() << "IMZALA_YOKLAMA_KOMUT names the Windows program that holds the lock";
    if (!windows_mu() && std::system("flock -V >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "flock(1) is missing";
    // Natively each kind of lock; before, a record lock (fcntl, lockf) was not waited for.
    std::vector<KilitTuru> turler = {KilitTuru::flock};
    if (!windows_mu()) turler.insert(turler.end(), {KilitTuru::fcntl, KilitTuru::lockf});
    for (const KilitTuru tur : turler)
        for (const int birakma_ms : {-1, 1000}) {
            SCOPED_TRACE(tur == KilitTuru::flock   ? "flock"
                         : tur == KilitTuru::fcntl ? "fcntl"
                                                   : "lockf");
            SCOPED_TRACE(birakma_ms < 0 ? "held throughout" : "let go after a second");
            fs::remove(dizin / "ortak.key");
            yaz("ortak.key", "");
            bool asildi = false;
            Sonuc s;
            const auto yeni = olusanlar(dizin, [&] {
                s = kilitliyken(komut, dizin, "ortak.key", birakma_ms, {"-uret", "ortak.key"},
                                asildi, {}, tur);
            });
            ASSERT_FALSE(asildi) << "the run still waited after " << kAsimMs << " ms";
            if (birakma_ms < 0) {
                EXPECT_EQ(s.durum, 1);
                EXPECT_EQ(s.cikti, "");
                EXPECT_EQ(s.hata,
                          "hata: lock ortak.key: baska bir program dosyayi kilitli tutuyor\n");
                EXPECT_EQ(oku("ortak.key"), "");
                EXPECT_EQ(yeni, std::vector<std::string>{});
            } else {
                EXPECT_EQ(s.durum, 0) << s.hata;
                const std::string tohum = kahin::base64_coz(oku("ortak.key"));
                ASSERT_EQ(tohum.size(), 32u);
                EXPECT_EQ(s.cikti, kahin::base64(kahin::acik_anahtar(tohum)) + "\n");
            }
            EXPECT_EQ(dosyalar(), (std::vector<std::string>{"k.key", "ortak.key"}));
        }
}

// Whether the run of pid (strace and the tool under it) stands in flock and stays there, as strace
// holds it at entering one try; false once the run has ended. A try that is not held passes in
// microseconds, so a thread seen in flock through every look over 100 ms is the held one.
bool denemede_tutulur(pid_t pid) {
    const auto herhangi = [](pid_t, unsigned long) { return true; };
    const int surec = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    pollfd bitis{surec, POLLIN, 0};
    bool tutuldu = false;
    for (int ust_uste = 0; !tutuldu && ::poll(&bitis, 1, 5) == 0;) {
        ust_uste = calistirici::cagrida_duran(pid, SYS_flock, herhangi) ? ust_uste + 1 : 0;
        tutuldu = ust_uste >= 20;
    }
    if (surec >= 0) ::close(surec);
    return tutuldu;
}

// The wait for another program's lock ends at the first try after what it waits for has come: the
// file at the name filled, or replaced by a file with content or by another empty one (the run
// then fails as at a key that was there, and keeps what is there), or the lock let go (the run
// takes the file's place). strace holds the run on entering its third try while the case makes
// the change; its record must show no try after that one, and each pause between tries the short
// one, not a wait to the end of the limit.
TEST_F(Imzala, AChangeToALockedEmptyKeyFileEndsTheWaitAtTheNextTry) {
    WINDOWSTA_ATLA("strace counts the native tool's tries");
    if (std::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is missing";
    const std::string baskasi = "baskasinin anahtari";
    struct Durum {
        const char* ad;
        std::function<void()> degistir;  // none: the holder lets go
        std::string kalan;               // what ortak.key holds after a failed run
        // The line of a failed run: a key is kept as a key; an empty file, which is no key, is
        // still a file made by another.
        std::string hata = "hata: -uret ortak.key: dosya zaten var; var olan anahtar korundu\n";
    };
    const auto yerine_koy = [&](const std::string& icerik) {
        yaz("baska", icerik);
        fs::rename(dizin / "baska", dizin / "ortak.key");
    };
    const Durum durumlar[] = {
        {"filled", [&] { std::ofstream(dizin / "ortak.key", std::ios::app) << baskasi; }, baskasi},
        {"replaced by a file with content", [&] { yerine_koy(baskasi); }, baskasi},
        {"replaced by another empty file", [&] { yerine_koy(""); }, "",
         "hata: open ortak.key: File exists\n"},
        {"let go", nullptr, ""},
    };
    const fs::path iz = dizin.string() + ".iz";
    std::vector<std::string> strace =
        izleyerek({"strace", "-f", "-qq", "-o", iz.string(), "-e", "trace=flock,clock_nanosleep",
                   "-e", "inject=flock:delay_enter=1000000:when=3"});
    strace.insert(strace.end(), komut.begin(), komut.end());
    for (const Durum& d : durumlar) {
        SCOPED_TRACE(d.ad);
        fs::remove(dizin / "ortak.key");
        yaz("ortak.key", "");
        const int tutan = ::open((dizin / "ortak.key").c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_EQ(::flock(tutan, LOCK_EX), 0);
        bool tutuldu = false;
        const Sonuc s =
            calistirici::calistir(strace, {"-uret", "ortak.key"},
                                  {.dizin = dizin.string(), .basladiginda = [&](pid_t pid) {
                                       tutuldu = denemede_tutulur(pid);
                                       if (!d.degistir) ::flock(tutan, LOCK_UN);
                                       if (tutuldu && d.degistir) d.degistir();
                                   }});
        ::close(tutan);
        ASSERT_TRUE(tutuldu) << "the run was not seen held in its third try\n" << s.hata;
        std::istringstream kayit(calistirici::oku(iz));
        fs::remove(iz);
        int deneme = 0;
        for (std::string satir; std::getline(kayit, satir);) {
            if (satir.find("flock(") != std::string::npos) ++deneme;
            if (satir.find("clock_nanosleep(") != std::string::npos) {
                EXPECT_NE(satir.find("{tv_sec=0, tv_nsec=10000000}"), std::string::npos) << satir;
            }
        }
        EXPECT_EQ(deneme, 3);
        if (!d.degistir) {
            anahtar_yapildi(s, "ortak.key");
            EXPECT_EQ(dosyalar(), (std::vector<std::string>{"k.key", "ortak.key"}));
        } else {
            EXPECT_EQ(s.durum, 1);
            EXPECT_EQ(s.cikti, "");
            EXPECT_EQ(s.hata, d.hata);
            EXPECT_EQ(oku("ortak.key"), d.kalan);
            EXPECT_EQ(dosyalar(), (std::vector<std::string>{"k.key", "ortak.key"}));
        }
    }
}

// The pause a thread of process pid is waiting out, in microseconds: wine makes Windows' Sleep a
// select with no descriptors, whose time-out is read from the process's memory (as root, who may
// read any process's). Nothing while no thread of it pauses so.
std::optional<long> wine_duraklamasi(pid_t pid) {
    const fs::path surec = "/proc/" + std::to_string(pid);
    std::error_code ec;
    for (fs::directory_iterator i(surec / "task", ec), son; !ec && i != son; i.increment(ec)) {
        std::istringstream cagri;
        // A thread that ends while it is looked at can no longer be read: it pauses no more.
        try {
            cagri.str(calistirici::oku(i->path() / "syscall"));
        } catch (const std::ios_base::failure&) {
            continue;
        }
        long numara = -1;
        std::string arg[5];
        if (!(cagri >> numara >> arg[0] >> arg[1] >> arg[2] >> arg[3] >> arg[4]) ||
            (numara != SYS_select && numara != SYS_pselect6) ||
            std::stoul(arg[0], nullptr, 16) != 0)
            continue;
        const int bellek = ::open((surec / "mem").c_str(), O_RDONLY | O_CLOEXEC);
        long sure[2] = {-1, -1};  // seconds, then micro- (select) or nanoseconds (pselect6)
        const auto adres = static_cast<off_t>(std::stoul(arg[4], nullptr, 16));
        const bool okundu = bellek >= 0 && ::pread(bellek, sure, sizeof sure, adres) == sizeof sure;
        if (bellek >= 0) ::close(bellek);
        if (!okundu) continue;
        return sure[0] * 1'000'000 + (numara == SYS_select ? sure[1] : sure[1] / 1000);
    }
    return std::nullopt;
}

// Under wine, the wait for another program's LockFileEx pauses 10 ms between tries, and ends at
// the first try after the file at the name is replaced, by a file with content or by another
// empty one: the run then fails as at a file that was there, and leaves it. The run is seen
// waiting once the Windows tool stands in one of its pauses; the pause asked for is read then.
TEST_F(Imzala, UnderWineTheLockWaitPausesBrieflyAndEndsOnAReplacedFile) {
    if (!windows_mu()) GTEST_SKIP() << "AChangeToALockedEmptyKeyFileEndsTheWaitAtTheNextTry";
    if (calistirici::komut("IMZALA_YOKLAMA_KOMUT").empty())
        GTEST_SKIP() << "IMZALA_YOKLAMA_KOMUT names the Windows program that holds the lock";
    if (::geteuid() != 0) GTEST_SKIP() << "the pause is read from the tool's memory, as root";
    const std::string baskasi = "baskasinin anahtari";
    struct Durum {
        const char* ad;
        std::string icerik;  // what replaces the empty file
        std::string hata;    // the line that ends the run, up to the system's reason
    };
    const Durum durumlar[] = {
        {"replaced by a file with content", baskasi,
         "hata: -uret ortak.key: dosya zaten var; var olan anahtar korundu\n"},
        {"replaced by another empty file", "", "hata: open ortak.key: "},
    };
    for (const Durum& d : durumlar) {
        SCOPED_TRACE(d.ad);
        fs::remove(dizin / "ortak.key");
        yaz("ortak.key", "");
        std::optional<long> duraklama;
        const auto degistir = [&](pid_t) {
            for (int i = 0; i < kAsimMs / 5 && !duraklama; ++i) {
                for (const pid_t kosu : surecler(komut.back(), dizin))
                    if (!duraklama) duraklama = wine_duraklamasi(kosu);
                if (!duraklama) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            yaz("baska", d.icerik);
            fs::rename(dizin / "baska", dizin / "ortak.key");
        };
        bool asildi = false;
        const Sonuc s =
            kilitliyken(komut, dizin, "ortak.key", -1, {"-uret", "ortak.key"}, asildi, degistir);
        ASSERT_FALSE(asildi) << "the run still waited after " << kAsimMs << " ms";
        ASSERT_TRUE(duraklama) << "the run was not seen pausing";
        EXPECT_GT(*duraklama, 0);
        EXPECT_LE(*duraklama, 10'000);
        EXPECT_EQ(s.durum, 1);
        EXPECT_EQ(s.cikti, "");
        EXPECT_TRUE(s.hata.starts_with(d.hata) && s.hata.ends_with("\n")) << s.hata;
        EXPECT_EQ(s.hata.find("kilitli"), std::string::npos) << s.hata;
        EXPECT_EQ(oku("ortak.key"), d.icerik);
        EXPECT_EQ(dosyalar(), (std::vector<std::string>{"k.key", "ortak.key"}));
    }
}

// A run ended while it waits for that lock, as a CI time-out ends it (SIGKILL; TerminateProcess
// under wine) or as a user does (SIGTERM), has made nothing: the seed never reached the disk.
// Natively the run is ended once it is seen waiting; under wine, after a while well within its
// wait.
TEST_F(Imzala, ARunEndedWhileItWaitsForALockHasMadeNothing) {
    if (windows_mu() && calistirici::komut("IMZALA_YOKLAMA_KOMUT").empty())
        GTEST_SKIP() << "IMZALA_YOKLAMA_KOMUT names the Windows program that holds the lock";
    const auto bekliyor = [](pid_t pid) {
        const auto herhangi = [](pid_t, unsigned long) { return true; };
        return calistirici::cagrida_duran(pid, SYS_flock, herhangi) ||
               calistirici::cagrida_duran(pid, SYS_clock_nanosleep, herhangi);
    };
    for (const int sinyal : {SIGKILL, SIGTERM}) {
        SCOPED_TRACE(::strsignal(sinyal));
        yaz("ortak.key", "");
        bool gonderildi = false;
        const auto sonlandir = [&](pid_t pid) {
            if (windows_mu()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2500));
                for (const pid_t kosu : surecler(komut.back(), dizin)) {
                    ::kill(kosu, sinyal);
                    gonderildi = true;
                }
                return;
            }
            const int surec = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
            pollfd bitis{surec, POLLIN, 0};
            while (!bekliyor(pid) && ::poll(&bitis, 1, 1) == 0) {
            }
            gonderildi = ::kill(pid, sinyal) == 0;
            if (surec >= 0) ::close(surec);
        };
        bool asildi = false;
        Sonuc s;
        const auto yeni = olusanlar(dizin, [&] {
            s = kilitliyken(komut, dizin, "ortak.key", kAsimMs, {"-uret", "ortak.key"}, asildi,
                            sonlandir);
        });
        ASSERT_TRUE(gonderildi) << "the run was not found waiting";
        ASSERT_FALSE(asildi) << "the run went on after " << ::strsignal(sinyal);
        if (!windows_mu()) {
            EXPECT_EQ(s.durum, 128 + sinyal);
        }
        EXPECT_EQ(s.cikti, "");
        EXPECT_EQ(yeni, std::vector<std::string>{});
        EXPECT_EQ(oku("ortak.key"), "");
        EXPECT_EQ(dosyalar(), (std::vector<std::string>{"k.key", "ortak.key"}));
    }
}

// Signing never writes over what it reads, whatever name leads to the input.
TEST_F(Imzala, TheOutputNeverTakesThePlaceOfAnInput) {
    yaz("p.exe", "eklenti");
    yaz("d.json", "{}");
    fs::create_hard_link(dizin / "p.exe", dizin / "ikinci.exe");
    struct Durum {
        std::vector<std::string> args;
        std::string secenek;
        bool posix = false;
        Cikti cikti = Cikti::yakala;
    };
    std::vector<Durum> durumlar = {
        {{"-key", "k.key", "-dosya", "p.exe", "-cikti", "k.key"}, "-key"},
        {{"-key", "k.key", "-dosya", "p.exe", "-cikti", "p.exe"}, "-dosya"},
        {{"-key", "k.key", "-dosya", "p.exe", "-cikti", "ikinci.exe"}, "-dosya"},
        {{"-key", "k.key", "-aciklama", "d.json", "-cikti", "d.json"}, "-aciklama"},
        {{"-key", "k.key", "-aciklama", "d.json", "-cikti", "k.key"}, "-key"},
        {{"-key", "k.key", "-dosya", "p.exe", "-cikti", "baglanti"}, "-key", true},
        {{"-key", "k.key", "-aciklama", "d.json", "-cikti", "/dev/stdout"},
         "-key",
         true,
         Cikti::ekle},
    };
    if (!windows_mu()) fs::create_symlink("k.key", dizin / "baglanti");
    const std::string anahtar = oku("k.key");
    const std::vector<std::string> once = dosyalar();
    for (const Durum& d : durumlar) {
        if (d.posix && windows_mu()) continue;
        SCOPED_TRACE(::testing::PrintToString(d.args));
        Sonuc s = imzala(d.args, {.cikti = d.cikti, .cikti_dosyasi = "k.key"});
        EXPECT_EQ(s.durum, 1);
        EXPECT_EQ(s.cikti, "");
        EXPECT_EQ(s.hata, "hata: -cikti " + d.args[5] + ": " + d.secenek +
                              " ile ayni dosya; girdinin ustune yazilmaz\n");
        EXPECT_EQ(oku("k.key"), anahtar);
        EXPECT_EQ(oku("p.exe"), "eklenti");
        EXPECT_EQ(oku("d.json"), "{}");
        EXPECT_EQ(dosyalar(), once);
    }
    // -dosya is no input of a description: a file of that name is written as any other.
    Sonuc a =
        imzala({"-key", "k.key", "-aciklama", "d.json", "-dosya", "p.exe", "-cikti", "p.exe"});
    EXPECT_EQ(a.durum, 0) << a.hata;
    EXPECT_EQ(oku("p.exe"), beklenen_aciklama("", "{}"));
}

// Redirected into the file it is to write, the seed would go to a file whose old name the shell
// has already given to standard output.
TEST_F(Imzala, TheSeedNeverGoesToTheFileStandardOutputGoesTo) {
    Sonuc s = imzala({"-uret", "k2.key"}, {.cikti = Cikti::dosya, .cikti_dosyasi = "k2.key"});
    EXPECT_EQ(s.durum, 1);
    EXPECT_EQ(s.hata,
              "hata: -uret k2.key: tohum, acik anahtarin yazildigi standart ciktiya yazilmaz\n");
    EXPECT_EQ(oku("k2.key"), "");
    EXPECT_EQ(dosyalar(), (std::vector<std::string>{"k.key", "k2.key"}));
}

// On a terminal the seed and the public key would run together on one screen, whichever name the
// terminal goes by: /dev/tty, its own name, another process's descriptor for it. The tool runs
// on a real pseudo-terminal that controls its session, as in a login shell.
TEST_F(Imzala, TheSeedNeverGoesToTheTerminalStandardOutputGoesTo) {
    WINDOWSTA_ATLA("POSIX terminals");
    const int ana = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(ana, 0);
    ASSERT_EQ(::grantpt(ana), 0);
    ASSERT_EQ(::unlockpt(ana), 0);
    const std::string uc = ::ptsname(ana);
    // Another process on the same terminal, as a shell beside the tool would be.
    const pid_t komsu = ::fork();
    if (komsu == 0) {
        calistirici::sinyalleri_sifirla();
        const int t = ::open(uc.c_str(), O_RDWR | O_NOCTTY);
        if (t < 0 || ::dup2(t, 1) != 1) ::_exit(126);
        ::execlp("sleep", "sleep", "60", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(komsu, 0);
    // Waits until the neighbour holds the terminal.
    const fs::path komsu_cikti = "/proc/" + std::to_string(komsu) + "/fd/1";
    std::error_code ec;
    for (int i = 0; i < 500 && fs::read_symlink(komsu_cikti, ec) != uc; ++i) ::usleep(10000);
    // The tool in a session of its own that the terminal controls, with the terminal as its
    // standard input and output: its status and standard error.
    const auto terminalde = [&](const std::vector<std::string>& args) {
        int hata[2];
        EXPECT_EQ(::pipe(hata), 0);
        std::vector<std::string> hepsi = komut;
        hepsi.insert(hepsi.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : hepsi) argv.push_back(a.data());
        argv.push_back(nullptr);
        const pid_t pid = ::fork();
        if (pid == 0) {
            calistirici::sinyalleri_sifirla();
            ::setsid();
            const int t = ::open(uc.c_str(), O_RDWR);
            if (t < 0 || ::ioctl(t, TIOCSCTTY, 0) != 0 || ::chdir(dizin.c_str()) != 0) ::_exit(126);
            ::dup2(t, 0);
            ::dup2(t, 1);
            ::dup2(hata[1], 2);
            ::execvp(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(hata[1]);
        Sonuc sonuc;
        char tampon[4096];
        for (ssize_t n; (n = ::read(hata[0], tampon, sizeof tampon)) > 0;)
            sonuc.hata.append(tampon, static_cast<std::size_t>(n));
        ::close(hata[0]);
        int durum = 0;
        ::waitpid(pid, &durum, 0);
        sonuc.durum = WIFEXITED(durum) ? WEXITSTATUS(durum) : 128 + WTERMSIG(durum);
        return sonuc;
    };
    // What the terminal shows, read from its master side.
    const auto ekran = [&] {
        std::string metin;
        char tampon[4096];
        for (pollfd p{ana, POLLIN, 0}; ::poll(&p, 1, 100) > 0;) {
            const ssize_t n = ::read(ana, tampon, sizeof tampon);
            if (n <= 0) break;
            metin.append(tampon, static_cast<std::size_t>(n));
        }
        return metin;
    };
    const std::string hedefler[] = {"/dev/tty", uc, komsu_cikti.string(), "/dev/stdout"};
    for (const std::string& hedef : hedefler) {
        SCOPED_TRACE(hedef);
        const Sonuc s = terminalde({"-uret", hedef});
        EXPECT_EQ(s.durum, 1);
        EXPECT_EQ(s.hata, "hata: -uret " + hedef +
                              ": tohum, acik anahtarin yazildigi standart ciktiya yazilmaz\n");
        // Nothing reached the screen.
        pollfd p{ana, POLLIN, 0};
        EXPECT_EQ(::poll(&p, 1, 100), 0);
    }
    // Another device is not the terminal, whichever terminal controls the session: the seed goes
    // there and the public key to the screen, and a document's confirmation stays on standard
    // output.
    {
        SCOPED_TRACE("-uret /dev/null");
        const Sonuc s = terminalde({"-uret", "/dev/null"});
        EXPECT_EQ(s.durum, 0) << s.hata;
        EXPECT_EQ(s.hata, "");
        const std::string gorunen = ekran();
        EXPECT_EQ(gorunen.size(), 46u) << gorunen;
        EXPECT_TRUE(gorunen.ends_with("=\r\n")) << gorunen;
    }
    {
        SCOPED_TRACE("-cikti /dev/null");
        yaz("p.exe", "eklenti");
        const Sonuc s = terminalde({"-key", "k.key", "-dosya", "p.exe", "-cikti", "/dev/null"});
        EXPECT_EQ(s.durum, 0) << s.hata;
        EXPECT_EQ(s.hata, "");
        EXPECT_EQ(ekran(), "manifest yazildi: /dev/null\r\n");
    }
    ::kill(komsu, SIGKILL);
    ::waitpid(komsu, nullptr, 0);
    ::close(ana);
}

// Removes a tree however deep, relative to its parent's descriptor: its paths may be longer than
// the system takes whole.
void agaci_sil(int ust, const std::string& ad) {
    const int fd = ::openat(ust, ad.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        ::unlinkat(ust, ad.c_str(), 0);
        return;
    }
    DIR* d = ::fdopendir(fd);
    std::vector<std::string> adlar;
    while (const dirent* g = ::readdir(d))
        if (std::string_view(g->d_name) != "." && std::string_view(g->d_name) != "..")
            adlar.emplace_back(g->d_name);
    for (const std::string& a : adlar) agaci_sil(fd, a);
    ::closedir(d);
    ::unlinkat(ust, ad.c_str(), AT_REMOVEDIR);
}

// Names up to the file system's limit are written in every mode, and the temporary file's longer
// path never counts against the system's limit on paths: a short name at the end of a path of
// 4,090 bytes, where "echo x > PATH" works, is written too. A name past the limit fails as a plain
// open fails, before any file is made.
TEST_F(Imzala, NamesAndPathsUpToTheSystemsLimitsAreWritten) {
    WINDOWSTA_ATLA("Linux name and path limits; the Windows suite has its own long names");
    yaz("p.exe", "eklenti");
    yaz("d.json", "{}");
    const int kok = ::open(dizin.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(kok, 0);
    std::string derin;
    int ust = ::dup(kok);
    while (derin.size() < 4000) {
        const std::string ad(250, 'd');
        ASSERT_EQ(::mkdirat(ust, ad.c_str(), 0755), 0);
        const int alt = ::openat(ust, ad.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(ust);
        ust = alt;
        derin += ad + "/";
    }
    ::close(ust);
    std::vector<std::string> hedefler;
    for (std::size_t uzunluk : {200, 238, 255}) hedefler.push_back(std::string(uzunluk, 'n'));
    hedefler.push_back(derin + std::string(4090 - derin.size(), 'x'));
    for (const std::string& hedef : hedefler) {
        SCOPED_TRACE(hedef.size());
        ASSERT_EQ(hedef.size() > 255, hedef.starts_with("d"));
        const std::vector<std::vector<std::string>> isler = {
            {"-key", "k.key", "-dosya", "p.exe", "-cikti", hedef},
            {"-key", "k.key", "-aciklama", "d.json", "-cikti", hedef},
            {"-uret", hedef},
        };
        for (const auto& args : isler) {
            Sonuc s = imzala(args);
            EXPECT_EQ(s.durum, 0) << s.hata;
            std::string yazilan;
            const int fd = ::openat(kok, hedef.c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            char tampon[4096];
            for (ssize_t n; (n = ::read(fd, tampon, sizeof tampon)) > 0;)
                yazilan.append(tampon, static_cast<std::size_t>(n));
            ::close(fd);
            if (args[0] == "-uret")
                EXPECT_EQ(yazilan.size(), 44u);
            else if (args[2] == "-dosya")
                EXPECT_EQ(yazilan,
                          beklenen_manifest("", "\"\"", "1.0.0", "\"1.0.0\"", "eklenti", false));
            else
                EXPECT_EQ(yazilan, beklenen_aciklama("", "{}"));
            EXPECT_EQ(::unlinkat(kok, hedef.c_str(), 0), 0);
        }
    }
    agaci_sil(kok, derin.substr(0, 250));
    ::close(kok);

    const std::string uzun(256, 'n');
    const auto yeni = olusanlar(dizin, [&] {
        hata_bekle(imzala({"-key", "k.key", "-dosya", "p.exe", "-cikti", uzun}),
                   "hata: open " + uzun, ": File name too long");
        hata_bekle(imzala({"-uret", uzun}), "hata: open " + uzun, ": File name too long");
    });
    EXPECT_EQ(yeni, std::vector<std::string>{});
}

// Whether the system refuses opens that may create on others' files in sticky world-writable
// folders.
bool korumali_dosyalar() {
    return calistirici::oku("/proc/sys/fs/protected_regular").substr(0, 1) > "0";
}

// Where another user's file sits in a sticky folder, its owner alone (or the folder's) may put a
// new file in its place, though others may write it. The tool writes by renaming, so it refuses
// there, before anything is written, instead of failing at the rename. Users are ids that need no
// account.
TEST_F(Imzala, AnotherUsersFileInAStickyFolderIsRefusedBeforeAnythingIsWritten) {
    WINDOWSTA_ATLA("POSIX owners and sticky folders");
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to own files as other users and run as them";
    constexpr uid_t kBen = 60001, kBaskasi = 60002;
    yaz("p.exe", "eklenti");
    fs::permissions(dizin / "k.key", fs::perms(0644));
    const std::string manifest =
        beklenen_manifest("", "\"\"", "1.0.0", "\"1.0.0\"", "eklenti", false);
    struct Durum {
        uid_t calistiran;
        uid_t dosya_sahibi;
        uid_t dizin_sahibi;
        fs::perms dizin_izni;
        bool yazilir;
    };
    const Durum durumlar[] = {
        {kBen, kBaskasi, 0, fs::perms(01777), false},
        {kBen, kBaskasi, kBaskasi, fs::perms(01777), false},
        {kBen, kBen, 0, fs::perms(01777), true},
        {kBen, kBaskasi, kBen, fs::perms(01777), true},
        {kBen, kBaskasi, 0, fs::perms(0777), true},
        {0, kBaskasi, kBaskasi, fs::perms(01777), true},
    };
    for (const Durum& d : durumlar) {
        SCOPED_TRACE(::testing::Message() << "run by " << d.calistiran << ", file of "
                                          << d.dosya_sahibi << ", folder of " << d.dizin_sahibi
                                          << " " << std::oct << static_cast<int>(d.dizin_izni));
        fs::remove_all(dizin / "ortak");
        fs::create_directory(dizin / "ortak");
        yaz("ortak/m.json", "eski");
        fs::permissions(dizin / "ortak/m.json", fs::perms(0666));
        ASSERT_EQ(::chown((dizin / "ortak/m.json").c_str(), d.dosya_sahibi, d.dosya_sahibi), 0);
        ASSERT_EQ(::chown((dizin / "ortak").c_str(), d.dizin_sahibi, d.dizin_sahibi), 0);
        fs::permissions(dizin / "ortak", d.dizin_izni);
        Sonuc s;
        const auto yeni = olusanlar(dizin / "ortak", [&] {
            s = imzala({"-key", "k.key", "-dosya", "p.exe", "-cikti", "ortak/m.json"},
                       {.kullanici = d.calistiran});
        });
        if (d.yazilir) {
            EXPECT_EQ(s.durum, 0) << s.hata;
            EXPECT_EQ(oku("ortak/m.json"), manifest);
        } else {
            // Where the system protects such a file from opens that may create (protected_regular),
            // the plain write fails too, and its reason is given.
            const bool korumali = d.dizin_sahibi != d.dosya_sahibi &&
                                  (d.dizin_izni & fs::perms::others_write) != fs::perms::none &&
                                  korumali_dosyalar();
            EXPECT_EQ(s.durum, 1);
            EXPECT_EQ(s.hata, korumali ? "hata: open ortak/m.json: Permission denied\n"
                                       : "hata: ortak/m.json: yapiskan bitli klasorde baska "
                                         "kullanicinin dosyasi; yerine yenisi konamaz\n");
            EXPECT_EQ(oku("ortak/m.json"), "eski");
            EXPECT_EQ(yeni, std::vector<std::string>{});
        }
    }
}

// The tool follows a chain of links itself, to replace the file at its end; it goes exactly as
// far as the kernel goes for a plain open, and fails past that with the kernel's own reason.
TEST_F(Imzala, AChainOfLinksIsFollowedAsFarAsTheKernelFollowsIt) {
    WINDOWSTA_ATLA("symbolic links need rights on Windows");
    yaz("p.exe", "eklenti");
    std::string onceki = "hedef.json";
    for (int i = 1; i <= 41; ++i) {
        std::string ad = std::to_string(i);
        ad.insert(0, 1, 'l');
        fs::create_symlink(onceki, dizin / ad);
        onceki = ad;
    }
    for (const char* uc : {"l40", "l41"}) {
        SCOPED_TRACE(uc);
        const int fd = ::open((dizin / uc).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        const int cekirdek = fd < 0 ? errno : 0;
        if (fd >= 0) ::close(fd);
        fs::remove(dizin / "hedef.json");
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"-key", "k.key", "-dosya", "p.exe", "-cikti", uc},
              std::vector<std::string>{"-uret", uc}}) {
            Sonuc s = imzala(args);
            if (cekirdek == 0) {
                EXPECT_EQ(s.durum, 0) << s.hata;
                EXPECT_TRUE(var("hedef.json"));
            } else {
                EXPECT_EQ(s.durum, 1);
                EXPECT_EQ(s.hata,
                          "hata: open " + std::string(uc) + ": " + std::strerror(cekirdek) + "\n");
                EXPECT_FALSE(var("hedef.json"));
            }
            fs::remove(dizin / "hedef.json");
        }
    }
}

// What a power cut after a reported success may leave: the new file must be on the disk before it
// takes the name, and the name must be on the disk after. Seen from outside with strace, in every
// mode: fsync of the temporary file, then the rename, then fsync of the folder.
TEST_F(Imzala, EveryWriteReachesTheDiskBeforeItsNameAndTheNameAfter) {
    WINDOWSTA_ATLA("strace traces Linux system calls");
    if (std::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is missing";
    yaz("p.exe", "eklenti");
    yaz("d.json", "{}");
    const std::vector<std::string> isler[] = {
        {"-key", "k.key", "-dosya", "p.exe", "-cikti", "m.json"},
        {"-key", "k.key", "-aciklama", "d.json", "-cikti", "m.json"},
        {"-uret", "m.json"},
    };
    for (const auto& args : isler) {
        SCOPED_TRACE(::testing::PrintToString(args));
        fs::remove(dizin / "m.json");
        std::vector<std::string> onek = izleyerek({"strace", "-f", "-o", "iz.txt", "-e",
                                                   "trace=openat,open,fsync,fdatasync,rename,"
                                                   "renameat,renameat2,linkat,close"});
        onek.insert(onek.end(), komut.begin(), komut.end());
        Sonuc s = calistirici::calistir(onek, args, {.dizin = dizin.string()});
        if (s.hata.find("PTRACE") != std::string::npos) GTEST_SKIP() << s.hata;
        ASSERT_EQ(s.durum, 0) << s.hata;
        std::vector<std::string> satirlar;
        std::istringstream iz(oku("iz.txt"));
        for (std::string satir; std::getline(iz, satir);) satirlar.push_back(satir);
        fs::remove(dizin / "iz.txt");
        // A call's result follows its last "= ".
        const auto sonuc = [](const std::string& satir) {
            const std::size_t esit = satir.rfind("= ");
            return esit == std::string::npos ? std::string() : satir.substr(esit + 2);
        };
        const auto icerir = [](const std::string& satir, std::initializer_list<const char*> ler) {
            for (const char* p : ler)
                if (satir.find(p) == std::string::npos) return false;
            return true;
        };
        std::string gecici_fd;
        std::set<std::string> klasor_fd;
        std::size_t gecici_esit = 0, ad = 0, klasor_esit = 0;
        for (std::size_t i = 0; i < satirlar.size(); ++i) {
            const std::string& satir = satirlar[i];
            if (icerir(satir, {"open", ".tmp\", ", "O_CREAT"})) gecici_fd = sonuc(satir);
            if (icerir(satir, {"openat(AT_FDCWD, \".\", ", "O_DIRECTORY"}))
                klasor_fd.insert(sonuc(satir));
            const bool basarili = sonuc(satir) == "0";
            if (!gecici_fd.empty() && !ad && basarili &&
                satir.find("fsync(" + gecici_fd + ")") != std::string::npos)
                gecici_esit = i + 1;
            if (!ad && basarili && icerir(satir, {".tmp\", ", "\"m.json\""}) &&
                (satir.find("rename") != std::string::npos ||
                 satir.find("linkat(") != std::string::npos))
                ad = i + 1;
            for (const std::string& k : klasor_fd)
                if (ad && !klasor_esit && basarili &&
                    satir.find("fsync(" + k + ")") != std::string::npos)
                    klasor_esit = i + 1;
        }
        EXPECT_NE(gecici_esit, 0u) << "the new file is never synced";
        EXPECT_NE(ad, 0u) << "no rename";
        EXPECT_LT(gecici_esit, ad) << "synced after its rename";
        EXPECT_NE(klasor_esit, 0u) << "the folder is not synced after the rename";
        EXPECT_TRUE(var("m.json"));
    }
}

TEST_F(Imzala, DevicesAndPipesAreReadAndWrittenAsStreams) {
    WINDOWSTA_ATLA("/dev/stdin and /dev/stdout are POSIX paths");
    std::string buyuk(3 << 20, '\0');
    for (std::size_t i = 0; i < buyuk.size(); ++i) buyuk[i] = static_cast<char>(i * 31 + (i >> 12));
    Sonuc s = imzala({"-key", "k.key", "-dosya", "/dev/stdin", "-cikti", "/dev/stdout"},
                     {.girdi = buyuk});
    ASSERT_EQ(s.durum, 0) << s.hata;
    EXPECT_EQ(s.cikti, beklenen_manifest("", "\"\"", "1.0.0", "\"1.0.0\"", buyuk, false));
    EXPECT_EQ(s.hata, "manifest yazildi: /dev/stdout\n");
}

// A name for one of the run's own descriptors is that descriptor: what it appends to keeps its
// content, and no file takes its place.
TEST_F(Imzala, OwnDescriptorsAreWrittenAsTheyAreOpen) {
    WINDOWSTA_ATLA("/dev/stdout and /dev/fd are POSIX paths");
    yaz("p.exe", "eklenti");
    fs::create_symlink("/dev/stdout", dizin / "baglanti");
    const std::string manifest =
        beklenen_manifest("", "\"\"", "1.0.0", "\"1.0.0\"", "eklenti", false);
    const std::string log = (dizin / "build.log").string();
    for (const char* hedef : {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1", "baglanti"}) {
        SCOPED_TRACE(hedef);
        yaz("build.log", "onceki\n");
        Sonuc s = imzala({"-key", "k.key", "-dosya", "p.exe", "-cikti", hedef},
                         {.cikti = Cikti::ekle, .cikti_dosyasi = log});
        EXPECT_EQ(s.durum, 0);
        EXPECT_EQ(s.hata, "manifest yazildi: " + std::string(hedef) + "\n");
        EXPECT_EQ(oku("build.log"), "onceki\n" + manifest);
        EXPECT_EQ(izin("build.log"), fs::perms(0644));
        EXPECT_EQ(dosyalar(),
                  (std::vector<std::string>{"baglanti", "build.log", "k.key", "p.exe"}));
    }

    yaz("uc.log", "onceki\n");
    Sonuc s = imzala({"-key", "k.key", "-dosya", "p.exe", "-cikti", "/dev/fd/3"},
                     {.tanimlayici3 = (dizin / "uc.log").string()});
    EXPECT_EQ(s.durum, 0) << s.hata;
    EXPECT_EQ(s.cikti, "manifest yazildi: /dev/fd/3\n");
    EXPECT_EQ(oku("uc.log"), "onceki\n" + manifest);
}

// Whoever reads the document back from standard output gets the document alone, in both signing
// modes, whatever names standard output: a pipe, or the file it was redirected to, emptied or
// appended to. The confirmation line goes to standard error.
TEST_F(Imzala, TheDocumentIsAloneOnItsStream) {
    yaz("p.exe", "eklenti");
    yaz("d.json", "{}");
    const std::string manifest =
        beklenen_manifest("", "\"\"", "1.0.0", "\"1.0.0\"", "eklenti", false);
    const std::string aciklama = beklenen_aciklama("", "{}");
    struct Durum {
        std::string cikti;
        Cikti akis;
        bool posix;
    };
    const Durum durumlar[] = {
        {"/dev/stdout", Cikti::yakala, true},     {"/dev/fd/1", Cikti::yakala, true},
        {"/proc/self/fd/1", Cikti::yakala, true}, {"belge.json", Cikti::dosya, false},
        {"belge.json", Cikti::ekle, false},
    };
    for (const Durum& d : durumlar) {
        if (d.posix && windows_mu()) continue;
        for (const bool aciklama_mi : {false, true}) {
            SCOPED_TRACE(d.cikti + (aciklama_mi ? ", description" : ", manifest"));
            fs::remove(dizin / "belge.json");
            std::vector<std::string> args = {"-key", "k.key", "-cikti", d.cikti};
            args.insert(args.end(),
                        {aciklama_mi ? "-aciklama" : "-dosya", aciklama_mi ? "d.json" : "p.exe"});
            Sonuc s = imzala(args, {.cikti = d.akis, .cikti_dosyasi = "belge.json"});
            EXPECT_EQ(s.durum, 0);
            const std::string belge = d.akis == Cikti::yakala ? s.cikti : oku("belge.json");
            EXPECT_EQ(belge, aciklama_mi ? aciklama : manifest);
            EXPECT_EQ(s.cikti, d.akis == Cikti::yakala ? belge : "");
            EXPECT_EQ(s.hata, std::string(aciklama_mi ? "aciklama imzasi" : "manifest") +
                                  " yazildi: " + d.cikti + "\n");
        }
    }
}

// The names of the standard streams, on both systems: a document goes to standard output or
// standard error as they are open, its confirmation to the other; standard input is never
// written, and no seed goes to a standard stream. Nothing is made anywhere else: on Windows such
// a name once became a file in \dev of the current drive, so there the run is made on drive C,
// whose \dev is looked at.
TEST_F(Imzala, StandardStreamNamesAsOutputsOnBothSystems) {
    yaz("p.exe", "eklenti");
    yaz("d.json", "{}");
    const std::string manifest =
        beklenen_manifest("", "\"\"", "1.0.0", "\"1.0.0\"", "eklenti", false);
    const std::string aciklama = beklenen_aciklama("", "{}");
    fs::path calisma = dizin, surucu_dev;
    const char* onek = std::getenv("WINEPREFIX");
    if (windows_mu()) {
        ASSERT_NE(onek, nullptr) << "WINEPREFIX names the wine prefix";
        calisma = fs::path(onek) / "drive_c" / dizin.filename();
        surucu_dev = fs::path(onek) / "drive_c" / "dev";
        fs::create_directories(surucu_dev);
        fs::remove_all(calisma);
        fs::copy(dizin, calisma);
    }
    const std::string tohum_akista =
        ": tohum standart bir akisa yazilmaz; anahtar dosyasinin yolu verilmeli\n";
    struct Durum {
        std::vector<std::string> args;
        int durum;
        std::string cikti, hata;
    };
    const Durum durumlar[] = {
        {{"-key", "k.key", "-dosya", "p.exe", "-cikti", "/dev/stdout"},
         0,
         manifest,
         "manifest yazildi: /dev/stdout\n"},
        {{"-key", "k.key", "-aciklama", "d.json", "-cikti", "/dev/stdout"},
         0,
         aciklama,
         "aciklama imzasi yazildi: /dev/stdout\n"},
        {{"-key", "k.key", "-dosya", "p.exe", "-cikti", "/dev/stderr"},
         0,
         "manifest yazildi: /dev/stderr\n",
         manifest},
        {{"-key", "k.key", "-dosya", "p.exe", "-cikti", "/dev/stdin"},
         1,
         "",
         "hata: -cikti /dev/stdin: standart girdiye yazilmaz\n"},
        {{"-key", "k.key", "-aciklama", "d.json", "-cikti", "/dev/stdin"},
         1,
         "",
         "hata: -cikti /dev/stdin: standart girdiye yazilmaz\n"},
        {{"-uret", "/dev/stdin"}, 1, "", "hata: -uret /dev/stdin: standart girdiye yazilmaz\n"},
        {{"-uret", "/dev/stdout"},
         1,
         "",
         "hata: -uret /dev/stdout: tohum, acik anahtarin yazildigi standart ciktiya yazilmaz\n"},
        {{"-uret", "/dev/stderr"}, 1, "", "hata: -uret /dev/stderr" + tohum_akista},
    };
    const auto listele = [](const fs::path& klasor) {
        std::vector<std::string> adlar;
        for (const auto& g : fs::directory_iterator(klasor)) adlar.push_back(g.path().filename());
        std::sort(adlar.begin(), adlar.end());
        return adlar;
    };
    const std::vector<std::string> once = listele(calisma);
    for (const Durum& d : durumlar) {
        SCOPED_TRACE(d.args[d.args.size() - 2] + " " + d.args.back());
        // Standard input is a pipe, then a file the test may read back.
        for (const bool dosyadan : {false, true}) {
            Ayar ayar{.dizin = calisma.string()};
            if (dosyadan)
                ayar.girdi_dosyasi = (calisma / "k.key").string();
            else
                ayar.girdi = "";
            const Sonuc s = calistirici::calistir(komut, d.args, ayar);
            EXPECT_EQ(s.durum, d.durum);
            EXPECT_EQ(s.cikti, d.cikti);
            EXPECT_EQ(s.hata, d.hata);
            EXPECT_EQ(listele(calisma), once);
            EXPECT_EQ(calistirici::oku(calisma / "k.key"), kahin::base64(kTohum));
            if (windows_mu()) {
                EXPECT_EQ(listele(surucu_dev), std::vector<std::string>{});
            }
        }
    }
    if (windows_mu()) {
        fs::remove_all(calisma);
        fs::remove_all(surucu_dev);
    }
}

// A seed sent to a descriptor goes there as it is; but in the stream that also carries the
// public key line, the two would run together and neither could be read back.
TEST_F(Imzala, KeyGenerationToOwnDescriptors) {
    WINDOWSTA_ATLA("/dev/stdout and /dev/fd are POSIX paths");
    const std::string log = (dizin / "build.log").string();
    for (const char* hedef : {"/dev/stdout", "/proc/self/fd/1"}) {
        SCOPED_TRACE(hedef);
        yaz("build.log", "onceki\n");
        Sonuc s = imzala({"-uret", hedef}, {.cikti = Cikti::ekle, .cikti_dosyasi = log});
        EXPECT_EQ(s.durum, 1);
        EXPECT_EQ(s.hata, "hata: -uret " + std::string(hedef) +
                              ": tohum, acik anahtarin yazildigi standart ciktiya yazilmaz\n");
        EXPECT_EQ(oku("build.log"), "onceki\n");
        EXPECT_EQ(izin("build.log"), fs::perms(0644));
    }

    // Standard error, apart from standard output, would show the seed among messages.
    for (const char* hedef : {"/dev/stderr", "/dev/fd/2"}) {
        SCOPED_TRACE(hedef);
        Sonuc hata_akisi = imzala({"-uret", hedef});
        EXPECT_EQ(hata_akisi.durum, 1);
        EXPECT_EQ(hata_akisi.cikti, "");
        EXPECT_EQ(hata_akisi.hata,
                  "hata: -uret " + std::string(hedef) +
                      ": tohum standart bir akisa yazilmaz; anahtar dosyasinin yolu verilmeli\n");
    }

    yaz("uc.log", "onceki\n");
    Sonuc uc = imzala({"-uret", "/dev/fd/3"}, {.tanimlayici3 = (dizin / "uc.log").string()});
    ASSERT_EQ(uc.durum, 0) << uc.hata;
    const std::string tohum = oku("uc.log").substr(7);
    ASSERT_EQ(tohum.size(), 44u);
    EXPECT_EQ(uc.cikti, kahin::base64(kahin::acik_anahtar(kahin::base64_coz(tohum))) + "\n");
}

// Stopped between creating the temporary file and renaming it, then sent the signal: the file is
// removed and the process ends by that signal, as it would have without a handler.
TEST_F(Imzala, AnEndingSignalRemovesTheTemporaryFile) {
    WINDOWSTA_ATLA("POSIX signals, sent under gdb");
    yaz("p.exe", "eklenti");
    const std::vector<std::string> isler[] = {
        {"-key", "k.key", "-dosya", "p.exe", "-cikti", "m.json"},
        {"-uret", "yeni.key"},
    };
    for (const char* sinyal : {"SIGINT", "SIGTERM", "SIGHUP"}) {
        for (const auto& args : isler) {
            SCOPED_TRACE(std::string(sinyal) + " " + args[1]);
            yaz("m.json", "eski");
            // Empty, as a seed may take only an empty file's place.
            yaz("yeni.key", "");
            const std::vector<std::string> once = dosyalar();
            std::optional<Sonuc> s = gdb_ile(
                {"catch syscall fsync", "run",
                 std::string("python import os, signal; os.kill(gdb.selected_inferior().pid, "
                             "signal.") +
                     sinyal + ")",
                 std::string("handle ") + sinyal + " nostop noprint pass", "delete", "continue"},
                args);
            GDB_YOKSA_ATLA(s);
            EXPECT_NE(s->cikti.find(std::string("Program terminated with signal ") + sinyal),
                      std::string::npos)
                << s->cikti << s->hata;
            EXPECT_EQ(dosyalar(), once);
            EXPECT_EQ(oku("m.json"), "eski");
            EXPECT_EQ(oku("yeni.key"), "");
        }
    }
}

// The same as a user meets it, without a debugger: the signal is sent the moment the temporary
// file appears, run after run. Whether a run is caught before or after its rename, nothing is
// left but the old file or the whole new one. Under wine only Ctrl-C reaches the Windows program
// (wine turns SIGINT into it); SIGTERM and SIGHUP end the emulator itself.
TEST_F(Imzala, AnInterruptTheMomentTheTemporaryFileAppearsLeavesNothing) {
    yaz("p.exe", "eklenti");
    const std::string yeni = beklenen_manifest("", "\"\"", "1.0.0", "\"1.0.0\"", "eklenti", false);
    std::vector<int> sinyaller = {SIGINT};
    if (!windows_mu()) sinyaller.insert(sinyaller.end(), {SIGTERM, SIGHUP});
    for (int sinyal : sinyaller) {
        for (int tur = 0; tur < 10; ++tur) {
            SCOPED_TRACE(::testing::Message() << "signal " << sinyal << ", run " << tur);
            yaz("m.json", "eski");
            bool gonderildi = false;
            imzala({"-key", "k.key", "-dosya", "p.exe", "-cikti", "m.json"},
                   {.basladiginda = gecici_gorununce(sinyal, gonderildi)});
            EXPECT_EQ(dosyalar(), (std::vector<std::string>{"k.key", "m.json", "p.exe"}));
            const std::string sonuc = oku("m.json");
            EXPECT_TRUE(sonuc == "eski" || sonuc == yeni) << sonuc;
        }
    }
}

// A signal that the caller ignores, as nohup ignores SIGHUP, stays ignored: the run goes on.
TEST_F(Imzala, AnIgnoredSignalStaysIgnored) {
    WINDOWSTA_ATLA("POSIX signal dispositions");
    yaz("p.exe", "eklenti");
    yaz("m.json", "eski");
    bool gonderildi = false;
    Sonuc s =
        imzala({"-key", "k.key", "-dosya", "p.exe", "-cikti", "m.json"},
               {.basladiginda = gecici_gorununce(SIGHUP, gonderildi), .yok_sayilan = {SIGHUP}});
    EXPECT_TRUE(gonderildi);
    EXPECT_EQ(s.durum, 0) << s.hata;
    EXPECT_EQ(s.cikti, "manifest yazildi: m.json\n");
    EXPECT_EQ(oku("m.json"), beklenen_manifest("", "\"\"", "1.0.0", "\"1.0.0\"", "eklenti", false));
}

// Every signal whose default action ends the process, sent the moment the temporary file appears,
// as a user, a shell or the kernel (a CPU-time limit) would send it: the process ends by that very
// signal, with nothing on standard error, and leaves the old file or the whole new one, never a
// temporary file. A run that finished before the signal came shows nothing about that signal and
// is made again until one is caught with the old file still in place.
// Whether a signal waits, undelivered, for the stopped process pid: the terminal sends its
// signals to the whole group, so they wait in the process's shared set.
bool bekleyen_sinyal(pid_t pid, int sinyal) {
    for (int deneme = 0; deneme < 5000; ++deneme) {
        std::ifstream durum("/proc/" + std::to_string(pid) + "/status");
        for (std::string satir; std::getline(durum, satir);) {
            if (!satir.starts_with("ShdPnd:") && !satir.starts_with("SigPnd:")) continue;
            const unsigned long long maske = std::stoull(satir.substr(7), nullptr, 16);
            if (maske >> (sinyal - 1) & 1) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

TEST_F(Imzala, EveryEndingSignalRemovesTheTemporaryFile) {
    WINDOWSTA_ATLA("POSIX signals");
    yaz("p.exe", "eklenti");
    const std::string yeni = beklenen_manifest("", "\"\"", "1.0.0", "\"1.0.0\"", "eklenti", false);
    const int sinyaller[] = {SIGQUIT, SIGALRM, SIGUSR1,  SIGUSR2,      SIGXCPU, SIGVTALRM,
                             SIGPROF, SIGIO,   SIGPWR,   SIGSTKFLT,    SIGSYS,  SIGTRAP,
                             SIGABRT, SIGBUS,  SIGSEGV,  SIGFPE,       SIGILL,  SIGINT,
                             SIGTERM, SIGHUP,  SIGRTMIN, SIGRTMIN + 1, SIGRTMAX};
    struct Is {
        std::vector<std::string> args;
        std::string hedef;
    };
    const Is isler[] = {
        {{"-key", "k.key", "-dosya", "p.exe", "-cikti", "m.json"}, "m.json"},
        {{"-uret", "yeni.key"}, "yeni.key"},
    };
    for (int sinyal : sinyaller) {
        for (const Is& is : isler) {
            SCOPED_TRACE(::testing::Message() << "signal " << sinyal << " (" << ::strsignal(sinyal)
                                              << "), " << is.hedef);
            bool yakalandi = false;
            for (int tur = 0; tur < 40 && !yakalandi; ++tur) {
                yaz("m.json", "eski");
                fs::remove(dizin / "yeni.key");
                const std::vector<std::string> once = dosyalar();
                bool gonderildi = false;
                Sonuc s = imzala(is.args, {.basladiginda = gecici_gorununce(sinyal, gonderildi)});
                ASSERT_TRUE(gonderildi) << s.hata;
                const bool yerinde = oku("m.json") == "eski" && !var("yeni.key");
                // On a busy machine the signal may land only once the run is done and its line
                // printed: the file is in place by then, and the round shows nothing.
                if (s.durum == 0 || !s.cikti.empty()) {
                    EXPECT_FALSE(yerinde);
                    continue;
                }
                EXPECT_EQ(s.durum, 128 + sinyal) << s.hata;
                EXPECT_EQ(s.hata, "");
                EXPECT_EQ(s.cikti, "");
                if (yerinde) {
                    yakalandi = true;
                    EXPECT_EQ(dosyalar(), once);
                } else if (is.hedef == "m.json") {
                    EXPECT_EQ(dosyalar(), once);
                    EXPECT_EQ(oku("m.json"), yeni);
                } else {
                    EXPECT_EQ(oku("yeni.key").size(), 44u);
                }
            }
            EXPECT_TRUE(yakalandi) << "no run was caught while its temporary file was there";
        }
    }

    // The same from a terminal, as a user presses Ctrl-C or Ctrl-\: the tool runs in a session
    // of its own on a pseudo-terminal, whose line discipline signals the foreground group.
    struct Tus {
        int sinyal;
        char karakter;
    };
    for (const Tus tus : {Tus{SIGINT, '\x03'}, Tus{SIGQUIT, '\x1c'}}) {
        SCOPED_TRACE(::testing::Message() << "terminal key for signal " << tus.sinyal);
        std::vector<std::string> kelimeler = komut;
        kelimeler.insert(kelimeler.end(), {"-key", "k.key", "-dosya", "p.exe", "-cikti", "m.json"});
        std::vector<char*> argv;
        for (std::string& k : kelimeler) argv.push_back(k.data());
        argv.push_back(nullptr);
        bool yakalandi = false;
        for (int tur = 0; tur < 40 && !yakalandi; ++tur) {
            yaz("m.json", "eski");
            const std::vector<std::string> once = dosyalar();
            const int ana = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
            ASSERT_GE(ana, 0);
            ASSERT_TRUE(::grantpt(ana) == 0 && ::unlockpt(ana) == 0);
            const std::string uc = ::ptsname(ana);
            // The tool is stopped the moment its temporary file appears, and the key is pressed
            // while it stands: the terminal signals its group from a kernel worker, whose delay
            // on a busy machine would otherwise outlast the write it is meant to interrupt.
            bool gorundu = false;
            std::function<void(pid_t)> bekle = gecici_gorununce(SIGSTOP, gorundu);
            const pid_t pid = ::fork();
            if (pid == 0) {
                calistirici::sinyalleri_sifirla();
                int terminal = -1;
                if (::setsid() < 0 || ::chdir(dizin.c_str()) != 0 ||
                    (terminal = ::open(uc.c_str(), O_RDWR)) < 0)
                    ::_exit(125);
                for (int fd = 0; fd < 3; ++fd) ::dup2(terminal, fd);
                if (terminal > 2) ::close(terminal);
                ::execvp(argv[0], argv.data());
                ::_exit(127);
            }
            bekle(pid);
            int durum = 0;
            ASSERT_EQ(::waitpid(pid, &durum, gorundu ? WUNTRACED : WNOHANG), gorundu ? pid : 0);
            const bool durdu = gorundu && WIFSTOPPED(durum);
            if (durdu) {
                ASSERT_EQ(::write(ana, &tus.karakter, 1), 1);
                ASSERT_TRUE(bekleyen_sinyal(pid, tus.sinyal)) << "the key sent no signal";
                ::kill(pid, SIGCONT);
            }
            // The terminal is read to its end, so that the tool never waits to write to it.
            std::string ekran;
            char tampon[256];
            for (ssize_t n; (n = ::read(ana, tampon, sizeof tampon)) > 0;)
                ekran.append(tampon, static_cast<std::size_t>(n));
            if (!gorundu || durdu) ::waitpid(pid, &durum, 0);
            ::close(ana);
            ASSERT_TRUE(gorundu) << ekran;
            const bool yerinde = oku("m.json") == "eski";
            EXPECT_EQ(dosyalar(), once);
            if (WIFEXITED(durum) && WEXITSTATUS(durum) == 0) {
                EXPECT_FALSE(yerinde);
                continue;
            }
            EXPECT_TRUE(WIFSIGNALED(durum) && WTERMSIG(durum) == tus.sinyal) << durum << ekran;
            EXPECT_EQ(ekran.find("hata"), std::string::npos) << ekran;
            yakalandi = yerinde;
        }
        EXPECT_TRUE(yakalandi) << "no run was caught while its temporary file was there";
    }
}

// A user's core limit lets a crash or Ctrl-\ write the process's memory to a file: the tools turn
// core dumps off before any secret exists. The run is held with the key loaded, reading the
// plugin from a pipe.
TEST_F(Imzala, NoCoreDumpIsWritten) {
    WINDOWSTA_ATLA("core dumps and /proc are POSIX");
    dokum_birakmaz(komut, dizin, {"-key", "k.key", "-dosya", "boru", "-cikti", "m.json"});
}

// Memory dumped as the process leaves (gdb, at exit_group) holds neither the seed's bytes nor its
// Base64 text, nor any 16 bytes of the expanded key made from it, whichever way the run ends once
// the key is loaded. The same searches in dumps taken while each is in use (a run of its own for
// the expanded key, which exists only inside the library's calls) find it, so that finding
// nothing means something.
TEST_F(Imzala, TheSeedIsWipedOnEveryWayOut) {
    WINDOWSTA_ATLA("memory dumps are taken with gdb");
    if (kSanitizerDerlemesi)
        GTEST_SKIP() << "a sanitizer build's shadow memory would make each dump terabytes";
    yaz("p.exe", "eklenti");
    yaz("d.json", "{}");
    struct Durum {
        std::vector<std::string> args;
        int durum;
        Cikti cikti = Cikti::yakala;
    };
    const Durum durumlar[] = {
        {{"-key", "k.key", "-dosya", "p.exe", "-cikti", "m.json"}, 0},
        {{"-key", "k.key", "-aciklama", "d.json", "-cikti", "d.imza.json"}, 0},
        {{"-key", "k.key", "-dosya", "yok.exe", "-cikti", "m.json"}, 1},
        {{"-key", "k.key", "-aciklama", "yok.json", "-cikti", "m.json"}, 1},
        {{"-key", "k.key", "-dosya", "p.exe", "-cikti", "yok/m.json"}, 1},
        {{"-key", "k.key", "-aciklama", "d.json", "-cikti", "yok/m.json"}, 1},
        {{"-uret", "yeni.key"}, 0},
        {{"-uret", "dolu.key"}, 1, Cikti::dosya},
    };
    for (const Durum& d : durumlar) {
        SCOPED_TRACE(::testing::PrintToString(d.args));
        const std::string anahtar_dosyasi = d.args[0] == "-key" ? "k.key" : d.args[1];
        genis_anahtar_kullanimda_bulunur(d.args, anahtar_dosyasi,
                                         d.durum == 0 && d.args[0] == "-key",
                                         {.cikti = d.cikti, .cikti_dosyasi = "/dev/full"});
        fs::remove(dizin / "yuklu.core");
        fs::remove(dizin / "cikis.core");
        std::optional<Sonuc> s =
            gdb_ile({"break acik_anahtari_turet", "catch syscall exit_group", "run",
                     "gcore yuklu.core", "delete 1", "continue", "gcore cikis.core", "kill"},
                    d.args, {.cikti = d.cikti, .cikti_dosyasi = "/dev/full"});
        GDB_YOKSA_ATLA(s);
        const std::string metin = oku(anahtar_dosyasi);
        ASSERT_EQ(metin.size(), 44u);
        const std::string tohum = kahin::base64_coz(metin);
        const std::string yuklu = oku("yuklu.core"), cikis = oku("cikis.core");
        ASSERT_FALSE(yuklu.empty()) << s->cikti << s->hata;
        ASSERT_FALSE(cikis.empty()) << s->cikti << s->hata;
        EXPECT_NE(yuklu.find(tohum), std::string::npos);
        EXPECT_EQ(cikis.find(tohum), std::string::npos);
        EXPECT_EQ(cikis.find(metin), std::string::npos);
        EXPECT_FALSE(genis_parcasi_var(cikis, genis_anahtar(tohum)));
    }
}

// Where the step after the seed's last use begins (the write of the document; for -uret, the
// line of the public key), and again as the process leaves, memory holds no 16 bytes in a row of
// the seed, of its Base64 or of the expanded key made from it: with the 44-byte key file and with
// the largest the bound allows, the key amid white space; and when -uret runs out of memory while
// it writes the seed. A dump taken while the secret is in use finds it there (for the expanded
// key, in a run of its own), so that finding nothing later means something.
TEST_F(Imzala, NoPieceOfTheSeedOutlivesItsLastUse) {
    WINDOWSTA_ATLA("memory dumps are taken with gdb");
    if (kSanitizerDerlemesi)
        GTEST_SKIP() << "a sanitizer build's shadow memory would make each dump terabytes";
    yaz("p.exe", "eklenti");
    yaz("d.json", "{}");
    const std::string metin = kahin::base64(kTohum);
    const std::string onu = std::string(30000, ' ') + "\r\n\t";
    yaz("genis.key", onu + metin + std::string(65536 - onu.size() - metin.size(), '\n'));
    struct Durum {
        std::vector<std::string> args;
        std::string kullanimda, sonraki;  // no dump after the last use when sonraki is empty
        bool bayt_kullanimda;
        std::vector<std::string> ek{};  // then, before the run goes on to its end
    };
    const Durum durumlar[] = {
        {{"-key", "k.key", "-dosya", "p.exe", "-cikti", "m.json"},
         "acik_anahtari_turet",
         "dosya_yaz",
         true},
        {{"-key", "genis.key", "-dosya", "p.exe", "-cikti", "m.json"},
         "acik_anahtari_turet",
         "dosya_yaz",
         true},
        {{"-key", "genis.key", "-aciklama", "d.json", "-cikti", "d.imza.json"},
         "acik_anahtari_turet",
         "dosya_yaz",
         true},
        {{"-uret", "yeni.key"}, "dosya_yaz", "standart_ciktiya_yaz", false},
        {{"-uret", "yeni.key"},
         "dosya_yaz",
         "",
         false,
         {"break malloc", "continue", "return (void *) 0", "delete"}},
    };
    for (const Durum& d : durumlar) {
        SCOPED_TRACE(::testing::PrintToString(d.args));
        fs::remove(dizin / "yeni.key");
        if (d.ek.empty()) genis_anahtar_kullanimda_bulunur(d.args, d.args[1], d.args[0] == "-key");
        for (const char* dokum :
             {"yeni.key", "sir.txt", "kullanimda.core", "sonra.core", "cikis.core"})
            fs::remove(dizin / dokum);
        std::vector<std::string> komutlar = {"break " + d.kullanimda, "run",
                                             "gcore kullanimda.core", "delete"};
        if (!d.sonraki.empty())
            komutlar.insert(komutlar.end(),
                            {"break " + d.sonraki, "continue", "gcore sonra.core", "delete"});
        komutlar.insert(komutlar.end(), d.ek.begin(), d.ek.end());
        // The seed of -uret is read where dosya_yaz receives it (after the hidden pointer to the
        // result and the path, a string_view: size, then data), as it may never reach the file.
        const bool uretim = d.args[0] == "-uret";
        if (uretim)
            komutlar.insert(komutlar.begin() + 2, "dump binary memory sir.txt $rcx $rcx+$rdx");
        komutlar.insert(komutlar.end(),
                        {"catch syscall exit_group", "continue", "gcore cikis.core", "kill"});
        std::optional<Sonuc> s = gdb_ile(komutlar, d.args);
        GDB_YOKSA_ATLA(s);
        const std::string sir = uretim ? oku("sir.txt") : metin;
        if (uretim && d.ek.empty()) {
            EXPECT_EQ(oku("yeni.key"), sir);
        }
        ASSERT_EQ(sir.size(), 44u) << s->cikti << s->hata;
        const std::string tohum = kahin::base64_coz(sir);
        const std::string kullanimda = oku("kullanimda.core");
        ASSERT_FALSE(kullanimda.empty()) << s->cikti << s->hata;
        EXPECT_EQ(parcasi_var(kullanimda, tohum), d.bayt_kullanimda);
        EXPECT_TRUE(parcasi_var(kullanimda, sir));
        for (const char* dokum : {"sonra.core", "cikis.core"}) {
            SCOPED_TRACE(dokum);
            if (d.sonraki.empty() && dokum == std::string("sonra.core")) continue;
            const std::string bellek = oku(dokum);
            ASSERT_FALSE(bellek.empty()) << s->cikti << s->hata;
            EXPECT_FALSE(parcasi_var(bellek, tohum));
            EXPECT_FALSE(parcasi_var(bellek, sir));
            EXPECT_FALSE(genis_parcasi_var(bellek, genis_anahtar(tohum)));
        }
    }
}

// Memory that runs out around the crypto libraries ends the run with the tool's one line for it
// and status 1, in each form it comes: an allocation that fails (each Nth one of a sweep from the
// start of the key's derivation, of libgcrypt's digest and of the signature, forced with gdb), an
// ENOMEM code returned by libgcrypt, and libgcrypt's fatal-error handler. A failed run leaves no
// manifest and no key file. libsodium allocates nothing on these paths.
TEST_F(Imzala, MemoryRunningOutInsideLibgcryptEndsWithOneLine) {
    WINDOWSTA_ATLA("failures are forced with gdb");
    yaz("p.exe", "eklenti");
    const std::vector<std::string> imza = {"-key", "k.key", "-dosya", "p.exe", "-cikti", "m.json"};
    const std::vector<std::string> uretim = {"-uret", "yeni.key"};
    auto biraktigi = [&](const char* ad) {
        return [this, ad](bool gecti) {
            EXPECT_EQ(var(ad), gecti);
            fs::remove(dizin / ad);
        };
    };
    for (const char* yer : {"acik_anahtari_turet", "gcry_md_open", "crypto_sign_detached"}) {
        if (!ayirma_taramasi(komut, yer, imza, {.dizin = dizin.string()}, biraktigi("m.json")))
            GTEST_SKIP() << "gdb is missing or may not trace processes here";
    }
    ayirma_taramasi(komut, "acik_anahtari_turet", uretim, {.dizin = dizin.string()},
                    biraktigi("yeni.key"));

    const std::string enomem = "set $rax = " + std::to_string(kGcryptBellekYok);
    const std::vector<std::vector<std::string>> durumlar = {
        {"break gcry_md_open", "run", "finish", enomem, "delete", "continue"},
        {"break gcry_md_write", "run",
         "call (void) _gcry_fatal_error(" + std::to_string(kGcryptBellekYok) + ", (char *) 0)"},
    };
    for (const std::vector<std::string>& gdb : durumlar) {
        SCOPED_TRACE(::testing::PrintToString(gdb));
        std::optional<Sonuc> s = gdb_altinda(komut, gdb, imza, {.dizin = dizin.string()});
        GDB_YOKSA_ATLA(s);
        // A libgcrypt linked as a stripped shared library (a sanitizer build) hides its internals.
        if (s->hata.find("No symbol \"_gcry_fatal_error\"") != std::string::npos) continue;
        EXPECT_EQ(hata_satirlari(s->hata), std::vector<std::string>{"hata: bellek yetersiz"})
            << s->hata;
        EXPECT_NE(s->cikti.find("exited with code 01"), std::string::npos) << s->cikti;
        EXPECT_FALSE(var("m.json"));
    }
}

// No block of the heap ever holds a piece of a key: libsodium, which holds every secret the tool
// has once the seed is read, allocates nothing from the entry of each call until its return
// (gdb stops at every allocation in between). libgcrypt, which once copied the seed into blocks
// it freed or moved, sees no secret now. The same watch over libgcrypt's gcry_md_open sees its
// allocation, so that seeing none means something.
TEST_F(Imzala, TheCryptoLibraryAllocatesNothingWhileItHoldsTheKey) {
    WINDOWSTA_ATLA("allocations are watched with gdb");
    yaz("p.exe", "eklenti");
    const std::vector<std::string> imza = {"-key", "k.key", "-dosya", "p.exe", "-cikti", "m.json"};
    const std::vector<std::string> uretim = {"-uret", "yeni.key"};
    struct Durum {
        const char* cagri;
        std::vector<std::string> args;
        bool ayirir;
    };
    const Durum durumlar[] = {
        {"crypto_sign_seed_keypair", imza, false},
        {"crypto_sign_seed_keypair", uretim, false},
        {"crypto_sign_detached", imza, false},
        {"gcry_md_open", imza, true},
    };
    for (const Durum& d : durumlar) {
        SCOPED_TRACE(::testing::PrintToString(d.args) + " " + d.cagri);
        fs::remove(dizin / "yeni.key");
        std::optional<Sonuc> s =
            gdb_altinda(komut,
                        {std::string("break ") + d.cagri, "run", "break malloc", "break calloc",
                         "break realloc", "break aligned_alloc", "break posix_memalign", "finish",
                         "bt 1", "kill"},
                        d.args, {.dizin = dizin.string()});
        GDB_YOKSA_ATLA(s);
        const std::string gdb = s->cikti + s->hata;
        ASSERT_NE(gdb.find("Breakpoint 1, "), std::string::npos) << gdb;
        // The call returned, or stopped in an allocation, with the process still there.
        ASSERT_NE(gdb.find("\n#0 "), std::string::npos) << gdb;
        bool ayirdi = false;
        // "Breakpoint 2, " or, where the function has several locations, "Breakpoint 2.1, ".
        for (int kesme = 2; kesme <= 6; ++kesme)
            for (const char* ayrac : {", ", "."})
                ayirdi |=
                    gdb.find("\nBreakpoint " + std::to_string(kesme) + ayrac) != std::string::npos;
        EXPECT_EQ(ayirdi, d.ayirir) << gdb;
    }
}

// libgcrypt 1.10.1 kept S-expression lengths in 16 bits, and imzala died by SIGABRT, printing
// nothing, with a 64 KiB -eklenti or -surum. Payloads of every length around 65,535 bytes, and
// of the most one argument carries, from either value, are signed as OpenSSL signs them.
TEST_F(Imzala, PayloadsAroundSixtyFourKibAreSigned) {
    WINDOWSTA_ATLA("a Windows command line holds at most 32,767 characters");
    yaz("p.exe", "eklenti");
    const std::size_t sabit = manifest_yuku("", "", "eklenti", false).size();
    std::vector<std::size_t> boyutlar = {65'279, 65'280, 65'791, 65'792, 131'000};
    for (std::size_t n = 65'530; n <= 65'541; ++n) boyutlar.push_back(n);
    for (std::size_t n : boyutlar) {
        for (const bool surumde : {false, true}) {
            SCOPED_TRACE(::testing::Message()
                         << n << (surumde ? " from -surum" : " from -eklenti"));
            const std::string uzun(n - sabit - 1, 'a');
            const std::string eklenti = surumde ? "e" : uzun, surum = surumde ? uzun : "1";
            Sonuc s = imzala({"-key", "k.key", "-eklenti", eklenti, "-surum", surum, "-dosya",
                              "p.exe", "-cikti", "m.json"});
            ASSERT_EQ(manifest_yuku(eklenti, surum, "eklenti", false).size(), n);
            EXPECT_EQ(s.durum, 0) << s.hata;
            EXPECT_EQ(s.hata, "");
            EXPECT_EQ(oku("m.json"), beklenen_manifest(eklenti, "\"" + eklenti + "\"", surum,
                                                       "\"" + surum + "\"", "eklenti", false));
            fs::remove(dizin / "m.json");
        }
    }
}

// A descriptor limit that leaves libgcrypt no file to open as it starts (ulimit -n 3) fails the
// run with one line, where the library would abort the process.
TEST_F(Imzala, ADescriptorLimitIsAFailureLikeAnyOther) {
    WINDOWSTA_ATLA("descriptor limits are POSIX");
    yaz("p.exe", "eklenti");
    const std::vector<std::vector<std::string>> isler = {
        {"-key", "k.key", "-dosya", "p.exe", "-cikti", "m.json"}, {"-uret", "yeni.key"}};
    if (!tanimlayici_siniri_taramasi(komut, isler, {.dizin = dizin.string()},
                                     [&] { fs::remove(dizin / "yeni.key"); }))
        GTEST_SKIP() << "prlimit is missing";
}

// A key is a few dozen characters: a key file is read up to a bound, and one past it is refused
// there, however long it goes on.
TEST_F(Imzala, KeyFilesAreReadUpToABound) {
    yaz("p.exe", "eklenti");
    const std::string tohum = kahin::base64(kTohum);
    const std::string sinirda = tohum + std::string(65536 - tohum.size() - 1, ' ') + "\n";
    yaz("sinirda.key", sinirda);
    Sonuc s = imzala({"-key", "sinirda.key", "-dosya", "p.exe", "-cikti", "m.json"});
    EXPECT_EQ(s.durum, 0) << s.hata;
    EXPECT_TRUE(var("m.json"));
    fs::remove(dizin / "m.json");

    yaz("buyuk.key", sinirda + " ");
    Sonuc buyuk = imzala({"-key", "buyuk.key", "-dosya", "p.exe", "-cikti", "m.json"});
    EXPECT_EQ(buyuk.durum, 1);
    EXPECT_EQ(buyuk.hata, "hata: buyuk.key cok buyuk: anahtar dosyasi en cok 65536 bayt olur\n");
    EXPECT_FALSE(var("m.json"));
}

TEST_F(Imzala, AnEndlessKeyFileIsRefusedWithinLittleMemory) {
    WINDOWSTA_ATLA("/dev/zero and address-space limits are POSIX");
    if (!sinirla_baslar(kSanitizerSiniri)) GTEST_SKIP() << kSinirsizBaslamaz;
    yaz("p.exe", "eklenti");
    Sonuc s = imzala({"-key", "/dev/zero", "-dosya", "p.exe", "-cikti", "m.json"},
                     {.bellek_siniri = kSanitizerSiniri});
    EXPECT_EQ(s.durum, 1);
    EXPECT_EQ(s.hata, "hata: /dev/zero cok buyuk: anahtar dosyasi en cok 65536 bayt olur\n");
}

// However little memory there is, the run either succeeds or says so with a "hata:" line:
// never an abort.
TEST_F(Imzala, RunningOutOfMemoryIsAFailureLikeAnyOther) {
    WINDOWSTA_ATLA("address-space limits are POSIX");
    yaz("p.exe", std::string(3 << 20, 'x'));
    if (!sinirla_baslar(kSanitizerSiniri)) GTEST_SKIP() << kSinirsizBaslamaz;
    bellek_taramasi([&](rlim_t sinir) { return sinirla_baslar(sinir); },
                    [&](rlim_t sinir) {
                        std::vector<Sonuc> sonuclar = {
                            imzala({"-key", "k.key", "-dosya", "p.exe", "-cikti", "m.json"},
                                   {.bellek_siniri = sinir})};
                        // A seed that the last run made is kept; each run makes its own.
                        fs::remove(dizin / "yeni.key");
                        sonuclar.push_back(imzala({"-uret", "yeni.key"}, {.bellek_siniri = sinir}));
                        return sonuclar;
                    });
}

// A reader that went away must not kill the run: the manifest is written all the same.
TEST_F(Imzala, AClosedStandardOutputDoesNotFailASigningRun) {
    yaz("p.exe", "eklenti");
    yaz("d.json", "{}");
    Sonuc s =
        imzala({"-key", "k.key", "-dosya", "p.exe", "-cikti", "m.json"}, {.cikti = Cikti::kapali});
    EXPECT_EQ(s.durum, 0);
    EXPECT_EQ(s.hata, "");
    EXPECT_TRUE(var("m.json"));
    Sonuc dolu = imzala({"-key", "k.key", "-aciklama", "d.json", "-cikti", "d.imza.json"},
                        {.cikti = Cikti::dosya, .cikti_dosyasi = "/dev/full"});
    EXPECT_EQ(dolu.durum, 0);
    EXPECT_TRUE(var("d.imza.json"));
}

// Started with standard input closed ("<&-", as some service managers and cron set a job up),
// the first descriptor the tool opens is 0: a file or folder it opens then is as good as any
// other, and every job writes what it writes with an input.
TEST_F(Imzala, AClosedStandardInputIsNoObstacle) {
    yaz("p.exe", "eklenti");
    yaz("d.json", "{}");
    const Ayar kapali{.girdi_kapali = true};
    Sonuc s = imzala({"-key", "k.key", "-dosya", "p.exe", "-cikti", "m.json"}, kapali);
    EXPECT_EQ(s.durum, 0) << s.hata;
    EXPECT_EQ(s.cikti, "manifest yazildi: m.json\n");
    EXPECT_EQ(s.hata, "");
    EXPECT_EQ(oku("m.json"), beklenen_manifest("", "\"\"", "1.0.0", "\"1.0.0\"", "eklenti", false));
    s = imzala({"-key", "k.key", "-aciklama", "d.json", "-cikti", "d.imza.json"}, kapali);
    EXPECT_EQ(s.durum, 0) << s.hata;
    EXPECT_EQ(s.hata, "");
    EXPECT_EQ(oku("d.imza.json"), beklenen_aciklama("", "{}"));
    s = imzala({"-uret", "yeni.key"}, kapali);
    anahtar_yapildi(s, "yeni.key");
    EXPECT_EQ(s.hata, "");
    yalniz_sahibi_bekle("yeni.key");
    EXPECT_EQ(dosyalar(), (std::vector<std::string>{"d.imza.json", "d.json", "k.key", "m.json",
                                                    "p.exe", "yeni.key"}));
}

}  // namespace
