# What `cmake --install` puts beside the tools on Linux, and the Debian package CPack makes of it.
# The Windows release is a zip that betikler/surum.sh assembles itself.
if(WIN32)
  return()
endif()

include(GNUInstallDirs)

# The release's contact settings, which betikler/surum.sh takes from its environment: the Debian
# package's maintainer, the home page and where to report problems. An empty home page or problem
# address is the project's own (paket/iletisim.cmake); an empty maintainer's address leaves a
# Maintainer without one.
set(IMZALA_BAKIMCI_ADI "imzala gelistiricileri" CACHE STRING "Maintainer's name")
set(IMZALA_BAKIMCI_ADRESI "" CACHE STRING "Maintainer's e-mail address")
set(IMZALA_ANASAYFA "" CACHE STRING "Home page (empty: paket/iletisim.cmake's)")
set(IMZALA_HATA_ADRESI "" CACHE STRING "Where to report problems (empty: paket/iletisim.cmake's)")
include(${CMAKE_CURRENT_SOURCE_DIR}/paket/iletisim.cmake)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_SOURCE_DIR}/paket/iletisim.cmake)
set(imzala_anasayfa_degeri "${IMZALA_ANASAYFA}")
if(imzala_anasayfa_degeri STREQUAL "")
  set(imzala_anasayfa_degeri "${imzala_proje_anasayfa}")
endif()
set(imzala_hata_adresi_degeri "${IMZALA_HATA_ADRESI}")
if(imzala_hata_adresi_degeri STREQUAL "")
  set(imzala_hata_adresi_degeri "${imzala_proje_hata_adresi}")
