/*
 * Checks how the text that names a key is parsed into an AnahtarYeri: a plain file path, a
 * "pkcs11:" URI with its attributes, or an "ssh-agent:" form with or without a public key. A table
 * of Durum rows drives one parameterized test, which compares the kind, the contents and the exact
 * error text. The separate tests cover what a row cannot hold: percent decoding at the end of a
 * view, the agent key's 32 bytes, and the OpenSSH forms of that key, which have a table of their
 * own. An unset Hata means the text was accepted, and expected keys and blobs are built with the
 * kahin helpers.
 */
#include "anahtar_yeri.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>

#include "kahin.h"

namespace {

// One row of the table, filled by position. The fields dosya and hata are both strings and
// adjacent, so swapping them in a row still compiles and only shows as a failing case.
struct Durum {
    // Also becomes the test's name, with each character that is not a letter or digit turned into
    // '_', so two rows must differ in more than punctuation.
    const char* ad;
    std::string metin;
    // Compared for refused texts as well: a malformed "pkcs11:token" must still be reported as the
    // pkcs11 kind.
    YerTuru tur;
    // Values as they stand after percent decoding. The whole map is compared, so an attribute too
    // many fails a row just as a missing one does.
    std::map<std::string, std::string> nitelikler;  // for a token
    std::string dosya;                              // for a file
    std::string hata;                               // empty when it is read
};

// A case shows as its text: the default print is the struct's raw bytes, pointers included,
// which differ on every run.
void PrintTo(const Durum& d, std::ostream* os) {
    *os << '"';
    // Bytes outside printable ASCII are written as two hex digits: 0xab has the high half 10 and
    // the low half 11, which index 'a' and 'b' and give \xab. Quotes and backslashes are printable
    // and go out as they are.
    for (const char c : d.metin) {
        // Where char is signed, a byte from 0x80 up would be negative: it would fail the range
        // test properly but then index kHane with a negative number.
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b < 0x7f) {
            *os << c;
        } else {
            static constexpr char kHane[] = "0123456789abcdef";
            *os << "\\x" << kHane[b >> 4] << kHane[b & 15];
        }
    }
    *os << '"';
}

