// The signer behind a key location: a key file's seed, a token's object or an agent's key. Both
// tools reach a key through it; each form signs the same payload into the same signature.
#pragma once

#include <string>
#include <string_view>

#include "anahtar.h"
#include "anahtar_yeri.h"
#include "belirtec.h"
#include "hata.h"
#include "kripto.h"
#include "sistem.h"

struct Imzaci {
    AnahtarYeri yer;
    ImzaAnahtari anahtar;  // a key file's
    AjanBaglantisi ajan;
    AcikAnahtar ajan_acik{};  // the agent's key chosen
    Belirtec belirtec;
};

// Reads the location and reaches its key: a key file is read, an agent asked which keys it
// holds, a token found (and its PIN taken, if it needs one).
Hata imzaci_ac(const std::string& yer, Imzaci& imzaci);
Hata imzaci_acik_anahtari(Imzaci& imzaci, AcikAnahtar& acik);
// Whether the token's key asks for the PIN at each signature, once imzaci_acik_anahtari or a
// signature has found it.
bool imzaci_her_imzada_pin(const Imzaci& imzaci);
// The signature of yuk in Base64, 88 characters. One signature per run for a token: its PIN is
// wiped once used.
Hata imzaci_imza_metni(Imzaci& imzaci, std::string_view yuk, std::string& metin);
// Wipes the seed, closes the agent's connection, finalizes the token's module.
void imzaci_kapat(Imzaci& imzaci);

// -uret on a token: a new key pair there. A key file is made by the caller; an agent refused.
Hata belirtecte_uret(const AnahtarYeri& yer, Imzaci& imzaci, AcikAnahtar& acik);
