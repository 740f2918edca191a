# The command-line suites once more, against the Windows build under wine, and the check that
# both builds sign alike. Read at the end of testler/, when every suite is declared.
#
# One wine server stays up for the whole run, so that each start of a tool costs a fraction of a
# second instead of seconds: a fixture test brings it up (making the wine prefix on the first
# run), another stops it. Wine turns Linux arguments and file names into UTF-16 with the locale's
# character set, so the runs get a UTF-8 locale whatever the caller has.
find_program(IMZALA_WINE wine REQUIRED)
find_program(IMZALA_WINESERVER wineserver REQUIRED)
find_program(IMZALA_WINEBOOT wineboot REQUIRED)
set(IMZALA_WINEPREFIX "${CMAKE_BINARY_DIR}/wine" CACHE PATH "wine prefix for the Windows tests")

get_filename_component(imzala_windows_dizin "${IMZALA_WINDOWS_EXE}" DIRECTORY)
get_filename_component(dogrula_windows_exe "${imzala_windows_dizin}/../dogrula/dogrula.exe"
  ABSOLUTE)
# Windows-built test programs, from the same Windows build (betikler/windows.sh test).
get_filename_component(windows_test_dizin "${imzala_windows_dizin}/../../testler/windows"
  ABSOLUTE)
# Started from copies, as the Linux tools are (testler/CMakeLists.txt).
imzala_kopya_dizini(windows_araclar "-windows")
set(windows_kopyalar "${IMZALA_WINDOWS_EXE}" "${windows_test_dizin}/windows_yoklama.exe"
  "${windows_test_dizin}/sistem_windows_testleri.exe")
if(EXISTS "${dogrula_windows_exe}")
  list(APPEND windows_kopyalar "${dogrula_windows_exe}")
endif()
imzala_kopya_testi(windows.araclar windows_araclar "${windows_araclar}" ${windows_kopyalar})
set(imzala_windows_exe "${windows_araclar}/imzala.exe")
set(dogrula_windows_kopyasi "${windows_araclar}/dogrula.exe")
set(windows_fiksturleri "windows_wine;windows_araclar;araclar")
set(imzala_wine_komutu "${IMZALA_WINE} ${imzala_windows_exe}")
set(yoklama_wine_komutu "${IMZALA_WINE} ${windows_araclar}/windows_yoklama.exe")
# Mono and Gecko are never needed here; without this, making a prefix offers to install them.
set(imzala_wine_ortami
  "WINEPREFIX=${IMZALA_WINEPREFIX}"
  "WINEDEBUG=-all"
  "WINEDLLOVERRIDES=mscoree,mshtml="
  "LC_ALL=C.UTF-8")

# The server and the services that wineboot starts outlive the test that starts them: nothing
# of theirs may hold the test's output open, or CTest would wait for them. The server cannot
# start in a prefix that is not there yet: on a first run wineboot would start one that ends
# after a few idle seconds, and the cases that run in parallel leave such pauses.
add_test(NAME windows.wine_baslat
  COMMAND sh -c "mkdir -p \"$WINEPREFIX\" && '${IMZALA_WINESERVER}' -p </dev/null >/dev/null 2>&1; \
'${IMZALA_WINEBOOT}' </dev/null >/dev/null 2>&1")
add_test(NAME windows.wine_durdur COMMAND ${IMZALA_WINESERVER} -k)
set_tests_properties(windows.wine_baslat PROPERTIES
  FIXTURES_SETUP windows_wine ENVIRONMENT "${imzala_wine_ortami}")
set_tests_properties(windows.wine_durdur PROPERTIES
  FIXTURES_CLEANUP windows_wine ENVIRONMENT "${imzala_wine_ortami}")

# wine's cmd passes a pipe through a file in the prefix's %TEMP%, which windows.ornek_ci_cmd
# requires to be as it found it: the cases that run cmd take turns.
set(imzala_cmd_kilidi RESOURCE_LOCK wine_temp)

# Signs the same inputs with both builds and compares every byte they produce.
add_executable(windows_esitlik_testleri windows_esitlik_testleri.cpp)
target_link_libraries(windows_esitlik_testleri PRIVATE GTest::gtest_main)
imzala_uyarilar(windows_esitlik_testleri)
add_dependencies(windows_esitlik_testleri imzala)

