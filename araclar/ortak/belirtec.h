// A key on a PKCS#11 token: found by its URI, used to sign with CKM_EDDSA, made there by -uret.
// The private key never leaves the token; the PIN is wiped once the token has had it for the last
// time, at the latest when the session closes.
#pragma once

#include <string>
#include <string_view>

#include "anahtar_yeri.h"
#include "hata.h"
#include "kripto.h"
#include "sistem.h"

struct BelirtecDurumu;

// Module loaded and initialized, token found, PIN in hand if the token needs one. No session is
// open between calls: each of belirtec_acik, belirtec_imzala and belirtec_uret opens one, with
// the ending signals held, and logs out and closes it before they take effect.
struct Belirtec {
    BelirtecDurumu* durum = nullptr;
};

// The environment variable a PIN may come from when the URI names none.
inline constexpr const char* kPinDegiskeni = "IMZALA_PKCS11_PIN";

Hata belirtec_ac(const Pkcs11Adresi& adres, Belirtec& belirtec);
// The object's Ed25519 public key. For a key that asks for the PIN at each signature
// (CKA_ALWAYS_AUTHENTICATE), also the login its signature makes, so that a PIN the signature
// would refuse is found here; nothing is signed.
Hata belirtec_acik(Belirtec& belirtec, AcikAnahtar& acik);
// Whether belirtec_acik or belirtec_imzala found a key that asks for the PIN at each signature.
bool belirtec_her_imzada_pin(const Belirtec& belirtec);
// Signs yuk with CKM_EDDSA, the signature checked against the object's public key. A key that
// asks for the PIN at each signature gets the PIN taken at the open once more, between
// C_SignInit and C_Sign; any other key's PIN is wiped before C_SignInit.
Hata belirtec_imzala(Belirtec& belirtec, std::string_view yuk, Imza& imza);
// A new key pair on the token under the URI's object label (and id), never replacing one.
Hata belirtec_uret(Belirtec& belirtec, AcikAnahtar& acik);
// Finalizes the module and wipes the PIN; safe to call twice and on a belirtec never opened.
void belirtec_kapat(Belirtec& belirtec);
