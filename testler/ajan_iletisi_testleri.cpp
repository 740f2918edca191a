#include "ajan_iletisi.h"

#include <gtest/gtest.h>

#include <cstring>

#include "kahin.h"

namespace {

std::string sayi(std::uint32_t n) {
    return {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
            static_cast<char>(n)};
}
std::string dizi(const std::string& s) {
    return sayi(static_cast<std::uint32_t>(s.size())) + s;
}

const std::string kAcik =
    kahin::hex_coz("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
const std::string kBaskaAcik =
    kahin::hex_coz("3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c");

AcikAnahtar acik(const std::string& s) {
    AcikAnahtar a;
    std::memcpy(a.data(), s.data(), a.size());
    return a;
}

std::string blob(const std::string& acik) {
    return dizi("ssh-ed25519") + dizi(acik);
}

TEST(AjanIletisi, RequestsAreTheProtocolsBytes) {
    EXPECT_EQ(kimlik_istegi(), sayi(1) + "\x0b");
    std::string istek;
    ASSERT_EQ(imza_istegi(acik(kAcik), "yuk\n", istek), Hata());
    const std::string govde = std::string("\x0d") + dizi(blob(kAcik)) + dizi("yuk\n") + sayi(0);
    EXPECT_EQ(istek, sayi(static_cast<std::uint32_t>(govde.size())) + govde);
}

TEST(AjanIletisi, APayloadTheAgentWouldRefuseIsNotSent) {
    std::string istek;
    const std::size_t sinir = kEnBuyukAjanIletisi - (1 + 4 + 51) - 8;
    EXPECT_EQ(imza_istegi(acik(kAcik), std::string(sinir, 'x'), istek), Hata());
    EXPECT_LE(istek.size() - 4, kEnBuyukAjanIletisi);
    EXPECT_TRUE(imza_istegi(acik(kAcik), std::string(sinir + 1, 'x'), istek));
}

// A reply fed through the reader as a transport would give it; how much it asked for is kept.
struct Akis {
    std::string veri;
    std::size_t istenen = 0;
    Hata oku(std::uint8_t* t, std::size_t n) {
        istenen += n;
        if (n > veri.size()) return "kesik";
        std::memcpy(t, veri.data(), n);
        veri.erase(0, n);
        return {};
    }
};

TEST(AjanIletisi, TheReaderBelievesNoLengthPastItsLimit) {
    struct Durum {
        std::string veri;
        std::string hata;
        std::size_t istenen;
    };
    const Durum durumlar[] = {
        {sayi(1) + std::string("\x05"), "", 5},
        {sayi(kEnBuyukAjanIletisi) + std::string(kEnBuyukAjanIletisi, 'x'), "",
         4 + kEnBuyukAjanIletisi},
        {sayi(kEnBuyukAjanIletisi + 1), "ssh-agent cevabi bozuk: ileti uzunlugu 262145 bayt", 4},
        {sayi(0xffffffff), "ssh-agent cevabi bozuk: ileti uzunlugu 4294967295 bayt", 4},
        {sayi(0), "ssh-agent cevabi bozuk: bos ileti", 4},
        {std::string(2, '\0'), "kesik", 4},
        {sayi(10) + "abc", "kesik", 14},
    };
    for (const Durum& d : durumlar) {
        Akis a{d.veri};
        std::string govde;
        Hata h =
            ajan_cevabi_oku([&](std::uint8_t* t, std::size_t n) { return a.oku(t, n); }, govde);
        EXPECT_EQ(h.value_or(""), d.hata) << d.istenen;
        EXPECT_EQ(a.istenen, d.istenen);
    }
}

TEST(AjanIletisi, KeysAreSortedIntoEd25519AndOthers) {
    const std::string rsa =
        dizi("ssh-rsa") + dizi(std::string("\x01\x00\x01", 3)) + dizi(std::string(257, 'n'));
    // The first key comes again under another comment, as an agent that holds it from a file
    // and from a card lists it: one key, with the comment it came with first.
    const std::string govde = std::string("\x0c") + sayi(5) + dizi(blob(kAcik)) + dizi("bir") +
                              dizi(rsa) + dizi("rsa") + dizi(blob(kBaskaAcik)) + dizi("") +
                              dizi(blob(kAcik) + "x") + dizi("fazla bayt") + dizi(blob(kAcik)) +
                              dizi("yine bir");
    AjanKimlikleri k;
    ASSERT_EQ(kimlik_cevabi_coz(govde, k), Hata());
    ASSERT_EQ(k.ed25519.size(), 2u);
    EXPECT_EQ(k.ed25519[0], acik(kAcik));
    EXPECT_EQ(k.ed25519[1], acik(kBaskaAcik));
    EXPECT_EQ(k.yorumlar, (std::vector<std::string>{"bir", ""}));
    EXPECT_EQ(k.diger, 2u);
}

TEST(AjanIletisi, MalformedRepliesAreRefused) {
    struct Durum {
        const char* ad;
        std::string govde;
        std::string hata;
    };
    const std::string imza(64, 's');
    const Durum kimlik[] = {
        {"failure", "\x05", "ssh-agent istegi reddetti"},
        {"wrong type", "\x0e", "ssh-agent cevabi bozuk: beklenmeyen ileti turu 14"},
        {"no count", std::string("\x0c\x00\x00", 3),
         "ssh-agent cevabi bozuk: anahtar sayisi eksik"},
        {"count beyond the bytes", std::string("\x0c") + sayi(0xffffffff),
         "ssh-agent cevabi bozuk: anahtar sayisi 4294967295"},
        {"count one past two lengths a key", std::string("\x0c") + sayi(2) + sayi(0) + sayi(0),
         "ssh-agent cevabi bozuk: anahtar sayisi 2"},
        {"blob longer than the reply", std::string("\x0c") + sayi(1) + sayi(100) + "abcd",
         "ssh-agent cevabi bozuk: anahtar listesi kesik"},
        {"no comment", std::string("\x0c") + sayi(1) + dizi(blob(kAcik)),
         "ssh-agent cevabi bozuk: anahtar listesi kesik"},
        {"bytes after the list", std::string("\x0c") + sayi(0) + "x",
         "ssh-agent cevabi bozuk: anahtar listesinden sonra fazla bayt"},
    };
    for (const Durum& d : kimlik) {
        AjanKimlikleri k;
        EXPECT_EQ(kimlik_cevabi_coz(d.govde, k).value_or(""), d.hata) << d.ad;
    }
    const Durum imzalar[] = {
        {"failure", "\x05", "ssh-agent istegi reddetti"},
        {"empty", "", "ssh-agent cevabi bozuk: bos ileti"},
        {"RSA signature", std::string("\x0e") + dizi(dizi("rsa-sha2-256") + dizi(imza)),
         "ssh-agent cevabi bozuk: imza Ed25519 degil"},
        {"short signature", std::string("\x0e") + dizi(dizi("ssh-ed25519") + dizi(imza.substr(1))),
         "ssh-agent cevabi bozuk: imza 64 bayt degil"},
        {"bytes after the signature",
         std::string("\x0e") + dizi(dizi("ssh-ed25519") + dizi(imza) + "x"),
         "ssh-agent cevabi bozuk: imza 64 bayt degil"},
        {"bytes after the blob", std::string("\x0e") + dizi(dizi("ssh-ed25519") + dizi(imza)) + "x",
         "ssh-agent cevabi bozuk: imza eksik ya da fazlasi var"},
        {"blob length past the end", std::string("\x0e") + sayi(1000),
         "ssh-agent cevabi bozuk: imza eksik ya da fazlasi var"},
    };
    for (const Durum& d : imzalar) {
        Imza i;
        EXPECT_EQ(imza_cevabi_coz(d.govde, i).value_or(""), d.hata) << d.ad;
    }
    Imza i;
    ASSERT_EQ(imza_cevabi_coz(std::string("\x0e") + dizi(dizi("ssh-ed25519") + dizi(imza)), i),
              Hata());
    EXPECT_EQ(std::string(i.begin(), i.end()), imza);
}

// A signature one byte either side of 64, or longer by a quarter, is refused before a byte of it
// is copied into the 64 it would go into; what was there stays.
TEST(AjanIletisi, ASignatureIsExactly64Bytes) {
    for (const std::size_t boy : {0u, 1u, 63u, 65u, 80u, 128u}) {
        SCOPED_TRACE(boy);
        Imza i;
        i.fill(0x11);
        const std::string govde =
            std::string("\x0e") + dizi(dizi("ssh-ed25519") + dizi(std::string(boy, 's')));
        EXPECT_EQ(imza_cevabi_coz(govde, i).value_or(""),
                  "ssh-agent cevabi bozuk: imza 64 bayt degil");
        EXPECT_EQ(std::string(i.begin(), i.end()), std::string(64, '\x11'));
    }
}

}  // namespace