# The platform unit's own tests, inside Windows.
add_test(NAME windows.sistem_windows_testleri
  COMMAND ${IMZALA_WINE} ${windows_araclar}/sistem_windows_testleri.exe)
set_tests_properties(windows.sistem_windows_testleri PROPERTIES
  FIXTURES_REQUIRED "${windows_fiksturleri}" ENVIRONMENT "${imzala_wine_ortami}")

# The version and manifest resources, as Windows reads them.
add_executable(windows_kaynak_testleri windows_kaynak_testleri.cpp)
target_link_libraries(windows_kaynak_testleri PRIVATE GTest::gtest_main)
target_compile_definitions(windows_kaynak_testleri PRIVATE IMZALA_SURUM="${PROJECT_VERSION}")
imzala_uyarilar(windows_kaynak_testleri)

gtest_discover_tests(cli_testleri TEST_PREFIX "windows." TEST_LIST imzala_windows_testleri)
gtest_discover_tests(windows_kaynak_testleri TEST_PREFIX "windows." NO_PRETTY_VALUES
  TEST_LIST imzala_kaynak_testleri)
gtest_discover_tests(windows_esitlik_testleri TEST_PREFIX "windows." NO_PRETTY_VALUES
  TEST_LIST imzala_esitlik_testleri)
set(dogrula_windows_var FALSE)
if(TARGET dogrula_cli_testleri AND EXISTS "${dogrula_windows_exe}")
  set(dogrula_windows_var TRUE)
  gtest_discover_tests(dogrula_cli_testleri TEST_PREFIX "windows." TEST_LIST dogrula_windows_testleri)
  gtest_discover_tests(girdi_cikti_testleri TEST_PREFIX "windows." TEST_LIST girdi_cikti_windows)
  # The CI recipe's cmd variant (ornekler/imzala-ci.cmd), in wine's cmd with both executables.
  add_test(NAME windows.ornek_ci_cmd
    COMMAND bash ${PROJECT_SOURCE_DIR}/betikler/ornek_ci_cmd_test.sh ${imzala_windows_exe}
      ${dogrula_windows_kopyasi} ${imzala_komutu})
  set_tests_properties(windows.ornek_ci_cmd PROPERTIES
    FIXTURES_REQUIRED "${windows_fiksturleri}" ENVIRONMENT "${imzala_wine_ortami}"
    ${imzala_cmd_kilidi})
  # Key locations: the named-pipe agent through a relay to OpenSSH's agent, and the ways a
  # PKCS#11 DLL cannot be loaded.
  add_test(NAME windows.anahtar_yerleri
    COMMAND bash ${PROJECT_SOURCE_DIR}/betikler/windows_ajan_test.sh ${imzala_windows_exe}
      ${dogrula_windows_kopyasi} ${imzala_komutu})
  set_tests_properties(windows.anahtar_yerleri PROPERTIES
    FIXTURES_REQUIRED "${windows_fiksturleri}" ENVIRONMENT "${imzala_wine_ortami}"
    ${imzala_cmd_kilidi})
  # Tokens: the test PKCS#11 module as a DLL (testler/sahte_belirtec/), loaded by imzala.exe and
  # dogrula.exe by its module-path.
  gtest_discover_tests(anahtar_yeri_cli_testleri TEST_PREFIX "windows." TEST_FILTER "SahteBelirtec.*"
    TEST_LIST belirtec_windows_testleri)
  # The Windows README's commands, in wine's cmd, for a profile folder with a space.
  add_test(NAME windows.readme_komutlari
    COMMAND bash ${PROJECT_SOURCE_DIR}/betikler/readme_windows_test.sh ${imzala_windows_exe}
      ${dogrula_windows_kopyasi} ${PROJECT_SOURCE_DIR}/paket/README-windows.txt)
  set_tests_properties(windows.readme_komutlari PROPERTIES
    FIXTURES_REQUIRED "${windows_fiksturleri}" ENVIRONMENT "${imzala_wine_ortami}"
    ${imzala_cmd_kilidi})
  # The READMEs' dogrula.exe download checks, in wine's cmd, against every tampering.
  add_test(NAME windows.indirme_denetimi
    COMMAND bash ${PROJECT_SOURCE_DIR}/betikler/indirme_test.sh ${imzala_komutu}
      ${dogrula_komutu} ${dogrula_windows_kopyasi})
  set_tests_properties(windows.indirme_denetimi PROPERTIES
    FIXTURES_REQUIRED "${windows_fiksturleri}" ENVIRONMENT "${imzala_wine_ortami}"
    ${imzala_cmd_kilidi})
