# Sourced, not run: deb-src entries derived from a machine's own deb entries, so that
# `apt-get source` works without a mirror being named anywhere. Files that do not exist
# (an unmatched glob, a machine with no sources.list) are passed over.

# deb_src_from_lists FILE...: a one-line `deb-src` entry for every one-line `deb` entry,
# with the same options, URI, suite and components.
deb_src_from_lists() {
  local f
  for f in "$@"; do
    [ -f "$f" ] || continue
    awk '
      {
        line = $0
        sub(/#.*/, "", line)
        if (!match(line, /^[ \t]*deb[ \t]+/)) next
        rest = substr(line, RLENGTH + 1)
        opts = ""
        # Options: "[ key=value ... ]", with or without spaces inside the brackets.
        if (substr(rest, 1, 1) == "[") {
          end = index(rest, "]")
          if (end == 0) next
          opts = substr(rest, 2, end - 2)
          rest = substr(rest, end + 1)
          gsub(/^[ \t]+|[ \t]+$/, "", opts)
          gsub(/[ \t]+/, " ", opts)
        }
        gsub(/^[ \t]+|[ \t]+$/, "", rest)
        n = split(rest, field, /[ \t]+/)
        if (n < 2) next
        out = "deb-src"
        if (opts != "") out = out " [" opts "]"
        for (i = 1; i <= n; i++) out = out " " field[i]
        print out
      }' "$f"
  done
}

# deb_src_from_sources FILE...: a deb822 stanza of type deb-src for every enabled stanza
# whose types include deb, its other fields (continuation lines too) as they are.
deb_src_from_sources() {
  local f
  for f in "$@"; do
    [ -f "$f" ] || continue
    awk '
      BEGIN { RS = ""; FS = "\n" }
      {
        types = ""; enabled = 1; body = ""; field = ""
        for (i = 1; i <= NF; i++) {
          line = $i
          if (line ~ /^#/) continue
          if (line ~ /^[ \t]/) {
            if (field == "types") types = types " " line
            else body = body "\n" line
            continue
          }
          colon = index(line, ":")
          field = tolower(substr(line, 1, colon - 1))
          value = substr(line, colon + 1)
          if (field == "types") { types = value; continue }
          if (field == "enabled") {
            gsub(/[ \t]/, "", value)
            if (tolower(value) == "no") enabled = 0
          }
          body = body "\n" line
        }
        if (enabled && (" " types " ") ~ /[ \t]deb[ \t]/) print "Types: deb-src" body "\n"
      }' "$f"
  done
}