endif()
# Written only when a value changes, so that a new value remakes the texts that carry it.
set(imzala_ayarlar ${CMAKE_CURRENT_BINARY_DIR}/iletisim.cmake)
file(CONFIGURE OUTPUT ${imzala_ayarlar} CONTENT "set(imzala_bakimci_adi [==[@IMZALA_BAKIMCI_ADI@]==])
set(imzala_bakimci_adresi [==[@IMZALA_BAKIMCI_ADRESI@]==])
set(imzala_anasayfa [==[@imzala_anasayfa_degeri@]==])
set(imzala_hata_adresi [==[@imzala_hata_adresi_degeri@]==])
" @ONLY)

# A text as installed: the source with the settings filled in (cmake/yerlestir.cmake), then
# compressed as man finds pages and as Debian's policy asks of documentation but the copyright
# file; -n keeps the file's name and time out of the gzip header, so that the bytes depend on the
# text alone. The filled-in text stays in the build tree, for the Windows zip and the checks.
find_program(IMZALA_GZIP gzip REQUIRED)
function(imzala_yerlestir kaynak ara cikti degisiklik)
  add_custom_command(OUTPUT ${ara} ${cikti}
    COMMAND ${CMAKE_COMMAND} -DGIRDI=${CMAKE_CURRENT_SOURCE_DIR}/${kaynak} -DCIKTI=${ara}
      -DAYARLAR=${imzala_ayarlar} -DDEGISIKLIK=${degisiklik}
      -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/yerlestir.cmake
    COMMAND ${IMZALA_GZIP} -9n -c ${ara} > ${cikti}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${kaynak} ${imzala_ayarlar}
      ${CMAKE_CURRENT_SOURCE_DIR}/cmake/yerlestir.cmake
      ${CMAKE_CURRENT_SOURCE_DIR}/paket/surum-anahtari.pub
    VERBATIM)
endfunction()

set(imzala_sayfalar)
foreach(sayfa imzala.1 dogrula.1 imzala-ci.1)
  set(cikti ${CMAKE_CURRENT_BINARY_DIR}/man/${sayfa}.gz)
  imzala_yerlestir(man/${sayfa} ${CMAKE_CURRENT_BINARY_DIR}/man/${sayfa} ${cikti} OFF)
  list(APPEND imzala_sayfalar ${cikti})
endforeach()
add_custom_target(kilavuz ALL DEPENDS ${imzala_sayfalar})
install(FILES ${imzala_sayfalar} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The README written for what the packages install (the source's own speaks of the source tree),
# and the changelog in Debian's format, for the package's own history.
set(imzala_belgeler ${CMAKE_INSTALL_DATAROOTDIR}/doc/imzala)
set(imzala_belge_dosyalari)
foreach(belge paket/README-linux.txt:README:OFF paket/changelog:changelog:ON)
  string(REPLACE ":" ";" belge ${belge})
  list(GET belge 0 kaynak)
  list(GET belge 1 ad)
  list(GET belge 2 degisiklik)
  set(cikti ${CMAKE_CURRENT_BINARY_DIR}/belge/${ad}.gz)
  imzala_yerlestir(${kaynak} ${CMAKE_CURRENT_BINARY_DIR}/belge/${ad} ${cikti} ${degisiklik})
  list(APPEND imzala_belge_dosyalari ${cikti})
endforeach()
add_custom_target(belgeler ALL DEPENDS ${imzala_belge_dosyalari})
install(FILES ${imzala_belge_dosyalari} DESTINATION ${imzala_belgeler})
# The release public key, which checks the next release's signature (the README says how).
install(FILES paket/surum-anahtari.pub DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/imzala)
# The CI recipe is a command, in bin/: a slim image's dpkg skips /usr/share/doc, never /usr/bin.
install(PROGRAMS ornekler/imzala-ci.sh DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME imzala-ci)
# The CI recipes, as plugin authors copy them into their own repositories.
install(FILES ornekler/imzala-ci.sh ornekler/github-linux.yml ornekler/imzala-ci.cmd
  ornekler/github-windows.yml DESTINATION ${imzala_belgeler}/examples)
# The licences of what the executables contain are gathered from the build machine's packages by
# betikler/bildirim.sh; a release build names the file it wrote.
set(IMZALA_TELIF "" CACHE FILEPATH "Licence and source notices, installed as doc/imzala/copyright")
if(IMZALA_TELIF)
  install(FILES ${IMZALA_TELIF} DESTINATION ${imzala_belgeler} RENAME copyright)
else()
  # Any other build writes the notices its own tools need, as the tarball's (static) or the
  # package's (shared libraries), so that `cmake --install` leaves no executable without them.
  # They name the commit checked out at each build (or the one an unpacked source archive names),
  # and change only when it or they do.
  if(IMZALA_STATIK)
    set(imzala_telif_turu linux)
  else()
    set(imzala_telif_turu deb)
  endif()
  set(imzala_telif ${CMAKE_CURRENT_BINARY_DIR}/belge/copyright)
  add_custom_target(telif ALL
    COMMAND sh -c [[. "$1/betikler/kaynak.sh"; c="$(kaynak_commit "$1")" || c="(unknown)"; IMZALA_ANASAYFA="$2" bash "$1/betikler/bildirim.sh" "$3" "$4" "$c" "$5.yeni" && if cmp -s "$5.yeni" "$5"; then rm -f "$5.yeni"; else mv -f "$5.yeni" "$5"; fi]]
      sh ${CMAKE_CURRENT_SOURCE_DIR} ${imzala_anasayfa_degeri} ${imzala_telif_turu} ${PROJECT_VERSION}
      ${imzala_telif}
    BYPRODUCTS ${imzala_telif}
    VERBATIM)
  install(FILES ${imzala_telif} DESTINATION ${imzala_belgeler})
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME imzala)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
if(IMZALA_BAKIMCI_ADRESI STREQUAL "")
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${IMZALA_BAKIMCI_ADI}")
else()
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${IMZALA_BAKIMCI_ADI} <${IMZALA_BAKIMCI_ADRESI}>")
endif()
# A placeholder is no home page: the field is left out until there is a real one.
if(NOT imzala_anasayfa_degeri STREQUAL "https://imzala.invalid/")
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${imzala_anasayfa_degeri}")
endif()
# The package's tools link Debian's shared libraries (betikler/surum.sh builds them with
# IMZALA_STATIK off), so that their security updates reach them; Depends is what dpkg-shlibdeps
# reads from the executables, so a library linked in later is depended on without a change here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# p11-kit is loaded at run time (dlopen), for pkcs11: key locations, so no executable names it:
# it is added by hand to what dpkg-shlibdeps finds.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libp11-kit0 (>= 0.23)")
# What the keys that no file holds are reached with: OpenSSH's agent, a PKCS#11 module (SoftHSM2,
# a YubiKey's, OpenSC's for smart cards) and p11-kit's tool that lists them.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "openssh-client, softhsm2 | ykcs11 | opensc-pkcs11, p11-kit")
# Lines of the long description stay within 80 columns.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Ed25519 plugin signing tool and its verifier
imzala makes Ed25519 key pairs, signs a plugin executable into a JSON
manifest and a store description into a signature document; dogrula checks
them the way the host does.
imzala-ci signs and checks a plugin in CI with a key kept in the CI's
secret store; GitHub Actions and cmd examples come with it.")
# xz carries no time stamp of its own; CPack takes every file time from SOURCE_DATE_EPOCH.
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
