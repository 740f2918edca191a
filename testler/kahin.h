// OpenSSL's libcrypto as an oracle: independent of libgcrypt, so agreeing with it shows that the
// tool's digests, public keys and signatures are the standard ones.
#pragma once

#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kahin {

using Bayt = std::string;

// The caller owns the returned key and must release it with EVP_PKEY_free. A seed that is not 32
// bytes long makes OpenSSL return null, which becomes an exception here.
inline EVP_PKEY* gizli_anahtar(std::string_view tohum) {
    EVP_PKEY* k = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr,
                                               reinterpret_cast<const unsigned char*>(tohum.data()),
                                               tohum.size());
    if (!k) throw std::runtime_error("openssl: anahtar");
    return k;
}

inline Bayt acik_anahtar(std::string_view tohum) {
    EVP_PKEY* k = gizli_anahtar(tohum);
    Bayt acik(32, '\0');
    // Goes in as the room in the buffer and comes back as the length written, 32 for Ed25519.
    std::size_t n = acik.size();
    EVP_PKEY_get_raw_public_key(k, reinterpret_cast<unsigned char*>(acik.data()), &n);
    EVP_PKEY_free(k);
    return acik;
}

inline Bayt imza(std::string_view tohum, std::string_view mesaj) {
    EVP_PKEY* k = gizli_anahtar(tohum);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    Bayt imza(64, '\0');
    std::size_t n = imza.size();
    // Ed25519 hashes internally, so the digest argument stays null and the message is passed whole
    // in one call. The result is kept in a flag so that the context and key are freed before the
    // throw.
    bool tamam =
        EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, k) == 1 &&
        EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(imza.data()), &n,
                       reinterpret_cast<const unsigned char*>(mesaj.data()), mesaj.size()) == 1;
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(k);
    if (!tamam || n != 64) throw std::runtime_error("openssl: imza");
    return imza;
}

// Unlike gizli_anahtar, a key that cannot be loaded gives false instead of an exception.
inline bool dogru(std::string_view acik, std::string_view mesaj, std::string_view imza) {
    EVP_PKEY* k = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                              reinterpret_cast<const unsigned char*>(acik.data()),
                                              acik.size());
    if (!k) return false;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // OpenSSL reports a mismatch as 0 and other failures possibly as negative values, so only
    // exactly 1 counts as valid.
    bool tamam =
        EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, k) == 1 &&
        EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(imza.data()), imza.size(),
                         reinterpret_cast<const unsigned char*>(mesaj.data()), mesaj.size()) == 1;
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(k);
    return tamam;
}

// Lowercase hex, as the tool writes digests.
inline std::string hex(std::string_view veri) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string metin;
    // The unsigned type keeps b >> 4 within 0 to 15; a negative char would index outside the
    // table. Byte 0x9d gives "9d".
    for (unsigned char b : veri) {
        metin += kHex[b >> 4];
        metin += kHex[b & 15];
    }
    return metin;
}

inline std::string sha256_hex(std::string_view veri) {
    unsigned char ozet[32];
    unsigned int n = 0;
    EVP_Digest(veri.data(), veri.size(), ozet, &n, EVP_sha256(), nullptr);
    return hex(std::string_view(reinterpret_cast<const char*>(ozet), sizeof ozet));
}

inline Bayt base64_coz(std::string_view metin) {
    Bayt cikti(metin.size() / 4 * 3, '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(cikti.data()),
                            reinterpret_cast<const unsigned char*>(metin.data()),
                            static_cast<int>(metin.size()));
    if (n < 0) throw std::runtime_error("openssl: base64");
    // EVP_DecodeBlock counts padding as zero bytes: the 44 characters of a 32-byte seed decode to
    // 33, and the single '=' takes one off again.
    std::size_t dolgu = metin.ends_with("==") ? 2 : metin.ends_with('=') ? 1 : 0;
    cikti.resize(static_cast<std::size_t>(n) - dolgu);
    return cikti;
}

inline std::string base64(std::string_view veri) {
    // The extra byte is for the NUL that EVP_EncodeBlock appends: 32 bytes need 44 characters plus
    // 1, and the resize drops it.
    std::string cikti(4 * ((veri.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(cikti.data()),
                            reinterpret_cast<const unsigned char*>(veri.data()),
                            static_cast<int>(veri.size()));
    cikti.resize(static_cast<std::size_t>(n));
    return cikti;
}

inline Bayt hex_coz(std::string_view hex) {
    Bayt b;
    // Takes two digits at a time; an odd last digit is ignored.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        b += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    return b;
}

// A signature's Base64 text with the group order L added to S: the plain equation still holds,
// so only the bound S < L tells it from the original.
inline std::string s_arti_l(std::string_view imza_metni) {
    Bayt bayt = base64_coz(imza_metni);
    const Bayt L = hex_coz("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");
    unsigned elde = 0;
    // S is the second half of the signature, little-endian, so the sum runs upwards from byte 32.
    // 0x20 + 0xed = 0x10d stores 0x0d and carries 1. With S < L the sum stays below 2^254, so no
    // carry is left after the last byte.
    for (std::size_t i = 0; i < 32; ++i) {
        elde += static_cast<unsigned char>(bayt[32 + i]) + static_cast<unsigned char>(L[i]);
        bayt[32 + i] = static_cast<char>(elde);
        elde >>= 8;
    }
    return base64(bayt);
}

}  // namespace kahin