endif()

# gtest_discover_tests cannot give a test more than one environment variable (its properties
# are split at every semicolon), so the environments are set by a file that CTest reads after
# the discovered tests.
set(ortam "${imzala_wine_ortami};IMZALA_WINDOWS=1;IMZALA_KOMUT=${imzala_wine_komutu}")
string(APPEND ortam ";IMZALA_YOKLAMA_KOMUT=${yoklama_wine_komutu}")
set(kaynak_ortami "${imzala_wine_ortami};IMZALA_YOKLAMA_KOMUT=${yoklama_wine_komutu}")
string(APPEND kaynak_ortami ";IMZALA_WINDOWS_EXE=${imzala_windows_exe}")
string(APPEND kaynak_ortami ";DOGRULA_WINDOWS_EXE=${dogrula_windows_kopyasi}")
set(esitlik_ortami "${imzala_wine_ortami};IMZALA_KOMUT=${imzala_komutu}")
string(APPEND esitlik_ortami ";IMZALA_WINDOWS_KOMUT=${imzala_wine_komutu}")
set(icerik "
if(imzala_windows_testleri)
  set_tests_properties(\${imzala_windows_testleri} PROPERTIES FIXTURES_REQUIRED [==[${windows_fiksturleri}]==]
    ENVIRONMENT [==[${ortam}]==])
endif()
if(imzala_kaynak_testleri)
  set_tests_properties(\${imzala_kaynak_testleri} PROPERTIES FIXTURES_REQUIRED [==[${windows_fiksturleri}]==]
    ENVIRONMENT [==[${kaynak_ortami}]==])
endif()
if(imzala_esitlik_testleri)
  set_tests_properties(\${imzala_esitlik_testleri} PROPERTIES FIXTURES_REQUIRED [==[${windows_fiksturleri}]==]
    ENVIRONMENT [==[${esitlik_ortami}]==])
endif()
")
if(dogrula_windows_var)
  string(APPEND icerik "
if(dogrula_windows_testleri)
  set_tests_properties(\${dogrula_windows_testleri} PROPERTIES FIXTURES_REQUIRED [==[${windows_fiksturleri}]==]
    ENVIRONMENT [==[${ortam};DOGRULA_KOMUT=${IMZALA_WINE} ${dogrula_windows_kopyasi}]==])
  set_tests_properties(windows.Dogrula.CmdPipesAndRedirectsReachDevStdin PROPERTIES
    ${imzala_cmd_kilidi})
endif()
if(belirtec_windows_testleri)
  set_tests_properties(\${belirtec_windows_testleri} PROPERTIES FIXTURES_REQUIRED [==[${windows_fiksturleri}]==]
    ENVIRONMENT [==[${ortam};DOGRULA_KOMUT=${IMZALA_WINE} ${dogrula_windows_kopyasi};IMZALA_SAHTE_BELIRTEC_DLL=${windows_test_dizin}/sahte_belirtec.dll]==])
endif()
if(girdi_cikti_windows)
  set_tests_properties(\${girdi_cikti_windows} PROPERTIES FIXTURES_REQUIRED [==[${windows_fiksturleri}]==]
    ENVIRONMENT [==[${ortam};DOGRULA_KOMUT=${IMZALA_WINE} ${dogrula_windows_kopyasi}]==])
endif()
")
endif()
file(GENERATE OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/windows_ortami.cmake" CONTENT "${icerik}")
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES
  "${CMAKE_CURRENT_BINARY_DIR}/windows_ortami.cmake")
