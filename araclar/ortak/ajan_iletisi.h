// The ssh-agent protocol's messages, as far as signing with an Ed25519 key needs them: the two
// requests, and the reader of the agent's replies, which believes no length it is sent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "hata.h"
#include "kripto.h"

// OpenSSH's own agent refuses messages longer than this; a reply that claims more is no agent's.
inline constexpr std::size_t kEnBuyukAjanIletisi = std::size_t{256} << 10;

// The wire encoding both the agent and OpenSSH's key files use: a 32-bit big-endian number, and
// a string as its length and its bytes.
void ssh_sayisi_ekle(std::string& s, std::uint32_t n);
void ssh_dizisi_ekle(std::string& s, std::string_view dizi);

// An Ed25519 public key as OpenSSH writes it, the blob of ssh-add -L and .pub files: the type
// name "ssh-ed25519" and the 32 bytes, nothing after them. The error says which part is wrong.
std::string ed25519_blobu(const AcikAnahtar& acik);
Hata ed25519_blobu_coz(std::string_view blob, AcikAnahtar& acik);

// Framed requests, length first.
std::string kimlik_istegi();
// Refused when the payload would make a message the agent must refuse.
Hata imza_istegi(const AcikAnahtar& acik, std::string_view yuk, std::string& istek);

// Reads exactly n bytes or fails: the transport's side of the reader.
using AjanOkuma = std::function<Hata(std::uint8_t* tampon, std::size_t n)>;
// One reply: its length, checked against kEnBuyukAjanIletisi before anything is allocated, then
// its body.
Hata ajan_cevabi_oku(const AjanOkuma& oku, std::string& govde);

// What the agent holds: its Ed25519 keys, each once however often the agent lists it, with the
// comment it gave first, and how many keys of other kinds.
struct AjanKimlikleri {
    std::vector<AcikAnahtar> ed25519;
    std::vector<std::string> yorumlar;  // beside ed25519, one each
    std::size_t diger = 0;
};
Hata kimlik_cevabi_coz(std::string_view govde, AjanKimlikleri& kimlikler);
Hata imza_cevabi_coz(std::string_view govde, Imza& imza);
