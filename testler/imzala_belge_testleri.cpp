// imzala's documents to the byte, and its command line: what it signs, what it refuses to.
#include "imzala_fiksturu.h"

namespace {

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

}  // namespace
