// imzala's secrets: no core dump, the seed wiped on every way out and after its last use, and
// the limits of memory, descriptors and key files that a run meets.
#include "imzala_fiksturu.h"

namespace {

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

}  // namespace