// Rows with an error leave the attributes and the file name empty, because the test does not look
// at them there. Byte positions in the messages count from 0 within the attribute's value, not
// within the URI: in "object=a%4" the value is "a%4" and its '%' is byte 1.
std::vector<Durum> durumlar() {
    // Expected values with a NUL need std::string's length argument, as in the three-byte id,
    // since the constructor from a bare literal stops at the first NUL. "AAAA" is valid Base64 for
    // three zero bytes, so that row gets past decoding and is refused for its length, 3, while
    // "***" already fails in decoding.
    return {
        {"plain path", "anahtar.key", YerTuru::dosya, {}, "anahtar.key", ""},
        {"a file named like a URI stays a file",
         "./pkcs11:token=x",
         YerTuru::dosya,
         {},
         "./pkcs11:token=x",
         ""},
        {"a file named like an agent stays a file",
         "./ssh-agent:",
         YerTuru::dosya,
         {},
         "./ssh-agent:",
         ""},
        {"upper case scheme is a file name",
         "PKCS11:token=x",
         YerTuru::dosya,
         {},
         "PKCS11:token=x",
         ""},
        {"empty URI", "pkcs11:", YerTuru::pkcs11, {}, "", ""},
        {"path attributes",
         "pkcs11:token=Imza;object=eklenti%20anahtari;id=%01%02",
         YerTuru::pkcs11,
         {{"token", "Imza"}, {"object", "eklenti anahtari"}, {"id", std::string("\x01\x02")}},
         "",
         ""},
        {"query attributes",
         "pkcs11:object=k?pin-source=file:/tmp/p%20in&module-name=softhsm2",
         YerTuru::pkcs11,
         {{"object", "k"}, {"pin-source", "file:/tmp/p in"}, {"module-name", "softhsm2"}},
         "",
         ""},
        {"percent-encoded separators stay in the value",
         "pkcs11:object=a%3Bb%3Fc%26d",
         YerTuru::pkcs11,
         {{"object", "a;b?c&d"}},
         "",
         ""},
        {"upper and lower hex digits",
         "pkcs11:id=%aB%Cd",
         YerTuru::pkcs11,
         {{"id", std::string("\xab\xcd")}},
         "",
         ""},
        {"empty segments are skipped",
         "pkcs11:;token=t;;",
         YerTuru::pkcs11,
         {{"token", "t"}},
         "",
         ""},
        {"unknown attribute",
         "pkcs11:objct=k",
         YerTuru::pkcs11,
         {},
         "",
         "pkcs11 adresi gecersiz: bilinmeyen nitelik \"objct\""},
        {"query attribute in the path",
         "pkcs11:pin-value=1234",
         YerTuru::pkcs11,
         {},
         "",
         "pkcs11 adresi gecersiz: bilinmeyen nitelik \"pin-value\""},
        {"path attribute in the query",
         "pkcs11:?token=t",
         YerTuru::pkcs11,
         {},
         "",
         "pkcs11 adresi gecersiz: bilinmeyen nitelik \"token\""},
        {"the private key as its type",
         "pkcs11:object=k;type=private",
         YerTuru::pkcs11,
         {{"object", "k"}, {"type", "private"}},
         "",
         ""},
        {"another type, which no key the tools sign with has",
         "pkcs11:object=k;type=cert",
         YerTuru::pkcs11,
         {},
         "",
         "pkcs11 adresi gecersiz: type=cert: anahtar ozel anahtariyla secilir; yalniz "
         "type=private verilebilir"},
        {"the public key as its type",
         "pkcs11:object=k;type=public",
         YerTuru::pkcs11,
         {},
         "",
         "pkcs11 adresi gecersiz: type=public: anahtar ozel anahtariyla secilir; yalniz "
         "type=private verilebilir"},
        {"a library version",
         "pkcs11:library-version=2.6;object=k?module-name=softhsm2",
         YerTuru::pkcs11,
         {{"library-version", "2.6"}, {"object", "k"}, {"module-name", "softhsm2"}},
         "",
         ""},
        {"a library version that is no version",
         "pkcs11:library-version=2.x;object=k",
         YerTuru::pkcs11,
         {},
         "",
         "pkcs11 adresi gecersiz: library-version \"2.x\": surum M ya da M.m olmali"},
        {"a library version past what a version holds",
         "pkcs11:library-version=256;object=k",
         YerTuru::pkcs11,
         {},
         "",
         "pkcs11 adresi gecersiz: library-version \"256\": surum M ya da M.m olmali"},
        {"attribute twice",
         "pkcs11:token=a;token=b",
         YerTuru::pkcs11,
         {},
         "",
         "pkcs11 adresi gecersiz: token iki kez verildi"},
        {"attribute without a value",
         "pkcs11:token",
         YerTuru::pkcs11,
         {},
         "",
         "pkcs11 adresi gecersiz: \"token\" ad=deger degil"},
        {"percent at the end",
         "pkcs11:object=a%",
         YerTuru::pkcs11,
         {},
         "",
         "pkcs11 adresi gecersiz: object: yuzde kodlamasi gecersiz: 1. baytta"},
        {"percent with one digit",
         "pkcs11:object=a%4",
         YerTuru::pkcs11,
         {},
         "",
         "pkcs11 adresi gecersiz: object: yuzde kodlamasi gecersiz: 1. baytta"},
        {"percent with a non-hex digit",
         "pkcs11:object=%4g",
         YerTuru::pkcs11,
         {},
         "",
         "pkcs11 adresi gecersiz: object: yuzde kodlamasi gecersiz: 0. baytta"},
        {"NUL byte",
         "pkcs11:object=a%00b",
         YerTuru::pkcs11,
         {},
         "",
         "pkcs11 adresi gecersiz: object: yuzde kodlamasi gecersiz: NUL bayt"},
        {"NUL bytes in an id, which is bytes with a length",
         "pkcs11:id=%00%01%00",
         YerTuru::pkcs11,
         {{"id", std::string("\0\x01\0", 3)}},
         "",
         ""},
        {"NUL byte in a path",
         "pkcs11:object=k?module-path=/x%00.so",
         YerTuru::pkcs11,
         {},
         "",
         "pkcs11 adresi gecersiz: module-path: yuzde kodlamasi gecersiz: NUL bayt"},
        {"NUL byte in a token label",
         "pkcs11:token=%00",
         YerTuru::pkcs11,
         {},
         "",
         "pkcs11 adresi gecersiz: token: yuzde kodlamasi gecersiz: NUL bayt"},
        {"the agent's only key", "ssh-agent:", YerTuru::ajan, {}, "", ""},
        {"a public key too short",
         "ssh-agent:AAAA",
         YerTuru::ajan,
         {},
         "",
         "ssh-agent:AAAA: acik anahtar uzunlugu gecersiz: 3"},
        {"not Base64",
         "ssh-agent:***",
         YerTuru::ajan,
         {},
         "",
         "ssh-agent:***: illegal base64 data at input byte 0"},
    };
}

