# Writes GIRDI to CIKTI with the release's contact settings (AYARLAR, written by cmake/paket.cmake)
# in place of the placeholders the sources carry, so that a build without them still gives
# readable pages:
#   cmake -DGIRDI=... -DCIKTI=... -DAYARLAR=... [-DDEGISIKLIK=ON] -P cmake/yerlestir.cmake
# DEGISIKLIK marks Debian's changelog, whose trailer names the maintainer; in every other text
# the placeholders are the bug address and the home page of the "Report problems" line, and
# @SURUM_ANAHTARI@ the release public key, as paket/surum-anahtari.pub holds it.
include(${AYARLAR})
file(READ ${GIRDI} metin)
file(READ ${CMAKE_CURRENT_LIST_DIR}/../paket/surum-anahtari.pub surum_anahtari)
string(STRIP "${surum_anahtari}" surum_anahtari)
if(DEGISIKLIK)
  if(NOT imzala_bakimci_adresi STREQUAL "")
    string(REPLACE " -- imzala gelistiricileri <imzala@invalid>  "
      " -- ${imzala_bakimci_adi} <${imzala_bakimci_adresi}>  " metin "${metin}")
  endif()
else()
  if(NOT imzala_hata_adresi STREQUAL "")
    string(REPLACE "imzala@invalid" "${imzala_hata_adresi}" metin "${metin}")
  endif()
  if(NOT imzala_anasayfa STREQUAL "")
    string(REPLACE "https://imzala.invalid/" "${imzala_anasayfa}" metin "${metin}")
  endif()
  string(REPLACE "@SURUM_ANAHTARI@" "${surum_anahtari}" metin "${metin}")
endif()
file(WRITE ${CIKTI} "${metin}")
