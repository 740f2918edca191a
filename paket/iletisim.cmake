# The project's home page and where to report its problems, read by every build (cmake/paket.cmake,
# betikler/bildirim.sh, betikler/surum.sh): the manual pages, the installed READMEs, the zip's
# README.txt and the packages carry them. A release may override them (IMZALA_ANASAYFA,
# IMZALA_HATA_ADRESI in the environment of betikler/surum.sh).
# Both are placeholders until the owners set the real ones here: .invalid names never resolve, and
# a release built with them is not one to publish.
set(imzala_proje_anasayfa "https://imzala.invalid/")
set(imzala_proje_hata_adresi "imzala@invalid")
