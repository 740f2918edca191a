/*
 * Pins, byte for byte, the two texts that manifest and aciklama_imzasi each produce: yuk(),
 * newline-separated fields under a fixed first line, and json(), an indented object. The cases
 * build the structs by position, so reordering their members breaks the expectations here. Field
 * text goes into a payload raw, while the JSON escapes it.
 */
#include "belge.h"

#include <gtest/gtest.h>

namespace {

const std::string kOzet = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
// With the "==" added at each use this makes 88 characters, the base64 length of 64 bytes.
const std::string kImza(86, 'A');

// The signature and "v2" are filled in only to complete the struct; neither field's value shows up
// in the expected payloads.
std::string manifest_yuku(std::string_view eklenti, std::string_view surum, std::string_view ozet,
                          bool acilis) {
    return manifest{
        std::string(eklenti), std::string(surum), std::string(ozet), kImza + "==", "v2", acilis}
        .yuk();
}

TEST(ManifestYuku, FiveLinesWithTheExactBytesGiven) {
    EXPECT_EQ(manifest_yuku("ornek", "1.2.0", kOzet, true),
              "kelvor-eklenti-v2\nornek\n1.2.0\n" + kOzet + "\n1");
    // An empty name keeps its line, so the later fields stay in place; the flag ends the payload
    // as 1 or 0 with no newline after it.
    EXPECT_EQ(manifest_yuku("", "1.0.0", kOzet, false),
              "kelvor-eklenti-v2\n\n1.0.0\n" + kOzet + "\n0");
    // Neither trimmed nor escaped nor validated: the host verifies these bytes.
    EXPECT_EQ(manifest_yuku(" <ö&>\xff\n", "\t", kOzet, false),
              "kelvor-eklenti-v2\n <ö&>\xff\n\n\t\n" + kOzet + "\n0");
}

// The first lines differ right after "kelvor-", so no field values can make the two payloads
// equal.
TEST(AciklamaYuku, ThreeLinesAndNeverAManifestPayload) {
    const aciklama_imzasi a{kImza + "==", kOzet};
    EXPECT_EQ(a.yuk("ornek"), "kelvor-aciklama-v1\nornek\n" + kOzet);
    EXPECT_EQ(a.yuk(""), "kelvor-aciklama-v1\n\n" + kOzet);
}

TEST(ManifestJson, EightLinesInMemberOrder) {
    const manifest m{"<ö&>", "1.0.0", kOzet, kImza + "==", "v2", false};
    // One line of the document a line here.
    // clang-format off
    EXPECT_EQ(m.json(),
              "{\n"
              "  \"anahtar\": \"\\u003cö\\u0026\\u003e\",\n"
              "  \"surum\": \"1.0.0\",\n"
              "  \"sha256\": \"" + kOzet + "\",\n"
              "  \"imza\": \"" + kImza + "==\",\n"
              "  \"bicim\": \"v2\",\n"
              "  \"acilis\": false\n"
              "}");
    // clang-format on
    const manifest bos{"", "", kOzet, kImza + "==", "v2", true};
    EXPECT_NE(bos.json().find("  \"anahtar\": \"\",\n  \"surum\": \"\",\n"), std::string::npos);
    EXPECT_TRUE(bos.json().ends_with("  \"acilis\": true\n}"));
}

TEST(AciklamaJson, FourLinesImzaThenOzet) {
    // The extra parentheses keep the macro from splitting its argument at the comma inside the
    // braces.
    EXPECT_EQ((aciklama_imzasi{kImza + "==", kOzet}.json()),
              "{\n  \"imza\": \"" + kImza + "==\",\n  \"ozet\": \"" + kOzet + "\"\n}");
}

}  // namespace
