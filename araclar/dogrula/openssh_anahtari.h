// A key file's key in OpenSSH's own private key format ("openssh-key-v1", unencrypted), the
// form ssh-add reads from standard input: so that an agent can hold the key the host already
// trusts, and sign the very documents the key file signs.
#pragma once

#include <string>
#include <string_view>

#include "anahtar.h"
#include "hata.h"

// The whole text, armour and line ends included, as ssh-keygen writes it. It holds the seed:
// the caller wipes it once written.
Hata openssh_ozel_anahtari(const ImzaAnahtari& anahtar, std::string_view yorum, std::string& metin);
