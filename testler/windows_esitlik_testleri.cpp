// The Windows build must sign exactly as the Linux build: the same key, options and files give
// the same bytes, also when the plugin key, the values and the paths are not ASCII. Each case
// lays the same inputs into two directories, runs the Linux tool (IMZALA_KOMUT) in one and the
// Windows tool under wine (IMZALA_WINDOWS_KOMUT) in the other, and compares everything.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "calistirici.h"

using namespace std::string_literals;

namespace {

namespace fs = std::filesystem;

// RFC 8032's first test seed, with the CR LF that a Windows editor leaves behind.
const std::string kAnahtar = "nWGxne/9WmC6hEr0kuwsxERJxWl7MmkZcDusAxyuf2A=\r\n";

// Bytes that a text-mode read or write would change (CR LF, the ^Z that ends a text file, NUL),
// and past one megabyte, so the digest is made over more than one read.
std::string eklenti_icerigi() {
    std::string icerik = "MZ\x90\0\r\n\x1a\r\n"s;
    icerik.resize((1 << 20) + 3, '\n');
    return icerik + "\r\x1a";
}

void girdileri_yaz(const fs::path& dizin) {
    fs::create_directories(dizin / "alt-ö");
    calistirici::yaz(dizin / "anahtar.key", kAnahtar);
    calistirici::yaz(dizin / "anahtar-ğüş.key", kAnahtar);
    calistirici::yaz(dizin / "eklenti.exe", eklenti_icerigi());
    calistirici::yaz(dizin / "alt-ö" / "eklenti-ü.exe", eklenti_icerigi());
    calistirici::yaz(dizin / "açıklama.json", "{\r\n  \"ad\": \"örnek\"\r\n}\r\n");
    // An earlier manifest that the new one replaces.
    calistirici::yaz(dizin / "alt-ö" / "m-ı.json", "eski\r\n");
}

struct Durum {
    const char* ad;
    std::vector<std::string> args;
    std::string cikti;  // the file the run writes
};

class WindowsEsitlik : public testing::TestWithParam<Durum> {
  protected:
    void SetUp() override {
        linux_komutu = calistirici::komut("IMZALA_KOMUT");
        windows_komutu = calistirici::komut("IMZALA_WINDOWS_KOMUT");
        ASSERT_FALSE(linux_komutu.empty()) << "IMZALA_KOMUT names the Linux tool";
        ASSERT_FALSE(windows_komutu.empty()) << "IMZALA_WINDOWS_KOMUT names the Windows tool";
        kok = fs::temp_directory_path() /
              ("windows-esitlik-" + std::to_string(::getpid()) + "-" + GetParam().ad);
        fs::remove_all(kok);
        girdileri_yaz(kok / "linux");
        girdileri_yaz(kok / "windows");
    }
    void TearDown() override { fs::remove_all(kok); }

    calistirici::Sonuc calistir(const std::vector<std::string>& komut, const char* alt) {
        calistirici::Ayar ayar;
        ayar.dizin = kok / alt;
        return calistirici::calistir(komut, GetParam().args, ayar);
    }

    std::vector<std::string> linux_komutu, windows_komutu;
    fs::path kok;
};

TEST_P(WindowsEsitlik, AyniBaytlar) {
    const Durum& d = GetParam();
    const calistirici::Sonuc l = calistir(linux_komutu, "linux");
    const calistirici::Sonuc w = calistir(windows_komutu, "windows");
    ASSERT_EQ(l.durum, 0) << l.hata;
    EXPECT_EQ(w.durum, l.durum);
    EXPECT_EQ(w.cikti, l.cikti);
    EXPECT_EQ(w.hata, l.hata);
    const std::string beklenen = calistirici::oku(kok / "linux" / d.cikti);
    ASSERT_FALSE(beklenen.empty());
    EXPECT_EQ(calistirici::oku(kok / "windows" / d.cikti), beklenen);
    // Nothing else is left behind: no temporary file beside the output.
    auto say = [](const fs::path& p) {
        return std::distance(fs::recursive_directory_iterator(p), {});
    };
    EXPECT_EQ(say(kok / "windows"), say(kok / "linux"));
}

INSTANTIATE_TEST_SUITE_P(
    Durumlar, WindowsEsitlik,
    testing::Values(Durum{"ascii",
                          {"-key", "anahtar.key", "-eklenti", "ornek", "-surum", "1.0.0", "-dosya",
                           "eklenti.exe", "-cikti", "manifest.json"},
                          "manifest.json"},
                    Durum{"turkce_adlar",
                          {"-key", "anahtar-ğüş.key", "-eklenti", "örnek-ş", "-surum", "2.0-ç",
                           "-dosya", "eklenti.exe", "-cikti", "m-ı.json", "-acilis"},
                          "m-ı.json"},
                    // A relative directory, written with the slash that both systems take, and an
                    // existing manifest replaced.
                    Durum{"alt_dizin",
                          {"-key", "anahtar-ğüş.key", "-eklenti", "örnek-ş", "-dosya",
                           "alt-ö/eklenti-ü.exe", "-cikti", "alt-ö/m-ı.json"},
                          "alt-ö/m-ı.json"},
                    // Quotes, backslashes, spaces and an empty value must come through the Windows
                    // command line as they were given; outside the Basic Multilingual Plane too.
                    Durum{"tirnak_ve_bosluk",
                          {"-key", "anahtar.key", "-eklenti", "a \"b\" c\\\\\"d\\", "-surum", "",
                           "-dosya", "eklenti.exe", "-cikti", "m 1.json", "-acilis=false"},
                          "m 1.json"},
                    Durum{"bmp_disi",
                          {"-key", "anahtar.key", "-eklenti", "eklenti-😀-𝄞", "-dosya",
                           "eklenti.exe", "-cikti", "m.json"},
                          "m.json"},
                    Durum{"aciklama",
                          {"-aciklama", "açıklama.json", "-key", "anahtar-ğüş.key", "-eklenti",
                           "örnek-ş", "-cikti", "açıklama.imza.json"},
                          "açıklama.imza.json"}),
    [](const testing::TestParamInfo<Durum>& bilgi) { return std::string(bilgi.param.ad); });

}  // namespace
