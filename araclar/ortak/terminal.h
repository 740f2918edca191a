// The PIN prompt.
#pragma once

#include <string>
#include <string_view>

#include "hata.h"

// A line typed on the controlling terminal without echo, for a PIN: an error when there is no
// terminal. The caller wipes the text.
Hata terminalden_gizli_oku(std::string_view soru, std::string& cevap);
