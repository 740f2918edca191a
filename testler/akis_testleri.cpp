// imzala's streams: standard input and output, pipes, devices, the console and the terminal; an
// output never over an input, a seed never where others see it.
#include "imzala_fiksturu.h"

namespace {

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