// Adds nothing but the parameter type. The trailing underscore keeps it apart from the AnahtarYeri
// type that the test body declares; with the same name, the body would find the fixture instead.
class AnahtarYeri_ : public testing::TestWithParam<Durum> {};

TEST_P(AnahtarYeri_, IsReadAsTheFormItNames) {
    const Durum& d = GetParam();
    AnahtarYeri yer;
    Hata h = anahtar_yeri_coz(d.metin, yer);
    // An unset error reads as "", the same value an accepted row carries, so this one comparison
    // covers both outcomes.
    EXPECT_EQ(h.value_or(""), d.hata);
    EXPECT_EQ(yer.tur, d.tur);
    // After a refusal the output's attributes and file name are left unchecked, so callers have no
    // promise here about what they hold.
    if (d.hata.empty()) {
        EXPECT_EQ(yer.pkcs11.nitelikler, d.nitelikler);
        EXPECT_EQ(yer.dosya, d.dosya);
    }
}

// Each row becomes a test of its own, named from its ad: "not Base64" turns into not_Base64.
// GoogleTest accepts only letters, digits and underscores in these names and requires them to be
// unique within the suite.
INSTANTIATE_TEST_SUITE_P(Durumlar, AnahtarYeri_, testing::ValuesIn(durumlar()),
                         [](const auto& bilgi) {
                             std::string ad = bilgi.param.ad;
                             // The cast below matters because isalnum is undefined for a negative
                             // char.
                             for (char& c : ad)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return ad;
                         });

// A value ends where its text ends, whatever bytes follow it in memory: a "%" two digits short
// of the end reads none of them.
TEST(AnahtarYeri, PercentDecodingStaysInsideTheValue) {
    // Has to be a view: its substr shares the literal's memory, so the bytes after each cut really
    // are there to be read by mistake. A std::string copy would end in its own NUL and hide that.
    const std::string_view bellek = "a%4F%";
    std::string cikti;
    // The value is "a%4" with 'F' right behind it. Reading one byte too far would find a complete
    // "%4F" and succeed instead of failing at byte 1.
    EXPECT_EQ(yuzde_coz(bellek.substr(0, 3), cikti).value_or(""),
              "yuzde kodlamasi gecersiz: 1. baytta");
    // Here both digits, "4F", lie just outside the value "a%".
    EXPECT_EQ(yuzde_coz(bellek.substr(0, 2), cikti).value_or(""),
              "yuzde kodlamasi gecersiz: 1. baytta");
    // With both digits inside, 0x4F decodes to 'O'. The same output string served the two failed
    // calls, so the exact match also shows that nothing they may have left in it remains in front
    // of the result.
    ASSERT_EQ(yuzde_coz(bellek.substr(0, 4), cikti), Hata());
    EXPECT_EQ(cikti, "aO");
}

