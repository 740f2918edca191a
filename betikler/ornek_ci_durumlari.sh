# The cases both CI recipe tests run, the sh recipe's (ornek_ci_test.sh) and the cmd recipe's
# under wine (ornek_ci_cmd_test.sh), and the checks they share: read by both with ".", so that
# neither drifts from the other.

# White space around the secret or the host key, as a value pasted with its line end or a file
# edited on Windows gives it: what goes before and after the value, split at '|', in printf's
# escapes. Each start of a tool is slow under wine, so the cmd test runs the first
# ornek_bosluklari_wine of them, where the three kinds share the places: a line end after, CR LF
# and spaces around.
# shellcheck disable=SC2034
ornek_bosluklari=('|\n' '\r\n|\r\n' ' | ' '\n|\n' '|\r\n' '| ' '|  \n' '  \n|  \n')
# shellcheck disable=SC2034
ornek_bosluklari_wine=3

# A plugin without a description: ACIKLAMA empty or not set at all, whatever the caller has in a
# variable named as a recipe's own for it (the cmd recipe's ACIKLAMALI); the assignments of one
# case are split at ';', and a leading '-' unsets the variable.
# shellcheck disable=SC2034
ornek_aciklamasizlar=(ACIKLAMA= -ACIKLAMA "-ACIKLAMA;-ACIKLAMA_IMZA" "ACIKLAMA=;ACIKLAMALI=1")

# Whether each input is still byte for byte the copy made of it beside it (NAME.kopya); one that
# changed is named, with the test's own hata, and put back, so that the next row starts from it
# as it was.
girdiler_degismedi() {
  local etiket=$1 girdi kopya
  shift
  for girdi in "$@"; do
    kopya="${girdi%.*}.kopya"
    cmp -s "$girdi" "$kopya" && continue
    hata "$etiket: $girdi degisti"
    cp "$kopya" "$girdi"
  done
}
