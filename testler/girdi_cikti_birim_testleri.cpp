#include "girdi_cikti.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

struct Satir {
    Yon yon;
    std::string ad, yol;
    bool operator==(const Satir&) const = default;
};

std::vector<Satir> satirlar(const Bildirim& b) {
    std::vector<Satir> v;
    for (const Akis& a : b.satirlar) v.push_back({a.yon, a.ad, a.yol});
    return v;
}

// What each form of a key location adds to the list, named by what named it.
TEST(Bildirim, AKeyLocationDeclaresWhatItReads) {
    struct Durum {
        const char* deger;
        std::vector<Satir> beklenen;
    };
    const Durum durumlar[] = {
        {"k.key", {{Yon::girdi, "-key", "k.key"}}},
        {"./pkcs11:x", {{Yon::girdi, "-key", "./pkcs11:x"}}},
        {"pkcs11:object=k?pin-source=file:p%2etxt&module-path=/m.so",
         {{Yon::girdi, "pin-source", "p.txt"}, {Yon::girdi, "module-path", "/m.so"}}},
        {"pkcs11:object=k?pin-source=/dev/stdin", {{Yon::girdi, "pin-source", "/dev/stdin"}}},
        {"pkcs11:object=k?pin-value=1", {}},
        {"pkcs11:objct=k?pin-source=p.txt", {}},
    };
    for (const Durum& d : durumlar) {
        SCOPED_TRACE(d.deger);
        Bildirim b;
        b.anahtar_yeri("-key", d.deger);
        EXPECT_EQ(satirlar(b), d.beklenen);
    }
}

// The checks know rows, not options: a kind of input added tomorrow is kept by its row alone.
TEST(Bildirim, ANewKindOfInputIsKeptByItsRowAlone) {
    const fs::path dizin = fs::temp_directory_path() / ("bildirim-" + std::to_string(::getpid()));
    fs::create_directories(dizin);
    const std::string dosya = (dizin / "yeni.txt").string();
    std::ofstream(dosya) << "x";
    fs::create_symlink(dosya, dizin / "baglanti");

    Bildirim b;
    b.girdi("-yeni", dosya);
    b.cikti("-cikti", (dizin / "baglanti").string());
    EXPECT_EQ(bildirim_denetle(b), Hata("-cikti " + (dizin / "baglanti").string() +
                                        ": -yeni ile ayni dosya; girdinin ustune yazilmaz"));

    Bildirim akis;
    akis.girdi("-key", "/dev/stdin");
    akis.girdi("yeni-nitelik", "/dev/stdin");
    EXPECT_EQ(bildirim_denetle(akis),
              Hata("yeni-nitelik /dev/stdin: -key ile ayni akis; bir akis tek girdiye okunur"));

    Bildirim yazilan;
    yazilan.cikti("-yeni-cikti", "/dev/stdin");
    EXPECT_EQ(bildirim_denetle(yazilan), Hata("-yeni-cikti /dev/stdin: standart girdiye yazilmaz"));

    Bildirim ayri;
    ayri.girdi("-yeni", dosya);
    ayri.girdi("-key", "/dev/stdin");
    ayri.cikti("-cikti", (dizin / "baska.json").string());
    EXPECT_FALSE(bildirim_denetle(ayri));
    fs::remove_all(dizin);
}

// A memory device keeps nothing one read could take from another: read twice, or read and written,
// it is no shared stream and no file written over.
TEST(Bildirim, AMemoryDeviceIsNoSharedStream) {
    for (const auto& [a, b] : {std::pair{"/dev/null", "/dev/null"},
                               {"/dev/zero", "/dev/null"},
                               {"/dev/urandom", "/dev/urandom"}}) {
        SCOPED_TRACE(std::string(a) + " " + b);
        Bildirim okunan;
        okunan.girdi("-key", a);
        okunan.girdi("-dosya", b);
        EXPECT_FALSE(bildirim_denetle(okunan));
        Bildirim yazilan;
        yazilan.girdi("-dosya", a);
        yazilan.cikti("-cikti", b);
        EXPECT_FALSE(bildirim_denetle(yazilan));
    }
}

}  // namespace
