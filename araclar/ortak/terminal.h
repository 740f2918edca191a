// The PIN prompt.
#pragma once

#include <string>
#include <string_view>

#include "hata.h"

// A line typed on the controlling terminal without echo, for a PIN: an error when there is no
// terminal, with yoksa (where else a PIN may come from) after the reason. Ctrl-C and Ctrl-\ (on
// Windows Ctrl-C and Ctrl-Break) end the run at once, as their signals would; at a prompt inside
// a token session they end it by the session's bound at the latest. The caller wipes the text.
Hata terminalden_gizli_oku(std::string_view soru, std::string& cevap, std::string_view yoksa);
