// What a run reads and writes, tried from outside on every way in: each input of both tools
// (IMZALA_KOMUT, DOGRULA_KOMUT), a key location's own files among them, named by every spelling
// a user or a script's variable may give it. A refused run is one hata line, status 1, nothing on
// standard output, and no file of its folder read, written or made.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "arac_fiksturu.h"
#include "calistirici.h"
#include "izleme.h"

namespace {

namespace fs = std::filesystem;
using calistirici::Sonuc;

enum class Arac { imzala, dogrula };
// Where standard input comes from: nothing, a pipe carrying the key file's text, or a file.
enum class Girdi { yok, boru, dosya };
// Which builds a row holds for: names of /proc and links, fifos and sockets are Linux's; another
// case and ".\" name one file on Windows alone.
enum class Yapi { ikisi, linux, windows };

struct Durum {
    const char* ad;
    Arac arac;
    std::vector<std::string> args;
    std::string hata;
    Girdi girdi = Girdi::yok;
    std::string girdi_dosyasi = "k.key";
    Yapi yapi = Yapi::ikisi;
};

// A folder holding every input either tool reads: a key file, a plugin, a description, a PIN
// file, a module, the documents signed from them, a release's list and its signature; links to
// some of them, and on Linux a fifo and a socket.
class GirdiCikti : public AracDeneyi {
  protected:
    void SetUp() override {
        AracDeneyi::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        Sonuc u = calistir(imzala_komutu, {"-uret", "k.key"});
        ASSERT_EQ(u.durum, 0) << u.hata;
        acik = u.cikti.substr(0, 44);
        yaz("p.exe", "MZ eklenti");
        yaz("aciklama.json", "{\"ad\": \"Ornek\"}\n");
        yaz("pin.txt", "1234\n");
        yaz("modul.so", "ELF modul");
        yaz("SHA256SUMS", "00  p.exe\n");
        yaz("SHA256SUMS.imza.json", "{}\n");
        ASSERT_EQ(calistir(imzala_komutu, {"-key", "k.key", "-eklenti", "ornek", "-surum", "1",
                                           "-dosya", "p.exe", "-cikti", "m.json"})
                      .durum,
                  0);
        ASSERT_EQ(calistir(imzala_komutu, {"-key", "k.key", "-eklenti", "ornek", "-aciklama",
                                           "aciklama.json", "-cikti", "a.imza.json"})
                      .durum,
                  0);
        if (calistirici::windows_mu()) return;
        fs::create_symlink("pin.txt", dizin / "pin-baglantisi");
        fs::create_directory_symlink(".", dizin / "burasi");
        ASSERT_EQ(::mkfifo((dizin / "fifo").c_str(), 0600), 0);
        soket = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        const std::string yol = (dizin / "ajan.sock").string();
        ASSERT_LT(yol.size(), sizeof a.sun_path);
        yol.copy(a.sun_path, yol.size());
        ASSERT_EQ(::bind(soket, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        ASSERT_EQ(::listen(soket, 1), 0);
    }
    void TearDown() override {
        if (soket >= 0) ::close(soket);
        ::unsetenv("SSH_AUTH_SOCK");
        AracDeneyi::TearDown();
    }

    std::map<std::string, std::string> icerikler() {
        std::map<std::string, std::string> m;
        for (const auto& g : fs::directory_iterator(dizin))
            if (g.is_regular_file() && !g.is_symlink()) m[g.path().filename()] = oku(g.path());
        return m;
    }

    void reddedilir(const Durum& d) {
        SCOPED_TRACE(d.ad);
        const bool windows = calistirici::windows_mu();
        if ((d.yapi == Yapi::linux && windows) || (d.yapi == Yapi::windows && !windows)) return;
        calistirici::Ayar ayar;
        if (d.girdi == Girdi::boru) ayar.girdi = oku("k.key");
        if (d.girdi == Girdi::dosya) ayar.girdi_dosyasi = (dizin / d.girdi_dosyasi).string();
        // A tool that opened a fifo no one writes would wait for ever: it is ended, and the row
        // fails on its status.
        std::mutex kilit;
        std::condition_variable bitti_sinyali;
        bool bitti = false;
        std::thread bekci;
        ayar.basladiginda = [&](pid_t pid) {
            bekci = std::thread([&, pid] {
                std::unique_lock<std::mutex> k(kilit);
                if (!bitti_sinyali.wait_for(k, std::chrono::seconds(30), [&] { return bitti; }))
                    ::kill(pid, SIGKILL);
            });
        };
        const auto once = icerikler();
        Sonuc s;
        std::vector<std::string> yeni;
        const auto dokunulan = dokunulanlar(dizin, [&] {
            yeni = olusanlar(dizin, [&] {
                s = calistir(d.arac == Arac::imzala ? imzala_komutu : dogrula_komutu, d.args, ayar);
            });
        });
        {
            std::lock_guard<std::mutex> k(kilit);
            bitti = true;
        }
        bitti_sinyali.notify_all();
        if (bekci.joinable()) bekci.join();
        EXPECT_EQ(s.durum, 1);
        EXPECT_EQ(s.cikti, "");
        EXPECT_EQ(s.hata, d.hata);
        EXPECT_TRUE(yeni.empty()) << yeni.front();
        // wine reads a file's first bytes when a handle to it is opened for its identity alone,
        // which Windows does not: under wine only what changed and what was made are seen.
        if (!windows)
            for (const std::string& ad : dokunulan) ADD_FAILURE() << ad << " was read or written";
        EXPECT_EQ(icerikler(), once);
    }

    std::string acik;
    int soket = -1;
};

std::string pin_yeri(const std::string& sorgu) {
    return "pkcs11:token=imzala;object=eklenti?" + sorgu;
}

std::vector<std::string> manifest(const std::string& key, const std::string& dosya,
                                  const std::string& cikti) {
    return {"-key", key, "-eklenti", "ornek", "-surum", "1", "-dosya", dosya, "-cikti", cikti};
}

std::vector<std::string> aciklama(const std::string& key, const std::string& dosya,
                                  const std::string& cikti) {
    return {"-key", key, "-eklenti", "ornek", "-aciklama", dosya, "-cikti", cikti};
}

std::string ustune(const std::string& cikti, const std::string& girdi) {
    return "hata: -cikti " + cikti + ": " + girdi + " ile ayni dosya; girdinin ustune yazilmaz\n";
}

std::string tek_akis(const std::string& ikinci, const std::string& birinci) {
    return "hata: " + ikinci + ": " + birinci + " ile ayni akis; bir akis tek girdiye okunur\n";
}

// No output is the same file as an input, whatever named the input: an option, a URI attribute,
// the agent's variable; by whatever spelling, link or stream.
TEST_F(GirdiCikti, NoOutputIsWrittenOverAnyInput) {
    const std::string pin = "pin-source=file:pin.txt";
    const Durum durumlar[] = {
        {"the PIN file", Arac::imzala, manifest(pin_yeri(pin), "p.exe", "pin.txt"),
         ustune("pin.txt", "pin-source")},
        {"the PIN file with ./", Arac::imzala, manifest(pin_yeri(pin), "p.exe", "./pin.txt"),
         ustune("./pin.txt", "pin-source")},
        {"the PIN file as a bare path", Arac::imzala,
         manifest(pin_yeri("pin-source=pin.txt"), "p.exe", "pin.txt"),
         ustune("pin.txt", "pin-source")},
        {"the PIN file percent-encoded", Arac::imzala,
         manifest(pin_yeri("pin-source=file:pin%2etxt"), "p.exe", "pin.txt"),
         ustune("pin.txt", "pin-source")},
        {"the PIN file in description signing", Arac::imzala,
         aciklama(pin_yeri(pin), "aciklama.json", "pin.txt"), ustune("pin.txt", "pin-source")},
        {"the PIN file through a link", Arac::imzala,
         manifest(pin_yeri(pin), "p.exe", "pin-baglantisi"), ustune("pin-baglantisi", "pin-source"),
         Girdi::yok, "", Yapi::linux},
        {"the PIN file through a folder link", Arac::imzala,
         manifest(pin_yeri("pin-source=file:burasi/pin.txt"), "p.exe", "pin.txt"),
         ustune("pin.txt", "pin-source"), Girdi::yok, "", Yapi::linux},
        {"the PIN file redirected as standard input", Arac::imzala,
         manifest(pin_yeri("pin-source=/dev/stdin"), "p.exe", "pin.txt"),
         ustune("pin.txt", "pin-source"), Girdi::dosya, "pin.txt"},
        {"the PIN file in another case", Arac::imzala, manifest(pin_yeri(pin), "p.exe", "PIN.TXT"),
         ustune("PIN.TXT", "pin-source"), Girdi::yok, "", Yapi::windows},
        {"the PIN file with .\\", Arac::imzala, manifest(pin_yeri(pin), "p.exe", ".\\pin.txt"),
         ustune(".\\pin.txt", "pin-source"), Girdi::yok, "", Yapi::windows},
        {"the module", Arac::imzala,
         manifest(pin_yeri("module-path=modul.so&" + pin), "p.exe", "modul.so"),
         ustune("modul.so", "module-path")},
        {"the module with ./", Arac::imzala,
         manifest(pin_yeri("module-path=./modul.so"), "p.exe", "burasi/modul.so"),
         ustune("burasi/modul.so", "module-path"), Girdi::yok, "", Yapi::linux},
        {"the key file", Arac::imzala, manifest("k.key", "p.exe", "./k.key"),
         ustune("./k.key", "-key")},
        {"the key file redirected as standard input", Arac::imzala,
         manifest("/dev/stdin", "p.exe", "k.key"), ustune("k.key", "-key"), Girdi::dosya},
        {"the plugin", Arac::imzala, manifest("k.key", "p.exe", "p.exe"),
         ustune("p.exe", "-dosya")},
        {"the description", Arac::imzala, aciklama("k.key", "aciklama.json", "./aciklama.json"),
         ustune("./aciklama.json", "-aciklama")},
        {"a fifo read as the plugin", Arac::imzala, manifest("k.key", "fifo", "./fifo"),
         ustune("./fifo", "-dosya"), Girdi::yok, "", Yapi::linux},
        {"dogrula: the PIN file as what the job will write",
         Arac::dogrula,
         {"-key", pin_yeri(pin), "-acik", acik, "-yazilacak", "./pin.txt"},
         "hata: -yazilacak ./pin.txt: pin-source ile ayni dosya; girdinin ustune yazilmaz\n"},
        {"dogrula: the module as what the job will write",
         Arac::dogrula,
         {"-key", pin_yeri("module-path=modul%2Eso"), "-yazilacak", "modul.so"},
         "hata: -yazilacak modul.so: module-path ile ayni dosya; girdinin ustune yazilmaz\n"},
        {"dogrula: the key file as what the job will write",
         Arac::dogrula,
         {"-key", "k.key", "-acik", acik, "-yazilacak", "k.key"},
         "hata: -yazilacak k.key: -key ile ayni dosya; girdinin ustune yazilmaz\n"},
        {"standard input", Arac::imzala, manifest("k.key", "p.exe", "/dev/stdin"),
         "hata: -cikti /dev/stdin: standart girdiye yazilmaz\n", Girdi::boru},
        {"standard input by /proc", Arac::imzala, manifest("k.key", "p.exe", "/proc/self/fd/0"),
         "hata: -cikti /proc/self/fd/0: standart girdiye yazilmaz\n", Girdi::boru, "", Yapi::linux},
    };
    for (const Durum& d : durumlar) reddedilir(d);
}

// The agent's socket is an input as well: the output's rename would put a file in its place.
TEST_F(GirdiCikti, TheAgentsSocketIsNotReplaced) {
    if (calistirici::windows_mu()) GTEST_SKIP() << "Windows' agent is a named pipe";
    ::setenv("SSH_AUTH_SOCK", (dizin / "ajan.sock").c_str(), 1);
    reddedilir({"the agent's socket", Arac::imzala, manifest("ssh-agent:", "p.exe", "ajan.sock"),
                ustune("ajan.sock", "SSH_AUTH_SOCK")});
    EXPECT_TRUE(fs::is_socket(dizin / "ajan.sock"));
}

// One stream feeds one input at most, for every pair of inputs of both tools: the first would
// read it to its end and leave the second an empty stream, or, for a file redirected in, itself.
TEST_F(GirdiCikti, OneStreamFeedsOneInputAtMost) {
    const std::string a = acik;
    const Durum durumlar[] = {
        {"key and plugin from a pipe", Arac::imzala,
         manifest("/dev/stdin", "/dev/stdin", "m2.json"), tek_akis("-dosya /dev/stdin", "-key"),
         Girdi::boru},
        {"key and plugin from a file", Arac::imzala,
         manifest("/dev/stdin", "/dev/stdin", "m2.json"), tek_akis("-dosya /dev/stdin", "-key"),
         Girdi::dosya},
        {"key and description", Arac::imzala, aciklama("/dev/stdin", "/dev/stdin", "a2.json"),
         tek_akis("-aciklama /dev/stdin", "-key"), Girdi::boru},
        {"key and plugin as /dev/fd/0", Arac::imzala,
         manifest("/dev/stdin", "/dev/fd/0", "m2.json"), tek_akis("-dosya /dev/fd/0", "-key"),
         Girdi::boru, "", Yapi::linux},
        {"key as /proc/self/fd/0", Arac::imzala,
         manifest("/proc/self/fd/0", "/dev/stdin", "m2.json"),
         tek_akis("-dosya /dev/stdin", "-key"), Girdi::dosya, "k.key", Yapi::linux},
        {"PIN file and plugin", Arac::imzala,
         manifest(pin_yeri("pin-source=/dev/stdin"), "/dev/stdin", "m2.json"),
         tek_akis("-dosya /dev/stdin", "pin-source"), Girdi::boru},
        {"PIN file and module", Arac::imzala,
         manifest(pin_yeri("pin-source=file:/dev/stdin&module-path=/dev/stdin"), "p.exe",
                  "m2.json"),
         tek_akis("module-path /dev/stdin", "pin-source"), Girdi::boru},
        {"PIN file and module on -uret",
         Arac::imzala,
         {"-uret", pin_yeri("pin-source=/dev/stdin&module-path=/dev/stdin")},
         tek_akis("module-path /dev/stdin", "pin-source"),
         Girdi::boru},
        {"key and plugin from one fifo", Arac::imzala, manifest("fifo", "fifo", "m2.json"),
         tek_akis("-dosya fifo", "-key"), Girdi::yok, "", Yapi::linux},
        {"dogrula: key and manifest",
         Arac::dogrula,
         {"-key", "/dev/stdin", "-manifest", "/dev/stdin", "-dosya", "p.exe", "-eklenti", "ornek"},
         tek_akis("-manifest /dev/stdin", "-key"),
         Girdi::boru},
        {"dogrula: key and plugin",
         Arac::dogrula,
         {"-key", "/dev/stdin", "-acik", a, "-manifest", "m.json", "-dosya", "/dev/stdin",
          "-eklenti", "ornek"},
         tek_akis("-dosya /dev/stdin", "-key"),
         Girdi::boru},
        {"dogrula: manifest and plugin",
         Arac::dogrula,
         {"-acik", a, "-manifest", "/dev/stdin", "-dosya", "/dev/stdin", "-eklenti", "ornek"},
         tek_akis("-dosya /dev/stdin", "-manifest"),
         Girdi::dosya,
         "m.json"},
        {"dogrula: signature and description",
         Arac::dogrula,
         {"-acik", a, "-imza", "/dev/stdin", "-aciklama", "/dev/stdin", "-eklenti", "ornek"},
         tek_akis("-aciklama /dev/stdin", "-imza"),
         Girdi::dosya,
         "a.imza.json"},
        {"dogrula: key and description",
         Arac::dogrula,
         {"-key", "/dev/stdin", "-imza", "a.imza.json", "-aciklama", "/dev/fd/0", "-eklenti",
          "ornek"},
         tek_akis("-aciklama /dev/fd/0", "-key"),
         Girdi::boru,
         "",
         Yapi::linux},
        {"dogrula: PIN file and manifest",
         Arac::dogrula,
         {"-key", pin_yeri("pin-source=/dev/stdin"), "-manifest", "/dev/stdin", "-dosya", "p.exe",
          "-eklenti", "ornek"},
         tek_akis("-manifest /dev/stdin", "pin-source"),
         Girdi::boru},
        {"dogrula: list and its signature",
         Arac::dogrula,
         {"-acik", a, "-ozetler", "/dev/stdin", "-ozet-imzasi", "/dev/stdin", "-indirilen",
          "p.exe"},
         tek_akis("-ozetler /dev/stdin", "-ozet-imzasi"),
         Girdi::dosya,
         "SHA256SUMS"},
        {"dogrula: list and the downloaded file",
         Arac::dogrula,
         {"-acik", a, "-ozetler", "/dev/stdin", "-ozet-imzasi", "SHA256SUMS.imza.json",
          "-indirilen", "/proc/self/fd/0"},
         tek_akis("-indirilen /proc/self/fd/0", "-ozetler"),
         Girdi::dosya,
         "SHA256SUMS",
         Yapi::linux},
    };
    for (const Durum& d : durumlar) reddedilir(d);
}

std::string gizli(const std::string& ikinci, const std::string& gizli_olan) {
    return "hata: " + ikinci + ": " + gizli_olan +
           " ile ayni dosya; gizli bir girdi baska bir girdi olarak okunmaz\n";
}

// A secret input is no other input of the run: signed as the plugin or the description, a key
// file's or a PIN file's digest would be published, and a PIN is found from its digest at once.
TEST_F(GirdiCikti, NoSecretInputIsAnotherInput) {
    const std::string pin = "pin-source=file:pin.txt";
    if (!calistirici::windows_mu()) fs::create_hard_link(dizin / "k.key", dizin / "k.kopya");
    const Durum durumlar[] = {
        {"the key file as the plugin", Arac::imzala, manifest("k.key", "k.key", "m2.json"),
         gizli("-dosya k.key", "-key")},
        {"the key file as the description", Arac::imzala, aciklama("k.key", "./k.key", "a2.json"),
         gizli("-aciklama ./k.key", "-key")},
        {"the key file through a hard link", Arac::imzala, manifest("k.key", "k.kopya", "m2.json"),
         gizli("-dosya k.kopya", "-key"), Girdi::yok, "", Yapi::linux},
        {"the key file redirected in, and by its name", Arac::imzala,
         manifest("/dev/stdin", "k.key", "m2.json"), gizli("-dosya k.key", "-key"), Girdi::dosya},
        {"the PIN file as the plugin", Arac::imzala, manifest(pin_yeri(pin), "pin.txt", "m2.json"),
         gizli("-dosya pin.txt", "pin-source")},
        {"the PIN file as the description", Arac::imzala,
         aciklama(pin_yeri(pin), "pin.txt", "a2.json"), gizli("-aciklama pin.txt", "pin-source")},
        {"the PIN file as the plugin on Windows, in another case", Arac::imzala,
         manifest(pin_yeri(pin), "PIN.TXT", "m2.json"), gizli("-dosya PIN.TXT", "pin-source"),
         Girdi::yok, "", Yapi::windows},
        {"dogrula: the key file as the plugin",
         Arac::dogrula,
         {"-key", "k.key", "-acik", acik, "-manifest", "m.json", "-dosya", "k.key", "-eklenti",
          "ornek"},
         gizli("-dosya k.key", "-key")},
        {"dogrula: the PIN file as the description",
         Arac::dogrula,
         {"-key", pin_yeri(pin), "-imza", "a.imza.json", "-aciklama", "pin.txt", "-eklenti",
          "ornek"},
         gizli("-aciklama pin.txt", "pin-source")},
    };
    for (const Durum& d : durumlar) reddedilir(d);
}

// What the rules leave alone still works: one input from standard input, read by its one input.
TEST_F(GirdiCikti, OneStreamForOneInputStillSigns) {
    calistirici::Ayar boru;
    boru.girdi = oku("p.exe");
    Sonuc m = calistir(imzala_komutu, manifest("k.key", "/dev/stdin", "m2.json"), boru);
    EXPECT_EQ(m.durum, 0) << m.hata;
    EXPECT_EQ(oku("m2.json"), oku("m.json"));
    Sonuc d = calistir(
        dogrula_komutu,
        {"-acik", acik, "-manifest", "m.json", "-dosya", "/dev/stdin", "-eklenti", "ornek"}, boru);
    EXPECT_EQ(d.durum, 0) << d.hata;
}

}  // namespace