TEST(AnahtarYeri, AnAgentKeyIsItsPublicKey) {
    const std::string acik =
        kahin::hex_coz("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
    AnahtarYeri yer;
    ASSERT_EQ(anahtar_yeri_coz("ssh-agent:" + kahin::base64(acik), yer), Hata());
    // Stops the test here if no key was set, since dereferencing an empty optional is undefined.
    ASSERT_TRUE(yer.ajan_acik.has_value());
    EXPECT_EQ(std::string(yer.ajan_acik->begin(), yer.ajan_acik->end()), acik);
    // Uses the same AnahtarYeri again on purpose: the bare form must clear the key read before it,
    // or a stale key would be taken for the one asked for.
    ASSERT_EQ(anahtar_yeri_coz("ssh-agent:", yer), Hata());
    EXPECT_FALSE(yer.ajan_acik.has_value());
}

// A key one byte either side of 32, or half as long again, would be copied past the 32 bytes it
// goes into, or leave some of them unset.
TEST(AnahtarYeri, AnAgentKeyIsExactly32Bytes) {
    // Base64 turns every started group of 3 bytes into 4 characters, so 31, 32 and 33 bytes all
    // give 44 characters. Only the decoded length tells them apart, which is why the message must
    // report that count.
    for (const std::size_t boy : {1u, 31u, 33u, 48u, 64u}) {
        SCOPED_TRACE(boy);
        const std::string metin = kahin::base64(std::string(boy, '\x5a'));
        AnahtarYeri yer;
        EXPECT_EQ(
            anahtar_yeri_coz("ssh-agent:" + metin, yer).value_or(""),
            "ssh-agent:" + metin + ": acik anahtar uzunlugu gecersiz: " + std::to_string(boy));
        // A refused key must leave nothing behind that a caller could use.
        EXPECT_FALSE(yer.ajan_acik.has_value());
    }
    // The accepted length, built from the same filler byte, shows that the refusals above come
    // from the length and not from the contents.
    AnahtarYeri yer;
    ASSERT_EQ(anahtar_yeri_coz("ssh-agent:" + kahin::base64(std::string(32, '\x5a')), yer), Hata());
    EXPECT_EQ(std::string(yer.ajan_acik->begin(), yer.ajan_acik->end()), std::string(32, '\x5a'));
}

}  // namespace

