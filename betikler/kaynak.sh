# What a release is made from: a git work tree, or an unpacked source archive, which has no git but
# carries its commit and that commit's time in paket/kaynak-commit (git archive writes them there).
# Sourced by the release scripts; each function takes the tree's root.
#   kaynak_git ROOT          whether ROOT is a git work tree of its own
#   kaynak_commit ROOT       the commit: HEAD, or the archive's
#   kaynak_zamani ROOT       that commit's committer time
#   kaynak_degismis ROOT     whether a work tree differs from its commit (an archive cannot tell)
#   kaynak_klonu ROOT DIR    a fresh copy in DIR: a clone of HEAD, or the archive's files
kaynak_git() { [ "$(git -C "$1" rev-parse --show-toplevel 2>/dev/null)" = "$1" ]; }
kaynak_arsiv_satiri() { grep -xE '[0-9a-f]{40} [0-9]+' "$1/paket/kaynak-commit" 2>/dev/null; }
kaynak_commit() {
  if kaynak_git "$1"; then
    git -C "$1" rev-parse HEAD
  else
    local satir
    satir="$(kaynak_arsiv_satiri "$1")" || return 1
    echo "${satir% *}"
  fi
}
kaynak_zamani() {
  if kaynak_git "$1"; then
    git -C "$1" log -1 --format=%ct
  else
    local satir
    satir="$(kaynak_arsiv_satiri "$1")" || return 1
    echo "${satir#* }"
  fi
}
kaynak_degismis() { kaynak_git "$1" && [ -n "$(git -C "$1" status --porcelain --untracked-files=no)" ]; }
kaynak_klonu() {
  if kaynak_git "$1"; then
    git clone -q --no-hardlinks "$1" "$2" && git -C "$2" checkout -q --detach "$(git -C "$1" rev-parse HEAD)"
  else
    bash "$1/betikler/kaynak_kopyasi.sh" "$2"
  fi
}
