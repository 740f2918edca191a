/*
 * Drives the readers and verifiers of signed plugin manifests, description signatures, public keys
 * and digest lists, and pins the exact error text of each refusal. Expected keys, digests and
 * signatures come from the kahin helpers; small builders here wrap them into a manifest or respell
 * a Base64 text. The reader tests feed JSON or plain text and compare the returned Hata, where an
 * empty one means success. The verifier tests build a correct document, change one part of it and
 * check which stage objects. Verification needs kripto_baslat to have run first, which the fixture
 * does for its tests.
 */
#include "dogrulama.h"

#include <gtest/gtest.h>

#include "kahin.h"

namespace {

// RFC 8032's first test key; signatures come from OpenSSL, not from the signer under test.
const std::string kTohum =
    kahin::hex_coz("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
// A second key pair, used only where a correct signature must fail because it is checked against
// somebody else's public key.
const std::string kDigerTohum =
    kahin::hex_coz("4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb");
// The digest that the signed documents here carry. The verifiers take the digest of the file as an
// argument, so no plugin file has to exist. It is computed during static initialisation, before
// main starts the tests.
const std::string kOzet = kahin::sha256_hex("MZ eklenti");

// Turns the byte string from kahin into the fixed-size type the verifiers take. The copy is not
// bounded by the destination, so it relies on kahin returning no more bytes than an AcikAnahtar
// holds.
AcikAnahtar acik_anahtar(const std::string& tohum) {
    AcikAnahtar acik;
    const std::string bayt = kahin::acik_anahtar(tohum);
    std::copy(bayt.begin(), bayt.end(), acik.begin());
    return acik;
}

// Signs with kTohum whatever text it is given. That lets a test put a valid signature over the
// wrong kind of text into a document, which a helper tied to one layout could not do.
std::string imza_metni(const std::string& yuk) {
    return kahin::base64(kahin::imza(kTohum, yuk));
}

// Builds a manifest whose signature is valid. The signed text is a heading, the plugin key, the
// version, the digest and "1" or "0" for acilis, joined by line feeds with none at the end. It
// takes the raw bytes of the values, not their JSON spelling. Any change to this layout must match
// what manifest_dogrula rebuilds, or the tests expecting success fail.
manifest imzali_manifest(const std::string& eklenti, const std::string& surum, bool acilis) {
    manifest m{eklenti, surum, kOzet, "", "v2", acilis};
    // The signature is filled in last because it covers the other values and is no part of the
    // signed text itself.
    m.Imza = imza_metni("kelvor-eklenti-v2\n" + eklenti + "\n" + surum + "\n" + kOzet + "\n" +
                        (acilis ? "1" : "0"));
    return m;
}

// Each spelling of a Base64 text that differs from it only in the unused low bits of the
// character at yer, the text itself among them.
std::vector<std::string> yazilislar(const std::string& metin, std::size_t yer, int kullanilmayan) {
    static constexpr std::string_view kAlfabe =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // Shifting right and back clears the unused low bits, leaving the first index of the group.
    // With 4 unused bits, 'l' at index 37 gives 32, and the loop then yields indexes 32 to 47, 'g'
    // to 'v'. With 2 unused bits it gives 36, and the loop yields 36 to 39. The character at yer
    // must belong to the alphabet: for a '=' the search finds nothing and the index would be
    // meaningless.
    const std::size_t ust = kAlfabe.find(metin[yer]) >> kullanilmayan << kullanilmayan;
    std::vector<std::string> hepsi;
    for (std::size_t alt = 0; alt < (1u << kullanilmayan); ++alt) {
        std::string y = metin;
        y[yer] = kAlfabe[ust | alt];
        hepsi.push_back(y);
    }
    return hepsi;
}

class Dogrulama : public ::testing::Test {
  protected:
    // A fatal failure in SetUp keeps GoogleTest from running the test body, so no verification is
    // attempted when the library did not start.
    void SetUp() override { ASSERT_FALSE(kripto_baslat()); }
};

// The host reads JSON, not imzala's layout: member order, spacing and escapes are free, and the
// escaped characters come back as the bytes that were signed.
TEST(ManifestOku, ReadsAnyLayoutAndDecodesEscapes) {
    manifest m;
    Hata h = manifest_oku(
        "{\"acilis\":true,\"bicim\":\"v2\",\"imza\":\"i\",\"sha256\":\"s\",\"surum\":\"1\\u002e0\","
        "\"anahtar\":\"a\\u003c\\u0026\\u003e\\u00e7\\n\"}",
        m);
    // The message after << is evaluated only when the assertion fails, so an empty Hata is not
    // dereferenced on success.
    ASSERT_FALSE(h) << *h;
    EXPECT_EQ(m.Anahtar, "a<&>\xc3\xa7\n");
    EXPECT_EQ(m.Surum, "1.0");
    EXPECT_EQ(m.Sha256, "s");
    EXPECT_EQ(m.Imza, "i");
    EXPECT_TRUE(m.Acilis);
}

// One refused input and the full error expected for it. The input is a C string and ends at its
// first NUL, so the tests about NUL bytes use a std::string instead. The key tests reuse this type
// with Base64 text in the json field.
struct Bozuk {
    const char* json;
    const char* hata;
};

// The five text members without braces and without acilis, so that a test can close the object
// itself and knows the length of the result when it computes a column.
const std::string kUyeler =
    "\"anahtar\": \"a\", \"surum\": \"1\", \"sha256\": \"s\", \"imza\": \"i\", \"bicim\": \"v2\"";

TEST(ManifestOku, RefusesWhatIsNotExactlyAManifest) {
    const std::string tam = "{" + kUyeler + ", \"acilis\": false}";
    // The table also fixes which complaint wins when several apply. A repeated member, even in a
    // nested object, is reported before an unknown one; an unknown one before a missing one; a
    // wrong type before an unsupported format, as the case with "v1" and acilis 1 shows. Columns
    // count from 1 and point at the offending character: in the second line of the "surum" case
    // the brace is the 12th. For a text that ends too early the column is one past the end, 16 for
    // 15 characters.
    const Bozuk durumlar[] = {
        {"", "manifest gecersiz: dosya bos"},
        {" \r\n\t", "manifest gecersiz: dosya bos"},
        {"[1, 2]", "manifest gecersiz: JSON nesnesi degil"},
        {"\"v2\"", "manifest gecersiz: JSON nesnesi degil"},
        {"{\"anahtar\": \"a\",\n  \"surum\": }",
         "manifest gecersiz: JSON olarak okunamadi (satir 2, sutun 12)"},
        {"{\"anahtar\": \"a\"", "manifest gecersiz: JSON olarak okunamadi (satir 1, sutun 16)"},
        {"{\"anahtar\": \"\xff\"}", "manifest gecersiz: JSON olarak okunamadi (satir 1, sutun 14)"},
        {"{\"anahtar\": \"\\ud800\"}",
         "manifest gecersiz: JSON olarak okunamadi (satir 1, sutun 20)"},
        {"{} {}", "manifest gecersiz: belgeden sonra fazla metin var (satir 1, sutun 4)"},
        // A number past the double range is its own kind of library error, not a parse error.
        {"{\"anahtar\": 1e400}", "manifest gecersiz: JSON olarak okunamadi (sayi cok buyuk)"},
        {"{\"x\": [-1E+999]}", "manifest gecersiz: JSON olarak okunamadi (sayi cok buyuk)"},
        {"{}\n,", "manifest gecersiz: belgeden sonra fazla metin var (satir 2, sutun 1)"},
        {"{\"imza\": \"i\", \"imza\": \"j\"}",
         "manifest gecersiz: \"imza\" uyesi birden cok kez var"},
        {"{\"x\": {\"a\": 1, \"a\": 2}}", "manifest gecersiz: \"a\" uyesi birden cok kez var"},
        {"{\"\": 1, \"\": 2}", "manifest gecersiz: \"\" uyesi birden cok kez var"},
        {"{\"anahtar\": \"a\"}", "manifest gecersiz: \"surum\" uyesi yok"},
        {"{\"imza\": \"i\", \"ozet\": \"o\"}", "manifest gecersiz: bilinmeyen uye \"ozet\""},
        {"{\"anahtar\": 1, \"surum\": \"1\", \"sha256\": \"s\", \"imza\": \"i\", \"bicim\": "
         "\"v2\", \"acilis\": false}",
         "manifest gecersiz: \"anahtar\" metin olmali"},
        {"{\"anahtar\": \"a\", \"surum\": null, \"sha256\": \"s\", \"imza\": \"i\", \"bicim\": "
         "\"v2\", \"acilis\": false}",
         "manifest gecersiz: \"surum\" metin olmali"},
        {"{\"anahtar\": \"a\", \"surum\": \"1\", \"sha256\": \"s\", \"imza\": \"i\", \"bicim\": "
         "\"v2\", \"acilis\": \"true\"}",
         "manifest gecersiz: \"acilis\" true ya da false olmali"},
        {"{\"anahtar\": \"a\", \"surum\": \"1\", \"sha256\": \"s\", \"imza\": \"i\", \"bicim\": "
         "\"v1\", \"acilis\": 1}",
         "manifest gecersiz: \"acilis\" true ya da false olmali"},
        {"{\"anahtar\": \"a\", \"surum\": \"1\", \"sha256\": \"s\", \"imza\": \"i\", \"bicim\": "
         "\"v1\", \"acilis\": false}",
         "manifest bicimi desteklenmiyor: \"v1\" (yalniz \"v2\")"},
    };
    manifest m;
    // The complete document must be accepted first. Otherwise the refusals below could come from a
    // mistake in the shared members and prove nothing.
    ASSERT_FALSE(manifest_oku(tam, m));
    for (const Bozuk& d : durumlar) {
        SCOPED_TRACE(d.json);
        EXPECT_EQ(manifest_oku(d.json, m), Hata(d.hata));
    }
    // The column is one past the first complete object, where the second opening brace stands, so
    // the reader must stop at the first surplus character instead of complaining about what
    // follows it.
    EXPECT_EQ(manifest_oku(tam + "{" + tam, m),
              Hata("manifest gecersiz: belgeden sonra fazla metin var (satir 1, sutun " +
                   std::to_string(tam.size() + 1) + ")"));
}

// Deep nesting is a malformed document like any other, never a crash.
TEST(ManifestOku, SurvivesDeepNesting) {
    const std::size_t derinlik = 200000;
    manifest m;
    // The brackets are balanced and form valid JSON, so the expected complaint is about the kind
    // of value and not about syntax. The whole text has to be got through before that answer can
    // be given.
    EXPECT_EQ(manifest_oku(std::string(derinlik, '[') + std::string(derinlik, ']'), m),
              Hata("manifest gecersiz: JSON nesnesi degil"));
    // Each level is a separate object with a single member, so the repeated name "a" is no
    // duplicate. The outermost object is then judged as a manifest, and its "a" is unknown there.
    std::string nesneler;
    for (std::size_t i = 0; i < derinlik; ++i) nesneler += "{\"a\":";
    EXPECT_EQ(manifest_oku(nesneler + "1" + std::string(derinlik, '}'), m),
              Hata("manifest gecersiz: bilinmeyen uye \"a\""));
}

// The parser stops at a NUL as at the end of the text, so what follows one would go unread: a
// NUL anywhere refuses the document, with where it is.
TEST(BelgeOku, RefusesANulByteAnywhere) {
    const std::string manifest_metni = "{" + kUyeler + ", \"acilis\": false}";
    const std::string aciklama_metni = "{\"imza\": \"i\", \"ozet\": \"o\"}";
    manifest m;
    aciklama_imzasi a;
    struct Durum {
        std::string metin;
        std::string konum;
    };
    // The explicit length 21 counts the leading NUL and the 20 characters after it; without a
    // length the std::string constructor would stop at once and append nothing. The last case
    // holds only NULs and must be refused for the first of them, not as an empty file. In the
    // fourth case 14 characters precede the NUL, hence column 15.
    const Durum manifestler[] = {
        {manifest_metni + std::string("\0{\"anahtar\": \"baska\"}", 21),
         "satir 1, sutun " + std::to_string(manifest_metni.size() + 1)},
        {std::string(1, '\0') + manifest_metni, "satir 1, sutun 1"},
        {manifest_metni + "\n" + std::string(1, '\0'), "satir 2, sutun 1"},
        {"{\"anahtar\": \"a" + std::string(1, '\0') + "b\"}", "satir 1, sutun 15"},
        {std::string(3, '\0'), "satir 1, sutun 1"},
    };
    for (const Durum& d : manifestler) {
        SCOPED_TRACE(d.konum);
        EXPECT_EQ(manifest_oku(d.metin, m),
                  Hata("manifest gecersiz: NUL bayti var (" + d.konum + ")"));
    }
    EXPECT_EQ(aciklama_imzasi_oku(aciklama_metni + std::string(1, '\0') + "x", a),
              Hata("aciklama imzasi gecersiz: NUL bayti var (satir 1, sutun " +
                   std::to_string(aciklama_metni.size() + 1) + ")"));
    // The escaped form is a character of the text, and stays allowed.
    ASSERT_FALSE(manifest_oku(
        "{\"anahtar\": \"a\\u0000b\", \"surum\": \"1\", \"sha256\": \"s\", \"imza\": \"i\", "
        "\"bicim\": \"v2\", \"acilis\": false}",
        m));
    // The length is given for the same reason: the expected value has a NUL in the middle, and a
    // plain literal would compare only "a".
    EXPECT_EQ(m.Anahtar, std::string("a\0b", 3));
}

// A host reading JSON by its rules refuses a byte order mark, which some Windows editors put
// first; the white space JSON allows before and after the object stays allowed.
TEST(BelgeOku, RefusesAByteOrderMarkButNotJsonWhiteSpace) {
    const std::string bom = "\xEF\xBB\xBF";
    const std::string manifest_metni = "{" + kUyeler + ", \"acilis\": false}";
    const std::string aciklama_metni = "{\"imza\": \"i\", \"ozet\": \"o\"}";
    manifest m;
    aciklama_imzasi a;
    EXPECT_FALSE(manifest_oku(" \t\r\n" + manifest_metni + "\r\n", m));
    EXPECT_FALSE(aciklama_imzasi_oku("\n\n" + aciklama_metni + "\n", a));
    struct Durum {
        std::string metin;
        std::string hata;
    };
    const std::string kBom = "manifest gecersiz: UTF-8 bayt sirasi isareti var (satir 1, sutun 1)";
    // The mark is looked for before anything else, so a document that is nothing but a mark is not
    // called empty, and a doubled mark is reported at the first one. Two of the three bytes are no
    // mark: the parser fails at column 3, where the brace stands in place of the third byte. The
    // no-break space is a complete character and is reported at its first byte.
    const Durum durumlar[] = {
        {bom + manifest_metni, kBom},
        {bom + "\r\n" + manifest_metni, kBom},
        {bom, kBom},
        {bom + bom + manifest_metni, kBom},
        // Anywhere else the mark is a character JSON has no place for, or the text's own.
        {"\n" + bom + manifest_metni,
         "manifest gecersiz: JSON olarak okunamadi (satir 2, sutun 1)"},
        {manifest_metni + bom,
         "manifest gecersiz: belgeden sonra fazla metin var (satir 1, sutun " +
             std::to_string(manifest_metni.size() + 1) + ")"},
        {"\xEF\xBB" + manifest_metni,
         "manifest gecersiz: JSON olarak okunamadi (satir 1, sutun 3)"},
        // White space JSON does not know.
        {"\xC2\xA0" + manifest_metni,
         "manifest gecersiz: JSON olarak okunamadi (satir 1, sutun 1)"},
    };
    for (const Durum& d : durumlar) {
        // The first bytes are what tells these cases apart, and PrintToString shows them escaped,
        // so a failing case can be recognised in the output.
        SCOPED_TRACE(::testing::PrintToString(d.metin.substr(0, 8)));
        EXPECT_EQ(manifest_oku(d.metin, m), Hata(d.hata));
    }
    EXPECT_EQ(aciklama_imzasi_oku(bom + aciklama_metni, a),
              Hata("aciklama imzasi gecersiz: UTF-8 bayt sirasi isareti var (satir 1, sutun 1)"));
    // Inside a string value the same three bytes are ordinary text and must come back unchanged,
    // not be stripped.
    ASSERT_FALSE(manifest_oku("{\"anahtar\": \"" + bom +
                                  "a\", \"surum\": \"1\", \"sha256\": "
                                  "\"s\", \"imza\": \"i\", \"bicim\": \"v2\", \"acilis\": false}",
                              m));
    EXPECT_EQ(m.Anahtar, bom + "a");
}

TEST(AciklamaImzasiOku, ReadsTheTwoMembersAndNothingElse) {
    aciklama_imzasi a;
    ASSERT_FALSE(aciklama_imzasi_oku("{\"ozet\": \"o\", \"imza\": \"i\"}", a));
    EXPECT_EQ(a.Imza, "i");
    EXPECT_EQ(a.Ozet, "o");

    // The name acilis is legal in a manifest but unknown here, so the two readers must not share
    // one list of members. Repeating ozet is refused even though both values are equal.
    const Bozuk durumlar[] = {
        {"{\"imza\": \"i\"}", "aciklama imzasi gecersiz: \"ozet\" uyesi yok"},
        {"{\"imza\": \"i\", \"ozet\": \"o\", \"acilis\": false}",
         "aciklama imzasi gecersiz: bilinmeyen uye \"acilis\""},
        {"{\"imza\": \"i\", \"ozet\": [\"o\"]}", "aciklama imzasi gecersiz: \"ozet\" metin olmali"},
        {"{\"imza\": \"i\", \"ozet\": \"o\", \"ozet\": \"o\"}",
         "aciklama imzasi gecersiz: \"ozet\" uyesi birden cok kez var"},
        {"null", "aciklama imzasi gecersiz: JSON nesnesi degil"},
    };
    for (const Bozuk& d : durumlar) {
        SCOPED_TRACE(d.json);
        EXPECT_EQ(aciklama_imzasi_oku(d.json, a), Hata(d.hata));
    }
}

TEST(AcikAnahtarCoz, TakesThePrintedLine) {
    // This test is outside the fixture and has to start the library itself before keys can be
    // decoded.
    ASSERT_FALSE(kripto_baslat());
    const std::string metin = kahin::base64(kahin::acik_anahtar(kTohum));
    AcikAnahtar acik;
    ASSERT_FALSE(acik_anahtar_coz(" " + metin + "\r\n", acik));
    EXPECT_EQ(acik, acik_anahtar(kTohum));

    // The 32 bytes of a key take 44 characters. With 43 the last group of four is incomplete, and
    // the error names the start of that group, 40, not the place where the text ends.
    EXPECT_EQ(acik_anahtar_coz(metin.substr(0, 43), acik),
              Hata("acik anahtar gecersiz: illegal base64 data at input byte 40"));
    // 33 bytes also encode to 44 characters, just without padding, so the length of the text
    // cannot tell them from a key. The size has to be checked after decoding. Empty text decodes
    // without error to 0 bytes and meets the same check.
    EXPECT_EQ(acik_anahtar_coz(kahin::base64(std::string(33, 'x')), acik),
              Hata("acik anahtar gecersiz: 32 bayt olmali, 33 var"));
    EXPECT_EQ(acik_anahtar_coz("", acik), Hata("acik anahtar gecersiz: 32 bayt olmali, 0 var"));

    // These texts decode to 32 bytes, so they pass the Base64 and size checks and are refused only
    // for the point they stand for. The distinct messages show which rule refused each one.
    const Bozuk noktalar[] = {
        {"AQAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=",
         "acik anahtar gecersiz: kucuk mertebeli nokta"},
        {"xxdqcD1N2E+6PAt2DRBnDyogU/osOczGTsf9d5KsA3o=",
         "acik anahtar gecersiz: kucuk mertebeli nokta"},
        {"7f///////////////////////////////////////38=",
         "acik anahtar gecersiz: kanonik olmayan kodlama (y >= 2^255-19)"},
        {"7P////////////////////////////////////////8=",
         "acik anahtar gecersiz: kanonik olmayan kodlama (x = 0 iken isaret biti 1)"},
        {"AgAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=",
         "acik anahtar gecersiz: egri uzerinde degil"},
    };
    for (const Bozuk& d : noktalar) {
        SCOPED_TRACE(d.json);
        EXPECT_EQ(acik_anahtar_coz(d.json, acik), Hata(d.hata));
    }
    // A point with x = 2, far under 193 bits, which the tool once refused for libgcrypt's sake:
    // a valid key like any other.
    EXPECT_EQ(acik_anahtar_coz("MSZxHhHvV0aSk1OB0s0rurXdETxAEPkf18TdexK/Qxo=", acik), Hata());
}

TEST_F(Dogrulama, ManifestSignedByAnotherImplementationVerifies) {
    // The values include an empty plugin key, characters that JSON writers often escape, bytes
    // outside ASCII and a line feed in the version. They must reach the signed text as raw bytes,
    // or the signatures would not match.
    for (const manifest& m :
         {imzali_manifest("ornek", "1.2.0", true), imzali_manifest("", "1.0.0", false),
          imzali_manifest("a<&>\xc3\xa7\xe2\x80\xa8", "2\n0", false)}) {
        SCOPED_TRACE(m.Anahtar);
        Hata h = manifest_dogrula(m, kOzet, acik_anahtar(kTohum));
        EXPECT_FALSE(h) << *h;
    }
}

TEST_F(Dogrulama, ManifestThatDoesNotMatchSaysWhat) {
    const manifest dogru = imzali_manifest("ornek", "1.2.0", false);
    const std::string kImzaYok =
        "imza dogrulanamadi: manifest bu acik anahtarla imzalanmamis ya da imzadan sonra "
        "degistirilmis";
    struct Durum {
        const char* ad;
        manifest m;
        std::string ozet;
        AcikAnahtar acik;
        std::string hata;
    };
    const AcikAnahtar acik = acik_anahtar(kTohum);
    const std::string baska_ozet = kahin::sha256_hex("MZ eklenti!");
    // Most cases alter one thing in a correct manifest. The file digest is compared with the
    // sha256 member before the signature counts, so when both change together only the signature
    // can notice. Malformed signatures get messages of their own, in the order text length,
    // Base64, decoded size and then the values R and S. The 88 letters 'A' have the right text
    // length but no padding, so they decode to 88 * 3 / 4 = 66 bytes and fail only at the size
    // check.
    const Durum durumlar[] = {
        {"plugin changed", dogru, baska_ozet, acik,
         "sha256 uyusmuyor: manifestte \"" + kOzet + "\", eklenti dosyasinin ozeti " + baska_ozet +
             " (dosya imzadan sonra degismis ya da baska bir dosya)"},
        {"sha256 member changed with the plugin",
         manifest{"ornek", "1.2.0", baska_ozet, dogru.Imza, "v2", false}, baska_ozet, acik,
         kImzaYok},
        {"key changed", manifest{"orne", "1.2.0", kOzet, dogru.Imza, "v2", false}, kOzet, acik,
         kImzaYok},
        {"version changed", manifest{"ornek", "1.2.1", kOzet, dogru.Imza, "v2", false}, kOzet, acik,
         kImzaYok},
        {"start at launch turned on", manifest{"ornek", "1.2.0", kOzet, dogru.Imza, "v2", true},
         kOzet, acik, kImzaYok},
        {"description signature in its place",
         manifest{"ornek", "1.2.0", kOzet, imza_metni("kelvor-aciklama-v1\nornek\n" + kOzet), "v2",
                  false},
         kOzet, acik, kImzaYok},
        {"other public key", dogru, kOzet, acik_anahtar(kDigerTohum), kImzaYok},
        {"signature too short",
         manifest{"ornek", "1.2.0", kOzet, dogru.Imza.substr(1), "v2", false}, kOzet, acik,
         "imza gecersiz: 88 karakter olmali, 87 var"},
        {"signature not Base64",
         manifest{"ornek", "1.2.0", kOzet, dogru.Imza.substr(0, 10) + "." + dogru.Imza.substr(11),
                  "v2", false},
         kOzet, acik, "imza gecersiz: illegal base64 data at input byte 10"},
        {"S plus the group order",
         manifest{"ornek", "1.2.0", kOzet, kahin::s_arti_l(dogru.Imza), "v2", false}, kOzet, acik,
         "imza gecersiz: S grup mertebesinden buyuk ya da ona esit"},
        {"R the point of order 2, S zero",
         manifest{"ornek", "1.2.0", kOzet,
                  "7P///////////////////////////////////////38AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
                  "AAAAAAA==",
                  "v2", false},
         kOzet, acik, "imza gecersiz: R degeri: kucuk mertebeli nokta"},
        {"signature of 66 bytes",
         manifest{"ornek", "1.2.0", kOzet, std::string(88, 'A'), "v2", false}, kOzet, acik,
         "imza gecersiz: 64 bayt olmali, 66 var"},
    };
    for (const Durum& d : durumlar) {
        SCOPED_TRACE(d.ad);
        EXPECT_EQ(manifest_dogrula(d.m, d.ozet, d.acik), Hata(d.hata));
    }
}

// One signature and one key have one text each, the one imzala writes. The last character
// before the padding carries bits no byte uses (4 of a signature's, 2 of a key's); a lenient
// reader would take 16 texts for one signature and 4 for one key.
TEST_F(Dogrulama, OnlyTheCanonicalBase64SpellingIsAccepted) {
    const AcikAnahtar acik = acik_anahtar(kTohum);
    const manifest dogru = imzali_manifest("ornek", "1.2.0", false);
    const aciklama_imzasi aciklama{imza_metni("kelvor-aciklama-v1\nornek\n" + kOzet), kOzet};
    // A signature's 64 bytes are 512 bits and need 86 characters, which hold 516, so index 85 is
    // the last one before the padding and has 4 spare bits. A key's 256 bits need 43 characters
    // holding 258, so there it is index 42 with 2 spare bits.
    const std::vector<std::string> imzalar = yazilislar(dogru.Imza, 85, 4);
    // The list contains the original, so the loop must see exactly one success and 15 refusals.
    // The count guards against a helper that returns too few spellings and makes the loop pass
    // without testing much.
    ASSERT_EQ(imzalar.size(), 16u);
    for (const std::string& imza : yazilislar(dogru.Imza, 85, 4)) {
        SCOPED_TRACE(imza);
        const Hata beklenen = imza == dogru.Imza
                                  ? Hata()
                                  : Hata("imza gecersiz: illegal base64 data at input byte 85");
        manifest m = dogru;
        m.Imza = imza;
        EXPECT_EQ(manifest_dogrula(m, kOzet, acik), beklenen);
    }
    for (const std::string& imza : yazilislar(aciklama.Imza, 85, 4)) {
        SCOPED_TRACE(imza);
        EXPECT_EQ(aciklama_dogrula({imza, kOzet}, "ornek", kOzet, acik),
                  imza == aciklama.Imza
                      ? Hata()
                      : Hata("imza gecersiz: illegal base64 data at input byte 85"));
    }
    const std::string metin = kahin::base64(kahin::acik_anahtar(kTohum));
    const std::vector<std::string> anahtarlar = yazilislar(metin, 42, 2);
    ASSERT_EQ(anahtarlar.size(), 4u);
    for (const std::string& anahtar : anahtarlar) {
        SCOPED_TRACE(anahtar);
        AcikAnahtar cozulen;
        // The added line feed is the ending a key file normally has. It is trimmed, so the outcome
        // depends on the spelling alone.
        EXPECT_EQ(acik_anahtar_coz(anahtar + "\n", cozulen),
                  anahtar == metin
                      ? Hata()
                      : Hata("acik anahtar gecersiz: illegal base64 data at input byte 42"));
    }
    // A line break inside, which the key file reader skips, splits the one text in two.
    AcikAnahtar cozulen;
    EXPECT_EQ(acik_anahtar_coz(metin.substr(0, 20) + "\n" + metin.substr(20), cozulen),
              Hata("acik anahtar gecersiz: illegal base64 data at input byte 20"));
    EXPECT_EQ(acik_anahtar_coz(metin.substr(0, 43) + "\r\n=", cozulen),
              Hata("acik anahtar gecersiz: illegal base64 data at input byte 43"));
}

// A signature text is 88 characters of the alphabet and its padding: a line break, a CR or white
// space, inside or around it, is never skipped on the way to 64 bytes.
TEST_F(Dogrulama, SignatureTextsWithBreaksOrSpacesAreRefused) {
    const AcikAnahtar acik = acik_anahtar(kTohum);
    const manifest dogru = imzali_manifest("ornek", "1.2.0", false);
    const std::string& i = dogru.Imza;
    // Inserts text and so lengthens the signature, which trips the length check unless the result
    // is cut back to 88 characters. Its counterpart yerine replaces one character and keeps the
    // length, so those cases reach the decoder.
    auto kirik = [&](std::size_t yer, std::string_view ara) {
        return i.substr(0, yer) + std::string(ara) + i.substr(yer);
    };
    auto yerine = [&](std::size_t yer, char c) {
        std::string y = i;
        y[yer] = c;
        return y;
    };
    struct Durum {
        std::string imza;
        std::string hata;
    };
    const std::string kBayt = "imza gecersiz: illegal base64 data at input byte ";
    // Cutting to 88 drops the tail that the insertion pushed out, so a break skipped by the
    // decoder would otherwise go unnoticed by the length check. A line break is reported at its
    // own index, even between the two padding characters at 87. A tab in place of the second '='
    // is reported at 86, the first padding character, which is left without its partner.
    const Durum durumlar[] = {
        {i + "\n", "imza gecersiz: 88 karakter olmali, 89 var"},
        {i + "\r\n", "imza gecersiz: 88 karakter olmali, 90 var"},
        {kirik(0, "\r\n"), "imza gecersiz: 88 karakter olmali, 90 var"},
        {kirik(44, "\n"), "imza gecersiz: 88 karakter olmali, 89 var"},
        {kirik(87, "\r"), "imza gecersiz: 88 karakter olmali, 89 var"},
        {kirik(44, " "), "imza gecersiz: 88 karakter olmali, 89 var"},
        {i + "\t", "imza gecersiz: 88 karakter olmali, 89 var"},
        // 88 characters, one of them a break or a space.
        {kirik(44, "\n").substr(0, 88), kBayt + "44"},
        {kirik(40, "\r").substr(0, 88), kBayt + "40"},
        {kirik(87, "\n").substr(0, 88), kBayt + "87"},
        {kirik(0, "\n").substr(0, 88), kBayt + "0"},
        {yerine(10, ' '), kBayt + "10"},
        {yerine(87, '\t'), kBayt + "86"},
    };
    for (const Durum& d : durumlar) {
        SCOPED_TRACE(::testing::PrintToString(d.imza));
        manifest m = dogru;
        m.Imza = d.imza;
        // Both verifiers get the same damaged text and must give the same message, since the form
        // of the signature is judged before what it signs.
        EXPECT_EQ(manifest_dogrula(m, kOzet, acik), Hata(d.hata));
        EXPECT_EQ(aciklama_dogrula({d.imza, kOzet}, "ornek", kOzet, acik), Hata(d.hata));
    }
}

TEST_F(Dogrulama, DescriptionSignatureBindsPluginKeyAndDigest) {
    // The signed text of a description is its own heading, the plugin key and the digest. The
    // plugin key is not stored in the signature document, so the caller passes it and a signature
    // made for one plugin fails for another.
    const aciklama_imzasi dogru{imza_metni("kelvor-aciklama-v1\nornek\n" + kOzet), kOzet};
    const AcikAnahtar acik = acik_anahtar(kTohum);
    EXPECT_FALSE(aciklama_dogrula(dogru, "ornek", kOzet, acik));

    const std::string baska_ozet = kahin::sha256_hex("{}");
    EXPECT_EQ(
        aciklama_dogrula(dogru, "ornek", baska_ozet, acik),
        Hata("ozet uyusmuyor: aciklama imzasinda \"" + kOzet + "\", aciklama dosyasinin ozeti " +
             baska_ozet + " (dosya imzadan sonra degismis ya da baska bir dosya)"));
    const std::string kImzaYok =
        "imza dogrulanamadi: aciklama bu acik anahtarla \"ornek\" eklentisi icin imzalanmamis";
    EXPECT_EQ(aciklama_dogrula(dogru, "baska", kOzet, acik),
              Hata("imza dogrulanamadi: aciklama bu acik anahtarla \"baska\" eklentisi icin "
                   "imzalanmamis"));
    EXPECT_EQ(aciklama_dogrula(dogru, "ornek", kOzet, acik_anahtar(kDigerTohum)), Hata(kImzaYok));
    // A manifest signature by the same key, for the same plugin and digest, must not pass as a
    // description signature. The different heading in the signed text keeps the two kinds apart.
    const aciklama_imzasi manifestin{imzali_manifest("ornek", "1.0.0", false).Imza, kOzet};
    EXPECT_EQ(aciklama_dogrula(manifestin, "ornek", kOzet, acik), Hata(kImzaYok));
}

// The list of digests is read as sha256sum writes it, and nothing else: a line the reader skipped
// or read another way could name a file whose digest nobody checked.
TEST(OzetListesiOku, ReadsWhatSha256sumWritesAndNothingElse) {
    const std::string a = kahin::sha256_hex("a"), b = kahin::sha256_hex("b");
    std::vector<OzetSatiri> satirlar;
    // The name is everything after the two spaces up to the line feed, so spaces and brackets
    // inside it belong to the name.
    ASSERT_FALSE(ozet_listesi_oku(a + "  imzala_1.0.0_amd64.deb\n" + b + "  ad bosluklu (1).zip\n",
                                  satirlar));
    ASSERT_EQ(satirlar.size(), 2u);
    EXPECT_EQ(satirlar[0].ozet, a);
    EXPECT_EQ(satirlar[0].ad, "imzala_1.0.0_amd64.deb");
    EXPECT_EQ(satirlar[1].ad, "ad bosluklu (1).zip");

    std::string buyuk = a;
    // The cast to unsigned char is needed because std::toupper is undefined for negative values
    // other than EOF.
    for (char& c : buyuk) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::string bicim = "64 kucuk onaltilik karakter, iki bosluk ve bir ad olmali";
    struct Durum {
        std::string metin, hata;
    };
    const Durum durumlar[] = {
        {"", "ozet listesi gecersiz: dosya bos"},
        {a + "  x", "ozet listesi gecersiz: son satir satir sonuyla bitmiyor"},
        {a + "  x\r\n", "ozet listesi gecersiz: satir 1: CR ya da NUL bayti var"},
        {a + "  x\n" + b + "  y\r\n", "ozet listesi gecersiz: satir 2: CR ya da NUL bayti var"},
        {a + "  x" + std::string(1, '\0') + "y\n",
         "ozet listesi gecersiz: satir 1: CR ya da NUL bayti var"},
        {a + "  x\n\n", "ozet listesi gecersiz: satir 2: " + bicim},
        {a + "  \n", "ozet listesi gecersiz: satir 1: " + bicim},
        {a + " *x\n", "ozet listesi gecersiz: satir 1: " + bicim},
        {a + " x\n", "ozet listesi gecersiz: satir 1: " + bicim},
        {a.substr(1) + "  x\n", "ozet listesi gecersiz: satir 1: " + bicim},
        {buyuk + "  x\n", "ozet listesi gecersiz: satir 1: " + bicim},
        {"\\" + a + "  x\\\\y\n", "ozet listesi gecersiz: satir 1: kacisli ad"},
        {a + "  x\n" + b + "  x\n", "ozet listesi gecersiz: satir 2: \"x\" ikinci kez var"},
    };
    for (const Durum& d : durumlar) {
        SCOPED_TRACE(::testing::PrintToString(d.metin));
        EXPECT_EQ(ozet_listesi_oku(d.metin, satirlar), Hata(d.hata));
    }
}

}  // namespace