// OpenSSH's own forms of the agent's key: the line ssh-add -L prints and a .pub file holds, and
// the blob alone, each read to the same 32 bytes; a line or blob that is anything but one
// Ed25519 key is refused, each length checked, in one short line whatever was pasted.
TEST(AnahtarYeri, AnAgentKeyIsTakenInOpenSshsForms) {
    const std::string acik =
        kahin::hex_coz("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
    // A four-byte length, highest byte first, as in SSH's wire format: 11 becomes 00 00 00 0b. The
    // casts keep the low eight bits of each shifted value.
    auto sayi = [](std::uint32_t n) {
        return std::string{static_cast<char>(n >> 24), static_cast<char>(n >> 16),
                           static_cast<char>(n >> 8), static_cast<char>(n)};
    };
    // An SSH string: the length, then the bytes. Rows that need a false length call sayi directly
    // instead, because this always writes the true one.
    auto dizi = [&](const std::string& s) {
        return sayi(static_cast<std::uint32_t>(s.size())) + s;
    };
    // 4 + 11 + 4 + 32 = 51 bytes, hence 68 Base64 characters. The row of 51 zero bytes therefore
    // has the right total size and fails only because its first length, 0, gives an empty type
    // name.
    const std::string blob = kahin::base64(dizi("ssh-ed25519") + dizi(acik));
    const std::string kisa = kahin::base64(acik);
    // Far longer than any real comment, to show that the text after the blob neither counts as key
    // data nor causes a refusal.
    const std::string uzun_yorum(200'000, 'y');
    struct Bicim {
        const char* ad;
        std::string metin;
        std::string hata;  // empty: reads to acik
    };
    // Errors quote at most 100 bytes of the text, then give its full size. For two lines, 12 + 68
    // + 2 bytes, the newline and the next 12 make 95, leaving 5 of the second blob; the total is 2
    // * 82 + 1 = 165. The newline counts as one byte though it is printed as \n. In the huge
    // paste, "ssh-rsa " takes 8 and leaves 92. The length 0xffffffff is the largest that fits:
    // added to an offset in 32 bits it would wrap to a small number.
    const Bicim bicimler[] = {
        {"the tools' 44 characters", kisa, ""},
        {"44 characters with a pasted line end", kisa + "\r\n", ""},
        {"the blob alone", blob, ""},
        {"a .pub line", "ssh-ed25519 " + blob + " ali@makine", ""},
        {"a line without a comment", "ssh-ed25519 " + blob, ""},
        {"a comment with spaces, tabs between", "ssh-ed25519\t" + blob + "  imza anahtari 2027\n",
         ""},
        {"a huge comment", "ssh-ed25519 " + blob + " " + uzun_yorum, ""},
        {"another type's line", "ssh-rsa " + blob + " x",
         "ssh-agent:\"ssh-rsa " + blob +
             " x\": anahtar turu \"ssh-rsa\" desteklenmiyor: yalniz ssh-ed25519"},
        {"a security key's line", "sk-ssh-ed25519@openssh.com " + blob,
         "ssh-agent:\"sk-ssh-ed25519@openssh.com " + blob +
             "\": anahtar turu \"sk-ssh-ed25519@openssh.com\" desteklenmiyor: yalniz ssh-ed25519"},
        {"another type inside an ssh-ed25519 line",
         "ssh-ed25519 " + kahin::base64(dizi("ssh-rsa") + dizi(acik)),
         "ssh-agent:\"ssh-ed25519 " + kahin::base64(dizi("ssh-rsa") + dizi(acik)) +
             "\": anahtar turu \"ssh-rsa\" desteklenmiyor: yalniz ssh-ed25519"},
        {"a blob of a key a byte short", kahin::base64(dizi("ssh-ed25519") + dizi(acik.substr(1))),
         "ssh-agent:" + kahin::base64(dizi("ssh-ed25519") + dizi(acik.substr(1))) +
             ": anahtar blobu bozuk: anahtar 31 bayt, 32 olmali"},
        {"a blob with bytes after the key", kahin::base64(dizi("ssh-ed25519") + dizi(acik) + "z"),
         "ssh-agent:" + kahin::base64(dizi("ssh-ed25519") + dizi(acik) + "z") +
             ": anahtar blobu bozuk: anahtardan sonra 1 bayt fazla"},
        {"a blob whose key length lies",
         kahin::base64(dizi("ssh-ed25519") + sayi(0xffffffff) + acik),
         "ssh-agent:" + kahin::base64(dizi("ssh-ed25519") + sayi(0xffffffff) + acik) +
             ": anahtar blobu bozuk: anahtar kesik"},
        {"a blob whose type length lies", kahin::base64(sayi(0x00ffffff) + "ssh-ed25519" + acik),
         "ssh-agent:" + kahin::base64(sayi(0x00ffffff) + "ssh-ed25519" + acik) +
             ": anahtar blobu bozuk: tur adi kesik"},
        {"a blob of zeros", kahin::base64(std::string(51, '\0')),
         "ssh-agent:" + kahin::base64(std::string(51, '\0')) +
             ": anahtar blobu bozuk: tur adi bos"},
        {"a line whose blob is not Base64", "ssh-ed25519 ***",
         "ssh-agent:\"ssh-ed25519 ***\": illegal base64 data at input byte 0"},
        {"a line without its blob", "ssh-ed25519 ",
         "ssh-agent:\"ssh-ed25519 \": anahtar satirinda turden sonra blob yok"},
        {"another type's name alone", "ssh-rsa",
         "ssh-agent:ssh-rsa: anahtar turu \"ssh-rsa\" desteklenmiyor: yalniz ssh-ed25519"},
        {"two lines of ssh-add -L", "ssh-ed25519 " + blob + " a\nssh-ed25519 " + blob + " b",
         "ssh-agent:\"ssh-ed25519 " + blob + " a\\nssh-ed25519 " + blob.substr(0, 5) + "\"... (" +
             std::to_string(2 * (12 + blob.size() + 2) + 1) +
             " bayt): birden cok satir: tek anahtarin satiri verilmeli (ssh-add -L her anahtari "
             "bir satira yazar)"},
        {"white space alone", "  ",
         "ssh-agent:\"  \": acik anahtar bos; ajanin tek anahtari icin ssh-agent:"},
        {"a huge paste of another kind", "ssh-rsa " + std::string(100'000, 'A'),
         "ssh-agent:\"ssh-rsa " + std::string(92, 'A') +
             "\"... (100008 bayt): anahtar turu \"ssh-rsa\" desteklenmiyor: yalniz ssh-ed25519"},
    };
    for (const Bicim& b : bicimler) {
        SCOPED_TRACE(b.ad);
        AnahtarYeri yer;
        // The prefix is added here, so metin holds just what follows it, while the expected errors
        // spell it out.
        const Hata h = anahtar_yeri_coz("ssh-agent:" + b.metin, yer);
        EXPECT_EQ(h.value_or(""), b.hata);
        // Refused rows end here; the others must all give the same 32 bytes, whichever form
        // carried them.
        if (!b.hata.empty()) continue;
        ASSERT_TRUE(yer.ajan_acik.has_value());
        EXPECT_EQ(std::string(yer.ajan_acik->begin(), yer.ajan_acik->end()), acik);
    }
}
