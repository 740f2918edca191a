// The parts of the Windows platform unit that its own tests look at directly: how a path is
// handed to the system, and the access list a secret file is created with. Only Windows code
// includes this header.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "hata.h"

// A UTF-16 text from the system as UTF-8. An unpaired surrogate, which a file name may hold,
// becomes its own three bytes (ED A0 80 to ED BF BF): no valid UTF-8 holds them, so a check for
// valid UTF-8 refuses the text there, while a path turns back into the same UTF-16 name.
std::string utf8_metni(std::wstring_view genis_metin);

// Whether a path names a device by its reserved name (CON, CONOUT$, PRN, AUX, NUL, COM1 to COM9,
// LPT1 to LPT9, in any case, also with an extension or a folder in front), as the system
// resolves it.
bool aygit_adi_mi(const std::string& yol);

// The UTF-16 path that the system is given for a UTF-8 path. The plain form is bound by
// MAX_PATH, so a path whose full form is that long goes absolute behind "\\?\" ("\\?\UNC\" for a
// network share), the form the limit does not apply to; shorter paths go as they were given.
std::wstring sistem_yolu(const std::string& yol);

// A security descriptor whose access list lets the current user (the process token's user) and
// no one else at the file, and that takes nothing from the directory: a key file made with it is
// never readable by others, not even before it gets its final name. It points into itself, so it
// is filled in place and never copied.
struct GizliErisim {
    GizliErisim() = default;
    GizliErisim(const GizliErisim&) = delete;
    GizliErisim& operator=(const GizliErisim&) = delete;

    std::vector<unsigned char> kullanici;  // TOKEN_USER, with the SID it points to
    std::vector<unsigned char> liste;      // the ACL
    SECURITY_DESCRIPTOR tanim{};
    SECURITY_ATTRIBUTES nitelik{};
};
// The reason comes back as the system's error code; 0 when e is ready for CreateFileW.
DWORD gizli_erisim_hazirla(GizliErisim& e);

// Whether a failed ReadFile's error is the end of the input rather than a fault: Windows reports
// a pipe whose writer has gone as ERROR_BROKEN_PIPE (wine does otherwise).
bool okumanin_sonu(DWORD hata);

// The PIN a console read put into tampon (okunan characters of boyut, its line end included),
// into cevap as UTF-8; hata is the read's error, 0 when it succeeded. tampon is wiped whatever
// came of it.
Hata konsol_pinini_al(DWORD hata, wchar_t* tampon, std::size_t boyut, DWORD okunan,
                      std::string& cevap);
